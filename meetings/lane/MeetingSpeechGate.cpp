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

QStringList MeetingSpeechGate::candidates() const
{
    QStringList paths;
    if (const std::optional<QString> bundled = SileroVAD::modelURL(m_resourceFolder))
        paths << *bundled;
    for (const QString& path : m_alsoLookIn)
        if (!paths.contains(path))
            paths << path;
    return paths;
}

std::optional<QString> MeetingSpeechGate::resolvedURL() const
{
    const QStringList paths = candidates();
    for (const QString& path : paths)
        if (QFileInfo::exists(path))
            return path;
    return SileroVAD::modelURL(m_resourceFolder);
}

namespace {

MeetingVoiceModelStatus statusOf(const SileroVad::Search& search)
{
    using S = MeetingVoiceModelStatus::State;
    // A copy that could not be read or used is as good as damaged to the user.
    QStringList skipped = search.found;
    skipped.removeAll(search.path);
    if (!search.path.isEmpty())
        return {S::loaded, search.path, skipped};
    return {search.found.isEmpty() ? S::missing : S::damaged, {}, skipped};
}

} // namespace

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
    const QStringList paths = candidates();
    SileroVad::Search search = SileroVad::loadFirst(paths);
    if (!search.model) // one retry, as a load may fail once while the file is still being written
        search = SileroVad::loadFirst(paths);
    for (const QString& path : std::as_const(search.damaged))
        m_log(QStringLiteral("meeting(vad): skipped a truncated or damaged copy at %1").arg(path));
    if (!search.model) {
        const SileroVAD::LoadError error = search.found.isEmpty()
            ? SileroVAD::LoadError {SileroVAD::LoadError::Kind::assetMissing, {}}
            : SileroVAD::LoadError {SileroVAD::LoadError::Kind::coreMLLoadFailed, search.error};
        const std::optional<QString> url = resolvedURL();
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
        m_model = search.model;
        m_loaded = statusOf(search);
        m_cachedLoadError.reset();
        m_cachedLoadErrorRecordedAt = 0;
    }
    m_log(QString::asprintf("meeting(vad): load ready in %.1fs (computeUnits=cpuOnly)", m_clock() - started));
    return true;
}

MeetingVoiceModelStatus MeetingSpeechGate::modelStatus() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_model)
            return m_loaded;
    }
    return statusOf(SileroVad::survey(candidates()));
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
    const SilenceGate::Plan heard = SpeechGate::decide(
        probabilities, (long long)samples.size(), path, double(SileroVAD::hopSamples) / 16000.0, 16000);
    if (heard.hasSpeech || !SilenceGate::hasOnset(samples))
        return heard;
    // Loudness that rises like a voice where the model hears none: dropping it could lose the meeting's words.
    {
        std::lock_guard lock(m_mutex);
        logNow = !m_didLogEnergyOverride;
        m_didLogEnergyOverride = true;
    }
    if (logNow)
        m_log(QStringLiteral("meeting(vad): the model heard no speech in audio loud like a voice, energy gate for it"));
    return SilenceGate::plan(samples);
}

} // namespace tollvane
