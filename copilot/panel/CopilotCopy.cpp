#include "copilot/panel/CopilotCopy.h"

#include "design/L10n.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>

namespace tollvane {

QString CopilotCopy::text(const char* key, const QString& english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Copilot"), english);
}

QString CopilotCopy::agentName()
{
    return text("copilot.agent.name", QStringLiteral("Tollvane Agent"));
}

QString CopilotCopy::newChatTitle()
{
    return text("copilot.title.new_chat", QStringLiteral("New chat"));
}

QString CopilotCopy::notificationTitle(const QString& sessionTitle)
{
    return text("copilot.notification.title", agentName() + QStringLiteral(": ") + sessionTitle);
}

QString CopilotCopy::launcherLabel()
{
    return text("copilot.launcher.label", agentName());
}

QString CopilotCopy::launcherHelp()
{
    return text("copilot.launcher.help", QStringLiteral("Open the ") + agentName() + QStringLiteral(" panel"));
}

QList<CopilotCopy::SuggestionChip> CopilotCopy::suggestionChips()
{
    return {
        {QStringLiteral("summarize"), text("copilot.chip.summarize.label", QStringLiteral("Summarize this note")),
            text("copilot.chip.summarize.prompt", QStringLiteral("Summarize this note in a few bullet points."))},
        {QStringLiteral("related"), text("copilot.chip.related.label", QStringLiteral("Find related notes")),
            text("copilot.chip.related.prompt",
                QStringLiteral("Find notes related to this one, and say how they connect."))},
        {QStringLiteral("actions"), text("copilot.chip.actions.label", QStringLiteral("List my action items")),
            text("copilot.chip.actions.prompt", QStringLiteral("What are my open action items?"))},
    };
}

QString CopilotCopy::providerFailureMessage()
{
    return text("copilot.failure.message", agentName() + QStringLiteral(" could not answer that. Try again in a moment."));
}

QString CopilotCopy::modelChipLabel(const AgentModelRouting::Model& model)
{
    using C = AgentModelRouting::Model::Case;
    switch (model.kind) {
    case C::claude:
        return text("copilot.model.claude", QStringLiteral("Claude"));
    case C::builtin:
        return text("copilot.model.builtin", QStringLiteral("Tollvane Local"));
    case C::ollama: {
        const QString label = text("copilot.model.ollama", QStringLiteral("Ollama"));
        return model.name.isEmpty() ? label : label + QStringLiteral(" · ") + model.name;
    }
    case C::chatgpt:
        return text("copilot.model.chatgpt", QStringLiteral("ChatGPT"));
    case C::openRouter:
        return text("copilot.model.openrouter", QStringLiteral("OpenRouter"));
    case C::unsupported:
        break;
    }
    return text("copilot.model.none", QStringLiteral("No model selected"));
}

QString CopilotCopy::historyDayHeader(double dayStart, double now, const QTimeZone& zone)
{
    constexpr qint64 from1970 = 978307200;
    const QDate day = QDateTime::fromSecsSinceEpoch(qint64(dayStart) + from1970, zone).date();
    const QDate today = QDateTime::fromSecsSinceEpoch(qint64(now) + from1970, zone).date();
    if (day == today)
        return text("copilot.history.today", QStringLiteral("Today"));
    if (day == today.addDays(-1))
        return text("copilot.history.yesterday", QStringLiteral("Yesterday"));
    return QLocale().toString(day, QLocale::LongFormat);
}

QString CopilotCopy::providerFailureMessage(const AgentModelRouting::Model& model)
{
    using C = AgentModelRouting::Model::Case;
    const QString label = modelChipLabel(model);
    const QString couldNot = QStringLiteral(" could not answer that. ");
    switch (model.kind) {
    case C::claude:
        return text("copilot.failure.claude",
            label + couldNot + QStringLiteral("Check that the claude command is installed and signed in, then try again."));
    case C::builtin:
        return text("copilot.failure.builtin",
            label + couldNot
                + QStringLiteral("Check that the local model finished downloading in Settings, then try again."));
    case C::ollama:
        return text("copilot.failure.ollama",
            label + couldNot + QStringLiteral("Check that your Ollama server is running, then try again."));
    case C::chatgpt:
        return text("copilot.failure.chatgpt",
            label + couldNot + QStringLiteral("Check that your ChatGPT account is connected in Settings, then try again."));
    case C::openRouter:
        return text("copilot.failure.openrouter",
            label + couldNot + QStringLiteral("Check your OpenRouter key in Settings, then try again."));
    case C::unsupported:
        break;
    }
    return text("copilot.failure.no_model",
        label + QStringLiteral(". ") + QStringLiteral("Pick a cleanup provider in Settings, then try again."));
}

QString CopilotCopy::eventRow(const CopilotAgentEvent& event)
{
    using K = CopilotAgentEvent::Kind;
    const QString& v = event.label;
    switch (event.kind) {
    case K::attachedPage:
        return text("copilot.context.added", v + QStringLiteral(" added to context"));
    case K::readingNote:
        return text("copilot.event.reading", QStringLiteral("Reading ") + v);
    case K::searchingNotesFor:
        return text("copilot.event.searching_for", QStringLiteral("Searching notes for ") + v);
    case K::checkingBacklinks:
        return text("copilot.event.backlinks", QStringLiteral("Checking what links to ") + v);
    case K::checkingProject:
        return text("copilot.event.project", QStringLiteral("Looking through the ") + v + QStringLiteral(" project"));
    case K::checkingRelatedNotes:
        return text("copilot.event.related", QStringLiteral("Looking at notes near ") + v);
    case K::creatingNote:
        return text("copilot.event.creating_note", QStringLiteral("Creating ") + v);
    case K::appendingToNote:
        return text("copilot.event.appending_note", QStringLiteral("Adding to ") + v);
    case K::editingNote:
        return text("copilot.event.editing_note", QStringLiteral("Editing ") + v);
    case K::movingNote:
        return text("copilot.event.moving_note", QStringLiteral("Moving ") + v);
    case K::renamingNote:
        return text("copilot.event.renaming_note", QStringLiteral("Renaming ") + v);
    case K::taggingNote:
        return text("copilot.event.tagging_note", QStringLiteral("Updating the tags on ") + v);
    case K::searchingNotes:
        return text("copilot.event.searching", QStringLiteral("Searching notes"));
    case K::listingRecentNotes:
        return text("copilot.event.recent", QStringLiteral("Looking through recent notes"));
    case K::checkingActionItems:
        return text("copilot.event.actions", QStringLiteral("Checking your action items"));
    case K::findingMeetingNote:
        return text("copilot.event.find_meeting", QStringLiteral("Finding that meeting note"));
    case K::exploringNotes:
        break;
    }
    return text("copilot.event.exploring", QStringLiteral("Looking through your notes"));
}

QString CopilotCopy::actionResult(const CopilotAgentActionOutcome& outcome)
{
    using K = CopilotAgentActionOutcome::Kind;
    switch (outcome.kind) {
    case K::items:
        if (outcome.count == 0)
            return text("copilot.activity.result_none", QStringLiteral("No results"));
        if (outcome.count == 1)
            return text("copilot.activity.result_one", QStringLiteral("1 result"));
        return text("copilot.activity.result_many", QString::number(outcome.count) + QStringLiteral(" results"));
    case K::done:
        return text("copilot.activity.result_done", QStringLiteral("Done"));
    case K::noResult:
        break;
    }
    return text("copilot.activity.result_failed", QStringLiteral("No result"));
}

std::optional<QString> CopilotCopy::statusChip(AgentSessionState state)
{
    switch (state) {
    case AgentSessionState::idle:
    case AgentSessionState::finished:
        return std::nullopt;
    case AgentSessionState::thinking:
        return thinking();
    case AgentSessionState::working:
        return text("copilot.status.active", QStringLiteral("Working"));
    case AgentSessionState::awaitingInput:
        return text("copilot.status.awaiting", QStringLiteral("Waiting for you"));
    case AgentSessionState::failed:
        return text("copilot.status.error", QStringLiteral("Could not finish"));
    case AgentSessionState::stopping:
        return text("copilot.status.stopping", QStringLiteral("Stopping"));
    }
    return std::nullopt;
}

QString CopilotCopy::providerMenuLabel(const QString& provider)
{
    const QString name = provider == QLatin1String("tollvane")
        ? text("copilot.model.tollvaneCloud", QStringLiteral("Tollvane Cloud"))
        : provider;
    return name + QStringLiteral(" (") + text("copilot.model.cleanupOnly", QStringLiteral("dictation cleanup only"))
        + QLatin1Char(')');
}

QString CopilotCopy::unreadableReplyMessage(const AgentModelRouting::Model& model)
{
    return modelChipLabel(model)
        + text("copilot.failure.unreadable",
            QStringLiteral(" answered, but its reply could not be read. Try again, or pick another model."));
}

QString CopilotCopy::chatNotKept()
{
    return text("copilot.failure.chat_not_kept",
        QStringLiteral("Your vault is locked, so this chat could not be kept. Unlock the vault, then ask again."));
}

QString CopilotCopy::pageLeftOut(const QString& displayName)
{
    return text("copilot.context.left_out",
        displayName + QStringLiteral(" was left out: its file lies outside the vault, behind a link"));
}

QString CopilotCopy::cutShortLine(CutShort why)
{
    switch (why) {
    case CutShort::outOfTime:
        return text("copilot.reply.out_of_time", QStringLiteral("Ran out of time before the answer was finished"));
    case CutShort::toolAfterLimit:
        return text("copilot.reply.tool_after_limit",
            QStringLiteral("The model asked for another tool after its last step instead of answering"));
    case CutShort::brokenOff:
        return text("copilot.reply.broken_off", QStringLiteral("The model's reply broke off before it finished"));
    case CutShort::plansWithoutWrites:
        return text("copilot.reply.plans_without_writes",
            QStringLiteral("The model kept proposing plans without changing a note, so the turn ended here"));
    }
    return QString();
}

QString CopilotCopy::cutShortMessage(CutShort why, const AgentModelRouting::Model& model)
{
    switch (why) {
    case CutShort::outOfTime:
        return modelChipLabel(model)
            + text("copilot.failure.out_of_time",
                QStringLiteral(" ran out of time before it could answer. Try again, or ask something narrower."));
    case CutShort::toolAfterLimit:
        return modelChipLabel(model)
            + text("copilot.failure.tool_after_limit",
                QStringLiteral(" kept calling tools after its last step instead of answering. Try again, or ask "
                               "something narrower."));
    case CutShort::plansWithoutWrites:
        return modelChipLabel(model)
            + text("copilot.failure.plans_without_writes",
                QStringLiteral(" kept proposing plans without changing a note, so the turn ended. Try again, or ask "
                               "for one change at a time."));
    case CutShort::brokenOff:
        break;
    }
    return providerFailureMessage(model);
}

QString CopilotCopy::answeredAtDeadlineLine()
{
    return text("copilot.reply.answered_at_deadline",
        QStringLiteral("The time ran out, so this answer uses only what was found before"));
}

QString CopilotCopy::stoppedLine()
{
    return text("copilot.reply.stopped", QStringLiteral("Stopped"));
}

QString CopilotCopy::thinking()
{
    return text("copilot.activity.thinking", QStringLiteral("Thinking"));
}

QString CopilotCopy::workedFor(qint64 seconds)
{
    if (seconds == 1)
        return text("copilot.activity.worked_for_one", QStringLiteral("Worked for 1 second"));
    return text("copilot.activity.worked_for", QStringLiteral("Worked for %1 seconds").arg(seconds));
}

QString CopilotCopy::planStep(int number, const QString& action, const QString& target)
{
    const QString step = target.isEmpty() ? action : action + QStringLiteral(": ") + target;
    return text("copilot.plan.step", QString::number(number) + QStringLiteral(". ") + step);
}

QString CopilotCopy::planHeadline(const QList<AgentWritePlanStep>& steps)
{
    QSet<QString> notes;
    for (const AgentWritePlanStep& step : steps)
        if (const std::optional<QString> name = CopilotAgentEvent::displayName(step.target.trimmed()))
            notes.insert(name->toCaseFolded());
    if (notes.size() == 1)
        return text("copilot.plan.headline_one", QStringLiteral("This will change one note"));
    return text("copilot.plan.headline", QStringLiteral("This will change more than one note"));
}

QString CopilotCopy::undoneReceipt(const QString& receipt)
{
    return text("copilot.write.undone_receipt", QStringLiteral("Undone: ") + receipt);
}

QString CopilotCopy::undoHelp(AgentWriteManifest::UndoAvailability availability)
{
    using A = AgentWriteManifest::UndoAvailability;
    switch (availability) {
    case A::available:
        return text("copilot.write.undo", QStringLiteral("Undo"));
    case A::expired:
        return text("copilot.write.undo_expired",
            QStringLiteral("Undo is available until Tollvane quits, and this change was made before the last restart. "
                           "Your note is exactly as this row says."));
    case A::undone:
        return text("copilot.write.undone", QStringLiteral("Undone"));
    case A::superseded:
        return text("copilot.write.undo_superseded",
            QStringLiteral("This note changed again after this, so this cannot be undone."));
    }
    return {};
}

} // namespace tollvane
