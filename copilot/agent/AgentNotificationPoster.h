#pragma once
#include <QString>

namespace tollvane {

// The desktop notice of a copilot turn that ended or asks something while the user looks elsewhere.
struct AgentNotificationPoster {
    // Posts one notice with the default sound and a new identifier, so none replaces another.
    static void live(const QString& title, const QString& body);
    // Whether the application is the active one.
    static bool isAppFrontmost();
};

} // namespace tollvane
