#include "services/PrefsTypes.h"

#include <array>
#include <utility>

namespace tollvane {

namespace {

template<typename E, std::size_t N> QString rawOf(const std::array<std::pair<E, const char*>, N>& table, E value)
{
    for (const auto& [e, raw] : table)
        if (e == value)
            return QString::fromLatin1(raw);
    return {};
}

template<typename E, std::size_t N>
std::optional<E> parse(const std::array<std::pair<E, const char*>, N>& table, const QString& raw)
{
    for (const auto& [e, text] : table)
        if (raw == QLatin1String(text))
            return e;
    return std::nullopt;
}

constexpr std::array<std::pair<HUDSurfaceMode, const char*>, 3> kSurface {{
    {HUDSurfaceMode::both, "both"},
    {HUDSurfaceMode::dockedOnly, "docked"},
    {HUDSurfaceMode::menuBarOnly, "menuBar"},
}};
constexpr std::array<std::pair<NoteSortMode, const char*>, 3> kSort {{
    {NoteSortMode::recency, "recency"},
    {NoteSortMode::title, "title"},
    {NoteSortMode::relevance, "relevance"},
}};
constexpr std::array<std::pair<CleanupIntensity, const char*>, 3> kIntensity {{
    {CleanupIntensity::verbatim, "verbatim"},
    {CleanupIntensity::light, "light"},
    {CleanupIntensity::standard, "standard"},
}};
constexpr std::array<std::pair<HUDDockEdge, const char*>, 8> kEdge {{
    {HUDDockEdge::left, "left"},
    {HUDDockEdge::right, "right"},
    {HUDDockEdge::top, "top"},
    {HUDDockEdge::bottom, "bottom"},
    {HUDDockEdge::topLeft, "topLeft"},
    {HUDDockEdge::topRight, "topRight"},
    {HUDDockEdge::bottomLeft, "bottomLeft"},
    {HUDDockEdge::bottomRight, "bottomRight"},
}};
constexpr std::array<std::pair<HUDTabPlateColor, const char*>, 6> kPlate {{
    {HUDTabPlateColor::automatic, "auto"},
    {HUDTabPlateColor::sky, "sky"},
    {HUDTabPlateColor::mint, "mint"},
    {HUDTabPlateColor::grape, "grape"},
    {HUDTabPlateColor::lemon, "lemon"},
    {HUDTabPlateColor::blush, "blush"},
}};
constexpr std::array<std::pair<AppCategory, const char*>, 6> kCategory {{
    {AppCategory::messaging, "messaging"},
    {AppCategory::email, "email"},
    {AppCategory::writing, "writing"},
    {AppCategory::code, "code"},
    {AppCategory::browser, "browser"},
    {AppCategory::other, "other"},
}};
constexpr std::array<std::pair<CleanupTone, const char*>, 3> kTone {{
    {CleanupTone::standard, "standard"},
    {CleanupTone::casual, "casual"},
    {CleanupTone::formal, "formal"},
}};

} // namespace

QString toRaw(HUDSurfaceMode value)
{
    return rawOf(kSurface, value);
}
QString toRaw(NoteSortMode value)
{
    return rawOf(kSort, value);
}
QString toRaw(CleanupIntensity value)
{
    return rawOf(kIntensity, value);
}
QString toRaw(HUDDockEdge value)
{
    return rawOf(kEdge, value);
}
QString toRaw(HUDTabPlateColor value)
{
    return rawOf(kPlate, value);
}
QString toRaw(AppCategory value)
{
    return rawOf(kCategory, value);
}
QString toRaw(CleanupTone value)
{
    return rawOf(kTone, value);
}

template<> std::optional<HUDSurfaceMode> fromRaw<HUDSurfaceMode>(const QString& raw)
{
    return parse(kSurface, raw);
}
template<> std::optional<NoteSortMode> fromRaw<NoteSortMode>(const QString& raw)
{
    return parse(kSort, raw);
}
template<> std::optional<CleanupIntensity> fromRaw<CleanupIntensity>(const QString& raw)
{
    return parse(kIntensity, raw);
}
template<> std::optional<HUDDockEdge> fromRaw<HUDDockEdge>(const QString& raw)
{
    return parse(kEdge, raw);
}
template<> std::optional<HUDTabPlateColor> fromRaw<HUDTabPlateColor>(const QString& raw)
{
    return parse(kPlate, raw);
}
template<> std::optional<AppCategory> fromRaw<AppCategory>(const QString& raw)
{
    return parse(kCategory, raw);
}
template<> std::optional<CleanupTone> fromRaw<CleanupTone>(const QString& raw)
{
    return parse(kTone, raw);
}

AppToneProfiles PerAppCleanupProfile::decode(const std::map<QString, QString>& stored)
{
    AppToneProfiles out;
    for (const auto& [key, value] : stored) {
        const auto category = fromRaw<AppCategory>(key);
        if (!category)
            continue;
        out[*category] = fromRaw<CleanupTone>(value.trimmed().toLower()).value_or(CleanupTone::standard);
    }
    return out;
}

std::map<QString, QString> PerAppCleanupProfile::encode(const AppToneProfiles& profiles)
{
    std::map<QString, QString> out;
    for (const auto& [category, tone] : profiles)
        out[toRaw(category)] = toRaw(tone);
    return out;
}

} // namespace tollvane
