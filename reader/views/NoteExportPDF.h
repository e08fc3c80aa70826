#pragma once
#include "editor/text/LayoutManager.h"
#include "markdown/NoteBlock.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <vector>

namespace tollvane {

class AttributedString;

// A note printed to PDF with the reader's look: blocks the reader shows as views become text blocks, the whole
// note is one string of the stretch style, laid out on fixed pages and drawn by Qt's PDF writer. Main thread.
struct NoteExportPDF {
    struct PageLayout {
        double width = 612; // US Letter, points
        double height = 792;
        double margin = 54;
    };
    // One page: its glyphs and where its first line stands in the laid-out text.
    struct Page {
        TextRange glyphs;
        double top = 0;
    };
    static constexpr int maximumPages = 500;

    static const QString& dividerRule(); // 32 x U+2500

    static std::vector<NoteBlock> flatten(const std::vector<NoteBlock>& blocks);
    static QList<QString> tableLines(const QList<QString>& header, const QList<QList<QString>>& rows);
    static std::vector<NoteBlock> tableOfContentsBlocks(const std::vector<NoteBlock>& blocks);

    // Breaks the laid-out text into pages at line boundaries; at least one page, at most 500.
    static std::vector<Page> paginate(LayoutManager& layoutManager, const QSizeF& contentSize);
    // The PDF bytes; empty when no PDF could be written.
    // `title` is the document's title in the file's information (what viewers show in their title bar).
    static QByteArray pdfData(
        const AttributedString& attributed, const PageLayout& layout, const QColor& paper, const QString& title = {});
    // The blocks of an export: the title as an h1 in front, unless the body already opens with that heading (a
    // note that starts with "# Its title" printed it twice).
    static std::vector<NoteBlock> withTitle(std::vector<NoteBlock> blocks, const QString& title);

    // The whole export of a note body as the note page runs it: parse, flatten, the title as an h1 in front,
    // the print colours, US Letter.
    static QByteArray exportNote(const QString& body, const QString& title);
};

} // namespace tollvane
