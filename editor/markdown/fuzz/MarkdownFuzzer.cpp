// Fuzz entry for the lexer, the style runs and the block parser. Besides "no crash", it checks one property:
// the incremental pass over an edited text equals a pass from scratch.
#include "editor/markdown/LinkSpan.h"
#include "editor/markdown/ListMarkers.h"
#include "editor/markdown/MarkdownText.h"
#include "editor/markdown/NoteBlockParser.h"
#include "editor/markdown/StyleRuns.h"
#include "editor/markdown/TableLayout.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tollvane;
using namespace tollvane::MarkdownEditorStyle;

namespace {

int g_argc = 1;
char g_name[] = "markdown_fuzzer";
char* g_argv[] = {g_name, nullptr};

// Fonts need an application object; it lives until the process ends and is destroyed with the statics.
void ensureApplication()
{
    static const bool platform = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }();
    static QGuiApplication app(g_argc, g_argv);
    (void)platform;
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
        return text;
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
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
    if (incremental.toVectors() != fresh.toVectors()) {
        std::fprintf(stderr, "incremental style runs differ from a fresh pass\n");
        std::abort();
    }

    const auto parsed = NoteBlockParser::parseWithLineRanges(text);
    const int lineCount = int(MarkdownText::splitLines(text).size());
    if (parsed.empty() || parsed.back().lineRange.upperBound != lineCount) {
        std::fprintf(stderr, "block ranges do not cover the lines\n");
        std::abort();
    }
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
