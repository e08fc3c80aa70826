#include "copilot/views/CopilotTranscriptModel.h"

#include "copilot/panel/CopilotCopy.h"
#include "copilot/panel/CopilotPanelController.h"
#include "copilot/panel/CopilotPanelState.h"

namespace tollvane {

CopilotTranscriptModel::CopilotTranscriptModel(CopilotPanelController& controller, QObject* parent)
    : QAbstractListModel(parent)
    , m_controller(controller)
    , m_shown(controller.session())
{
    connect(&m_controller, &CopilotPanelController::sessionChanged, this, &CopilotTranscriptModel::sync);
}

void CopilotTranscriptModel::sync()
{
    const CopilotSession& next = m_controller.session();
    const auto ids = [](const CopilotSession& s) {
        QStringList out;
        for (const auto& t : s.turns)
            out << t.id;
        return out;
    };
    const QStringList before = ids(m_shown);
    const QStringList after = ids(next);
    if (before != after) {
        // Rows added at the end (a prompt, its reply) insert; anything else reads the chat anew.
        if (after.size() > before.size() && after.mid(0, before.size()) == before) {
            beginInsertRows({}, int(before.size()), int(after.size()) - 1);
            m_shown = next;
            endInsertRows();
            // The rows above may change too: the old last row loses its bottom inset, failures their dimmed retry.
            for (int i = 0; i < int(before.size()); ++i)
                ++m_revisions[next.turns[i].id];
            if (!before.isEmpty())
                emit dataChanged(index(0), index(int(before.size()) - 1));
            return;
        }
        beginResetModel();
        m_shown = next;
        ++m_epoch;
        endResetModel();
        return;
    }
    const CopilotSession old = std::exchange(m_shown, next);
    const bool statusMoved = old.liveStatus() != next.liveStatus() || old.activities != next.activities
        || old.isStopping != next.isStopping;
    using K = CopilotSession::TurnKind;
    // Choices light or dim as the wait moves; a receipt's undo state lives in the write controller, so receipts
    // are read again on every change (an undo republishes the chat without changing its rows).
    const auto follows = [&](const CopilotSession::Turn& t) {
        return t.kind == K::writeReceipt
            || (statusMoved && (t.isPending || t.kind == K::trace || t.kind == K::question || t.kind == K::plan));
    };
    int first = -1;
    int last = -1;
    for (int i = 0; i < int(after.size()); ++i)
        if (!(old.turns[i] == next.turns[i]) || follows(next.turns[i])) {
            if (first < 0)
                first = i;
            last = i;
            ++m_revisions[next.turns[i].id];
        }
    if (first >= 0)
        emit dataChanged(index(first), index(last));
}

int CopilotTranscriptModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.turns.size());
}

const CopilotSession::Turn* CopilotTranscriptModel::turn(int row) const
{
    return row >= 0 && row < m_shown.turns.size() ? &m_shown.turns[row] : nullptr;
}

int CopilotTranscriptModel::userRowCount() const
{
    return int(std::count_if(m_shown.turns.begin(), m_shown.turns.end(),
        [](const CopilotSession::Turn& t) { return t.kind == CopilotSession::TurnKind::user; }));
}

int CopilotTranscriptModel::gapAbove(const QList<CopilotSession::Turn>& turns, int row)
{
    if (row <= 0 || row >= turns.size())
        return 0;
    const bool userHere = turns[row].kind == CopilotSession::TurnKind::user;
    const bool userBefore = turns[row - 1].kind == CopilotSession::TurnKind::user;
    return userHere == userBefore ? CopilotTranscriptRhythm::groupedGap : CopilotTranscriptRhythm::turnGap;
}

QString CopilotTranscriptModel::shownText(const CopilotSession& session, const CopilotSession::Turn& turn)
{
    using K = CopilotSession::TurnKind;
    switch (turn.kind) {
    case K::failure:
        if (!turn.text.isEmpty())
            return turn.text;
        return turn.failedModel ? CopilotCopy::providerFailureMessage(*turn.failedModel)
                                : CopilotCopy::providerFailureMessage();
    case K::trace:
        return CopilotCopy::workedFor(AgentTurnTrace::durationSeconds(turn.agentTurnID(), session.activities));
    case K::plan: {
        QStringList lines{CopilotCopy::planHeadline(turn.planSteps.value_or(QList<AgentWritePlanStep>{}))};
        int n = 0;
        for (const AgentWritePlanStep& step : turn.planSteps.value_or(QList<AgentWritePlanStep>{}))
            lines << CopilotCopy::planStep(++n, step.action, step.target);
        return lines.join(u'\n');
    }
    case K::writeReceipt:
        return turn.undone ? CopilotCopy::undoneReceipt(turn.text) : turn.text;
    case K::user:
    case K::assistant:
    case K::contextEvent:
    case K::question:
        break;
    }
    return turn.text;
}

QVariant CopilotTranscriptModel::data(const QModelIndex& index, int role) const
{
    const CopilotSession::Turn* t = turn(index.row());
    if (!t)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case textRole:
        return shownText(m_shown, *t);
    case kindRole:
        return int(t->kind);
    case pendingRole:
        return t->isPending;
    case statusRole:
        return t->isPending ? m_shown.liveStatus().value_or(QString()) : QString();
    case awaitingRole:
        return AgentSessionStates::derive(m_shown.activities.activities, m_shown.hasPendingRow(), m_shown.isStopping)
            == AgentSessionState::awaitingInput;
    case gapRole:
        return gapAbove(m_shown.turns, index.row());
    case idRole:
        return t->id;
    case agentTurnRole:
        return t->agentTurnID();
    case optionsRole:
        return t->questionOptions.value_or(QStringList());
    case anyPendingRole:
        return m_shown.hasPendingRow();
    case choicesLiveRole:
        return m_controller.waitingChoiceRow() == t->id;
    case undoStateRole:
        // Undone stays undone after a restart, when the write controller no longer knows the write.
        return int(t->undone ? AgentWriteManifest::UndoAvailability::undone
                             : m_controller.undoAvailability(t->undoID.value_or(QString())));
    case attachedRole:
        return t->kind == CopilotSession::TurnKind::contextEvent && t->contextPath.has_value();
    case revisionRole:
        return QString::number(m_epoch) + u':' + QString::number(m_revisions.value(t->id));
    case Qt::AccessibleTextRole:
        // A running reply is named by what it does now, as its status line says.
        return t->isPending ? m_shown.liveStatus().value_or(QString()) : shownText(m_shown, *t);
    default:
        return {};
    }
}

} // namespace tollvane
