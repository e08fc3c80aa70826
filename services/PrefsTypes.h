#pragma once
#include <QString>
#include <map>
#include <optional>

namespace tollvane {

// The enumerations the preferences store parses from their stored raw strings. Each has one toRaw/fromRaw
// table; fromRaw matches exactly and gives nothing for any other text.

// Where the dictation bar may show.
enum class HUDSurfaceMode { both, dockedOnly, menuBarOnly };
// Initial order of the notes list.
enum class NoteSortMode { recency, title, relevance };
// Default strength of transcript cleanup.
enum class CleanupIntensity { verbatim, light, standard };
// The screen edge or corner the dictation bar docks to.
enum class HUDDockEdge { left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight };
// Colour of the dictation bar's tab plate ("auto" is stored for `automatic`).
enum class HUDTabPlateColor { automatic, sky, mint, grape, lemon, blush };
// Category of the front application, for the per-application cleanup tone.
enum class AppCategory { messaging, email, writing, code, browser, other };
// Register of the cleaned text.
enum class CleanupTone { standard, casual, formal };

QString toRaw(HUDSurfaceMode value);
QString toRaw(NoteSortMode value);
QString toRaw(CleanupIntensity value);
QString toRaw(HUDDockEdge value);
QString toRaw(HUDTabPlateColor value);
QString toRaw(AppCategory value);
QString toRaw(CleanupTone value);

template<typename E> std::optional<E> fromRaw(const QString& raw);
template<> std::optional<HUDSurfaceMode> fromRaw<HUDSurfaceMode>(const QString& raw);
template<> std::optional<NoteSortMode> fromRaw<NoteSortMode>(const QString& raw);
template<> std::optional<CleanupIntensity> fromRaw<CleanupIntensity>(const QString& raw);
template<> std::optional<HUDDockEdge> fromRaw<HUDDockEdge>(const QString& raw);
template<> std::optional<HUDTabPlateColor> fromRaw<HUDTabPlateColor>(const QString& raw);
template<> std::optional<AppCategory> fromRaw<AppCategory>(const QString& raw);
template<> std::optional<CleanupTone> fromRaw<CleanupTone>(const QString& raw);

// The cleanup tone chosen per category of front application.
using AppToneProfiles = std::map<AppCategory, CleanupTone>;

// The tone per kind of front application, as stored under "appToneProfiles" (category string to tone string);
// a category without an entry means the standard tone. Cleanup reads it as the preferences store it, so both
// share this one definition.
struct PerAppCleanupProfile {
    using Profile = AppToneProfiles;

    // Keys that are no category's raw value are skipped; values are trimmed and lower-cased, and any text
    // other than "standard", "casual" or "formal" gives `standard`.
    static AppToneProfiles decode(const std::map<QString, QString>& stored);
    static std::map<QString, QString> encode(const AppToneProfiles& profiles);
    // The category of a front application by its bundle identifier (an entry or a dotted name below it).
    static AppCategory category(const QString& bundleID);
    // The tone for a front application; standard when its category has no entry.
    static CleanupTone tone(const AppToneProfiles& profile, const QString& bundleID);
};

} // namespace tollvane
