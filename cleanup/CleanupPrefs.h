#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The preferences cleanup reads, straight from the user defaults with the same rules as app/'s Prefs (which
// cleanup does not link: it sits above cleanup). Any thread; nothing is cached.
struct CleanupPrefs {
    static bool useClaude(); // true when unset
    // The stored provider id when not empty (untrimmed); else "claude" once onboarded, "tollvane" before.
    static QString cleanupProvider();
    static bool localOnlyAI();
    static std::optional<QString> claudePath(); // trimmed; blank counts as unset
    static std::optional<QString> nodeBinDir();
};

} // namespace tollvane
