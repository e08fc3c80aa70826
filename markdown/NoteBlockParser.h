#pragma once
#include "markdown/LineRange.h"
#include "markdown/NoteBlock.h"

#include <QSet>
#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

// The one parser of the shared block model. A pure function of the text: every line yields exactly one
// block or becomes part of a table; nothing fails. Safe to call from any thread at once; the only shared
// state is the one-entry memo of `visibleTexts`, guarded by its mutex.
class NoteBlockParser {
public:
    // One pipe table of a text: its lines (header to one past the last body row, the delimiter row
    // inside), header cells, one alignment per header cell and the body rows, each as wide as the header.
    struct TableLineRange {
        LineRange lines;
        QList<QString> header;
        QList<TableAlignment> alignment;
        QList<QList<QString>> rows;
        bool operator==(const TableLineRange&) const = default;
    };

    struct Parsed {
        NoteBlock block;
        LineRange lineRange;
        bool operator==(const Parsed&) const = default;
    };

    NoteBlockParser() = delete;

    static std::vector<NoteBlock> parse(QStringView text);
    // The blocks in text order with the lines each covers; the ranges tile the lines.
    static std::vector<Parsed> parseWithLineRanges(QStringView text);
    // The same without the one-entry memo of the last text parsed.
    static std::vector<Parsed> parseWithLineRangesUncached(QStringView text);
    static std::vector<TableLineRange> tableLineRanges(QStringView text);
    // The text a reader sees in one block, wikilink brackets removed; none for image, attachment, code,
    // space and divider blocks.
    static std::optional<QString> visibleText(const NoteBlock& block);
    // One string per block of `parse` (empty where `visibleText` gives none); memoised for the last text.
    static QList<QString> visibleTexts(const QString& text);

    // "png", "jpg", "jpeg", "gif", "heic", "webp", "tiff", "bmp", "avif".
    static const QSet<QString>& imageExtensions();
    // The lower-cased path extension of a name read as a file path (after the last "." of its last
    // component), or the empty string.
    static QString pathExtension(QStringView name);

    // Grammar steps, shared with the lexer's rules and exposed for them.
    static std::optional<int> frontmatterZoneEnd(const std::vector<QStringView>& lines);
    struct OrderedMatch {
        qint64 ordinal = 0;
        QStringView text;
    };
    static std::optional<OrderedMatch> orderedListMatch(QStringView trimmedLine);
    static std::optional<QStringView> embedName(QStringView trimmedLine);
    static QList<QString> splitTableCells(QStringView trimmedLine);
    static std::optional<QList<TableAlignment>> delimiterAlignments(QStringView trimmedLine);
    static QList<QString> normalizedRow(QList<QString> row, int headerCount);

    // The text with wikilink brackets removed: repeatedly the first "[[" and the first "]]" after it are
    // replaced by what lies between them. Linear in the text's length.
    static QString removingWikilinkBrackets(QStringView text);

    // Diagnostics: parses done by `visibleTexts` (memo misses).
    static int debugVisibleTextsParseCount();
};

} // namespace tollvane
