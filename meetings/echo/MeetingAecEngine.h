#pragma once
#include "meetings/echo/EchoCanceller.h"
#include "meetings/echo/EchoEnvelopeGate.h"
#include "meetings/echo/MeetingAecAlignment.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tollvane {

// Cancels the far side's echo in the microphone lane: aligns the system lane (the reference) to the microphone by
// cross-correlation, keeps that lag steady, moves the reference with the echo where it moves within a chunk, runs
// speexdsp's canceller over the microphone against the delayed reference and silences what is echo alone after it
// (EchoEnvelopeGate). Short references and untrusted lags pass the microphone through. One process-wide engine; its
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

    // The delay the canceller's reference is given short of the tracked lag, so that an estimate a little late or a
    // slow drift keeps the echo's first taps inside the filter; the delay stays put while the lag is within
    // [lead / 3, filter reach / 2] of it, since every move of the reference the echo did not make is an echo path
    // the filter learns anew.
    static constexpr int referenceLeadSamples = 480;
    // Within a chunk the echo is sought again over each stretch this long, and a move of at least the slack (and no
    // more than the lag tracker's small moves) moves the reference with it.
    static constexpr int followStretchSamples = 8000;
    static constexpr int followSlackSamples = 3;
    // For this long after such a move the filter still learns the echo path again.
    static constexpr int unsettledSamples = sampleRate / 2;
    // Lanes whose newest samples drift this far from where their sample counts put them are anchored afresh.
    static constexpr int reanchorSamples = 4000;
    // The longest stretch of reference kept ahead of the microphone (a microphone that stopped delivering).
    static constexpr size_t maxReferenceAhead = size_t(60 * sampleRate);

    static MeetingAecEngine& shared();
    MeetingAecEngine() = default;

    // One chunk whose reference begins with its microphone samples.
    AecOutcome clean(const std::vector<float>& mic, const std::vector<float>& reference);
    // The lanes as a recorder drains them: each call's samples continue the lane's samples of the call before, on
    // the lane's own clock, whatever each delivered by the drain. The reference is one unbroken stream matched to
    // the microphone's by sample count from the first drain, where the two lanes' newest samples were heard together.
    AecOutcome cleanLanes(const std::vector<float>& mic, const std::vector<float>& reference);
    void reset();
    // What a new filter is made of, and whether the echo gate follows it: speexdsp's canceller and the gate unless
    // a bench measures another.
    void setCanceller(std::function<std::unique_ptr<EchoCanceller>()> make, bool gate);
    // The microphone moved to another device: the lag is learned afresh, the canceller keeps its filter.
    void forgetLag();
    // Both lanes' captures stopped and began again (a Pause and Resume), each after its own delay, so their sample
    // counts no longer keep time: they are matched again by their newest samples at the next drain, as at the first.
    // The same devices keep the same echo: the learned lag and the filter stay.
    void lanesRestarted();
    MeetingAecLagTracker lagTracker();
    // Where the engine's lines go; the application log unless set.
    void setLog(std::function<void(const QString&)> log);
    static QString reasonRaw(PassthroughReason reason);

    // Where the `analysisSamples` of the first `length` samples with the most reference energy begin, on 0.1 s steps.
    static size_t loudestStretch(const std::vector<float>& reference, size_t length);

private:
    enum class Anchor { chunkStart, laneEnds };
    AecOutcome cleanAnchored(const std::vector<float>& mic, const std::vector<float>& reference, Anchor anchor);
    std::vector<float> runHopLoop(const std::vector<float>& mic, int64_t micAt, int lag);
    // Also gives where in the chunk the reference moved with the echo.
    std::vector<float> followedReference(const std::vector<float>& mic, int64_t matchedAt, std::vector<size_t>& moves);
    size_t moveStart(const std::vector<float>& mic, int64_t matchedAt, size_t from, size_t to, int moved) const;
    // The reference sample at stream index `at`; 0 outside what is held.
    float referenceAt(int64_t at) const;
    void trimReference(int64_t keepFrom);
    void log(const QString& line) const;
    void logResidual(const std::vector<float>& mic, const std::vector<float>& aligned, const std::vector<float>& out,
        int lag, int delay, size_t hop) const;

    std::mutex m_mutex;
    std::function<std::unique_ptr<EchoCanceller>()> m_makeCanceller;
    bool m_gate = true;
    std::unique_ptr<EchoCanceller> m_canceller;
    EchoEnvelopeGate m_echoGate;
    MeetingAecLagTracker m_lagTracker;
    // The reference stream: m_reference[0] is its sample m_referenceFrom; m_referenceCount samples came in all.
    std::vector<float> m_reference;
    int64_t m_referenceFrom = 0;
    int64_t m_referenceCount = 0;
    int64_t m_micCount = 0; // microphone samples taken since the reset
    std::optional<int64_t> m_offset; // reference index = microphone index + offset, for samples heard together
    std::optional<int> m_appliedDelay; // how far the canceller's reference is delayed
    // Up to this microphone sample the filter still holds reference from before the echo's last move.
    int64_t m_unsettledUntil = 0;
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
