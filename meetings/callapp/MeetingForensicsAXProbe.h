#pragma once
#include "platform/audio/TapScopePolicy.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tollvane {

// What mute controls a call application shows, read from its accessible tree on the desktop's accessibility bus
// (AT-SPI): the menu bar's titles, menu items and window elements whose texts mention muting or the microphone,
// with a toggle's state as its value. It only reports; nothing decides on its output. Blocking D-Bus calls: run it
// off the main thread. A missing element, call or property only lists less.
struct MeetingForensicsAXProbe {
    static constexpr int maxDepth = 11;
    static constexpr int maxVisits = 400;
    static const QStringList& needles();
    static bool containsMuteKeyword(const std::optional<QString>& text);
    // The lines for the application whose connection belongs to `pid`, in the order found. Without a window limit
    // the active window is walked (the first when none is active); with one, that many of the first windows, each
    // with a budget of its own.
    static QStringList snapshot(const QDBusConnection& bus, qint64 pid, std::optional<int> windowLimit);
    // The desktop's accessibility bus: AT_SPI_BUS_ADDRESS, else the address the session bus's org.a11y.Bus gives.
    // None when accessibility is off or unreachable.
    static std::optional<QDBusConnection> accessibilityBus();
    static QString unavailableLine();

    // The process a probe walks: the first that runs audio input and is not this application, with three windows
    // for a browser and the active one for a native application.
    struct Target {
        qint64 pid = 0;
        std::optional<int> windowLimit;
        bool operator==(const Target&) const = default;
    };
    static std::optional<Target> target(
        const std::vector<TapScopePolicy::AudioProcess>& processes, const std::optional<QString>& ownBundleID);
};

} // namespace tollvane
