#pragma once
#include "cleanup/CleanupProviderStatus.h"
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// Switching cloud cleanup on: what to store and which provider it replaces. Pure.
struct CloudCleanupToggle {
    struct Write {
        QString provider; // always "tollvane"
        std::optional<QString> previousProvider;
        friend bool operator==(const Write&, const Write&) = default;
    };
    static Write turnOn(const QString& currentProvider);
};

// The claim that tells the provider preference's observer a change came through a commit. Main thread only.
struct ProviderChangeOwnership {
    static std::optional<QString> claim();
    static void setClaim(const std::optional<QString>& provider);
    // For the observer: whether the change to `newValue` was a commit; the claim is cleared either way.
    static bool consume(const QString& newValue);
    // A writer that stores the preference directly clears the claim on the next main-loop turn.
    static void invalidateFromArbitraryWriter();
};

// The one committed way to change the cleanup provider, with its side effects. Main thread only. The effects
// that reach other subsystems are hooks the application sets at start-up; each unset hook is skipped.
struct CleanupProviderCommit {
    struct Effects {
        std::function<bool()> analyticsConfigured;
        std::function<void(const QString& event, const QString& provider)> recordEvent;
        std::function<void()> unloadBuiltinModel;
        std::function<void()> reapplyCachedHealthSignal; // only when the health model has read its key
        std::function<void()> refreshHealthInBackground;
    };
    static Effects& effects();

    static void commit(const QString& provider);
    static void apply(const QString& provider);
};

} // namespace tollvane
