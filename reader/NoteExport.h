#pragma once
#include <QString>

namespace tollvane {

// The note page's export formats and the stem of an export file name.
struct NoteExport {
    enum class Format { markdown, pdf };

    static QString fileExtension(Format format); // "md", "pdf"
    // A title made safe as a file stem: no ":" or "/", no control characters, one space between words, no
    // leading full stops, at most 120 characters; never empty ("Untitled").
    static QString sanitizedStem(const QString& title);
};

} // namespace tollvane
