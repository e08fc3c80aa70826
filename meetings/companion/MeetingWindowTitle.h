#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// A call window's title as a meeting name: the call applications' own decorations removed, and none when what is
// left names no particular meeting (empty, the application's name, or a generic word such as "Meeting"). Pure.
struct MeetingWindowTitle {
    static std::optional<QString> clean(const std::optional<QString>& title, const QString& appName);
};

} // namespace tollvane
