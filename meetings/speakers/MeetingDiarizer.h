#pragma once
#include "meetings/attribution/SpeakerCentroidMatcher.h"
#include "meetings/speakers/SpeakerToolkit.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tollvane {

// The diarizer's state as one chunk meets it, and the one notice a chunk may log.
struct MeetingDiarizerDownloadPlan {
    enum class Action { disabled, ready, inFlight, start };
    static std::optional<QString> notice(Action action);
};

struct MeetingDiarizerDiagnostics {
    static QString chunkLine(int chunk, int centroids, const QList<int>& assigned, const QList<double>& best, int minted);
    static QString readyLine(double elapsedSeconds);
};

// Splits the system lane of a meeting into numbered remote speakers, one chunk at a time. The toolkit loads once per
// process, on a thread of its own, the first time a chunk has spans; until it is ready every chunk gets no numbers,
// and a failed load keeps diarization off for the process. Each chunk is diarized on its own; numbers stay with a
// voice across the chunks of one session through the centroid matcher. `annotate` may be called from any thread;
// calls run one at a time.
class MeetingDiarizer {
public:
    struct Options {
        std::function<std::unique_ptr<SpeakerToolkit>()> toolkit; // default: VoicePrintToolkit
        std::function<void(const QString&)> log; // default: the application log
    };
    explicit MeetingDiarizer(Options options = {});
    ~MeetingDiarizer();
    MeetingDiarizer(const MeetingDiarizer&) = delete;
    MeetingDiarizer& operator=(const MeetingDiarizer&) = delete;

    static MeetingDiarizer& shared();
    // Windows of one voice this close (seconds) are one stretch of it in the vote.
    static constexpr double joinGapSeconds = 0.25;
    // How much nearer one known voice than the next a stretch must be to be split from the rest of its voice.
    static constexpr double splitMargin = 0.1;
    // The last second of a chunk, which the next chunk hears again at its start.
    static constexpr double heardAgainSeconds = 1.0;
    // A chunk's first line that goes on with a known voice's line holds this little of a voice at most (seconds of
    // its windows) before its print counts as enough to be a voice of its own.
    static constexpr double seamPrintSeconds = 3.0;

    // One speaker number (or none) per span, spans in seconds from the first of `samples` (16 kHz mono).
    // `firstGoesOn` is the number of the voice whose line the first span goes on with, when the chunk's cut fell
    // inside that line.
    QList<std::optional<int>> annotate(const QString& sessionID, const std::vector<float>& samples,
        const QList<SpeakerOverlapVote::Span>& segments, std::optional<int> firstGoesOn = std::nullopt);
    // Until a running load has ended; for callers that must know the outcome.
    void waitForLoad();
    // Whether the toolkit has loaded.
    bool isReady() const;

private:
    void splitKnownVoices(const std::vector<DiarizedSegment>& windows, const QList<int>& runOf,
        const QList<bool>& runWon, QList<QString>& runVoice) const;
    // The chunk's voice that is the seam line's, and how near its print is to the voice it goes on from.
    struct SeamVoice {
        QString voice;
        double similarity = 0;
    };
    std::optional<SeamVoice> seamVoice(const std::vector<DiarizedSegment>& windows, const QList<int>& runOf,
        const QList<bool>& runWon, const QList<QString>& runVoice, int seamRun, int firstGoesOn) const;
    void startPrewarm();
    void prewarm();
    void log(const QString& line) const;

    Options m_options;
    std::mutex m_chunkMutex; // one chunk at a time
    mutable std::mutex m_mutex; // the fields below
    std::condition_variable m_loaded;
    std::unique_ptr<SpeakerToolkit> m_manager;
    bool m_loadFailed = false;
    bool m_downloadInFlight = false;
    SpeakerCentroidMatcher m_matcher;
    std::optional<QString> m_currentSessionID;
    int m_chunkIndex = 0;
    std::thread m_loader;
};

} // namespace tollvane
