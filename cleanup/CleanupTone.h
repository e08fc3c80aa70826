#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The register a dictation is cleaned in.
enum class CleanupTone { standard, casual, formal };

QString toRaw(CleanupTone tone);
// Exact match of a stored string; anything else is no tone.
std::optional<CleanupTone> cleanupToneFromRaw(const QString& raw);
const QList<CleanupTone>& allCleanupTones();

// The kind of front application a dictation goes into.
enum class AppCategory { messaging, email, writing, code, browser, other };

QString toRaw(AppCategory category);
std::optional<AppCategory> appCategoryFromRaw(const QString& raw);
const QList<AppCategory>& allAppCategories();

} // namespace tollvane
