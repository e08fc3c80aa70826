#pragma once
#include "copilot/agent/AgentJSON.h"

#include <QMap>
#include <QStringList>
#include <functional>

namespace tollvane {

struct AgentToolCall {
    QString name;
    AgentJSONValue arguments; // always an object once parsed
    bool operator==(const AgentToolCall&) const = default;
};

// One model reply read as a tool call, a final answer or a malformed reply with its reason.
struct AgentModelOutput {
    enum class Kind { toolCall, finalAnswer, malformed };
    Kind kind = Kind::malformed;
    AgentToolCall call;
    QString text; // the answer, or the reason
    static AgentModelOutput tool(AgentToolCall call) { return {Kind::toolCall, std::move(call), {}}; }
    static AgentModelOutput answer(QString text) { return {Kind::finalAnswer, {}, std::move(text)}; }
    static AgentModelOutput bad(QString reason) { return {Kind::malformed, {}, std::move(reason)}; }
    bool operator==(const AgentModelOutput&) const = default;
};

struct AgentOutputParser {
    static const QStringList toolKeys; // "tool", "tool_name", "name"
    static const QStringList argumentKeys; // "arguments", "input", "parameters", "args"
    static const QStringList answerKeys; // "answer", "final_answer", "response"

    // Pure: every failure is a malformed reason, plain prose without a brace is an answer.
    static AgentModelOutput parse(const QString& text);
    // The first "{" up to the "}" that balances it, braces inside JSON strings not counted; none when it never does.
    static std::optional<QString> firstBalancedObject(const QString& text);
};

// One tool offered to the model. `run` never throws: a failure is a result with status error or refused.
struct AgentTool {
    QString name;
    QString description;
    QString inputSchemaJSON;
    std::function<CopilotToolResult(const AgentToolCall&)> run;

    // A tool the driver answers itself (ask_user, propose_plan): its own run only says so.
    static AgentTool answeredByApp(const QString& name, const QString& description, const QString& inputSchemaJSON);
};

// The tools of a turn by name; `names` sorted, the order the model sees them in.
class ToolRegistry {
public:
    ToolRegistry() = default;
    explicit ToolRegistry(const QList<AgentTool>& tools);
    ToolRegistry adding(const AgentTool& tool) const;
    QStringList names() const { return m_tools.keys(); }
    const AgentTool* tool(const QString& name) const;
    bool isEmpty() const { return m_tools.isEmpty(); }

private:
    QMap<QString, AgentTool> m_tools;
};

// Why a parsed call is not executed, and the text the model is told.
struct AgentRejection {
    enum class Kind { noSuchTool, repeatedCall };
    Kind kind = Kind::noSuchTool;
    QString name;
    QStringList available;
    static AgentRejection noSuchTool(const QString& name, const QStringList& available)
    {
        return {Kind::noSuchTool, name, available};
    }
    static AgentRejection repeatedCall(const AgentToolCall& call) { return {Kind::repeatedCall, call.name, {}}; }
    QString message() const;
};

struct AgentRepairRequest {
    QString rawOutput; // already cut to its first 2000 characters
    QString reason;
    QStringList availableTools;
    QString message(const QString& nonce) const;
};

// Vault data in a prompt stands between markers carrying the turn's nonce, which text written before the turn
// cannot know; the content's own copies of this turn's markers are defused.
struct AgentDataFence {
    static QString openMarker(const QString& nonce);
    static QString closeMarker(const QString& nonce);
    static QString wrap(const QString& label, const QString& content, const QString& nonce);
};

struct AgentLoopState {
    double startedAt = 0;
    qint64 iteration = 0;
    QStringList executedCallSignatures;
    qint64 toolResultBytes = 0;
    bool repairAttempted = false;
    qint64 consecutiveRejects = 0;
    bool askedUser = false;
    bool operator==(const AgentLoopState&) const = default;
};

struct AgentLoop {
    // name + "(" + compact sorted arguments + ")"
    static QString signature(const AgentToolCall& call);
    static AgentLoopState recording(const AgentToolCall& call, const CopilotToolResult& result, AgentLoopState state);
};

} // namespace tollvane
