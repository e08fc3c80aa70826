#pragma once
#include "copilot/agent/AgentProgress.h"
#include "copilot/agent/AgentWritePolicy.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace tollvane {

// What one entry of a copilot session's activity log records.
struct AgentActivityKind {
    enum class Case { thought, actionStarted, actionCompleted, response, elicitation, write, plan, error, stopped };
    Case kind = Case::thought;
    QString text; // the thought, answer, question or error message; an action's or write's label
    QString result; // actionCompleted
    QString undoID; // write
    std::optional<AgentEditPreview> preview; // write
    QList<AgentWritePlanStep> steps; // plan

    bool operator==(const AgentActivityKind& other) const;

    static AgentActivityKind thought(QString text) { return {Case::thought, std::move(text), {}, {}, {}, {}}; }
    static AgentActivityKind actionStarted(QString label) { return {Case::actionStarted, std::move(label), {}, {}, {}, {}}; }
    static AgentActivityKind actionCompleted(QString label, QString result)
    {
        return {Case::actionCompleted, std::move(label), std::move(result), {}, {}, {}};
    }
    static AgentActivityKind response(QString text) { return {Case::response, std::move(text), {}, {}, {}, {}}; }
    static AgentActivityKind elicitation(QString question) { return {Case::elicitation, std::move(question), {}, {}, {}, {}}; }
    static AgentActivityKind write(QString label, QString undoID, std::optional<AgentEditPreview> preview)
    {
        return {Case::write, std::move(label), {}, std::move(undoID), std::move(preview), {}};
    }
    static AgentActivityKind plan(QList<AgentWritePlanStep> steps) { return {Case::plan, {}, {}, {}, {}, std::move(steps)}; }
    static AgentActivityKind error(QString message) { return {Case::error, std::move(message), {}, {}, {}, {}}; }
    static AgentActivityKind stopped() { return {Case::stopped, {}, {}, {}, {}, {}}; }
};

struct AgentActivity {
    QString id; // an upper-case UUID, made when the entry is appended
    QString turnID;
    AgentActivityKind kind;
    double at = 0; // seconds since 2001-01-01 UTC
    std::optional<QString> citedNote;
    bool operator==(const AgentActivity&) const = default;
};

// Everything that happened inside the turns of one copilot session, all turns in one list, in append order. Its
// JSON form is stored in the session file and read back exactly.
struct AgentActivityLog {
    QList<AgentActivity> activities;
    bool operator==(const AgentActivityLog&) const = default;

    QList<AgentActivity> activitiesInTurn(const QString& turnID) const;
    void append(const QString& turnID, AgentActivityKind kind, double at, std::optional<QString> citedNote = std::nullopt);

    QJsonObject toJSON() const;
    // The log, or the reason it does not read.
    static std::variant<AgentActivityLog, QString> fromJSON(const QJsonObject& object);
};

// The status of a session from its log, and one turn read out of it.
enum class AgentSessionState { idle, thinking, working, awaitingInput, failed, finished, stopping };

struct AgentSessionStates {
    static AgentSessionState derive(const QList<AgentActivity>& activities, bool isInFlight, bool isStopping);
};

struct AgentTurnTrace {
    enum class RowStyle { thought, action };
    struct Row {
        RowStyle style = RowStyle::thought;
        QString label;
        std::optional<QString> detail;
        bool operator==(const Row&) const = default;
    };
    static QList<Row> rows(const QString& turnID, const AgentActivityLog& log);
    // Whole seconds the turn worked, without the time it waited for the user's answer or approval.
    static qint64 durationSeconds(const QString& turnID, const AgentActivityLog& log);
    static bool hasAction(const QString& turnID, const AgentActivityLog& log);
};

} // namespace tollvane
