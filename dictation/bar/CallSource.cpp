#include "dictation/bar/CallSource.h"

namespace tollvane {

QString CallSourceInfo::displayName(CallSource source)
{
    switch (source) {
    case CallSource::slackHuddle:
    case CallSource::slackWeb:
        return QStringLiteral("Slack Huddle");
    case CallSource::teams:
        return QStringLiteral("Microsoft Teams");
    case CallSource::googleMeet:
        return QStringLiteral("Google Meet");
    case CallSource::zoom:
    case CallSource::zoomWeb:
        return QStringLiteral("Zoom");
    case CallSource::discordCall:
    case CallSource::discordWeb:
        return QStringLiteral("Discord Call");
    }
    return {};
}

QString CallSourceInfo::symbol(CallSource source)
{
    switch (source) {
    case CallSource::slackHuddle:
    case CallSource::slackWeb:
        return QStringLiteral("bubble.left.and.bubble.right.fill");
    case CallSource::teams:
        return QStringLiteral("person.2.fill");
    case CallSource::googleMeet:
        return QStringLiteral("video.fill");
    case CallSource::zoom:
    case CallSource::zoomWeb:
        return QStringLiteral("video.circle.fill");
    case CallSource::discordCall:
    case CallSource::discordWeb:
        return QStringLiteral("gamecontroller.fill");
    }
    return {};
}

QColor CallSourceInfo::color(CallSource source)
{
    switch (source) {
    case CallSource::slackHuddle:
    case CallSource::slackWeb:
        return QColor(0x4A, 0x15, 0x4B);
    case CallSource::teams:
        return QColor(0x62, 0x64, 0xA7);
    case CallSource::googleMeet:
        return QColor(0x00, 0x89, 0x7B);
    case CallSource::zoom:
    case CallSource::zoomWeb:
        return QColor(0x0B, 0x5C, 0xFF);
    case CallSource::discordCall:
    case CallSource::discordWeb:
        return QColor(0x58, 0x65, 0xF2);
    }
    return {};
}

} // namespace tollvane
