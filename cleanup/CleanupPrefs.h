#pragma once
#include "cleanup/CleanupIntensity.h"

#include <QString>
#include <optional>

namespace tollvane {

// The preferences cleanup reads and writes, over the standard user defaults, with the same keys and rules
// as Prefs. Read afresh on every call; any thread.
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
    static std::optional<QString> claudePath(); // trimmed; blank counts as unset
    static std::optional<QString> nodeBinDir();

    static const QString defaultOllamaBaseURL;
};

} // namespace tollvane
