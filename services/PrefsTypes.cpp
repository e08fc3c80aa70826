#include "services/PrefsTypes.h"

#include <array>
#include <utility>

namespace tollvane {

namespace {

// Searched in this order; entries are lower case.
const std::array<std::pair<const char*, AppCategory>, 33> kBundleCategories = {{
    {"com.tinyspeck.slackmacgap", AppCategory::messaging},
    {"com.hnc.discord", AppCategory::messaging},
    {"com.apple.mobilesms", AppCategory::messaging},
    {"net.whatsapp.whatsapp", AppCategory::messaging},
    {"ru.keepcoder.telegram", AppCategory::messaging},
    {"com.facebook.archon", AppCategory::messaging},
    {"com.apple.mail", AppCategory::email},
    {"com.microsoft.outlook", AppCategory::email},
    {"com.superhuman.electron", AppCategory::email},
    {"com.readdle.smartemail-mac", AppCategory::email},
    {"com.airmail.airmail", AppCategory::email},
    {"notion.id", AppCategory::writing},
    {"md.obsidian", AppCategory::writing},
    {"com.microsoft.word", AppCategory::writing},
    {"com.apple.iwork.pages", AppCategory::writing},
    {"com.apple.notes", AppCategory::writing},
    {"com.literatureandlatte.scrivener3", AppCategory::writing},
    {"com.bear-writer", AppCategory::writing},
    {"com.linear", AppCategory::writing},
    {"com.apple.dt.xcode", AppCategory::code},
    {"com.microsoft.vscode", AppCategory::code},
    {"com.apple.terminal", AppCategory::code},
    {"com.googlecode.iterm2", AppCategory::code},
    {"com.jetbrains", AppCategory::code},
    {"dev.warp.warp-stable", AppCategory::code},
    {"com.github.githubclient", AppCategory::code},
    {"com.sublimetext", AppCategory::code},
    {"com.apple.safari", AppCategory::browser},
    {"com.google.chrome", AppCategory::browser},
    {"company.thebrowser.browser", AppCategory::browser},
    {"org.mozilla.firefox", AppCategory::browser},
    {"com.microsoft.edgemac", AppCategory::browser},
    {"com.brave.browser", AppCategory::browser},
}};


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

AppCategory PerAppCleanupProfile::category(const QString& bundleID)
{
    const QString id = bundleID.trimmed().toLower();
    if (id.isEmpty())
        return AppCategory::other;
    for (const auto& [entry, category] : kBundleCategories) {
        const QLatin1String e(entry);
        if (id == e || (id.startsWith(e) && id.size() > e.size() && id.at(e.size()) == u'.'))
            return category;
    }
    return AppCategory::other;
}

CleanupTone PerAppCleanupProfile::tone(const AppToneProfiles& profile, const QString& bundleID)
{
    const auto it = profile.find(category(bundleID));
    return it == profile.end() ? CleanupTone::standard : it->second;
}

} // namespace tollvane
