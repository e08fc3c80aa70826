#include "meetings/lane/MeetingSpeechGate.h"

#include "diagnostics/MarrowbeckLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace tollvane {

QString SileroVAD::LoadError::description() const
{
    switch (kind) {
    case Kind::assetMissing:
        return QStringLiteral("assetMissing");
    case Kind::coreMLLoadFailed:
        return QStringLiteral("coreMLLoadFailed(%1)").arg(detail);
    case Kind::predictionFailed:
        return QStringLiteral("predictionFailed(%1)").arg(detail);
    }
    return {};
}

std::optional<QString> SileroVAD::modelURL(const QString& resourceFolder)
{
    if (resourceFolder.isEmpty())
        return std::nullopt;
    return QDir(resourceFolder).filePath(QString::fromLatin1(modelRelativePath));
}

SileroVAD::LoadError SileroVAD::loadModel(const std::optional<QString>& url)
{
    if (!url || !QFileInfo::exists(*url))
        return {LoadError::Kind::assetMissing, {}};
    return {LoadError::Kind::coreMLLoadFailed, QStringLiteral("no runtime for the voice-activity model")};
}

MeetingSpeechGate::MeetingSpeechGate(QString resourceFolder, Log log, Clock clock)
    : m_resourceFolder(std::move(resourceFolder))
    , m_log(std::move(log))
    , m_clock(std::move(clock))
{
}

MeetingSpeechGate& MeetingSpeechGate::shared()
{
    static MeetingSpeechGate gate(
        QCoreApplication::applicationDirPath(), [](const QString& line) { MarrowbeckLog::write(line); },
        [] {
            static QElapsedTimer since = [] {
                QElapsedTimer t;
                t.start();
                return t;
            }();
            return double(since.nsecsElapsed()) / 1e9;
        });
    return gate;
}

QString MeetingSpeechGate::loadFailureDiagnosticMessage(const SileroVAD::LoadError& error,
    const std::optional<QString>& resolvedURL, bool fileExists, const QString& bundlePath)
{
    return QStringLiteral("MeetingSpeechGate: Silero VAD load failed after retry (%1) — resolvedURL=%2 fileExists=%3 "
                          "bundlePath=%4")
        .arg(error.description(), resolvedURL.value_or(QStringLiteral("nil")),
            fileExists ? QStringLiteral("true") : QStringLiteral("false"), bundlePath);
}

bool MeetingSpeechGate::preload()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cachedLoadError && m_clock() - m_cachedLoadErrorRecordedAt < 30.0)
            return false;
    }
    m_log(QStringLiteral("meeting(vad): load start"));
    const auto url = SileroVAD::modelURL(m_resourceFolder);
    SileroVAD::loadModel(url); // one retry, as a load may fail once while the file is still being written
    const SileroVAD::LoadError error = SileroVAD::loadModel(url);
    m_log(loadFailureDiagnosticMessage(error, url, url && QFileInfo::exists(*url), m_resourceFolder));
    {
        std::lock_guard lock(m_mutex);
        m_cachedLoadError = error;
        m_cachedLoadErrorRecordedAt = m_clock();
    }
    m_log(QStringLiteral("meeting(vad): load failed (%1)").arg(error.description()));
    return false;
}

SilenceGate::Plan MeetingSpeechGate::plan(std::span<const float> samples, MeetingAudioPath)
{
    bool logNow = false;
    {
        std::lock_guard lock(m_mutex);
        logNow = !m_didLogModelNotReady;
        m_didLogModelNotReady = true;
    }
    if (logNow)
        m_log(QStringLiteral("meeting(vad): model not ready, energy gate for this chunk"));
    return SilenceGate::plan(samples);
}

} // namespace tollvane
