#pragma once
#include "cleanup/CleanupIntensity.h"

#include <QString>
#include <optional>

namespace tollvane {

// The preferences cleanup reads and writes, over the standard user defaults, with the same keys and rules
// as the shell's Prefs. Read afresh on every call; any thread. (The shell's header declares its own copies of
// the cleanup enumerations, so cleanup cannot include it until the two are one.)
struct CleanupPrefs {
    // The trimmed string, or nothing when missing or blank.
    static std::optional<QString> nonEmpty(const QString& key);
    static QString cleanupProvider(); // stored when non-empty; else "claude" once onboarded, "tollvane" before
    static void setCleanupProvider(const QString& provider);
    static void setCloudCleanupPreviousProvider(const std::optional<QString>& provider); // trimmed; empty removes
    static std::optional<QString> cloudCleanupPreviousProvider();
    static bool useClaude(); // true when unset
    static bool localOnlyAI(); // false when unset
    static CleanupIntensity cleanupIntensity(); // trimmed, lower-cased; else standard
    static QString ollamaModel(); // "llama3.2"
    static QString ollamaBaseURL(); // the loopback interface, port 11434, plain HTTP
    static QString openRouterModel(); // "anthropic/claude-3.5-haiku"
    static std::optional<QString> tollvaneAPIBaseURL();

    static const QString defaultOllamaBaseURL;
};

} // namespace tollvane
