#pragma once
#include "speech/SilenceGate.h"

#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

namespace tollvane {

// The voice-activity model of the meeting gate. No compiled model ships with this build and there is no runtime
// for one, so loading reports the asset missing (or, were a file found, that it cannot be run) and every chunk
// takes the energy gate.
struct SileroVAD {
    struct LoadError {
        enum class Kind { coreMLLoadFailed, predictionFailed, assetMissing };
        Kind kind = Kind::assetMissing;
        QString detail;
        QString description() const;
        bool operator==(const LoadError&) const = default;
    };
    static constexpr const char* modelRelativePath = "Models/VAD/silero-vad-unified-256ms-v6.2.1.mlmodelc";

    // The model folder inside `resourceFolder`; none without a resource folder.
    static std::optional<QString> modelURL(const QString& resourceFolder);
    // Always an error here: assetMissing without a file, coreMLLoadFailed with one (nothing can run it).
    static LoadError loadModel(const std::optional<QString>& url);
};

// The meeting lanes' gate: the model's plan when a model is ready, the energy gate otherwise. The load-failure
// cache is guarded by m_mutex, never held across a load; preload and plan may run on any thread.
class MeetingSpeechGate {
public:
    using Log = std::function<void(const QString&)>;
    using Clock = std::function<double()>; // seconds, monotonic

    MeetingSpeechGate(QString resourceFolder, Log log, Clock clock);
    static MeetingSpeechGate& shared();

    // True when a model is ready. A failure blocks new attempts for 30 s.
    bool preload();
    SilenceGate::Plan plan(std::span<const float> samples, MeetingAudioPath path);

    // "MeetingSpeechGate: Silero VAD load failed after retry (<error>) — resolvedURL=<path|nil>
    //  fileExists=<bool> bundlePath=<path>"
    static QString loadFailureDiagnosticMessage(const SileroVAD::LoadError& error,
        const std::optional<QString>& resolvedURL, bool fileExists, const QString& bundlePath);

private:
    QString m_resourceFolder;
    Log m_log;
    Clock m_clock;
    std::mutex m_mutex;
    std::optional<SileroVAD::LoadError> m_cachedLoadError;
    double m_cachedLoadErrorRecordedAt = 0;
    bool m_didLogModelNotReady = false;
};

} // namespace tollvane
