#pragma once
#include <QString>

namespace tollvane {

// Blanks what a log line may hold of the user's data (paths, file names, e-mail addresses, the messages of
// reported errors) before the line leaves the machine. Pure; any thread.
struct LogScrubber {
    static const QString& marker(); // "‹redacted›"
    static QString scrub(const QString& line);
};

} // namespace tollvane
