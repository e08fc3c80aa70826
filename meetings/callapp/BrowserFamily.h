#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The browsers a web meeting's mute state could be read from, and how a process id maps to one.
enum class BrowserFamily { chrome, arc, brave, edge, safari };

struct BrowserFamilyInfo {
    // By the table of Linux ids (a Flatpak or desktop id or a binary name, ignoring case, the id itself or it
    // followed by "."); the WebKit browser and its helper processes are `safari`. None for any other id.
    static std::optional<BrowserFamily> from(const QString& bundleID);
    // As above, except that the WebKit helpers, which serve every program built on the engine, count only while
    // the WebKit browser itself runs.
    static std::optional<BrowserFamily> from(const QString& bundleID, bool safariAnchored);
    static QString name(BrowserFamily family);
};

} // namespace tollvane
