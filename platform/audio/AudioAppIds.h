#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// The one table of Linux application ids the meeting audio decisions read: an id is a Flatpak or desktop id
// ("org.videolan.VLC") or a binary name ("vlc"), compared ignoring case; an id extends another when it begins
// with it followed by ".".
struct AudioAppIds {
    // Never heard in a tap of all audio.
    static const QStringList& mediaPlayers();
    // The web engine's helper processes, which play and record for the browser built on it.
    static const QStringList& webKitHelpers();
    // The browser those helpers belong to while it runs.
    static const QStringList& webKitBrowsers();
    // Other recording tools, by id family and by a fragment of the id.
    static const QStringList& recorderFamilies();
    static const QStringList& recorderNameFragments();

    // Equal ignoring case, or extends one of the ids.
    static bool matches(const std::optional<QString>& id, const QStringList& ids);
    static bool isWebKitProcess(const std::optional<QString>& id);
    static bool hasWebKitAnchor(const QStringList& ids);
    static bool isRecorder(const std::optional<QString>& id);
};

} // namespace tollvane
