#include "copilot/agent/AgentModelRouting.h"

#include "copilot/agent/AgentJSON.h"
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

namespace {
const char* const modelCases[] = {"claude", "builtin", "ollama", "chatgpt", "openRouter", "unsupported"};
}

QJsonObject AgentModelRouting::Model::toJSON() const
{
    QJsonObject value;
    if (kind == Case::ollama)
        value.insert(QStringLiteral("model"), name);
    else if (kind == Case::unsupported)
        value.insert(QStringLiteral("provider"), name);
    return {{QLatin1String(modelCases[int(kind)]), value}};
}

std::variant<AgentModelRouting::Model, QString> AgentModelRouting::Model::fromJSON(const QJsonObject& object)
{
    const std::optional<int> found = AgentJSON::soleCase(
        object, {modelCases[0], modelCases[1], modelCases[2], modelCases[3], modelCases[4], modelCases[5]});
    if (!found)
        return AgentJSON::soleCaseMessage;
    Model model{Case(*found), {}};
    const QJsonObject value = object.value(QLatin1String(modelCases[*found])).toObject();
    const char* field = model.kind == Case::ollama ? "model" : model.kind == Case::unsupported ? "provider" : nullptr;
    if (field) {
        if (!value.value(QLatin1String(field)).isString())
            return QStringLiteral("missing ") + QLatin1String(field);
        model.name = value.value(QLatin1String(field)).toString();
    }
    return model;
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
