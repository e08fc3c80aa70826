#include "cleanup/CleanupTone.h"

namespace tollvane {

QString toRaw(CleanupTone tone)
{
    switch (tone) {
    case CleanupTone::standard:
        return QStringLiteral("standard");
    case CleanupTone::casual:
        return QStringLiteral("casual");
    case CleanupTone::formal:
        return QStringLiteral("formal");
    }
    return QString();
}

std::optional<CleanupTone> cleanupToneFromRaw(const QString& raw)
{
    for (CleanupTone t : allCleanupTones()) {
        if (toRaw(t) == raw)
            return t;
    }
    return std::nullopt;
}

const QList<CleanupTone>& allCleanupTones()
{
    static const QList<CleanupTone> all = {CleanupTone::standard, CleanupTone::casual, CleanupTone::formal};
    return all;
}

QString toRaw(AppCategory category)
{
    switch (category) {
    case AppCategory::messaging:
        return QStringLiteral("messaging");
    case AppCategory::email:
        return QStringLiteral("email");
    case AppCategory::writing:
        return QStringLiteral("writing");
    case AppCategory::code:
        return QStringLiteral("code");
    case AppCategory::browser:
        return QStringLiteral("browser");
    case AppCategory::other:
        return QStringLiteral("other");
    }
    return QString();
}

std::optional<AppCategory> appCategoryFromRaw(const QString& raw)
{
    for (AppCategory c : allAppCategories()) {
        if (toRaw(c) == raw)
            return c;
    }
    return std::nullopt;
}

const QList<AppCategory>& allAppCategories()
{
    static const QList<AppCategory> all = {AppCategory::messaging, AppCategory::email, AppCategory::writing,
        AppCategory::code, AppCategory::browser, AppCategory::other};
    return all;
}

} // namespace tollvane
