#pragma once
#include "meetings/preview/SpeechPreviewLaneRules.h"
#include "platform/recognizer/SpeechPreviewSession.h"

#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// The streaming preview of both lanes as the recorder drives it, on the recorder's thread: the microphone's
// session, and the other side's ("Them") in a call, opened at a start or a resume when a model for English is
// installed; each tick feeds every session the lane buffer's samples that arrived since its last feed and folds
// the results that came back (stale epochs dropped); each cut resets both; a pause or stop finishes them. When a
// session cannot start, cannot start afresh at a cut, or falls more than its backlog limit behind, both end for the
// capture with the fallback line and the decoder preview takes over, instead of a preview drifting minutes late.
class MeetingSpeechPreviewLane {
public:
    using Log = std::function<void(const QString&)>;
    // Makes a session for an installed model with the user's terms; null when it cannot be loaded.
    using SessionFactory = std::function<std::unique_ptr<SpeechPreviewSession>(
        const QString& localeID, const QStringList& contextualStrings)>;
    // The lane buffer's samples from index `from` on, read without consuming them.
    using Samples = std::function<std::vector<float>(qsizetype from)>;
    struct Feed {
        Samples mic; // empty while the call is muted: the microphone's fed count then stands still
        Samples system; // empty without the other side's capture
    };
    // The chunk's folded text of each lane, where it changed.
    struct Update {
        std::optional<QString> mic;
        std::optional<QString> system;
    };

    MeetingSpeechPreviewLane(SessionFactory factory, std::function<QStringList()> installedLocales, Log log,
        std::function<std::optional<QString>()> customTerms = &customTermsPreference);
    ~MeetingSpeechPreviewLane();

    // The packaged pocketsphinx's models and sessions; it takes no bias terms.
    static SessionFactory pocketsphinxFactory(Log log);
    static QStringList pocketsphinxLocales();
    static std::optional<QString> customTermsPreference();

    void open(bool withSystem);
    bool isStreaming() const { return bool(m_mic.session); }
    bool isStreamingSystem() const { return bool(m_system.session); }
    SpeechPreviewLaneKind lane() const { return m_lane; }

    Update tick(const Feed& feed, int chunkEpoch);
    void resetForNewChunk(int chunkEpoch);
    void finish();
    // Ends the capture's sessions as `finish` does, but hands back the work of finishing them, to be run on another
    // thread: the lane can open afresh at once.
    std::function<void()> finishLater();

private:
    struct Lane {
        std::unique_ptr<SpeechPreviewSession> session;
        qsizetype fed = 0;
        SpeechPreviewFold::State fold;
    };
    std::optional<QString> feed(Lane& lane, const Samples& samples, int chunkEpoch, bool& failed);
    void fallBack();

    SessionFactory m_factory;
    std::function<QStringList()> m_installed;
    Log m_log;
    std::function<std::optional<QString>()> m_customTerms;
    Lane m_mic;
    Lane m_system;
    SpeechPreviewLaneKind m_lane = SpeechPreviewLaneKind::whisper;
};

} // namespace tollvane
