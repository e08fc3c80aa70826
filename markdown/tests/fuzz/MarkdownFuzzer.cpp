// Fuzz entry for the lexer and the style runs, the editor's per-keystroke path (the block parser has an entry of its
// own, markdown_blocks_fuzz, which runs many times faster). Besides "no crash", it checks that the incremental pass
// over an edited text equals a pass from scratch.
#include "markdown/LinkSpan.h"
#include "markdown/ListMarkers.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/StyleRuns.h"
#include "markdown/TableLayout.h"
#include "markdown/tests/fuzz/MarkdownFuzzInput.h"
#include "testing/fuzz/FuzzCheck.h"

#include <QGuiApplication>
#include <cstdint>

using namespace tollvane;
using namespace tollvane::MarkdownEditorStyle;
using tollvane::fuzz::decode;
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

    tableGeometries(text, double(size % 900));
    tableRowExtraHeightsByLine(text);
    tableTabStopsByLine(text);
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
