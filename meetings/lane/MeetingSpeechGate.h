#pragma once
#include "speech/SilenceGate.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

namespace tollvane {

class SileroVad;

// The voice-activity model of the meeting gate: the Silero network's ONNX file, fetched by the install step and run
// with ArrayKit (speech/vad). Without a whole copy of the file every chunk takes the energy gate.
struct SileroVAD {
    struct LoadError {
        enum class Kind { coreMLLoadFailed, predictionFailed, assetMissing };
        Kind kind = Kind::assetMissing;
        QString detail;
        QString description() const;
        bool operator==(const LoadError&) const = default;
    };
    static constexpr const char* modelRelativePath = "Models/VAD/silero_vad_v5.onnx";
    // The network's frames are 32 ms; the gate judges hops of 256 ms, each by the likeliest of its eight frames.
    static constexpr int hopSamples = 4096;

    // The model file inside `resourceFolder`; none without a resource folder.
    static std::optional<QString> modelURL(const QString& resourceFolder);
};

// What the gate's search for the model found, as the Settings say it.
struct MeetingVoiceModelStatus {
    enum class State { loaded, damaged, missing };
    State state = State::missing; // damaged: copies were found, none whole
    QString path; // the copy loaded
    QStringList damaged; // copies skipped: truncated, damaged or unreadable
    bool operator==(const MeetingVoiceModelStatus&) const = default;
};

// The meeting lanes' gate: the model's plan when a model is ready, the energy gate otherwise. The load-failure
// cache is guarded by m_mutex, never held across a load; preload and plan may run on any thread.
class MeetingSpeechGate {
public:
    using Log = std::function<void(const QString&)>;
    using Clock = std::function<double()>; // seconds, monotonic

    // The model is looked for in `resourceFolder`, then in `alsoLookIn`, in order.
    MeetingSpeechGate(QString resourceFolder, Log log, Clock clock, QStringList alsoLookIn = {});
    static MeetingSpeechGate& shared();

    // True when a model is ready: the first whole copy of the places looked in (a truncated or damaged one is
    // skipped for the next). A failure blocks new attempts for 30 s.
    bool preload();
    // The model's plan; a chunk it hears no speech in but whose loudness rises like a voice takes the energy
    // gate's, so the model is never the reason a meeting's audio is dropped.
    SilenceGate::Plan plan(std::span<const float> samples, MeetingAudioPath path);
    // The loaded model's copy, or, before a model is loaded, what a load would find now (by the files' digests).
    MeetingVoiceModelStatus modelStatus() const;

    // "MeetingSpeechGate: Silero VAD load failed after retry (<error>) — resolvedURL=<path|nil>
    //  fileExists=<bool> bundlePath=<path>"
    static QString loadFailureDiagnosticMessage(const SileroVAD::LoadError& error,
        const std::optional<QString>& resolvedURL, bool fileExists, const QString& bundlePath);

private:
    QStringList candidates() const;
    std::optional<QString> resolvedURL() const;

    QString m_resourceFolder;
    QStringList m_alsoLookIn;
    std::shared_ptr<const SileroVad> m_model;
    MeetingVoiceModelStatus m_loaded; // what the load that gave m_model found
    Log m_log;
    Clock m_clock;
    mutable std::mutex m_mutex;
    std::optional<SileroVAD::LoadError> m_cachedLoadError;
    double m_cachedLoadErrorRecordedAt = 0;
    bool m_didLogModelNotReady = false;
    bool m_didLogEnergyOverride = false;
};

} // namespace tollvane
