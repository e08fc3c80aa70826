#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The cleanup providers the first-run flow offers as cards. The raw values are the ids "cleanupProvider" holds
// everywhere; other ids ("ollama", "openrouter") are chosen in Settings and only ever found stored.
enum class ProviderOption { tollvane, local, claude, chatgpt };

struct ProviderOptions {
    static QString toRaw(ProviderOption option);
    // Exactly the four raw values, case-sensitive.
    static std::optional<ProviderOption> fromRaw(const QString& raw);
    static QString title(ProviderOption option);
    static QString tagline(ProviderOption option);
    // The cards in order; the local one only while the shipped model is in the store.
    static QList<ProviderOption> offered(bool bundledLocalAvailable);
};

// A first run with nothing chosen takes the shipped local model, when it is there. Pure.
struct OnboardingLocalDefault {
    static std::optional<QString> preselect(
        const std::optional<QString>& rawStoredProvider, bool bundledLocalAvailable);
};

// Whether the selected provider can answer now, by its id. Pure.
struct ProvisionReadiness {
    struct Inputs {
        QString provider;
        bool bundledLocalAvailable = false;
        bool claudeReady = false;
        bool codexConnected = false;
    };
    static bool connected(const Inputs& in);
};

} // namespace tollvane
