#pragma once
#include <QString>

namespace tollvane {

// The body of a meeting's partial transcript file, found after a crash, as clean "Me: " / "Them: " lines.
struct RecoveredMeetingTranscript {
    struct Recovery {
        QString text;
        int skippedLines = 0; // damaged lines left out
        bool operator==(const Recovery&) const = default;
    };
    // A body in which no line is a record is returned as it stands; otherwise damaged lines are skipped and
    // counted, so one bad line never puts raw records into the recovered note. The empty piece after the final
    // line feed is no line.
    static Recovery recover(const QString& rawBody);
    static QString suppressed(const QString& rawBody) { return recover(rawBody).text; }
};

} // namespace tollvane
