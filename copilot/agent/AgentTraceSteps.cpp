#include "copilot/agent/AgentTraceSteps.h"

namespace tollvane {

const QString AgentTraceSteps::truncationMarker = QStringLiteral("\n...[trace payload truncated at 64 KB]");

AgentTraceStep AgentTraceSteps::from(const AgentTraceStepInput& input)
{
    AgentTraceStep step{input.systemPrompt, input.userPrompt, input.rawOutput, input.decision, input.toolName,
        input.toolArguments, input.toolResultPayload, false, input.latencyMs};
    if (!input.toolResultPayload)
        return step;
    const QByteArray bytes = input.toolResultPayload->toUtf8();
    if (bytes.size() <= payloadCap)
        return step;
    // Never split a character: back off over UTF-8 continuation bytes to the start of the cut character.
    qsizetype cut = payloadCap;
    while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    step.toolResultPayload = QString::fromUtf8(bytes.left(cut)) + truncationMarker;
    step.toolResultTruncated = true;
    return step;
}

void AgentTraceStepBox::append(const AgentTraceStepInput& input)
{
    std::lock_guard guard(m_lock);
    m_steps.append(input);
}

QList<AgentTraceStepInput> AgentTraceStepBox::snapshot() const
{
    std::lock_guard guard(m_lock);
    return m_steps;
}

} // namespace tollvane
