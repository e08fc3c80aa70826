#include "cleanup/CleanupPrefs.h"

#include "platform/settings/UserDefaults.h"

namespace tollvane {

const QString CleanupPrefs::defaultOllamaBaseURL = QStringLiteral("http://127.0.0.1:11434");

namespace {
UserDefaults& d()
{
    return UserDefaults::standard();
}
} // namespace

std::optional<QString> CleanupPrefs::nonEmpty(const QString& key)
{
    const auto value = d().string(key);
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    return value->trimmed();
}

QString CleanupPrefs::cleanupProvider()
{
    // Not trimmed: any non-empty stored id is used as it stands.
    if (const auto stored = d().string(QStringLiteral("cleanupProvider")); stored && !stored->isEmpty())
        return *stored;
    return d().boolean(QStringLiteral("hasOnboarded")) ? QStringLiteral("claude") : QStringLiteral("tollvane");
}

void CleanupPrefs::setCleanupProvider(const QString& provider)
{
    d().set(QStringLiteral("cleanupProvider"), provider);
}

void CleanupPrefs::setCloudCleanupPreviousProvider(const std::optional<QString>& provider)
{
    const QString trimmed = provider.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        d().remove(QStringLiteral("cloudCleanupPreviousProvider"));
    else
        d().set(QStringLiteral("cloudCleanupPreviousProvider"), trimmed);
}

std::optional<QString> CleanupPrefs::cloudCleanupPreviousProvider()
{
    return nonEmpty(QStringLiteral("cloudCleanupPreviousProvider"));
}

bool CleanupPrefs::useClaude()
{
    return !d().contains(QStringLiteral("useClaude")) || d().boolean(QStringLiteral("useClaude"));
}

bool CleanupPrefs::localOnlyAI()
{
    return d().boolean(QStringLiteral("localOnlyAI"));
}

CleanupIntensity CleanupPrefs::cleanupIntensity()
{
    const QString raw = d().string(QStringLiteral("cleanupIntensity")).value_or(QString()).trimmed().toLower();
    return cleanupIntensityFromRaw(raw).value_or(CleanupIntensity::standard);
}

QString CleanupPrefs::ollamaModel()
{
    return nonEmpty(QStringLiteral("ollamaModel")).value_or(QStringLiteral("llama3.2"));
}

QString CleanupPrefs::ollamaBaseURL()
{
    return nonEmpty(QStringLiteral("ollamaBaseURL")).value_or(defaultOllamaBaseURL);
}

QString CleanupPrefs::openRouterModel()
{
    return nonEmpty(QStringLiteral("openRouterModel")).value_or(QStringLiteral("anthropic/claude-3.5-haiku"));
}

std::optional<QString> CleanupPrefs::tollvaneAPIBaseURL()
{
    return nonEmpty(QStringLiteral("tollvaneAPIBaseURL"));
}

std::optional<QString> CleanupPrefs::claudePath()
{
    return nonEmpty(QStringLiteral("claudePath"));
}

std::optional<QString> CleanupPrefs::nodeBinDir()
{
    return nonEmpty(QStringLiteral("nodeBinDir"));
}

} // namespace tollvane
