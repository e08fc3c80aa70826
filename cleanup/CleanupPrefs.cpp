#include "cleanup/CleanupPrefs.h"
#include "platform/settings/UserDefaults.h"

namespace tollvane {

namespace {

std::optional<QString> nonEmpty(const char* key)
{
    const auto value = UserDefaults::standard().string(QLatin1String(key));
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    return value->trimmed();
}

} // namespace

bool CleanupPrefs::useClaude()
{
    const UserDefaults& d = UserDefaults::standard();
    return d.contains(QStringLiteral("useClaude")) ? d.boolean(QStringLiteral("useClaude")) : true;
}

QString CleanupPrefs::cleanupProvider()
{
    const auto stored = UserDefaults::standard().string(QStringLiteral("cleanupProvider"));
    if (stored && !stored->isEmpty())
        return *stored;
    return UserDefaults::standard().boolean(QStringLiteral("hasOnboarded")) ? QStringLiteral("claude")
                                                                            : QStringLiteral("tollvane");
}

bool CleanupPrefs::localOnlyAI()
{
    return UserDefaults::standard().boolean(QStringLiteral("localOnlyAI"));
}

std::optional<QString> CleanupPrefs::claudePath()
{
    return nonEmpty("claudePath");
}

std::optional<QString> CleanupPrefs::nodeBinDir()
{
    return nonEmpty("nodeBinDir");
}

} // namespace tollvane
