#pragma once
#include <QColor>
#include <QString>

namespace tollvane {

// The kind of call a meeting detection came from. The dictation bar carries it in its meeting state and hands it
// back unchanged through Start and Ignore. It lives here, below the meeting folders, because the bar needs it
// and the layering lets the meeting code reach down to it, not the bar up.
enum class CallSource { slackHuddle, teams, googleMeet, zoom, discordCall, zoomWeb, slackWeb, discordWeb };

struct CallSourceInfo {
    // The name the bar and the menu show; a web source shows its application's name.
    static QString displayName(CallSource source);
    // The badge's symbol name and fill colour.
    static QString symbol(CallSource source);
    static QColor color(CallSource source);
    static constexpr CallSource all[] = {CallSource::slackHuddle, CallSource::teams, CallSource::googleMeet,
        CallSource::zoom, CallSource::discordCall, CallSource::zoomWeb, CallSource::slackWeb, CallSource::discordWeb};
};

} // namespace tollvane
