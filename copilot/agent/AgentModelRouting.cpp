#include "copilot/agent/AgentModelRouting.h"

#include "services/Prefs.h"

namespace tollvane {

AgentModelRouting::Binding AgentModelRouting::decide(
    const QString& selectedProvider, const QString& ollamaModel, bool localOnlyAI)
{
    using Case = Model::Case;
    if (localOnlyAI)
        return {QStringLiteral("builtin"), {Case::builtin, {}}};
    static const struct {
        const char* id;
        Case kind;
    } known[] = {{"claude", Case::claude}, {"builtin", Case::builtin}, {"ollama", Case::ollama},
        {"chatgpt", Case::chatgpt}, {"openrouter", Case::openRouter}};
    for (const auto& entry : known)
        if (selectedProvider == QLatin1String(entry.id))
            return {selectedProvider, {entry.kind, entry.kind == Case::ollama ? ollamaModel : QString()}};
    return {selectedProvider, {Case::unsupported, selectedProvider}};
}

AgentModelRouting::Binding AgentModelRouting::fromPreferences()
{
    return decide(Prefs::cleanupProvider(), Prefs::ollamaModel(), Prefs::localOnlyAI());
}

AgentModelRouting::Binding AgentModelRouting::resolve(const std::optional<Binding>& pinned)
{
    if (Prefs::localOnlyAI())
        return decide(Prefs::cleanupProvider(), Prefs::ollamaModel(), true);
    if (pinned)
        return *pinned;
    return fromPreferences();
}

} // namespace tollvane
