#include "copilot/views/CopilotModelPicker.h"

namespace tollvane {

QList<AgentModelPicker::Option> AgentModelPicker::options(const QList<QString>& orderedProviders,
    const QString& selectedProvider, const QString& ollamaModel, bool localModelInstalled)
{
    QList<Option> out;
    for (const QString& provider : orderedProviders) {
        Option option;
        option.provider = provider;
        option.model = AgentModelRouting::decide(provider, ollamaModel, false).model;
        option.isSelected = provider == selectedProvider;
        option.isUnavailable = provider == QLatin1String("builtin") && !localModelInstalled;
        out << option;
    }
    return out;
}

} // namespace tollvane
