#pragma once
#include <QString>
#include <QStringList>

namespace tollvane {

// The structure of the user's typed meeting notes: the lines before the first heading, then headed sections, and
// whether the headings were marked ("#" headings, bold lines) or only inferred from the shape of the lines. Any text
// parses; blank lines are dropped, every other line lands exactly once. Pure; any thread.
struct MeetingNotesOutline {
    struct Heading {
        QString name;
        QStringList lines;
        bool operator==(const Heading&) const = default;
    };

    QStringList preamble;
    QList<Heading> headings;
    bool hasExplicitHeadings = false;

    bool operator==(const MeetingNotesOutline&) const = default;

    static MeetingNotesOutline parse(const QString& notes);
    // The line without heading marks and surrounding stars: "## Risks " is "Risks", "**Next steps**" "Next steps".
    static QString headingName(const QString& line);
    // A line that reads as a heading by its shape alone: not indented, no bullet, not ending with ".".
    static bool isFallbackHeading(const QString& line);
    // Trimmed of the white space set (no line breaks), then lower-cased.
    static QString keyForm(const QString& name);
    static QString trimmed(const QString& text); // spaces and other space separators, not line breaks
    static bool isBullet(const QString& line);
};

} // namespace tollvane
