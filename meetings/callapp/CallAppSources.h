#pragma once
#include "dictation/bar/CallSource.h"

#include <QStringList>
#include <optional>

namespace tollvane {

// Which call a process belongs to, by the table of Linux ids: its id (a Flatpak or desktop id or a binary name,
// ignoring case, the id itself or it followed by "."), else the name of its executable's folder ("/opt/zoom" is
// Zoom's). Browser-only sources never come from a process.
struct CallAppSources {
    static std::optional<CallSource> from(
        const std::optional<QString>& bundleID, const std::optional<QString>& appBundleRoot);
    // The ids the source's own application runs under, in the table's order; none for a browser-only source.
    static QStringList appIDs(CallSource source);
    // Google Meet and the web forms of Zoom, Slack and Discord: the call runs in a browser.
    static bool isBrowserOnly(CallSource source);
};

} // namespace tollvane
