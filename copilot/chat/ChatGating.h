#pragma once
#include <QSet>
#include <QString>

namespace tollvane {

// May the ask-your-notes chat run with the current settings, and why not.
struct ChatGating {
    struct Reason {
        enum class Case { providerNotCloud, cleanupDisabled };
        Case kind = Case::cleanupDisabled;
        QString provider; // providerNotCloud
        bool operator==(const Reason&) const = default;
        static Reason providerNotCloud(QString id) { return {Case::providerNotCloud, std::move(id)}; }
        static Reason cleanupDisabled() { return {Case::cleanupDisabled, {}}; }
    };
    struct Availability {
        bool isAvailable = true;
        Reason reason; // when blocked
        bool operator==(const Availability& o) const
        {
            return isAvailable == o.isAvailable && (isAvailable || reason == o.reason);
        }
        static Availability available() { return {}; }
        static Availability blocked(Reason why) { return {false, std::move(why)}; }
    };

    static const QSet<QString>& cloudProviders(); // claude, chatgpt, openrouter
    static const QSet<QString>& localProviders(); // builtin, ollama
    static const QSet<QString>& capableProviders();
    static const QSet<QString>& companionProviders(); // capable plus tollvane
};

// Whether the chat can call the effective provider; a local one keeps it available but not ready.
struct ChatProviderReadiness {
    enum class Readiness { ready, unsupportedLocal };
    static const QSet<QString>& routableProviders(); // claude, chatgpt, openrouter
};

// The chat's texts (table "Chat").
struct ChatCopy {
    static QString text(const char* key, const QString& english);
    static QString reason(const ChatGating::Reason& reason);
    static QString localProviderNotice();
    static QString noAnswer();
};

} // namespace tollvane
