#include "copilot/panel/CopilotSession.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUuid>

namespace tollvane {

QString copilotMakeID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

CopilotSession CopilotSession::fresh(double now)
{
    CopilotSession session;
    session.id = copilotMakeID();
    session.createdAt = now;
    session.updatedAt = now;
    return session;
}

void CopilotSession::rename(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty())
        title = trimmed;
}

void CopilotSession::appendUser(const QString& text, const QString& rowID)
{
    Turn row;
    row.id = rowID;
    row.kind = TurnKind::user;
    row.text = text;
    turns.append(row);
    if (!title)
        title = CopilotTitle::autoTitle(text);
}

void CopilotSession::streamPreview(const QString& pendingID, const QString& text)
{
    for (Turn& row : turns)
        if (row.id == pendingID) {
            if (row.isPending)
                row.text = text;
            return;
        }
}

void CopilotSession::appendActivity(AgentActivityKind kind, double at, std::optional<QString> citedNote)
{
    if (currentTurnID)
        activities.append(*currentTurnID, std::move(kind), at, std::move(citedNote));
}

void CopilotSession::resolveAssistant(const QString& rowID, const std::optional<QString>& answer, const QString& prompt,
    const std::optional<AgentModelRouting::Model>& model)
{
    for (Turn& row : turns)
        if (row.id == rowID) {
            row.isPending = false;
            if (answer) {
                row.kind = TurnKind::assistant;
                row.text = *answer;
                row.retryPrompt.reset();
                row.failedModel.reset();
            } else {
                row.kind = TurnKind::failure;
                row.text.clear();
                row.retryPrompt = prompt;
                row.failedModel = model;
            }
            return;
        }
}

void CopilotSession::finishStoppedTurn(
    const QString& pendingID, const std::optional<QString>& answer, bool markUnread, double at)
{
    activities.append(pendingID, AgentActivityKind::stopped(), at);
    if (AgentTurnTrace::hasAction(pendingID, activities) && row(pendingID)) {
        Turn trace;
        trace.id = pendingID + QStringLiteral(".trace");
        trace.kind = TurnKind::trace;
        trace.turnID = pendingID;
        insert(trace, pendingID);
    }
    if (answer)
        resolveAssistant(pendingID, answer, QString(), std::nullopt);
    else
        turns.removeIf([&](const Turn& t) { return t.id == pendingID; });
    currentTurnID.reset();
    isStopping = false;
    if (markUnread)
        isUnread = true;
    updatedAt = at;
}

void CopilotSession::insert(Turn row, const QString& above)
{
    for (qsizetype i = 0; i < turns.size(); ++i)
        if (turns[i].id == above) {
            turns.insert(i, std::move(row));
            return;
        }
    turns.append(std::move(row));
}

bool CopilotSession::hasPendingRow() const
{
    return std::any_of(turns.begin(), turns.end(), [](const Turn& t) { return t.isPending; });
}

const CopilotSession::Turn* CopilotSession::row(const QString& rowID) const
{
    for (const Turn& t : turns)
        if (t.id == rowID)
            return &t;
    return nullptr;
}

std::optional<QString> CopilotSession::liveStatus() const
{
    if (!currentTurnID)
        return std::nullopt;
    const QList<AgentActivity> mine = activities.activitiesInTurn(*currentTurnID);
    if (mine.isEmpty())
        return std::nullopt;
    using C = AgentActivityKind::Case;
    switch (mine.last().kind.kind) {
    case C::thought:
    case C::actionStarted:
    case C::actionCompleted:
    case C::write:
        return mine.last().kind.text;
    case C::response:
    case C::elicitation:
    case C::plan:
    case C::error:
    case C::stopped:
        break;
    }
    return std::nullopt;
}

qsizetype CopilotSession::completedPlanSteps(const QString& turnID) const
{
    bool afterPlan = false;
    qsizetype writes = 0;
    for (const AgentActivity& a : activities.activitiesInTurn(turnID)) {
        if (a.kind.kind == AgentActivityKind::Case::plan)
            afterPlan = true;
        else if (afterPlan && a.kind.kind == AgentActivityKind::Case::write)
            ++writes;
    }
    return writes;
}

CopilotSession CopilotSession::settled() const
{
    CopilotSession copy = *this;
    copy.turns.removeIf([](const Turn& t) { return t.isPending; });
    copy.currentTurnID.reset();
    copy.isStopping = false;
    return copy;
}

QList<CopilotSessionTurn> CopilotSession::engineHistory() const
{
    QList<CopilotSessionTurn> history;
    history.reserve(turns.size());
    for (const Turn& t : turns)
        history.append({t.kind, t.text, t.isPending, t.contextPath});
    return history;
}

std::optional<QString> CopilotTitle::autoTitle(const QString& text)
{
    const QString joined = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(u' ');
    if (joined.isEmpty())
        return std::nullopt;
    return truncated(joined, 40);
}

QString CopilotTitle::truncated(const QString& text, int limit)
{
    if (limit < 1)
        return QString();
    // Cut on user-perceived characters, so an emoji or an accented letter is never split.
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary())
        bounds.append(at);
    if (bounds.size() <= limit)
        return text;
    const QString head = text.left(bounds[limit - 1]);
    const QString ellipsis = QStringLiteral("...");
    if (text.at(head.size()) == u' ')
        return head + ellipsis;
    const qsizetype space = head.lastIndexOf(u' ');
    if (space > 0)
        return head.left(space) + ellipsis;
    return head + ellipsis;
}

} // namespace tollvane
