#pragma once
#include "meetings/session/MeetingSession.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

enum class MeetingCompanionTab { transcript, myNotes, askAI };

struct MeetingCompanionCopy {
    static QList<MeetingCompanionTab> tabs();
    static QString tabTitle(MeetingCompanionTab tab);
    static QString lockedHeadline();
    static QString lockedDetail();
    static QString consentLine(bool inPerson);
};

// The companion window's own state, apart from its widgets: the selected tab and the clock of the meeting it sees.
// The clock starts when the window first sees the meeting recording or paused (not at the meeting's real start),
// survives a pause and ends with the capture. Every change into a capture or finishing state brings Notes forward.
class CompanionWindowState {
public:
    struct SummarizingStep {
        QString label;
        int index = 0;
        bool operator==(const SummarizingStep&) const = default;
    };
    enum class DotRole { rec, faint, live };

    MeetingCompanionTab selection() const { return m_selection; }
    void select(MeetingCompanionTab tab) { m_selection = tab; }
    const std::optional<QDateTime>& startedAt() const { return m_startedAt; }

    // The window came on screen, or saw the meeting's state for the first time.
    void appeared(MeetingState state, const QDateTime& now);
    // The meeting's state moved from `from` to `to`; true when a new capture began (the live cleanup restarts).
    bool stateChanged(MeetingState from, MeetingState to, const QDateTime& now);

    // "%02d:%02d" of the whole seconds from the start to `now`; 00:00 without a start or before it.
    QString elapsed(const QDateTime& now) const;
    static DotRole dotRole(MeetingState state);
    static std::optional<SummarizingStep> summarizingStep(MeetingState state, bool polishingTranscript);
    // The Live tab shows its level bars while a capture runs; they move only while it records.
    static bool showsLiveBars(MeetingState state) { return state == MeetingState::recording || state == MeetingState::paused; }
    static bool showsConsentLine(MeetingState state) { return state != MeetingState::idle; }

private:
    MeetingCompanionTab m_selection = MeetingCompanionTab::myNotes;
    std::optional<QDateTime> m_startedAt;
};

} // namespace tollvane
