#pragma once
#include "services/PrefsTypes.h"

#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// CleanupTone and AppCategory, with their raw strings, are the preferences' types (services/PrefsTypes.h):
// one definition for the stored values and the cleanup that reads them.

// Exact match of a stored string; anything else is no tone.
std::optional<CleanupTone> cleanupToneFromRaw(const QString& raw);
const QList<CleanupTone>& allCleanupTones();

std::optional<AppCategory> appCategoryFromRaw(const QString& raw);
const QList<AppCategory>& allAppCategories();

} // namespace tollvane
