#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace tollvane {

// Opens a link with the desktop application registered for its scheme ("x-scheme-handler/<scheme>" in the
// mimeapps.list files), started by us from its desktop entry. A scheme without a registered handler opens nothing:
// a generic opener would hand such a link, key inside, to a web browser. The link is never logged. Main thread.
struct SchemeHandlerOpener {
    struct Handler {
        QString desktopID; // "cursor.desktop"
        QString desktopFile; // its path
        bool operator==(const Handler&) const = default;
    };

    // The first default handler of the scheme whose desktop entry exists, by the XDG search order.
    static std::optional<Handler> handler(const QString& scheme);
    // The program and arguments that an entry's Exec line gives for the link; none when it has no usable Exec.
    static std::optional<QStringList> command(const QString& desktopFile, const QUrl& url);
    // Whether a handler was started.
    static bool open(const QUrl& url);
};

} // namespace tollvane
