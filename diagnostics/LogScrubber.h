#pragma once
#include <QRegularExpression>
#include <QString>
#include <optional>

namespace tollvane {

// Blanks what a log line may hold of the user's data (paths, file names, e-mail addresses, the messages of
// reported errors) before the line leaves the machine. Reads only the home folder; any thread.
struct LogScrubber {
    static const QString& marker(); // "‹redacted›"
    // Home folders are blanked from their start to the end of the line: macOS and Linux homes ("/Users/",
    // "/home/") and the user's own home folder ($HOME) wherever it lies.
    static QString scrub(const QString& line);
    // The rule for $HOME; nothing when the home is "/" or not absolute.
    static std::optional<QRegularExpression> homeFolderPattern();
};

} // namespace tollvane
