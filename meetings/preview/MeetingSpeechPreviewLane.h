#pragma once
#include "meetings/preview/SpeechPreviewLaneRules.h"
#include "platform/recognizer/SpeechPreviewSession.h"

#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// The microphone's streaming preview as the recorder drives it, on the recorder's thread: open at a start or a
// resume when a model for English is installed, fed each tick with the lane's samples that arrived since the last
// feed, its results folded into the chunk's running text (stale epochs dropped), reset at every cut, finished at a
// pause or stop. A session that falls more than its backlog limit behind ends the lane for the capture, with the
// fallback line, instead of drifting minutes late.
class MeetingSpeechPreviewLane {
public:
    using Log = std::function<void(const QString&)>;
    // Makes the session for an installed model; null when it cannot be loaded.
    using SessionFactory = std::function<std::unique_ptr<SpeechPreviewSession>(const QString& localeID)>;

    MeetingSpeechPreviewLane(SessionFactory factory, std::function<QStringList()> installedLocales, Log log);
    ~MeetingSpeechPreviewLane();

    // The packaged pocketsphinx's models and sessions.
    static SessionFactory pocketsphinxFactory(Log log);
    static QStringList pocketsphinxLocales();

    void open();
    bool isStreaming() const { return bool(m_session); }
    SpeechPreviewLaneKind lane() const { return m_lane; }

    // Appends the lane buffer's samples past what this chunk already fed (`samplesFrom(fed)` answers them) and folds
    // the results that came back. Answers the chunk's folded text when it changed.
    std::optional<QString> tick(const std::function<std::vector<float>(qsizetype from)>& samplesFrom, int chunkEpoch);
    void resetForNewChunk(int chunkEpoch);
    void finish();

private:
    void fallBack();

    SessionFactory m_factory;
    std::function<QStringList()> m_installed;
    Log m_log;
    std::unique_ptr<SpeechPreviewSession> m_session;
    SpeechPreviewLaneKind m_lane = SpeechPreviewLaneKind::whisper;
    qsizetype m_fed = 0;
    SpeechPreviewFold::State m_fold;
};

} // namespace tollvane
