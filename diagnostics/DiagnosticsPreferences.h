#pragma once
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The few user preferences the diagnostics stores and the analytics facade read and write. The application
// installs its preferences store at launch; until then every switch reads false, no string is set, and writes
// go nowhere. Guarded by a mutex; the installed functions are called without it. Any thread.
struct DiagnosticsPreferences {
    static constexpr const char* tracingEnabled = "tracingEnabled";
    static constexpr const char* tracingAudioEnabled = "tracingAudioEnabled";
    static constexpr const char* evalCaptureEnabled = "evalCaptureEnabled";
    static constexpr const char* evalCaptureDevUnlocked = "evalCaptureDevUnlocked";
    static constexpr const char* analyticsOptOut = "analyticsOptOut";
    static constexpr const char* vaultFolderPath = "vaultFolderPath";

    struct Store {
        std::function<bool(const QString& key)> boolean; // false when absent
        std::function<std::optional<QString>(const QString& key)> string; // as stored, untrimmed
        std::function<void(const QString& key, bool value)> setBoolean;
    };
    static void install(Store store);
    static void uninstall();

    static bool boolean(const QString& key);
    // Trimmed of white space and line breaks; nothing when absent or blank.
    static std::optional<QString> nonEmpty(const QString& key);
    static void setBoolean(const QString& key, bool value);
};

} // namespace tollvane
