#pragma once
#include "cleanup/CleanupTone.h"
#include <QMap>
#include <QString>
#include <map>

namespace tollvane {

// The tone per kind of front application, as stored under "appToneProfiles" (category string to
// tone string); a category without an entry means the standard tone.
struct PerAppCleanupProfile {
    using Profile = std::map<AppCategory, CleanupTone>;

    static AppCategory category(const QString& bundleID);
    static Profile decode(const QMap<QString, QString>& stored);
    static QMap<QString, QString> encode(const Profile& profile);
    // The tone for a front application; standard when its category has no entry.
    static CleanupTone tone(const Profile& profile, const QString& bundleID);
};

} // namespace tollvane
