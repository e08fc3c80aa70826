#include "cleanup/PerAppCleanupProfile.h"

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

} // namespace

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

PerAppCleanupProfile::Profile PerAppCleanupProfile::decode(const QMap<QString, QString>& stored)
{
    Profile profile;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const std::optional<AppCategory> category = appCategoryFromRaw(it.key());
        if (!category)
            continue;
        const QString value = it.value().trimmed().toLower();
        CleanupTone tone = CleanupTone::standard;
        if (value == QLatin1String("casual"))
            tone = CleanupTone::casual;
        else if (value == QLatin1String("formal"))
            tone = CleanupTone::formal;
        profile[*category] = tone;
    }
    return profile;
}

QMap<QString, QString> PerAppCleanupProfile::encode(const Profile& profile)
{
    QMap<QString, QString> stored;
    for (const auto& [category, tone] : profile)
        stored.insert(toRaw(category), toRaw(tone));
    return stored;
}

CleanupTone PerAppCleanupProfile::tone(const Profile& profile, const QString& bundleID)
{
    const auto it = profile.find(category(bundleID));
    return it == profile.end() ? CleanupTone::standard : it->second;
}

} // namespace tollvane
