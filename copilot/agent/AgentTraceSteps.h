#pragma once
#include "copilot/agent/AgentProgress.h"

#include <QJsonObject>
#include <QList>
#include <mutex>
#include <variant>

namespace tollvane {

// One step of a turn as an opt-in trace record keeps it: the driver's step with its tool result cut to 64 KiB.
struct AgentTraceStep {
    static constexpr qsizetype payloadCap = 65536;
    static const QString truncationMarker; // "\n...[trace payload truncated at 64 KB]"

    QString systemPrompt;
    QString userPrompt;
    QString rawOutput;
    QString decision;
    std::optional<QString> toolName;
    std::optional<QString> toolArguments;
    std::optional<QString> toolResultPayload;
    bool toolResultTruncated = false;
    qint64 latencyMs = 0;
    bool operator==(const AgentTraceStep&) const = default;

    static AgentTraceStep from(const AgentTraceStepInput& input);
    QJsonObject toJSON() const;
    static std::optional<AgentTraceStep> fromJSON(const QJsonObject& object);
};

// The steps of one turn as the driver reports them, from its thread, read by the panel on the main thread.
class AgentTraceStepBox {
public:
    void append(const AgentTraceStepInput& input);
    QList<AgentTraceStepInput> snapshot() const;

private:
    mutable std::mutex m_lock;
    QList<AgentTraceStepInput> m_steps;
};

} // namespace tollvane
