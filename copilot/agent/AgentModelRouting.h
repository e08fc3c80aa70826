#pragma once
#include <QJsonObject>
#include <QString>
#include <variant>
#include <optional>

namespace tollvane {

// Which model answers the copilot's agent, from the provider setting and local-only mode.
struct AgentModelRouting {
    struct Model {
        enum class Case { claude, builtin, ollama, chatgpt, openRouter, unsupported };
        Case kind = Case::unsupported;
        QString name; // the Ollama model, or the unsupported provider id
        bool operator==(const Model&) const = default;

        // {"ollama": {"model": "llama3.2"}} and the like; a failed turn stores its model so.
        QJsonObject toJSON() const;
        static std::variant<Model, QString> fromJSON(const QJsonObject& object);
    };
    struct Binding {
        QString provider;
        Model model;
        bool operator==(const Binding&) const = default;
    };

    static Binding decide(const QString& selectedProvider, const QString& ollamaModel, bool localOnlyAI);
    // The binding for one model call: local-only mode from the preferences wins, then the turn's pinned binding,
    // then the preferences as they are now.
    static Binding resolve(const std::optional<Binding>& pinned);
    static Binding fromPreferences();
};

} // namespace tollvane
