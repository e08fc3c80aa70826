#pragma once
#include "copilot/agent/AgentProgress.h"
#include "diagnostics/TraceRecord.h"

#include <QList>
#include <mutex>

namespace tollvane {

// A driver's step as an opt-in trace record keeps it (`AgentTraceStep`, whose JSON the trace record writes): the
// tool result cut to 64 KiB without splitting a character.
struct AgentTraceSteps {
    static constexpr qsizetype payloadCap = 65536;
    static const QString truncationMarker; // "\n...[trace payload truncated at 64 KB]"
    static AgentTraceStep from(const AgentTraceStepInput& input);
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
