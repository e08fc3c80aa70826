#pragma once
#include "meetings/echo/MeetingAecAlignment.h"
#include "meetings/echo/SpeexEchoCanceller.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tollvane {

// Cancels the far side's echo in the microphone lane: aligns the system lane (the reference) to the microphone by
// cross-correlation, keeps that lag steady and runs speexdsp's canceller over the microphone against the delayed
// reference. Short references and untrusted lags pass the microphone through. One process-wide engine; its
// mutex serializes chunks, so the canceller and the tracker are never touched concurrently.
class MeetingAecEngine {
public:
    struct AecOutcome {
        std::vector<float> cleaned;
        bool applied = false;
        std::optional<int> lagSamples;
        double ms = 0;
        std::optional<int> rawLagSamples;
        double confidence = 0;
        bool lagAccepted = false;
    };
    enum class PassthroughReason { flagOff, modelAbsent, referenceTooShort };

    static constexpr int frame = 256;
    static constexpr int filterLength = 4096;
    static constexpr int sampleRate = 16000;
    static constexpr int minimumReferenceSamples = 8000;
    static constexpr int maxLagSamples = 6400;
    static constexpr int analysisSamples = 32000;
    static constexpr double minConfidence = 0.4;
    static constexpr int acceptedLagSamples = 5600;

    static MeetingAecEngine& shared();
    MeetingAecEngine() = default;

    AecOutcome clean(const std::vector<float>& mic, const std::vector<float>& reference);
    void reset();
    // The microphone moved to another device: the lag is learned afresh, the canceller keeps its filter.
    void forgetLag();
    MeetingAecLagTracker lagTracker();
    // Where the engine's lines go; the application log unless set.
    void setLog(std::function<void(const QString&)> log);
    static QString reasonRaw(PassthroughReason reason);

    // Where the `analysisSamples` of the first `length` samples with the most reference energy begin, on 0.1 s steps.
    static size_t loudestStretch(const std::vector<float>& reference, size_t length);

private:
    std::vector<float> runHopLoop(const std::vector<float>& mic, const std::vector<float>& reference, int lag);
    void log(const QString& line) const;
    void remember(const std::vector<float>& reference);
    void logResidual(const std::vector<float>& mic, const std::vector<float>& aligned, const std::vector<float>& out,
        int lag) const;

    std::mutex m_mutex;
    std::unique_ptr<SpeexEchoCanceller> m_canceller;
    MeetingAecLagTracker m_lagTracker;
    std::vector<float> m_history; // the newest reference samples of the chunks before
    std::function<void(const QString&)> m_log;
};

struct MeetingAecObservability {
    struct Summary {
        int drains = 0;
        int cleaned = 0;
        std::optional<int> lastLagSamples;
    };
    static QString logLine(const Summary& summary);
};

} // namespace tollvane
