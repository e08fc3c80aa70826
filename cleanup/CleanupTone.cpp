#include "cleanup/CleanupTone.h"

namespace tollvane {

std::optional<CleanupTone> cleanupToneFromRaw(const QString& raw)
{
    return fromRaw<CleanupTone>(raw);
}

const QList<CleanupTone>& allCleanupTones()
{
    static const QList<CleanupTone> all = {CleanupTone::standard, CleanupTone::casual, CleanupTone::formal};
    return all;
}

std::optional<AppCategory> appCategoryFromRaw(const QString& raw)
{
    return fromRaw<AppCategory>(raw);
}

const QList<AppCategory>& allAppCategories()
{
    static const QList<AppCategory> all = {AppCategory::messaging, AppCategory::email, AppCategory::writing,
        AppCategory::code, AppCategory::browser, AppCategory::other};
    return all;
}

} // namespace tollvane
