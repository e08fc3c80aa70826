#pragma once
#include "foundation/TextRange.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <vector>

namespace tollvane {

// The few text rules every reader of the note dialect shares, so that the lexer, the block parser and the
// block models agree on what a blank, a trimmed line and a fence line are. White space is the Unicode set,
// carriage return included: a note written with CRLF line ends reads like the same note with LF ends.
namespace MarkdownText {

bool isSpace(QChar c);
QStringView trimmed(QStringView text);
QStringView trimmedLeading(QStringView text);
// Number of leading UTF-16 units that are white space.
int leadingSpaceLength(QStringView text);
bool isBlank(QStringView text);

// The text split at every "\n" and only there: n line feeds give n + 1 lines, the empty text one empty line.
std::vector<QStringView> splitLines(QStringView text);
// The lines are views: a temporary text would leave them dangling.
std::vector<QStringView> splitLines(QString&& text) = delete;

// A fence line: its trimmed text begins with three backticks (tildes do not open fences).
bool isFenceLine(QStringView line);

// Where fenced code runs, line by line. Outside any list a line whose trimmed text begins with three backticks (or
// tildes, where asked) opens a fence and one that begins with the same three closes it. Inside a list item the
// fence is CommonMark's, and so is the item: its text starts after the marker and the spaces after it (a line of
// only the marker, or five spaces or more after it, puts it one column after the marker); a later line belongs to
// it when indented to that column, when blank (an item of only its marker ends at a blank line), or when it lazily
// continues the item's paragraph. A fence in an item
// opens at most three columns past the item's text, closes on a line of its marks only (at least as many as opened
// it, at most three columns past the text) and ends with its item at a line indented less; four columns past the
// text are indented code, which opens no fence. Columns count a tab to the next multiple of four.
struct FenceTrack {
    enum class Line { text, opening, closing, code };
    static constexpr int maxDepth = 10; // items nested deeper count as the tenth

    bool inFence = false;
    QChar mark; // of the open fence
    quint16 fenceRun = 0; // the open fence's run of marks, which a closing line in an item must reach
    quint8 fenceDepth = 0; // the open items the fence lies in; 0 for a fence outside any list
    quint8 depth = 0; // the open list items
    bool paragraph = false; // the innermost open block is a paragraph, which a lazy line continues
    bool emptyItem = false; // the innermost item holds nothing yet: its line was only the marker
    std::array<quint16, maxDepth> columns {}; // where each open item's text starts, outermost first

    // The kind of `line`, the state moved past it. A list item's line that opens a fence is `opening`, with
    // `*itemText` set to where the fence starts on it (it stays -1 for every other line).
    Line step(QStringView line, bool tildes = false, int* itemText = nullptr);
    // The column the open fence's code starts at: that of its item's text, 0 for a fence outside any list.
    int fenceColumn() const { return fenceDepth > 0 ? columns[fenceDepth - 1] : 0; }
    bool operator==(const FenceTrack&) const = default;

private:
    void endFence();
    void closeItemsFrom(int count);
    void openItem(int column);
};

// Whether a character (extended grapheme cluster) boundary lies at `pos` in `text`. Every offset of a text
// made of units below U+0300 is one; other texts are asked of the platform's boundary finder.
bool isCharacterBoundary(QStringView text, qsizetype pos);

// The length in UTF-16 units of the leading run of numeric characters (any with a Unicode numeric type,
// not only ASCII digits).
int numericRunLength(QStringView text);
// Whether a text is made of ASCII digits only and reads as a signed 64-bit integer.
std::optional<qint64> asciiInteger(QStringView digits);

// Length of the common prefix of two texts, and of their common suffix (at most `limit` units), compared in
// blocks so that long notes that differ in one place cost little.
qsizetype commonPrefixLength(QStringView a, QStringView b);
qsizetype commonSuffixLength(QStringView a, QStringView b, qsizetype limit);

// Whether a text contains a marker such as "<details", comparing ASCII letters without regard to case. Much
// faster than a general case-insensitive search over a whole note; the marker must begin with a non-letter.
bool containsMarkerIgnoringCase(QStringView text, QLatin1StringView lowerMarker);

// The number of characters (extended grapheme clusters) of a text.
int characterCount(QStringView text);

// What an editor's live text holds of the block markers ("<details", "<!-- toc", and "<" itself), kept by its owner edit by
// edit in time proportional to the edit, so the many checks per keystroke of whether the note holds a toggle or
// a table of contents answer without a scan of the note. `containsMarkerIgnoringCase` asks it when handed exactly
// that text (the same characters at the same address and length); any other view is scanned as before.
class MarkerCensus {
public:
    MarkerCensus();
    ~MarkerCensus();
    MarkerCensus(const MarkerCensus&) = delete;
    MarkerCensus& operator=(const MarkerCensus&) = delete;

    // The text as it now stands, counted from scratch.
    void reset(const QString& text);
    // Around an edit replacing `length` units at `location`: before it with the old text, then after it with the
    // new one and the inserted length.
    void beforeEdit(const QString& text, qsizetype location, qsizetype length);
    void afterEdit(const QString& text, qsizetype location, qsizetype insertedLength);

    // The census of exactly `text`, if one keeps it: whether it holds the marker. Unknown markers give nullopt.
    static std::optional<bool> known(QStringView text, QLatin1StringView lowerMarker);

private:
    void record(const QString& text);
    const QChar* m_data = nullptr;
    qsizetype m_size = -1;
public:
    static constexpr int markerCount = 3;

private:
    qsizetype m_counts[markerCount] = {};
    qsizetype m_windowBefore[markerCount] = {};
};

} // namespace MarkdownText

// One range per line: location is the running UTF-16 offset, length the line's length without its "\n".
struct MarkdownEditorLineRanges {
    static std::vector<TextRange> lineRanges(const std::vector<QStringView>& lines);
};

} // namespace tollvane
