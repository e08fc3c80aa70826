#pragma once
#include "packages/TollvaneAPIClient/TollvaneAPIDecision.h"

#include <QString>
#include <optional>

namespace tollvane {

// Whether tidying up can work for the configured provider, decided from plain signals. Pure; any thread.
struct CleanupHealth {
    enum class Provider { claude, chatgpt, ollama, builtin, openrouter, tollvane, none };
    enum class CallOutcome { unknown, ok, fellBackToRaw, structuringFailed, unreachable };
    enum class DeadReason { noCredential };
    enum class DegradedReason { providerUnreachable, structuringFailed, fellBackToRaw };

    struct Signal {
        Provider provider = Provider::claude;
        bool hasCredential = true;
        CallOutcome lastCallOutcome = CallOutcome::unknown;
        friend bool operator==(const Signal&, const Signal&) = default;
    };

    struct State {
        enum class Kind { ok, disabled, dead, degraded };
        Kind kind = Kind::ok;
        DeadReason deadReason = DeadReason::noCredential; // for dead
        DegradedReason degradedReason = DegradedReason::providerUnreachable; // for degraded

        static State ok() { return {}; }
        static State disabled() { return {Kind::disabled}; }
        static State dead(DeadReason r) { return {Kind::dead, r}; }
        static State degraded(DegradedReason r) { return {Kind::degraded, DeadReason::noCredential, r}; }
        bool operator==(const State& o) const
        {
            return kind == o.kind && (kind != Kind::dead || deadReason == o.deadReason)
                && (kind != Kind::degraded || degradedReason == o.degradedReason);
        }
    };

    // "claude", "chatgpt", ...; none is written "claude".
    static QString identifier(Provider provider);
    static Provider selected(bool useClaude, const QString& cleanupProvider);
    static State reduce(const Signal& signal);
    static bool shouldNotify(const std::optional<State>& old, const State& now);
    static std::optional<Signal> hostedEffectSignal(apiclient::TollvaneAPIDecision::HealthEffect effect);
    // "ok", "disabled", "dead(noCredential)", "degraded(fellBackToRaw)", ...
    static QString describe(const State& state);
};

// The texts of cleanup health, localized with English defaults (table "CleanupHealth").
struct CleanupHealthCopy {
    static QString providerLabel(CleanupHealth::Provider provider);
    static QString deadNoCredentialMessage(CleanupHealth::Provider provider);
    static QString degradedMessage(CleanupHealth::DegradedReason reason, CleanupHealth::Provider provider);
    static std::optional<QString> message(const CleanupHealth::State& state, CleanupHealth::Provider provider);
    static std::optional<QString> degradationNotificationBody(
        const CleanupHealth::State& state, CleanupHealth::Provider provider);
    static QString notificationTitle();
};

} // namespace tollvane
