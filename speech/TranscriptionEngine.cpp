#include "speech/TranscriptionEngine.h"

#include "platform/settings/UserDefaults.h"

namespace tollvane {

QString toRaw(TranscriptionEngine engine)
{
    return engine == TranscriptionEngine::whisper ? QString::fromLatin1(TranscriptionEngineToken::whisper)
                                                  : QStringLiteral("klavon");
}

TranscriptionEngine preferredEngine(const std::optional<QString>& stored)
{
    return stored && *stored == QLatin1String(TranscriptionEngineToken::whisper) ? TranscriptionEngine::whisper
                                                                                 : TranscriptionEngine::klavon;
}

void migrateTranscriptionEngine(UserDefaults& defaults)
{
    const QVariant legacy = defaults.object(QString::fromLatin1(TranscriptionEngineToken::legacySwitchKey));
    const auto current = defaults.string(QString::fromLatin1(TranscriptionEngineToken::preferenceKey));
    if (defaults.boolean(QString::fromLatin1(TranscriptionEngineToken::migratedKey)))
        return;
    const bool chose = current
        && (*current == QLatin1String(TranscriptionEngineToken::klavon2)
            || *current == QLatin1String(TranscriptionEngineToken::whisper));
    if (legacy.isValid() && defaults.boolean(QString::fromLatin1(TranscriptionEngineToken::legacySwitchKey)) && !chose)
        defaults.set(QString::fromLatin1(TranscriptionEngineToken::preferenceKey),
            QString::fromLatin1(TranscriptionEngineToken::klavon2));
    defaults.set(QString::fromLatin1(TranscriptionEngineToken::migratedKey), true);
}

QString TranscriptionEngineLog::line(TranscriptionEngine engine, int ms, std::optional<int> klavonMs)
{
    QString out = QStringLiteral("dictation: engine=%1 transcribe=%2").arg(toRaw(engine)).arg(ms);
    if (klavonMs)
        out += QStringLiteral(" klavon=%1").arg(*klavonMs);
    return out;
}

} // namespace tollvane
