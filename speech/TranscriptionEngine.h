#pragma once
#include <QString>
#include <optional>

namespace tollvane {

class UserDefaults;

// The two engines a dictation or a meeting can use.
enum class TranscriptionEngine { whisper, klavon };

struct TranscriptionEngineToken {
    // The one word that names the Whisper-family engine: the engine's raw value, the stored preference value
    // and the settings tag. Stored values are compared with it exactly.
    static constexpr const char* whisper = "whisper";
    static constexpr const char* klavon2 = "klavon2";
    // The Whisper-family engine's name in log lines and settings texts.
    static constexpr const char* whisperDisplayName = "Whisper";
    // Keys of the choice and of its one-time migration from the older switch.
    static constexpr const char* preferenceKey = "transcriptionEngine";
    static constexpr const char* legacySwitchKey = "experimentalKlavonEngine";
    static constexpr const char* migratedKey = "transcriptionEngineLegacyMigrated";
};

QString toRaw(TranscriptionEngine engine);
// What a stored preference selects before the model's presence is considered: only the exact Whisper token
// is whisper; absent or anything else is klavon.
TranscriptionEngine preferredEngine(const std::optional<QString>& stored);

// Writes "klavon2" once for users of the older switch, unless they already chose; marks the migration done.
void migrateTranscriptionEngine(UserDefaults& defaults);

// The Whisper side of the dictation tail race.
struct DictationWhisperTail {
    QString text;
    double tailDecodeSeconds = 0;
    int tailSampleCount = 0;
    bool decodeFailedTwice = false;
    friend bool operator==(const DictationWhisperTail&, const DictationWhisperTail&) = default;
};

struct TranscriptionEngineLog {
    // "dictation: engine=<raw> transcribe=<ms>", then " klavon=<ms>" when known.
    static QString line(TranscriptionEngine engine, int ms, std::optional<int> klavonMs);
};

} // namespace tollvane
