#pragma once
#include <QStringView>
#include <functional>

namespace tollvane {

// The one detector of a note's frontmatter block, shared by every reader and writer of the vault. The block opens
// with the text's first line and closes with the next delimiter line. A delimiter line is "---"; a carriage return
// before its line feed is allowed (files saved with CRLF line ends), and so is a byte-order mark before the
// opening one. Offsets are UTF-16 positions in the text.
struct FrontmatterBlock {
    bool present = false; // the first line is a delimiter
    bool closed = false; // a closing delimiter line follows
    qsizetype contentBegin = 0; // first character after the opening line
    qsizetype contentEnd = 0; // start of the closing line; the text's end when the block never closes
    qsizetype closingEnd = 0; // end of the closing line (before its line feed)
    qsizetype bodyBegin = 0; // first character after the closing line's line feed
    qsizetype closingLine = -1; // index of the closing line among the text's lines

    static FrontmatterBlock locate(QStringView text);
    static bool isDelimiter(QStringView line, bool firstLine);

    // Calls `visit` for each line between the delimiters, without its carriage return; `visit` returns false to
    // stop. Nothing for a text without a block.
    void forEachLine(QStringView text, const std::function<bool(QStringView line)>& visit) const;

    // A line without one trailing carriage return.
    static QStringView withoutCarriageReturn(QStringView line);
};

} // namespace tollvane
