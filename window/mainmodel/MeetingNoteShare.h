#pragma once
#include "meetings/note/MeetingNote.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tollvane {

// A saved meeting note as a file to share: read back from its Markdown into the meeting note and the sections
// the model does not write (the extras), laid out for a reader without the note's links or the application's deep
// links, and written as Markdown (also the text of the PDF) or a self-contained web page. Pure; any thread.
struct MeetingNoteShare {
    enum class Format { markdown, pdf, webPage };
    struct ExtraSection {
        QString heading; // empty for the text above the first section
        QString body;
        bool operator==(const ExtraSection&) const = default;
    };
    struct SavedNote {
        MeetingNote note;
        QList<ExtraSection> extras;
        bool operator==(const SavedNote&) const = default;
    };
    struct ShareArtifact {
        QString filename;
        QByteArray data;
        QString uti;
        bool isEmptyBody = false;
        QString text() const { return QString::fromUtf8(data); }
    };

    static SavedNote savedNote(const QString& savedMarkdown, const QString& fallbackTitle);
    // The transcript goes along only when `polished`.
    static ShareArtifact artifact(const SavedNote& saved, Format format, bool polished);
    // Note links keep their alias or name; the application's own links go.
    static QString plainText(const QString& text);
    // Each heading two levels down (at most six), lines inside a fenced block left as they are.
    static QString demotedHeadings(const QString& text);
    static QString escaped(const QString& text);
};

} // namespace tollvane
