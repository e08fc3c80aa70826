#include "meetings/companion/views/CompanionFooterPlan.h"
#include "meetings/companion/views/CompanionWindowState.h"

#include "design/L10n.h"

namespace tollvane {

CompanionFooterPlan CompanionFooterPlan::decide(MeetingState state, const QString& typedText, int micDevices)
{
    CompanionFooterPlan plan;
    if (state == MeetingState::recording || state == MeetingState::paused) {
        plan.showsPill = true;
        plan.barsAnimate = state == MeetingState::recording;
        plan.primary = state == MeetingState::recording ? Primary::pause : Primary::resume;
        plan.showsStop = true;
        plan.fieldSpansRow = false;
    }
    plan.fieldAction = typedText.trimmed().isEmpty() ? FieldAction::whatDidIMiss : FieldAction::send;
    plan.micChevronEnabled = micDevices >= 1;
    return plan;
}

QList<MeetingCompanionTab> MeetingCompanionCopy::tabs()
{
    return {MeetingCompanionTab::transcript, MeetingCompanionTab::myNotes, MeetingCompanionTab::askAI};
}

QString MeetingCompanionCopy::tabTitle(MeetingCompanionTab tab)
{
    const QString table = QStringLiteral("Library");
    switch (tab) {
    case MeetingCompanionTab::transcript:
        return L10n::string(QStringLiteral("library.meeting_companion.tab.live"), table, QStringLiteral("Live"));
    case MeetingCompanionTab::myNotes:
        return L10n::string(QStringLiteral("library.meeting_companion.tab.notes"), table, QStringLiteral("Notes"));
    case MeetingCompanionTab::askAI:
        break;
    }
    return L10n::string(QStringLiteral("library.meeting_companion.tab.ask"), table, QStringLiteral("Ask"));
}

QString MeetingCompanionCopy::lockedHeadline()
{
    return L10n::string(QStringLiteral("meeting_companion.locked_placeholder"), QStringLiteral("MeetingCompanion"),
        QStringLiteral("Vault locked. Unlock to see this meeting."));
}

QString MeetingCompanionCopy::lockedDetail()
{
    return L10n::string(QStringLiteral("meeting_companion.locked_notice"), QStringLiteral("MeetingCompanion"),
        QStringLiteral("Your meeting is kept safe. Unlock your vault to see it."));
}

QString MeetingCompanionCopy::consentLine(bool inPerson)
{
    return inPerson ? L10n::string(QStringLiteral("meeting_companion.consent_line_in_person"),
                          QStringLiteral("MeetingCompanion"), QStringLiteral("In-person recording, mic only."))
                    : L10n::string(QStringLiteral("meeting_companion.consent_line"), QStringLiteral("MeetingCompanion"),
                          QStringLiteral("Always get consent when transcribing others."));
}

void CompanionWindowState::appeared(MeetingState state, const QDateTime& now)
{
    m_selection = MeetingCompanionTab::myNotes;
    if ((state == MeetingState::recording || state == MeetingState::paused) && !m_startedAt)
        m_startedAt = now;
}

bool CompanionWindowState::stateChanged(MeetingState from, MeetingState to, const QDateTime& now)
{
    const bool newCapture = from == MeetingState::idle && to == MeetingState::recording;
    if (to == MeetingState::recording || to == MeetingState::paused) {
        if (!m_startedAt)
            m_startedAt = now;
    } else {
        m_startedAt.reset();
    }
    if (to != MeetingState::idle)
        m_selection = MeetingCompanionTab::myNotes;
    return newCapture;
}

QString CompanionWindowState::elapsed(const QDateTime& now) const
{
    qint64 seconds = m_startedAt ? m_startedAt->secsTo(now) : 0;
    if (seconds < 0)
        seconds = 0;
    return QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60);
}

CompanionWindowState::DotRole CompanionWindowState::dotRole(MeetingState state)
{
    switch (state) {
    case MeetingState::recording:
        return DotRole::rec;
    case MeetingState::paused:
        return DotRole::faint;
    default:
        return DotRole::live;
    }
}

std::optional<CompanionWindowState::SummarizingStep> CompanionWindowState::summarizingStep(
    MeetingState state, bool polishingTranscript)
{
    if (polishingTranscript)
        return SummarizingStep {QStringLiteral("Polishing transcript..."), 1};
    switch (state) {
    case MeetingState::saved:
        return SummarizingStep {QStringLiteral("Saving"), 3};
    case MeetingState::structuring:
        return SummarizingStep {QStringLiteral("Structuring notes"), 2};
    case MeetingState::transcribing:
        return SummarizingStep {QStringLiteral("Polishing transcript"), 1};
    default:
        return std::nullopt;
    }
}

} // namespace tollvane
