#include "platform/audio/AudioAppIds.h"

namespace tollvane {

const QStringList& AudioAppIds::mediaPlayers()
{
    static const QStringList ids {QStringLiteral("spotify"), QStringLiteral("com.spotify.Client"),
        QStringLiteral("rhythmbox"), QStringLiteral("org.gnome.Rhythmbox3"), QStringLiteral("gnome-music"),
        QStringLiteral("org.gnome.Music"), QStringLiteral("vlc"), QStringLiteral("org.videolan.VLC"),
        QStringLiteral("totem"), QStringLiteral("org.gnome.Totem"), QStringLiteral("mpv"), QStringLiteral("io.mpv.Mpv"),
        QStringLiteral("elisa"), QStringLiteral("org.kde.elisa"), QStringLiteral("audacious"),
        QStringLiteral("strawberry"), QStringLiteral("org.strawberrymusicplayer.strawberry"),
        QStringLiteral("lollypop"), QStringLiteral("org.gnome.Lollypop"), QStringLiteral("celluloid"),
        QStringLiteral("io.github.celluloid_player.Celluloid"), QStringLiteral("gnome-podcasts"),
        QStringLiteral("org.gnome.Podcasts")};
    return ids;
}

const QStringList& AudioAppIds::webKitHelpers()
{
    static const QStringList ids {
        QStringLiteral("WebKitWebProcess"), QStringLiteral("WebKitNetworkProcess"), QStringLiteral("WebKitGPUProcess")};
    return ids;
}

const QStringList& AudioAppIds::webKitBrowsers()
{
    static const QStringList ids {QStringLiteral("epiphany"), QStringLiteral("org.gnome.Epiphany")};
    return ids;
}

const QStringList& AudioAppIds::recorderFamilies()
{
    static const QStringList ids {QStringLiteral("com.granola"), QStringLiteral("ai.krisp"), QStringLiteral("com.loom"),
        QStringLiteral("obs"), QStringLiteral("com.obsproject.Studio"), QStringLiteral("audacity"),
        QStringLiteral("org.audacityteam.Audacity"), QStringLiteral("simplescreenrecorder"),
        QStringLiteral("io.github.seadve.Kooha"), QStringLiteral("kooha")};
    return ids;
}

const QStringList& AudioAppIds::recorderNameFragments()
{
    static const QStringList fragments {
        QStringLiteral("recorder"), QStringLiteral("notetaker"), QStringLiteral("granola")};
    return fragments;
}

bool AudioAppIds::matches(const std::optional<QString>& id, const QStringList& ids)
{
    if (!id || id->isEmpty())
        return false;
    const QString lower = id->toLower();
    for (const QString& entry : ids) {
        const QString family = entry.toLower();
        if (lower == family || lower.startsWith(family + QLatin1Char('.')))
            return true;
    }
    return false;
}

bool AudioAppIds::isWebKitProcess(const std::optional<QString>& id)
{
    return matches(id, webKitHelpers()) || matches(id, webKitBrowsers());
}

bool AudioAppIds::hasWebKitAnchor(const QStringList& ids)
{
    for (const QString& id : ids)
        if (matches(id, webKitBrowsers()))
            return true;
    return false;
}

bool AudioAppIds::isRecorder(const std::optional<QString>& id)
{
    if (!id || id->isEmpty())
        return false;
    if (matches(id, recorderFamilies()))
        return true;
    const QString lower = id->toLower();
    for (const QString& fragment : recorderNameFragments())
        if (lower.contains(fragment))
            return true;
    return false;
}

} // namespace tollvane
