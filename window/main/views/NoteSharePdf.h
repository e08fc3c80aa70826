#pragma once
#include <QByteArray>
#include <QString>

namespace tollvane {

// A note's Markdown as a PDF: US Letter, 54-point margins, the title as the first heading when it has one.
struct NoteSharePdf {
    static QByteArray render(const QString& markdown, const QString& title);
};

} // namespace tollvane
