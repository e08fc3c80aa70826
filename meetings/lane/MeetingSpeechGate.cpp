#include "meetings/lane/MeetingSpeechGate.h"

#include "diagnostics/MarrowbeckLog.h"
#include "meetings/lane/SpeechGate.h"
#include "speech/vad/SileroVad.h"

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

std::shared_ptr<const SileroVad> SileroVAD::loadModel(const std::optional<QString>& url, LoadError* error)
{
    if (!url || !QFileInfo::exists(*url)) {
        *error = {LoadError::Kind::assetMissing, {}};
        return nullptr;
    }
    QString why;
    std::shared_ptr<const SileroVad> model = SileroVad::load(*url, &why);
    if (!model)
        *error = {LoadError::Kind::coreMLLoadFailed, why};
    return model;
}

bool SileroVAD::installed()
{
    return SileroVad::installedModel().has_value()
        || QFileInfo::exists(*modelURL(QCoreApplication::applicationDirPath()));
}

MeetingSpeechGate::MeetingSpeechGate(QString resourceFolder, Log log, Clock clock, QStringList alsoLookIn)
    : m_resourceFolder(std::move(resourceFolder))
    , m_alsoLookIn(std::move(alsoLookIn))
    , m_log(std::move(log))
    , m_clock(std::move(clock))
{
}

MeetingSpeechGate& MeetingSpeechGate::shared()
{
    // Never destroyed: a lane's decode and the detached preload may still be using it while exit() runs the
    // static destructors.
    static MeetingSpeechGate* const gate = new MeetingSpeechGate(
        QCoreApplication::applicationDirPath(), [](const QString& line) { MarrowbeckLog::write(line); },
        [] {
            static QElapsedTimer since = [] {
                QElapsedTimer t;
                t.start();
                return t;
            }();
            return double(since.nsecsElapsed()) / 1e9;
        },
        SileroVad::searchPaths());
    return *gate;
}

QString MeetingSpeechGate::loadFailureDiagnosticMessage(const SileroVAD::LoadError& error,
    const std::optional<QString>& resolvedURL, bool fileExists, const QString& bundlePath)
{
    return QStringLiteral("MeetingSpeechGate: Silero VAD load failed after retry (%1) — resolvedURL=%2 fileExists=%3 "
                          "bundlePath=%4")
        .arg(error.description(), resolvedURL.value_or(QStringLiteral("nil")),
            fileExists ? QStringLiteral("true") : QStringLiteral("false"), bundlePath);
}

std::optional<QString> MeetingSpeechGate::resolvedURL() const
{
    const std::optional<QString> bundled = SileroVAD::modelURL(m_resourceFolder);
    if (bundled && QFileInfo::exists(*bundled))
        return bundled;
    for (const QString& path : m_alsoLookIn)
        if (QFileInfo::exists(path))
            return path;
    return bundled;
}

bool MeetingSpeechGate::preload()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_model)
            return true;
        if (m_cachedLoadError && m_clock() - m_cachedLoadErrorRecordedAt < 30.0)
            return false;
    }
    m_log(QStringLiteral("meeting(vad): load start"));
    const double started = m_clock();
    const std::optional<QString> url = resolvedURL();
    SileroVAD::LoadError error;
    std::shared_ptr<const SileroVad> model = SileroVAD::loadModel(url, &error);
    if (!model) // one retry, as a load may fail once while the file is still being written
        model = SileroVAD::loadModel(url, &error);
    if (!model) {
        m_log(loadFailureDiagnosticMessage(error, url, url && QFileInfo::exists(*url), m_resourceFolder));
        {
            std::lock_guard lock(m_mutex);
            m_cachedLoadError = error;
            m_cachedLoadErrorRecordedAt = m_clock();
        }
        m_log(QStringLiteral("meeting(vad): load failed (%1)").arg(error.description()));
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_model = model;
        m_cachedLoadError.reset();
        m_cachedLoadErrorRecordedAt = 0;
    }
    m_log(QString::asprintf("meeting(vad): load ready in %.1fs (computeUnits=cpuOnly)", m_clock() - started));
    return true;
}

SilenceGate::Plan MeetingSpeechGate::plan(std::span<const float> samples, MeetingAudioPath path)
{
    bool logNow = false;
    std::shared_ptr<const SileroVad> model;
    {
        std::lock_guard lock(m_mutex);
        model = m_model;
        if (!model) {
            logNow = !m_didLogModelNotReady;
            m_didLogModelNotReady = true;
        }
    }
    if (!model) {
        if (logNow)
            m_log(QStringLiteral("meeting(vad): model not ready, energy gate for this chunk"));
        return SilenceGate::plan(samples);
    }
    const std::vector<float> probabilities = model->hopProbabilities(samples, SileroVAD::hopSamples);
    return SpeechGate::decide(
        probabilities, (long long)samples.size(), path, double(SileroVAD::hopSamples) / 16000.0, 16000);
}

} // namespace tollvane
