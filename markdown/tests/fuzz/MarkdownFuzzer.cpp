// Fuzz entry for the lexer, the style runs and the block parser. Besides "no crash", it checks that the
// incremental pass over an edited text equals a pass from scratch and that the parsed blocks cover every line.
#include "markdown/LinkSpan.h"
#include "markdown/ListMarkers.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/StyleRuns.h"
#include "markdown/TableLayout.h"
#include "testing/fuzz/FuzzCheck.h"

#include <QGuiApplication>
#include <cstdint>

using namespace tollvane;
using namespace tollvane::MarkdownEditorStyle;
using tollvane::fuzz::require;

namespace {

int g_argc = 1;
char g_name[] = "markdown_fuzzer";
char* g_argv[] = {g_name, nullptr};

// Fonts need an application object. It is made once and never destroyed: tearing it down among the statics
// at exit would leave the font caches it owns behind, unreachable.
void ensureApplication()
{
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(g_argc, g_argv);
    }();
    (void)app;
}

// Control characters other than the white space ones (tab to carriage return) stand for pieces of the
// dialect, so that inputs from a generic generator (or libFuzzer's mutations) reach the multi-line
// constructs as well: tables, toggles, metadata comments, fences.
const char16_t* const kPieces[] = {u"# ", u"## ", u"### ", u"- [ ] ", u"- [x] ", u"- [-] ", u"> ", u"> [!note]- ",
    u"```python\n", u"```\n", u"**", u"~~", u"==", u"[[", u"]]", u"[a](b)", u"![[p.png]]", u"| a | b |\n|---|:-:|\n",
    u"<details>\n<summary><h2>T</h2></summary>\n", u"</details>\n", u"<!-- toc -->\n",
    u"<!-- tollvane:table {\"columnWidths\":[0.5,0.2],\"rowHeights\":[40]} -->\n", u"1. ", u"12) ", u"* ", u"`",
    u"---\n"};
// One piece for each of 0x00 to 0x08 and 0x0E to 0x1F.
static_assert(sizeof kPieces / sizeof *kPieces == 9 + 18);

QString expandPieces(const QString& raw)
{
    QString text;
    text.reserve(raw.size());
    for (QChar c : raw) {
        const char16_t u = c.unicode();
        if (u < 0x09)
            text += QStringView(kPieces[u]);
        else if (u >= 0x0E && u < 0x20)
            text += QStringView(kPieces[u - 0x0E + 9]);
        else
            text += c;
    }
    return text;
}

// The first byte picks how the rest reads: UTF-8, or raw UTF-16 units (lone surrogates included).
QString decode(const uint8_t* data, size_t size)
{
    if (size == 0)
        return QString();
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode & 1) {
        QString text;
        for (size_t i = 0; i + 1 < size; i += 2)
            text += QChar(char16_t(data[i] | (data[i + 1] << 8)));
        return expandPieces(text);
    }
    return expandPieces(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
}

StyleRunLines pass(
    const QString& text, LineRunCache* lines, ConcealmentCache* cache, bool unchanged, const QSet<int>& active)
{
    StyleRunsRequest request;
    request.activeLines = active;
    request.wikilinkResolves = [](QStringView title) { return title.size() % 3 == 0; };
    request.imageNaturalSize = [](QStringView name) -> std::optional<QSizeF> {
        if (name.size() % 2)
            return QSizeF(640, 480);
        return std::nullopt;
    };
    request.collapsedToggles = {0, 2};
    request.collapsedHeadings = {1};
    request.composingDividerLines = {0};
    request.lineRunCache = lines;
    request.concealmentCache = cache;
    request.structureUnchanged = unchanged;
    return styleRuns(text, request);
}

} // namespace

// The system's font configuration library keeps caches it never frees; they are not this code's leaks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QString text = decode(data, size);

    LineRunCache lines;
    ConcealmentCache cache;
    const QSet<int> active = activeLineIndices(text, {int(text.size() / 2), 0});
    const StyleRunLines runs = pass(text, &lines, &cache, false, active);

    // An edit derived from the input: remove a stretch in the middle and insert it at the start.
    QString edited = text;
    const qsizetype at = text.size() / 3;
    const qsizetype length = std::min<qsizetype>(text.size() - at, 1 + (size % 7));
    const QString piece = edited.mid(at, length);
    edited.remove(at, length);
    edited.prepend(piece);
    const QSet<int> editedActive = activeLineIndices(edited, {0, int(piece.size())});
    const StyleRunLines incremental = pass(edited, &lines, &cache, true, editedActive);
    const StyleRunLines fresh = pass(edited, nullptr, nullptr, false, editedActive);
    require(incremental.toVectors() == fresh.toVectors(), "incremental style runs equal a fresh pass");

    const auto parsed = NoteBlockParser::parseWithLineRanges(text);
    const int lineCount = int(MarkdownText::splitLines(text).size());
    require(!parsed.empty() && parsed.back().lineRange.upperBound == lineCount, "block ranges cover the lines");
    NoteBlockParser::visibleTexts(text);
    NoteBlockParser::tableLineRanges(edited);
    tableGeometries(text, double(size % 900));
    tableRowExtraHeightsByLine(text);
    tableTabStopsByLine(text);
    orderedMarkerRenders(text);
    LinkSpan::all(text);
    const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
    listMarkerKernOffsetsByLine(text, ranges, runs);
    completedTaskLabelRangesByLine(text, ranges, runs);
    const auto textLines = MarkdownText::splitLines(text);
    for (int i = 0; i < runs.lineCount() && i < int(textLines.size()); ++i) {
        const auto kind = paragraphKind(textLines[size_t(i)], runs.line(i));
        rhythmFamily(kind, runs.line(i), imageEmbedName(textLines[size_t(i)]).has_value());
    }
    return 0;
}
