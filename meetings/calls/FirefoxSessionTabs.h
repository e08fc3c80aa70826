#pragma once
#include "meetings/calls/DevToolsClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Firefox has no debugging port to ask, but it keeps its open windows in its profile's session store
// ("sessionstore-backups/recovery.jsonlz4", rewritten every few seconds while it runs): JSON compressed as one LZ4
// block behind the "mozLz40\0" magic and the 4-byte little-endian size of the JSON. Every read is bounded in size;
// reading blocks on the disk: off the main thread.
struct FirefoxSessionTabs {
    static constexpr qint64 maxFileBytes = 32 * 1024 * 1024;
    static constexpr qint64 maxJsonBytes = 128 * 1024 * 1024;

    // "firefox", "firefox-esr", "org.mozilla.firefox" and the like, as the audio server names the process.
    static bool isFirefox(const std::optional<QString>& bundleID);
    // The JSON of a session store file; none for another magic, a size past the bound or a damaged block.
    static std::optional<QByteArray> decompress(const QByteArray& file);
    // Each tab's current page (the entry its "index" points at, counted from 1), window by window; the address
    // and title of that page, no debugger socket.
    static std::optional<QList<BrowserTab>> tabsFromJson(const QByteArray& json);
    // The profile folders "profiles.ini" lists under each Firefox root of `home` (the packaged, snap and flatpak
    // places), relative paths resolved against their root.
    static QStringList profileFolders(const QString& home);
    // The open tabs of every profile whose recovery file reads, in profile order.
    static QList<BrowserTab> openTabs(const QString& home);
    static std::optional<QList<BrowserTab>> readStore(const QString& path);
};

} // namespace tollvane
