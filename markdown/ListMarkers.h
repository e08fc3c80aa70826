#pragma once
#include "markdown/EditorFonts.h"
#include "markdown/StyleRunLines.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tollvane {

// The vertical-rhythm family of a line or block, shared with the reader.
struct BlockRhythm {
    enum class Family { prose, list, quote, heading, divider, table, code, embed, blank };
};

namespace MarkdownEditorStyle {

enum class BulletGlyphShape { disc, circle, square };
BulletGlyphShape bulletGlyphShape(int depth);

enum class ParagraphKind { heading, marker, body, unstyled, table, divider };

// The paragraph-style values the list and toggle rules set; the restyle copies them into the text layout.
struct ParagraphMetrics {
    double paragraphSpacingBefore = 0;
    double lineSpacing = 0;
    double minimumLineHeight = 0;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    bool operator==(const ParagraphMetrics&) const = default;
};

inline constexpr double listMarkerDotDiameter = 7;
double toggleBodyIndent(); // width of "<summary>" in the 5-point system font
double tocRowLineHeight(); // ascender - descender of the 16-point system font
double companionHintLineHeight(); // the same plus leading
double bodyNaturalLineHeight(); // the layout's default line height for the 16-point system font
double markerOnlyHeadingLineHeight(int level); // 1 to 3: semibold 30, 24, 20
double orderedMarkerTextGap(); // a space of the 16-point system font, measured on every read

// Spaces count 1, tabs 2, anything else 0; halved, rounding down. A tab runs to the next stop of four columns, as
// the list's nesting reads it, so the spaces before it inside that stop count nothing ("  \t" is one level).
int listIndentDepth(QStringView whitespace);
int bulletGlyphDepth(QStringView line);
// The depth a line of a list is drawn at, read with the lines above it (`lineAt` gives the text of a line by its
// index): listIndentDepth of its leading whitespace, unless spaces stand before a tab inside its stop, whose width
// then depends on the list around it ("  \t" is a level in a list indented with tabs, two in one indented with two
// spaces). Such a line is one deeper than the item it nests in as the list reads it (tab stops of four columns,
// an item inside the one whose text column it reaches), or as deep as the item it stands beside.
using LineAt = std::function<QStringView(int line)>;
int listLineDepth(const LineAt& lineAt, int line);
double listMarkerColumnWidth(const FontSpec& font);

// How a list marker, its leading whitespace included, spans the marker column. Every character but a tab takes
// `kern` on its advance. A tab takes no kern (the layout moves it to a tab stop): it stands for the two spaces the
// depth counts it as, and `tabStops` are where each tab ends, from the marker's start. The spaces a tab takes in
// are kerned to no width. `kerns` holds each character's kern (0 for a tab).
struct MarkerSpread {
    double kern = 0;
    std::vector<double> tabStops;
    std::vector<double> kerns;
};
MarkerSpread listMarkerSpread(QStringView marker, const FontSpec& font);

// Per line start (UTF-16), the renumbered marker to draw for each numbered item.
QMap<int, QString> orderedMarkerRenders(QStringView text);

// Per marker line, per offset in the line, the kern that makes the whole marker (indentation included) span
// exactly the marker column; tabs have none (see listMarkerSpread).
QMap<int, QMap<int, double>> listMarkerKernOffsetsByLine(QStringView text, const std::vector<TextRange>& lineRanges,
    const StyleRunLines& runsByLine, const std::optional<QSet<int>>& restrictToLines = std::nullopt);
int debugListMarkerKernScannedLineCount();

struct HangingIndentPrefix {
    QString leadingWhitespace;
    QString marker;
    bool operator==(const HangingIndentPrefix&) const = default;
};
std::optional<HangingIndentPrefix> hangingIndentPrefix(QStringView line);
// (firstLineHeadIndent, headIndent) for a marker column and a measured marker width.
std::pair<double, double> hangingIndent(QStringView leadingWhitespace, double markerWidth, double markerColumnWidth);
std::pair<double, double> hangingIndent(QStringView leadingWhitespace, QStringView markerPrefix, const FontSpec& font);
// As hangingIndent, for a depth already read (listLineDepth).
std::pair<double, double> hangingIndentAtDepth(int depth, QStringView markerPrefix, const FontSpec& font);

std::optional<int> markerOnlyHeadingLevel(QStringView line);
ParagraphKind paragraphKind(QStringView line, std::span<const StyleRun> lineRuns);
BlockRhythm::Family rhythmFamily(ParagraphKind kind, std::span<const StyleRun> lineRuns, bool isImageEmbedLine);
void applyToggleBodyLead(ParagraphMetrics& style, std::span<const StyleRun> lineRuns, bool isToggleBodyLead);

} // namespace MarkdownEditorStyle

} // namespace tollvane
