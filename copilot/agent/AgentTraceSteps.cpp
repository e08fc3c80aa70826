#include "copilot/agent/AgentTraceSteps.h"

namespace tollvane {

const QString AgentTraceStep::truncationMarker = QStringLiteral("\n...[trace payload truncated at 64 KB]");

AgentTraceStep AgentTraceStep::from(const AgentTraceStepInput& input)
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

QJsonObject AgentTraceStep::toJSON() const
{
    QJsonObject out{{QStringLiteral("systemPrompt"), systemPrompt}, {QStringLiteral("userPrompt"), userPrompt},
        {QStringLiteral("rawOutput"), rawOutput}, {QStringLiteral("decision"), decision},
        {QStringLiteral("toolResultTruncated"), toolResultTruncated}, {QStringLiteral("latencyMs"), latencyMs}};
    if (toolName)
        out.insert(QStringLiteral("toolName"), *toolName);
    if (toolArguments)
        out.insert(QStringLiteral("toolArguments"), *toolArguments);
    if (toolResultPayload)
        out.insert(QStringLiteral("toolResultPayload"), *toolResultPayload);
    return out;
}

std::optional<AgentTraceStep> AgentTraceStep::fromJSON(const QJsonObject& o)
{
    for (const char* key : {"systemPrompt", "userPrompt", "rawOutput", "decision"})
        if (!o.value(QLatin1String(key)).isString())
            return std::nullopt;
    if (!o.value(QStringLiteral("toolResultTruncated")).isBool() || !o.value(QStringLiteral("latencyMs")).isDouble())
        return std::nullopt;
    const auto optional = [&](const char* key) -> std::optional<std::optional<QString>> {
        const QJsonValue value = o.value(QLatin1String(key));
        if (value.isUndefined())
            return std::optional<QString>();
        if (!value.isString())
            return std::nullopt;
        return std::optional<QString>(value.toString());
    };
    const auto name = optional("toolName");
    const auto arguments = optional("toolArguments");
    const auto payload = optional("toolResultPayload");
    if (!name || !arguments || !payload)
        return std::nullopt;
    return AgentTraceStep{o.value(QStringLiteral("systemPrompt")).toString(), o.value(QStringLiteral("userPrompt")).toString(),
        o.value(QStringLiteral("rawOutput")).toString(), o.value(QStringLiteral("decision")).toString(), *name, *arguments,
        *payload, o.value(QStringLiteral("toolResultTruncated")).toBool(),
        qint64(o.value(QStringLiteral("latencyMs")).toDouble())};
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
