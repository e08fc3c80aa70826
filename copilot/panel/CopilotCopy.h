#pragma once
#include "copilot/agent/AgentActivityLog.h"
#include "copilot/agent/AgentModelRouting.h"
#include "copilot/agent/AgentProgress.h"
#include "copilot/agent/AgentWriteManifest.h"

#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace tollvane {

// The copilot's texts, from the table "Copilot" with their English defaults. A text made of values is put
// together in English and passed whole as the default, so a translation replaces it whole.
struct CopilotCopy {
    struct SuggestionChip {
        QString id;
        QString label;
        QString prompt;
        bool operator==(const SuggestionChip&) const = default;
    };

    static QString text(const char* key, const QString& english);

    static QString agentName();
    static QString newChatTitle();
    static QString notificationTitle(const QString& sessionTitle);
    static QString launcherLabel();
    static QString launcherHelp();
    static QList<SuggestionChip> suggestionChips();
    static QString providerFailureMessage();
    static QString providerFailureMessage(const AgentModelRouting::Model& model);
    static QString modelChipLabel(const AgentModelRouting::Model& model);
    // "Today", "Yesterday" or the long date of a history day, from its start (seconds since 2001-01-01 UTC).
    static QString historyDayHeader(double dayStart, double now, const QTimeZone& zone);
    static QString eventRow(const CopilotAgentEvent& event);
    static QString actionResult(const CopilotAgentActionOutcome& outcome);
    static std::optional<QString> statusChip(AgentSessionState state);
    static QString thinking();
    // A model menu entry for a provider the copilot cannot answer with.
    static QString providerMenuLabel(const QString& provider);
    // The context row of an open page that did not go along with the question.
    static QString pageLeftOut(const QString& displayName);
    // The line under an answer that was stopped while it streamed.
    static QString stoppedLine();
    // The row in place of a question refused because its chat could not be kept (the vault is locked).
    static QString chatNotKept();
    // The failure row of a reply whose model answered in a form that could not be read.
    static QString unreadableReplyMessage(const AgentModelRouting::Model& model);
    // A turn cut short: the line under the words it kept, and the failure row when it kept none.
    enum class CutShort { outOfTime, toolAfterLimit, brokenOff, plansWithoutWrites };
    static QString cutShortLine(CutShort why);
    static QString cutShortMessage(CutShort why, const AgentModelRouting::Model& model);
    // The line under an answer asked for once the turn's time had run out.
    static QString answeredAtDeadlineLine();
    // The trace row's summary: "Worked for 1 second", else "Worked for N seconds".
    static QString workedFor(qint64 seconds);
    // One line of a plan row: "N. action: target", without the colon when there is no target.
    static QString planStep(int number, const QString& action, const QString& target);
    // A plan row's headline: a plan whose steps all name one note says so.
    static QString planHeadline(const QList<AgentWritePlanStep>& steps);
    // A write receipt once its change was undone.
    static QString undoneReceipt(const QString& receipt);
    // The help of a write receipt's Undo in each state.
    static QString undoHelp(AgentWriteManifest::UndoAvailability availability);
};

} // namespace tollvane
