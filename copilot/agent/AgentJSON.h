#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <initializer_list>
#include <optional>

namespace tollvane {

// The JSON value of the agent protocol. Every number is read and compared as a double; booleans stay booleans.
using AgentJSONValue = QJsonValue;

struct AgentJSON {
    // Compact text with keys sorted at every level, "/" unescaped, integral doubles in the 64-bit range written
    // as integers, any value (not only containers) at the top. "null" when a value cannot be written (a non-finite
    // number).
    static QString write(const AgentJSONValue& value);
    // The value of a JSON text that is one object; none for anything else, trailing commas included.
    static std::optional<AgentJSONValue> parseObject(const QString& text);
    // The stored form of an enumeration is an object with exactly one key, the case name; other keys are ignored.
    // The index in `names` of that one key, or none when there is none or more than one.
    static std::optional<int> soleCase(const QJsonObject& object, std::initializer_list<const char*> names);
    static const QString soleCaseMessage; // "Invalid number of keys found, expected one."
};

// The outcome of one tool call, with the canonical text the conversation and the byte budget see.
struct CopilotToolResult {
    enum class Status { ok, refused, error };

    QString tool;
    Status status = Status::ok;
    QString code;
    QString message;
    AgentJSONValue payload;

    static QString raw(Status status);
    static std::optional<Status> statusFromRaw(const QString& raw);

    static CopilotToolResult ok(const QString& tool, const AgentJSONValue& payload);
    static CopilotToolResult refused(const QString& tool, const QString& code, const QString& message);
    static CopilotToolResult error(const QString& tool, const QString& code, const QString& message);

    // The five keys in sorted order (code, message, payload, status, tool), compact.
    QString canonicalJSON() const;
    qsizetype canonicalBytes() const { return canonicalJSON().toUtf8().size(); }

    bool operator==(const CopilotToolResult&) const = default;
};

} // namespace tollvane
