#include "copilot/agent/AgentActivityLog.h"
#include "copilot/agent/AgentJSON.h"

#include <QJsonArray>
#include <QUuid>
#include <cmath>

namespace tollvane {

namespace {

bool sameText(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

const char* const caseNames[] = {
    "thought", "actionStarted", "actionCompleted", "response", "elicitation", "write", "plan", "error", "stopped"};

using Case = AgentActivityKind::Case;

QJsonObject kindJSON(const AgentActivityKind& k)
{
    QJsonObject value;
    switch (k.kind) {
    case Case::thought:
    case Case::response: value.insert(QStringLiteral("_0"), k.text); break;
    case Case::actionStarted: value.insert(QStringLiteral("label"), k.text); break;
    case Case::actionCompleted:
        value.insert(QStringLiteral("label"), k.text);
        value.insert(QStringLiteral("result"), k.result);
        break;
    case Case::elicitation: value.insert(QStringLiteral("question"), k.text); break;
    case Case::write:
        value.insert(QStringLiteral("label"), k.text);
        value.insert(QStringLiteral("undoID"), k.undoID);
        if (k.preview)
            value.insert(QStringLiteral("preview"),
                QJsonObject{{QStringLiteral("before"), k.preview->before}, {QStringLiteral("after"), k.preview->after}});
        break;
    case Case::plan: {
        QJsonArray steps;
        for (const AgentWritePlanStep& step : k.steps)
            steps.append(QJsonObject{{QStringLiteral("action"), step.action}, {QStringLiteral("target"), step.target}});
        value.insert(QStringLiteral("steps"), steps);
        break;
    }
    case Case::error: value.insert(QStringLiteral("message"), k.text); break;
    case Case::stopped: break;
    }
    return {{QLatin1String(caseNames[int(k.kind)]), value}};
}

// A required string member, or none.
std::optional<QString> stringOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::variant<AgentActivityKind, QString> kindFrom(const QJsonValue& json)
{
    if (!json.isObject())
        return QStringLiteral("kind is not an object");
    const QJsonObject object = json.toObject();
    const std::optional<int> found = AgentJSON::soleCase(object,
        {caseNames[0], caseNames[1], caseNames[2], caseNames[3], caseNames[4], caseNames[5], caseNames[6],
            caseNames[7], caseNames[8]});
    if (!found)
        return AgentJSON::soleCaseMessage;
    const QJsonValue inner = object.value(QLatin1String(caseNames[*found]));
    if (!inner.isObject())
        return QStringLiteral("associated values are not an object");
    const QJsonObject v = inner.toObject();
    const QString missing = QStringLiteral("missing value of ") + QLatin1String(caseNames[*found]);
    AgentActivityKind k;
    k.kind = Case(*found);
    const auto need = [&](const char* key, QString& into) {
        const auto text = stringOf(v, key);
        if (text)
            into = *text;
        return text.has_value();
    };
    switch (k.kind) {
    case Case::thought:
    case Case::response:
        if (!need("_0", k.text))
            return missing;
        break;
    case Case::actionStarted:
        if (!need("label", k.text))
            return missing;
        break;
    case Case::actionCompleted:
        if (!need("label", k.text) || !need("result", k.result))
            return missing;
        break;
    case Case::elicitation:
        if (!need("question", k.text))
            return missing;
        break;
    case Case::write:
        if (!need("label", k.text) || !need("undoID", k.undoID))
            return missing;
        if (v.contains(QStringLiteral("preview"))) {
            const QJsonObject p = v.value(QStringLiteral("preview")).toObject();
            const auto before = stringOf(p, "before");
            const auto after = stringOf(p, "after");
            if (!before || !after)
                return missing;
            k.preview = AgentEditPreview{*before, *after};
        }
        break;
    case Case::plan: {
        if (!v.value(QStringLiteral("steps")).isArray())
            return missing;
        for (const QJsonValue& s : v.value(QStringLiteral("steps")).toArray()) {
            const auto action = stringOf(s.toObject(), "action");
            const auto target = stringOf(s.toObject(), "target");
            if (!action || !target)
                return missing;
            k.steps.append({*action, *target});
        }
        break;
    }
    case Case::error:
        if (!need("message", k.text))
            return missing;
        break;
    case Case::stopped: break;
    }
    return k;
}

} // namespace

bool AgentActivityKind::operator==(const AgentActivityKind& other) const
{
    return kind == other.kind && sameText(text, other.text) && sameText(result, other.result)
        && sameText(undoID, other.undoID) && preview == other.preview && steps == other.steps;
}


QList<AgentActivity> AgentActivityLog::activitiesInTurn(const QString& turnID) const
{
    QList<AgentActivity> out;
    for (const AgentActivity& entry : activities)
        if (entry.turnID == turnID)
            out.append(entry);
    return out;
}

void AgentActivityLog::append(const QString& turnID, AgentActivityKind kind, double at, std::optional<QString> citedNote)
{
    activities.append({QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), turnID, std::move(kind), at,
        std::move(citedNote)});
}

QJsonObject AgentActivityLog::toJSON() const
{
    QJsonArray entries;
    for (const AgentActivity& entry : activities) {
        QJsonObject object{{QStringLiteral("id"), entry.id}, {QStringLiteral("turnID"), entry.turnID},
            {QStringLiteral("kind"), kindJSON(entry.kind)}, {QStringLiteral("at"), entry.at}};
        if (entry.citedNote)
            object.insert(QStringLiteral("citedNote"), *entry.citedNote);
        entries.append(object);
    }
    return {{QStringLiteral("activities"), entries}};
}

std::variant<AgentActivityLog, QString> AgentActivityLog::fromJSON(const QJsonObject& object)
{
    if (!object.value(QStringLiteral("activities")).isArray())
        return QStringLiteral("no activities");
    AgentActivityLog log;
    for (const QJsonValue& value : object.value(QStringLiteral("activities")).toArray()) {
        const QJsonObject e = value.toObject();
        const auto id = stringOf(e, "id");
        const auto turn = stringOf(e, "turnID");
        if (!id || !turn || !e.value(QStringLiteral("at")).isDouble())
            return QStringLiteral("an activity lacks id, turnID or at");
        auto kind = kindFrom(e.value(QStringLiteral("kind")));
        if (const QString* failure = std::get_if<QString>(&kind))
            return *failure;
        AgentActivity entry{*id, *turn, std::get<AgentActivityKind>(kind), e.value(QStringLiteral("at")).toDouble(), {}};
        if (e.contains(QStringLiteral("citedNote"))) {
            const auto cited = stringOf(e, "citedNote");
            if (!cited)
                return QStringLiteral("citedNote is not text");
            entry.citedNote = cited;
        }
        log.activities.append(entry);
    }
    return log;
}

AgentSessionState AgentSessionStates::derive(const QList<AgentActivity>& activities, bool isInFlight, bool isStopping)
{
    if (isStopping)
        return AgentSessionState::stopping;
    if (activities.isEmpty())
        return isInFlight ? AgentSessionState::thinking : AgentSessionState::idle;
    switch (activities.last().kind.kind) {
    case Case::thought: return isInFlight ? AgentSessionState::thinking : AgentSessionState::failed;
    case Case::actionStarted:
    case Case::actionCompleted:
    case Case::write: return isInFlight ? AgentSessionState::working : AgentSessionState::failed;
    case Case::response:
    case Case::stopped: return isInFlight ? AgentSessionState::working : AgentSessionState::finished;
    case Case::elicitation:
    case Case::plan: return AgentSessionState::awaitingInput;
    case Case::error: return AgentSessionState::failed;
    }
    return AgentSessionState::idle;
}

QList<AgentTurnTrace::Row> AgentTurnTrace::rows(const QString& turnID, const AgentActivityLog& log)
{
    const QList<AgentActivity> turn = log.activitiesInTurn(turnID);
    QList<Row> out;
    for (qsizetype i = 0; i < turn.size(); ++i) {
        const AgentActivityKind& k = turn[i].kind;
        switch (k.kind) {
        case Case::thought: out.append({RowStyle::thought, k.text, std::nullopt}); break;
        case Case::actionStarted: {
            bool completedLater = false;
            for (qsizetype j = i + 1; j < turn.size() && !completedLater; ++j)
                completedLater = turn[j].kind.kind == Case::actionCompleted && turn[j].kind.text == k.text;
            if (!completedLater)
                out.append({RowStyle::action, k.text, std::nullopt});
            break;
        }
        case Case::actionCompleted: out.append({RowStyle::action, k.text, k.result}); break;
        case Case::write: out.append({RowStyle::action, k.text, std::nullopt}); break;
        default: break;
        }
    }
    return out;
}

qint64 AgentTurnTrace::durationSeconds(const QString& turnID, const AgentActivityLog& log)
{
    const QList<AgentActivity> turn = log.activitiesInTurn(turnID);
    if (turn.isEmpty())
        return 0;
    double seconds = turn.last().at - turn.first().at;
    for (qsizetype i = 0; i + 1 < turn.size(); ++i)
        if (turn[i].kind.kind == Case::elicitation || turn[i].kind.kind == Case::plan)
            seconds -= std::max(0.0, turn[i + 1].at - turn[i].at);
    return std::max<qint64>(0, qint64(std::round(seconds)));
}

bool AgentTurnTrace::hasAction(const QString& turnID, const AgentActivityLog& log)
{
    for (const AgentActivity& entry : log.activitiesInTurn(turnID))
        if (entry.kind.kind == Case::actionStarted || entry.kind.kind == Case::actionCompleted
            || entry.kind.kind == Case::write)
            return true;
    return false;
}

} // namespace tollvane
