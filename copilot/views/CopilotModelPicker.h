#pragma once
#include "copilot/agent/AgentModelRouting.h"

#include <QList>
#include <QString>
#include <functional>

namespace tollvane {

// The entries of the composer's model menu, one per provider in the settings' order.
struct AgentModelPicker {
    struct Option {
        QString provider;
        AgentModelRouting::Model model;
        bool isSelected = false;
        bool isUnavailable = false; // cannot answer until something is installed
        bool operator==(const Option&) const = default;
    };
    static QList<Option> options(const QList<QString>& orderedProviders, const QString& selectedProvider,
        const QString& ollamaModel, bool localModelInstalled);
};

// What the window lends the menu: the providers in order, whether the local model is installed, and the way to
// the AI model settings.
struct CopilotModelPicker {
    std::function<QList<QString>()> orderedProviders = [] { return QList<QString>(); };
    std::function<bool()> localModelInstalled = [] { return false; };
    std::function<void()> openModelSettings = [] {};
};

} // namespace tollvane
