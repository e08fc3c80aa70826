#include "editor/markdown/EditorCoordinator.h"

#include "markdown/BlockOutline.h"
#include "markdown/CalloutBlock.h"
#include "markdown/ConsecutiveEmbedReservation.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/StyleRuns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>

#include <limits>
#include <numeric>
#include <tuple>

namespace tollvane {

namespace {

// Longer than Qt's wait before it paints what was updated.
constexpr int firstSliceDelayMs = 10;

// Texts whose presence on an edited line lets the edit restyle lines around it.
bool reachesNeighbours(QStringView line)
{
    static const char16_t* const markers[] = {u"```", u"~~~", u"|", u"<", u"[!", u"$$"};
    for (const char16_t* marker : markers)
        if (line.contains(QStringView(marker)))
            return true;
    const QStringView t = MarkdownText::trimmed(line);
    // Quotes and numbered lists style from their neighbours.
    return t.startsWith(u'>') || (!t.isEmpty() && t.front().isDigit());
}

// What a line's start says of its block kind: indent, marker character and heading marks. Lines style from the
// kinds of the lines above them, so a line whose start changed restyles its neighbours.
std::tuple<int, QChar, int, bool> leadingKind(QStringView line)
{
    int indent = 0;
    while (indent < line.size() && indent < 4 && (line[indent] == u' ' || line[indent] == u'\t'))
        ++indent;
    const QStringView rest = line.mid(indent);
    if (rest.isEmpty())
        return {indent, QChar(), 0, false};
    static const QStringView markers = u"#-*+>`~|<![=_";
    const QChar first = markers.contains(rest.front()) ? rest.front() : QChar(u'a');
    int hashes = 0;
    while (hashes < rest.size() && hashes < 7 && rest[hashes] == u'#')
        ++hashes;
    const int after = first == u'a' ? 0 : std::max(hashes, 1);
    const bool spaced = after < rest.size() && rest[after].isSpace();
    return {indent, first, hashes, spaced};
}

// Where line `line` of the text before an edit is now, or -1 when the edit replaced it.
int mapLine(int line, const TextEdit& edit)
{
    if (line < edit.firstParagraph)
        return line;
    if (line < edit.firstParagraph + edit.paragraphsRemoved)
        return -1;
    return line + edit.paragraphsInserted - edit.paragraphsRemoved;
}

QSet<int> mapLines(const QSet<int>& lines, const TextEdit& edit)
{
    QSet<int> out;
    for (int line : lines)
        if (const int moved = mapLine(line, edit); moved >= 0)
            out.insert(moved);
    return out;
}

// Whether a line's list depth reads the lines above it: spaces stand before a tab inside its stop.
bool depthReadsAbove(QStringView line)
{
    int column = 0;
    for (qsizetype i = 0; i < line.size() && (line[i] == u' ' || line[i] == u'\t'); ++i) {
        if (line[i] == u' ') {
            ++column;
            continue;
        }
        if (column % 4 != 0 && i > 0 && line[i - 1] == u' ')
            return true;
        column += 4 - column % 4;
    }
    return false;
}

// The lines after an edited one whose list depth may read it: a depth looks up through indented and blank
// lines to the first line at the margin.
void addDepthReaders(const TextStorage& storage, int line, QSet<int>& lines)
{
    constexpr int farthest = 400; // as far as a list item's depth looks up
    const int count = storage.paragraphCount();
    for (int i = line + 1; i < count && i <= line + farthest; ++i) {
        const QStringView t = storage.paragraphText(i);
        if (!t.isEmpty() && t.front() != u' ' && t.front() != u'\t')
            break;
        if (depthReadsAbove(t))
            lines.insert(i);
    }
}

} // namespace

EditorCoordinator::EditorCoordinator(TextView& view, RestyleResolvers resolvers, ColorScheme scheme)
    : m_view(&view)
    , m_storage(&view.textStorage())
    , m_attributes(scheme)
    , m_composer(std::make_unique<LineAttributeComposer>(m_attributes))
    , m_resolvers(std::move(resolvers))
{
    if (m_resolvers.generation == 0)
        m_resolvers.generation = 1;
    auto layout = std::make_unique<MarkdownGlyphLayoutManager>();
    layout->setColorScheme(scheme);
    m_layoutManager = layout.get();
    view.setLayoutManager(std::move(layout));
    m_storage->addObserver(this);
    view.setDelegate(this);
    view.setStylingDemand([this](int line, double containerY) {
        if (line >= 0)
            styleThroughLine(line);
        else
            styleThroughY(containerY);
    });
    restyleAll();
}

EditorCoordinator::~EditorCoordinator()
{
    if (m_storage)
        m_storage->removeObserver(this);
    if (m_view && m_view->delegate() == this)
        m_view->setDelegate(nullptr);
    if (m_view)
        m_view->setStylingDemand({});
}

void EditorCoordinator::setResolvers(std::function<std::optional<QSizeF>(QStringView)> imageNaturalSize,
    std::function<bool(QStringView)> wikilinkResolves)
{
    m_resolvers.imageNaturalSize = std::move(imageNaturalSize);
    m_resolvers.wikilinkResolves = std::move(wikilinkResolves);
    ++m_resolvers.generation;
    restyleAll();
}

void EditorCoordinator::setEmbedImageResolver(std::function<QImage(QStringView)> resolver)
{
    m_embedImageResolver = std::move(resolver);
    restyleAll();
}

void EditorCoordinator::setCollapsedToggles(QSet<int> ordinals)
{
    m_collapsedToggles = std::move(ordinals);
    restyleAll();
}

void EditorCoordinator::setCollapsedHeadings(QSet<int> ordinals)
{
    m_collapsedHeadings = std::move(ordinals);
    restyleAll();
}

RestyleInputs EditorCoordinator::inputs()
{
    RestyleInputs in;
    in.caches = &m_caches;
    in.attributes = &m_attributes;
    in.composer = m_composer.get();
    in.resolvers = m_resolvers;
    in.collapsedToggles = m_collapsedToggles;
    in.collapsedHeadings = m_collapsedHeadings;
    in.changedStretch = m_changedStretch;
    in.updateWidgetCaches = [this](const MarkdownEditorStyle::StyleRunLines& runs, const std::vector<int>* lines) {
        updateWidgetCaches(runs, lines);
    };
    return in;
}

void EditorCoordinator::updateWidgetCaches(
    const MarkdownEditorStyle::StyleRunLines& runs, const std::vector<int>* lines)
{
    // Kept between passes: a fresh large buffer per keystroke costs more than filling it.
    std::vector<TextRange>& ranges = m_lineRanges;
    m_storage->paragraphContentRanges(ranges);
    LinePaintRecords& records = m_layoutManager->paintRecords();
    if (lines)
        records.rebuildLines(runs, ranges, m_storage->string(), *lines);
    else
        records.rebuild(runs, ranges, m_storage->string());
    const QString& text = m_storage->string();
    // The chevrons follow the text and the folds (a fold change restyles everything); a caret move keeps them.
    if (!lines || m_inTextChange)
        m_layoutManager->setToggleChevrons(ToggleChevrons::chevrons(text, m_collapsedToggles));
    const double width = m_layoutManager->columnWidth();
    // A bounded pass never touches a table or callout line (those edits restyle everything), so their records
    // only move with the text; a caret move keeps them as they are.
    const bool bounded = lines && width == m_tableGridWidth;
    bool embedLineEdited = false;
    if (bounded && m_inTextChange) {
        for (int line : *lines)
            if (line >= 0 && line < int(ranges.size()) && m_storage->paragraphText(line).contains(u"!["))
                embedLineEdited = true;
        for (const auto& [oldEnd, delta] : m_pendingShifts)
            m_layoutManager->shiftRecords(oldEnd, delta);
    }
    m_pendingShifts.clear();
    if (!bounded) {
        std::vector<TableGridPaint> grids;
        std::vector<TableCellOverflowPaint> overflows;
        for (auto& record : TablePaint::gridRecords(text, width, ranges)) {
            grids.push_back(std::move(record.grid));
            overflows.insert(overflows.end(), record.overflow.begin(), record.overflow.end());
        }
        m_layoutManager->setTableGrids(std::move(grids));
        m_layoutManager->setTableCellOverflows(std::move(overflows));
        m_tableGridWidth = width;
        updateCallouts(ranges);
    }
    if (!bounded || embedLineEdited)
        updateEmbeds(ranges);
    // Nothing on screen draws the chrome's geometry: the open measures it once its lines are styled.
    if (m_chromeDeferred) {
        m_blockChrome.clear();
        m_tableChrome.clear();
        m_chromeCache = {};
        // Its window is laid out as the measure would: the heights there are then measured ones, as on a note
        // styled whole.
        QRectF visible = m_view->visibleRect().translated(-m_view->textContainerOrigin());
        visible.adjust(0, -2 * visible.height(), 0, 2 * visible.height());
        if (visible.width() > 0 && visible.height() > 0 && m_layoutManager->numberOfGlyphs() > 0)
            m_layoutManager->glyphRangeForBoundingRect(visible);
    } else {
        updateChromeGeometry(ranges, lines);
    }
    // A caret move leaves the text as it was, so the gutter keeps its bars.
    const bool textUnchanged = !m_inTextChange && lines;
    if (auto bars = ProvenanceGutter::updateBars(
            m_provenance, m_provenanceCache, m_storage->string(), ranges, textUnchanged, m_compactLayout);
        bars && *bars != m_layoutManager->provenanceBars()) {
        m_layoutManager->setProvenanceBars(std::move(*bars));
        m_view->setNeedsDisplay();
    }
}

void EditorCoordinator::updateChromeGeometry(const std::vector<TextRange>& ranges, const std::vector<int>* lines)
{
    const QString& text = m_storage->string();
    const int lineCount = int(ranges.size());
    // The lines in view and a screen above and below need chrome; a build covers two screens each way, so edits
    // and small scrolls keep reusing it until the view leaves that stretch.
    auto visibleLines = [&](double screens) {
        QRectF visible = m_view->visibleRect().translated(-m_view->textContainerOrigin());
        visible.adjust(0, -screens * visible.height(), 0, screens * visible.height());
        if (visible.width() <= 0 || visible.height() <= 0 || m_layoutManager->numberOfGlyphs() == 0)
            return LineRange {};
        const TextRange glyphs = m_layoutManager->glyphRangeForBoundingRect(visible);
        const int first = m_storage->paragraphIndex(glyphs.location);
        const int last = m_storage->paragraphIndex(std::max(glyphs.location, glyphs.end() - 1));
        return LineRange {first, last + 1};
    };
    const LineRange needed = visibleLines(1);
    const bool windowHolds = m_chromeCache.populated && m_chromeCache.window.lowerBound <= needed.lowerBound
        && needed.upperBound <= m_chromeCache.window.upperBound && m_chromeCache.window.upperBound <= lineCount;
    const LineRange window = windowHolds ? m_chromeCache.window : visibleLines(2);
    if (!m_view->isVisible() || window.isEmpty()) {
        // Nothing on screen needs chrome yet; the first pass once shown measures it.
        m_blockChrome.clear();
        m_tableChrome.clear();
        m_chromeCache = {};
        m_chromeQueried = 0;
        return;
    }
    QSet<int> windowLines;
    for (int i = window.lowerBound; i < window.upperBound; ++i)
        windowLines.insert(i);

    // A bounded pass keeps the line count and the blocks' structure, so the outline is the cached one.
    // After a change of the blocks, the outline put right where the change allows it: kept in place when the
    // lines kept their numbers, else as a new outline whose blocks are measured afresh.
    const bool spliced = m_structuralPass && m_splicedOutline;
    if (spliced && m_splicedKeepsLines)
        m_chromeCache.spans = std::move(*m_splicedOutline);
    const bool bounded = lines && (!m_structuralPass || (spliced && m_splicedKeepsLines)) && m_chromeCache.populated
        && int(m_chromeCache.spans.size()) > 0 && m_chromeCache.spans.back().lineRange.upperBound <= lineCount;
    std::vector<BlockSpan> built;
    if (!bounded && spliced && !m_splicedKeepsLines) {
        built = std::move(*m_splicedOutline);
    } else if (!bounded && m_prebuiltOutline && m_prebuiltOutlineText.constData() == text.constData()) {
        ++m_chromeOutlineBuilds;
        built = std::move(*m_prebuiltOutline);
    } else if (!bounded) {
        ++m_chromeOutlineBuilds;
        built = BlockOutline::build(text);
    }
    m_prebuiltOutline.reset();
    m_prebuiltOutlineText.clear();
    m_splicedOutline.reset();
    const std::vector<BlockSpan>& spans = bounded ? m_chromeCache.spans : built;
    ToggleFolds::ChromeRows rows;
    if (m_caches.concealment.finalOutputs.lineCount() == lineCount
            ? m_caches.concealment.containsToggles
            : MarkdownText::containsMarkerIgnoringCase(text, QLatin1StringView("<details"))) {
        QStringList all;
        for (int i = 0; i < lineCount; ++i)
            all << m_storage->paragraphText(i).toString();
        rows = ToggleFolds::chromeRows(all, m_collapsedToggles);
    }
    const QPointF origin = m_view->textContainerOrigin();
    const double width = m_layoutManager->columnWidth();
    std::optional<int> caretLine;
    if (const auto active = RestylePipeline::activeLines(*m_storage, m_view->selectedRange()); active.size() == 1)
        caretLine = *active.begin();

    // Filled into the buffers of the build before last: a keystroke allocates nothing per table.
    std::vector<ChromeGeometryReuse::TableShape>& shapes = m_tableShapesSpare;
    const auto& grids = m_layoutManager->tableGrids();
    shapes.resize(grids.size());
    for (size_t g = 0; g < grids.size(); ++g) {
        auto& shape = shapes[g];
        shape.blockRange = grids[g].blockRange;
        shape.columnBoundaries = grids[g].columnBoundaries;
        shape.rowCount = int(grids[g].rowLineRanges.size());
        shape.rowExtraHeights.assign(grids[g].rowExtraHeights.begin(), grids[g].rowExtraHeights.end());
    }

    std::optional<BlockChrome::Reuse> reuse;
    LineRange changed;
    const bool sameFrame = m_chromeCache.populated && m_chromeCache.origin == origin
        && m_chromeCache.columnWidth == width && windowHolds
        && m_chromeCache.spans.size() == m_blockChrome.size();
    if (bounded && sameFrame) {
        std::optional<QSet<int>> touched = QSet<int>(lines->begin(), lines->end());
        // A blank line's geometry depends on whether it holds the caret.
        for (const auto& line : {m_chromeCache.caretLine, caretLine})
            if (line && m_chromeCache.caretLine != caretLine && *line >= 0 && *line < lineCount
                && m_storage->paragraphText(*line).isEmpty())
                touched->insert(*line);
        changed = BlockChrome::widenedChromeWindow({}, touched, lineCount);
        const auto plan = m_chromeCache.spansInOrder
            ? ChromeGeometryReuse::spanRequeryPlanInOrder(spans, changed)
            : ChromeGeometryReuse::spanRequeryPlan(m_chromeCache.spans, spans, changed, true);
        if (plan)
            reuse = BlockChrome::Reuse {m_blockChrome, plan->requeryStart, plan->requeryEnd, plan->probeIndex,
                m_chromeCache.spansInOrder && plan->requeryStart != plan->requeryEnd, &m_chromePrefixBottoms};
    }
    // In place, the last build's records are rewritten where the edit moved them; otherwise the build fills
    // the buffer of the build before last.
    const bool inPlace = reuse && reuse->inPlace;
    if (!inPlace)
        m_chromePrefixBottoms.valid = 0; // every record may change
    auto result = BlockChrome::blockGeometries(*m_view, *m_layoutManager, text, ranges,
        m_layoutManager->imageEmbeds(), spans, rows, reuse ? &*reuse : nullptr, windowLines, width,
        inPlace ? std::move(m_blockChrome) : std::move(m_blockChromeSpare));
    m_chromeQueried = result.queriedSpanCount;

    std::optional<BlockChrome::TableReuse> tableReuse;
    if (reuse && m_chromeCache.tableShapes.size() == shapes.size() && m_tableChrome.size() == shapes.size()) {
        const std::optional<double> dy = changed.isEmpty() ? std::optional<double>(0.0) : result.probeShift;
        if (dy)
            if (const auto plan = ChromeGeometryReuse::tableReusePlan(
                    m_chromeCache.tableShapes, shapes, BlockChrome::changedCharacterRange(changed, ranges)))
                tableReuse = BlockChrome::TableReuse {m_tableChrome, *plan, *dy};
    }
    std::optional<TextRange> buildOnly = TextRange(0, 0);
    if (!window.isEmpty())
        buildOnly = BlockChrome::changedCharacterRange(window, ranges);
    m_tableChrome = BlockChrome::tableGeometries(
        *m_view, *m_layoutManager, m_layoutManager->tableGrids(), tableReuse ? &*tableReuse : nullptr, buildOnly);
    if (!inPlace)
        m_blockChromeSpare = std::move(m_blockChrome);
    m_blockChrome = std::move(result.geometries);
    if (!bounded) {
        m_chromeCache.spans = std::move(built);
        m_chromeCache.spansInOrder = ChromeGeometryReuse::spansInOutlineOrder(m_chromeCache.spans);
    }
    m_chromeCache.populated = true;
    std::swap(m_chromeCache.tableShapes, m_tableShapesSpare);
    m_chromeCache.origin = origin;
    m_chromeCache.columnWidth = width;
    m_chromeCache.window = window;
    m_chromeCache.caretLine = caretLine;
}

void EditorCoordinator::updateCallouts(const std::vector<TextRange>& ranges)
{
    const QString& text = m_storage->string();
    {
        std::vector<MarkdownGlyphLayoutManager::CalloutPaint> callouts;
        if (text.contains(u"[!"))
            for (const auto& placement : CalloutBlock::blocks(text)) {
                const int lo = placement.lineRange.lowerBound;
                const int hi = placement.lineRange.upperBound;
                if (lo < 0 || hi - 1 >= int(ranges.size()) || hi <= lo)
                    continue;
                callouts.push_back({TextRange::fromBounds(ranges[size_t(lo)].location, ranges[size_t(hi - 1)].end()),
                    ranges[size_t(lo)], placement.type});
            }
        m_layoutManager->setCalloutBlocks(std::move(callouts));
    }
}

void EditorCoordinator::updateEmbeds(const std::vector<TextRange>& ranges)
{
    const QString& text = m_storage->string();
    std::vector<MarkdownGlyphLayoutManager::ImageEmbed> embeds;
    const double width = m_layoutManager->columnWidth();
    if (m_resolvers.imageNaturalSize && m_embedImageResolver && text.contains(u"![")) {
        const QMap<int, double> heights
            = MarkdownEditorStyle::embedDisplayHeights(text, width, m_resolvers.imageNaturalSize);
        const auto placements = ConsecutiveEmbedReservation::placements(heights);
        for (auto it = heights.constBegin(); it != heights.constEnd(); ++it) {
            const int line = it.key();
            if (line < 0 || line >= int(ranges.size()))
                continue;
            const auto name = MarkdownEditorStyle::imageEmbedName(m_storage->paragraphText(line));
            if (!name)
                continue;
            const QImage image = m_embedImageResolver(*name);
            if (image.isNull())
                continue;
            MarkdownGlyphLayoutManager::ImageEmbed embed;
            embed.lineRange = ranges[size_t(line)];
            embed.image = image;
            embed.displayHeight = it.value();
            embed.displayWidth = MarkdownGlyphLayoutManager::embedDisplayWidth(image.size(), width);
            int band = line;
            embed.bandSpacing = it.value();
            if (const auto p = placements.constFind(line); p != placements.constEnd()) {
                band = p->bandLine >= 0 && p->bandLine < int(ranges.size()) ? p->bandLine : line;
                embed.bandStackOffset = p->stackOffset;
                embed.bandSpacing = p->spacingBelow;
            }
            embed.bandLineRange = ranges[size_t(band)];
            embeds.push_back(std::move(embed));
        }
    }
    double reservation = 0;
    for (const auto& embed : embeds)
        if (embed.lineRange.end() == m_storage->length())
            reservation = std::max(reservation, embed.bandSpacing);
    m_layoutManager->setImageEmbeds(std::move(embeds));
    m_layoutManager->setTrailingEmbedReservation(reservation);
}

void EditorCoordinator::setCompactLayout(bool compact)
{
    if (compact == m_compactLayout)
        return;
    m_compactLayout = compact;
    m_provenanceCache.clear();
    restyleAll();
}

void EditorCoordinator::setProvenance(const ProvenanceIndex& index)
{
    if (index == m_provenance)
        return; // an equal index keeps the cached decisions
    m_provenance = index;
    m_provenanceCache.clear();
    if (index.rows.isEmpty())
        m_layoutManager->setProvenanceBars({});
    restyleAll();
}

void EditorCoordinator::columnWidthMayHaveChanged()
{
    if (!m_view || m_layoutManager->columnWidth() == m_styledColumnWidth)
        return;
    if (m_deferred) {
        // A note just opened (its scroll bar turning up): styled again the same way, its slices' count going on.
        const DeferredFigures figures = m_deferredFigures;
        restyleAllDeferringUnseen();
        m_deferredFigures = figures;
        return;
    }
    restyleAll();
}

void EditorCoordinator::restyleAll()
{
    if (!m_view)
        return;
    m_deferred.reset();
    m_needsFullPass = false;
    m_chromeDeferred = false;
    m_styledColumnWidth = m_layoutManager->columnWidth();
    m_activeLines = RestylePipeline::restyle(*m_view, inputs(), std::nullopt);
    passDone();
    m_dirtyLines.clear();
    m_lineCountChanged = false;
    verifyLayoutMapIntegrityAndHealIfNeeded();
}

void EditorCoordinator::restyleAllDeferringUnseen()
{
    if (!m_view)
        return;
    m_deferred.reset();
    m_needsFullPass = false;
    m_deferredFigures = {};
    m_styledColumnWidth = m_layoutManager->columnWidth();
    // The view and the chrome's window (two screens below it) are styled before the first paint.
    const QRectF visible = m_view->visibleRect().translated(-m_view->textContainerOrigin());
    const double screen = std::max(1.0, visible.height());
    m_writingDeferred = true;
    m_chromeDeferred = true;
    m_activeLines = RestylePipeline::restyleFirstLines(*m_view, inputs(), visible.top() + 3 * screen, 16, m_deferred);
    m_writingDeferred = false;
    if (!m_deferred) {
        m_chromeDeferred = false;
        m_storage->paragraphContentRanges(m_lineRanges);
        updateChromeGeometry(m_lineRanges, nullptr);
    }
    passDone();
    m_dirtyLines.clear();
    m_lineCountChanged = false;
    verifyLayoutMapIntegrityAndHealIfNeeded();
    if (!m_deferred)
        return;
    if (!m_deferredTimer) {
        m_deferredTimer = std::make_unique<QTimer>();
        m_deferredTimer->setSingleShot(true);
        m_deferredTimer->setInterval(0);
        QObject::connect(m_deferredTimer.get(), &QTimer::timeout, m_deferredTimer.get(), [this] { writeDeferredSlice(); });
    }
    // An outline asked for an earlier text is not waited for.
    ++m_outlineRequest;
    m_outlineBuilding = false;
    m_prebuiltOutline.reset();
    m_prebuiltOutlineText.clear();
    // The first slice waits past the frame Qt schedules for the lines just written, so they show before it runs.
    m_deferredTimer->start(firstSliceDelayMs);
}

void EditorCoordinator::buildOutlineAside()
{
    // The outline reads the text alone; a note of many lines takes longer than a slice to parse.
    const quint64 request = ++m_outlineRequest;
    m_prebuiltOutline.reset();
    m_prebuiltOutlineText = m_storage->string();
    m_outlineBuilding = true;
    QPointer<QTimer> alive(m_deferredTimer.get());
    QThreadPool::globalInstance()->start([this, alive, request, text = m_prebuiltOutlineText] {
        std::vector<BlockSpan> spans = BlockOutline::build(text);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, request, spans = std::move(spans)]() mutable {
                if (!alive || request != m_outlineRequest)
                    return; // the coordinator is gone, or a later open asked again
                m_outlineBuilding = false;
                m_prebuiltOutline = std::move(spans);
                if (m_deferred && m_deferred->done())
                    m_deferredTimer->start(0);
            },
            Qt::QueuedConnection);
    });
}

void EditorCoordinator::writeDeferredSlice()
{
    if (!m_deferred || !m_view)
        return;
    // A slice holds the main thread a few milliseconds; input and paints go between slices.
    constexpr qint64 sliceBudgetNs = 3'000'000;
    QElapsedTimer clock;
    clock.start();
    // The lines first; then the outline is parsed on a worker (beside the first paint it would slow it), and its
    // arrival starts the last slice, which measures the chrome.
    if (m_deferred->done()) {
        if (!m_outlineBuilding && !m_prebuiltOutline) {
            buildOutlineAside();
            return;
        }
        if (m_outlineBuilding)
            return;
        deferredDone();
    } else {
        m_writingDeferred = true;
        m_deferred->writeThrough(*m_view, std::numeric_limits<int>::max(), sliceBudgetNs);
        m_writingDeferred = false;
    }
    const qint64 spent = clock.nsecsElapsed();
    m_deferredFigures.totalNs += spent;
    m_deferredFigures.longestNs = std::max(m_deferredFigures.longestNs, spent);
    ++m_deferredFigures.slices;
    if (m_deferred)
        m_deferredTimer->start(0);
}

void EditorCoordinator::styleThroughLine(int line)
{
    if (!m_deferred || m_writingDeferred || !m_view || line < m_deferred->frontier())
        return;
    m_writingDeferred = true;
    m_deferred->writeThrough(*m_view, line > m_deferred->lineCount() ? line : line + 16);
    m_writingDeferred = false;
    if (m_deferred->done())
        deferredDone();
}

void EditorCoordinator::styleThroughY(double containerY)
{
    if (!m_deferred || m_writingDeferred || !m_view)
        return;
    // Styled lines take their own heights, which moves the line at y: styled until it stays inside.
    int step = 64;
    while (m_deferred) {
        const int reached = m_layoutManager->paragraphIndexAtY(containerY);
        if (reached + 16 < m_deferred->frontier())
            break;
        styleThroughLine(std::max(reached, m_deferred->frontier() + step));
        step *= 2;
    }
}

void EditorCoordinator::finishDeferredStyling()
{
    styleThroughLine(std::numeric_limits<int>::max());
}

void EditorCoordinator::deferredDone()
{
    m_deferred.reset();
    if (m_deferredTimer)
        m_deferredTimer->stop();
    m_chromeDeferred = false;
    m_chromeCache = {};
    m_storage->paragraphContentRanges(m_lineRanges);
    updateChromeGeometry(m_lineRanges, nullptr);
    verifyLayoutMapIntegrityAndHealIfNeeded();
}

void EditorCoordinator::setColorScheme(ColorScheme scheme)
{
    if (scheme == m_attributes.scheme())
        return;
    // The composer shares attribute sets across passes: they hold the old inks. The full pass below rewrites
    // every line.
    m_attributes = RunAttributes(scheme);
    m_composer = std::make_unique<LineAttributeComposer>(m_attributes);
    m_layoutManager->setColorScheme(scheme);
    restyleAll();
    if (m_view)
        m_view->viewport()->update();
}

void EditorCoordinator::passDone()
{
    m_changedStretch = TextRange(0, 0);
    m_editedSincePass = false;
    m_editsSincePass.emplace();
}

void EditorCoordinator::verifyLayoutMapIntegrityAndHealIfNeeded()
{
    if (!m_view || !m_view->isVisible() || !RestylePipeline::layoutMapIsBroken(*m_view))
        return;
    const auto& runs = m_caches.concealment.finalOutputs;
    auto fresh = std::make_unique<MarkdownGlyphLayoutManager>();
    fresh->setColorScheme(m_attributes.scheme());
    const double lead = m_layoutManager->trailingBlankLead();
    const double minimum = m_layoutManager->trailingBlankMinimumHeight();
    m_layoutManager = fresh.get();
    m_view->setLayoutManager(std::move(fresh));
    ++m_layoutHealCount;
    if (lead > 0 || minimum > 0) {
        ParagraphStyle trailing;
        trailing.paragraphSpacingBefore = lead;
        trailing.minimumLineHeight = minimum;
        m_layoutManager->applyTrailingBlankRhythm(trailing);
    }
    m_pendingShifts.clear();
    m_tableGridWidth = -1;
    const bool wasInTextChange = m_inTextChange;
    m_inTextChange = true; // the records are rebuilt as after an edit, the gutter included
    if (runs.lineCount() == m_storage->paragraphCount())
        updateWidgetCaches(runs, nullptr);
    m_inTextChange = wasInTextChange;
    m_view->setNeedsDisplay();
}

void EditorCoordinator::textStorageDidEdit(TextStorage&, const TextEdit& edit)
{
    if (!(edit.mask & TextStorage::editedCharacters))
        return;
    if (m_deferred) {
        // Edits made through the view style every waiting line first; one made past it leaves them stale.
        m_deferred.reset();
        m_deferredTimer->stop();
        m_chromeDeferred = false;
        m_needsFullPass = true;
    }
    if (edit.editedRange.location == 0 && edit.editedRange.length == m_storage->length()
        && edit.paragraphsInserted == m_storage->paragraphCount()) {
        // The whole text replaced (a note opened): every line is dirty, which the full pass needs no set for.
        m_needsFullPass = true;
        m_dirtyLines.clear();
        m_activeLines.clear();
        m_lineCountChanged = true;
        m_editedSincePass = true;
        if (m_changedStretch)
            m_changedStretch = edit.editedRange;
        if (m_editsSincePass)
            m_editsSincePass->push_back(edit);
        m_pendingShifts.push_back({edit.editedRange.end() - edit.changeInLength, edit.changeInLength});
        return;
    }
    m_pendingShifts.push_back(
        {edit.editedRange.end() - edit.changeInLength, edit.changeInLength});
    if (m_changedStretch) {
        // The earlier stretch in the new text's positions, joined with this edit's range.
        const TextRange r = edit.editedRange;
        const int oldEnd = r.end() - edit.changeInLength;
        auto moved = [&](int at) { return at <= r.location ? at : (at >= oldEnd ? at + edit.changeInLength : r.end()); };
        const TextRange stretch = *m_changedStretch;
        m_changedStretch = !m_editedSincePass ? r
                                              : TextRange::fromBounds(std::min(moved(stretch.location), r.location),
                                                    std::max(moved(stretch.end()), r.end()));
    }
    m_editedSincePass = true;
    if (m_editsSincePass)
        m_editsSincePass->push_back(edit);
    m_dirtyLines = mapLines(m_dirtyLines, edit);
    m_activeLines = mapLines(m_activeLines, edit);
    for (int i = 0; i < edit.paragraphsInserted; ++i)
        m_dirtyLines.insert(edit.firstParagraph + i);
    if (edit.paragraphsInserted != edit.paragraphsRemoved)
        m_lineCountChanged = true;
}

void EditorCoordinator::textStorageWillBeDestroyed(TextStorage&)
{
    m_storage = nullptr;
    m_view = nullptr;
}

bool EditorCoordinator::editReachesOtherLines() const
{
    if (m_lineCountChanged || !m_collapsedHeadings.isEmpty() || !m_collapsedToggles.isEmpty())
        return true;
    const auto& cached = m_caches.lineRuns;
    for (int line : m_dirtyLines) {
        if (line >= m_storage->paragraphCount())
            return true;
        // The line as it was (the cache still holds the last pass's text) and as it is.
        if (line < cached.lineCount() && reachesNeighbours(cached.line(line)))
            return true;
        if (reachesNeighbours(m_storage->paragraphText(line)))
            return true;
        for (int neighbour : {line - 1, line + 1})
            if (neighbour >= 0 && neighbour < m_storage->paragraphCount()
                && MarkdownText::trimmed(m_storage->paragraphText(neighbour)).startsWith(u'>'))
                return true;
    }
    return false;
}

std::optional<QSet<int>> EditorCoordinator::structuralDirtyLines()
{
    using namespace MarkdownEditorStyle;
    auto& concealment = m_caches.concealment;
    auto& lexer = m_caches.lineRuns;
    const int count = m_storage->paragraphCount();
    const int oldCount = lexer.lineCount();
    if (!m_collapsedHeadings.isEmpty() || !m_collapsedToggles.isEmpty() || m_resolvers.generation == 0
        || concealment.containsToggles || concealment.finalOutputs.lineCount() != oldCount
        || int(concealment.lineStarts.size()) != oldCount || !concealment.codeBlockRanges
        || concealment.codeBlockRangesLineCount != oldCount || !m_editsSincePass)
        return std::nullopt;
    const QString& text = m_storage->string();
    // A callout's body is styled from its head line wherever that is.
    if (text.contains(u"[!"))
        return std::nullopt;

    // Where each line of the last pass's text went (-1: an edit replaced it), and where each line came from.
    std::vector<int> newOf(static_cast<size_t>(oldCount));
    std::iota(newOf.begin(), newOf.end(), 0);
    int mappedCount = oldCount;
    for (const TextEdit& edit : *m_editsSincePass) {
        for (int& line : newOf)
            if (line >= 0)
                line = mapLine(line, edit);
        mappedCount += edit.paragraphsInserted - edit.paragraphsRemoved;
    }
    if (mappedCount != count)
        return std::nullopt;
    std::vector<int> oldOf(size_t(count), -1);
    for (int o = 0; o < oldCount; ++o)
        if (newOf[size_t(o)] >= 0 && newOf[size_t(o)] < count)
            oldOf[size_t(newOf[size_t(o)])] = o;

    // The last pass's result, and the text of the lines the edits replaced, as that pass saw them.
    const StyleRunLines before = concealment.finalOutputs;
    const std::vector<int> startsBefore = concealment.lineStarts;
    const std::vector<CodeBlockRange> blocksBefore = *concealment.codeBlockRanges;
    QSet<int> edited;
    for (int line : std::as_const(m_dirtyLines))
        if (line >= 0 && line < count)
            edited.insert(line);
    for (int j = 0; j < count; ++j)
        if (oldOf[size_t(j)] < 0)
            edited.insert(j);
    std::vector<QString> replacedBefore; // the old texts of the edited and removed lines
    for (int o = 0; o < oldCount; ++o)
        if (newOf[size_t(o)] < 0)
            replacedBefore.push_back(lexer.line(o).toString());
    for (int j : std::as_const(edited))
        if (oldOf[size_t(j)] >= 0)
            replacedBefore.push_back(lexer.line(oldOf[size_t(j)]).toString());

    // The whole text's runs afresh. The lexer re-lexes the edited lines and the lines after them until their
    // entry state is the one it had, and reuses the rest; the pipeline's bounded pass then reads these runs.
    StyleRunsRequest request;
    request.activeLines = RestylePipeline::activeLines(*m_storage, m_view->selectedRange());
    request.imageNaturalSize = m_resolvers.imageNaturalSize;
    request.wikilinkResolves = m_resolvers.wikilinkResolves;
    request.resolverGeneration = m_resolvers.generation;
    request.lineRunCache = &lexer;
    request.concealmentCache = &concealment;
    request.structureUnchanged = false;
    request.changedStretch = m_changedStretch;
    const StyleRunLines after = styleRuns(text, request);
    m_changedStretch = TextRange(0, 0); // the caches now describe this text
    if (after.lineCount() != count || lexer.lineCount() != count || concealment.containsToggles
        || !concealment.codeBlockRanges)
        return std::nullopt;

    const auto isTable = [](std::span<const StyleRun> runs) {
        if (runs.empty())
            return false;
        const Role r = runs.front().role;
        return r == Role::tableRow || r == Role::tableHeaderRow || r == Role::tableSeparator
            || r == Role::tableMetaComment;
    };
    const auto numbered = [](std::span<const StyleRun> runs) {
        return std::any_of(runs.begin(), runs.end(), [](const StyleRun& r) { return r.orderedMarkerInk; });
    };
    // The lines whose runs differ (where they start counts, not where the line does).
    QSet<int> changed = edited;
    const std::span<const int> startsAfter = lexer.lineStartsUTF16();
    for (int j = 0; j < count; ++j) {
        const int o = oldOf[size_t(j)];
        if (o < 0)
            continue;
        const auto a = before.line(o);
        const auto b = after.line(j);
        bool same = a.size() == b.size();
        for (size_t k = 0; same && k < a.size(); ++k) {
            StyleRun moved = a[k];
            moved.range.location += startsAfter[size_t(j)] - startsBefore[size_t(o)];
            same = moved == b[k];
        }
        if (!same)
            changed.insert(j);
    }
    // An empty line's rhythm reads whether a fence holds it.
    const auto interior = [](const std::vector<CodeBlockRange>& blocks, int lines) {
        std::vector<bool> inside(size_t(lines), false);
        for (const CodeBlockRange& b : blocks)
            for (int i = std::max(b.fenceStartLine + 1, 0); i < (b.fenceEndLine ? *b.fenceEndLine : lines) && i < lines; ++i)
                inside[size_t(i)] = true;
        return inside;
    };
    const auto was = interior(blocksBefore, oldCount);
    const auto is = interior(*concealment.codeBlockRanges, count);
    bool codeBlocksChanged = false;
    for (int j = 0; j < count; ++j) {
        const int o = oldOf[size_t(j)];
        if (o >= 0 && was[size_t(o)] != is[size_t(j)]) {
            changed.insert(j);
            codeBlocksChanged = true;
        }
    }
    {
        std::vector<CodeBlockRange> moved;
        for (CodeBlockRange b : blocksBefore) {
            const auto at = [&](int line) { return line >= 0 && line < oldCount ? newOf[size_t(line)] : -1; };
            b.fenceStartLine = at(b.fenceStartLine);
            if (b.fenceEndLine)
                b.fenceEndLine = at(*b.fenceEndLine);
            moved.push_back(b);
        }
        codeBlocksChanged = codeBlocksChanged || moved != *concealment.codeBlockRanges;
    }
    // A rewritten line costs a storage session of its own: past a few thousand the full pass is cheaper.
    if (changed.size() > 2000)
        return std::nullopt;
    int first = count;
    for (int line : std::as_const(changed)) {
        first = std::min(first, line);
        if (isTable(after.line(line)) || (oldOf[size_t(line)] >= 0 && isTable(before.line(oldOf[size_t(line)]))))
            return std::nullopt; // a table's grid is measured over all its rows
    }
    for (int o = 0; o < oldCount; ++o)
        if (newOf[size_t(o)] < 0 && isTable(before.line(o)))
            return std::nullopt;
    for (const QString& previous : replacedBefore)
        if (previous.contains(u"!["))
            return std::nullopt; // consecutive embeds share their bands
    for (int line : std::as_const(edited))
        if (m_storage->paragraphText(line).contains(u"!["))
            return std::nullopt;
    // An ordered item's number counts the items above it; the lines above the first change are as they were.
    for (int i = first; i < count; ++i)
        if (numbered(after.line(i)))
            return std::nullopt;
    for (int o = std::min(first, oldCount); o < oldCount; ++o)
        if (numbered(before.line(o)))
            return std::nullopt;

    // A line's rhythm reads the two lines above it and the one below; a list item's depth reads the lines
    // above it up to the first one at the margin.
    QSet<int> lines = changed;
    for (int line : std::as_const(changed))
        for (int neighbour : {line - 1, line + 1, line + 2})
            if (neighbour >= 0 && neighbour < count)
                lines.insert(neighbour);
    for (int line : std::as_const(edited))
        addDepthReaders(*m_storage, line, lines);
    // Embeds on lines next to each other share a band, which a change beside them moves.
    if (text.contains(u"!["))
        for (int line : std::as_const(lines))
            for (int near : {line - 1, line, line + 1})
                if (near >= 0 && near < count && m_storage->paragraphText(near).contains(u"!["))
                    return std::nullopt;
    m_splicedOutline = splicedOutline(newOf, oldOf, edited, codeBlocksChanged);
    m_splicedKeepsLines = count == oldCount;
    return lines;
}

std::optional<std::vector<BlockSpan>> EditorCoordinator::splicedOutline(const std::vector<int>& newOf,
    const std::vector<int>& oldOf, const QSet<int>& edited, bool codeBlocksChanged) const
{
    // Outside fences, tables and the frontmatter a line is a block of its own whose kind only its text decides,
    // so the edited lines' blocks are all that can change; the others move with their lines. A table that
    // gained or lost a row changed that row's runs, which styles everything. A "~~~" fence, which the outline
    // reads and the lexer does not, or a changed fence, and the whole outline is built again.
    const QString& text = m_storage->string();
    const int count = m_storage->paragraphCount();
    const int oldCount = int(newOf.size());
    const auto& old = m_chromeCache.spans;
    if (!m_chromeCache.populated || !m_chromeCache.spansInOrder || codeBlocksChanged || old.empty()
        || old.back().lineRange.upperBound != oldCount || text.contains(u"~~~") || text.startsWith(u"---"))
        return std::nullopt;
    for (int line : edited)
        if (m_caches.lineRuns.entryState(line).inFence)
            return std::nullopt;
    std::vector<bool> editedLine(size_t(count), false);
    for (int line : edited)
        editedLine[size_t(line)] = true;
    std::vector<BlockSpan> spans;
    spans.reserve(old.size() + size_t(std::max(0, count - oldCount)));
    size_t next = 0; // the old span to look at next; the old spans ascend
    for (int j = 0; j < count;) {
        const int o = oldOf[size_t(j)];
        if (o < 0 || editedLine[size_t(j)]) {
            const auto parsed = NoteBlockParser::parseWithLineRangesUncached(m_storage->paragraphText(j));
            if (parsed.size() != 1)
                return std::nullopt;
            spans.push_back(BlockSpan {int(spans.size()), {j, j + 1}, BlockOutline::kindOf(parsed.front().block)});
            ++j;
            continue;
        }
        while (next < old.size() && old[next].lineRange.upperBound <= o)
            ++next;
        if (next == old.size() || old[next].lineRange.lowerBound != o)
            return std::nullopt;
        // The old block moves whole, or its lines were edited and it is built again.
        const int length = old[next].lineRange.upperBound - o;
        for (int k = 0; k < length; ++k)
            if (j + k >= count || newOf[size_t(o + k)] != j + k || editedLine[size_t(j + k)])
                return std::nullopt;
        spans.push_back(BlockSpan {int(spans.size()), {j, j + length}, old[next].kind});
        j += length;
    }
    return spans;
}

void EditorCoordinator::textViewDidChangeText(TextView& view)
{
    if (view.hasMarkedText())
        return; // composing: the pass follows the commit
    restyleAfterEdit(QSet<int>(), false);
}

void EditorCoordinator::restyleAfterEdit(const std::optional<QSet<int>>& given, bool rebuildChrome)
{
    if (!m_view)
        return;
    m_inTextChange = true;
    std::optional<QSet<int>> structural;
    const bool local = given && !editReachesOtherLines();
    if (m_needsFullPass || m_layoutManager->columnWidth() != m_styledColumnWidth) {
        restyleAll();
    } else if (!local && !(structural = structuralDirtyLines())) {
        restyleAll();
    } else if (structural) {
        if (given)
            structural->unite(*given);
        structural->unite(m_activeLines);
        structural->unite(RestylePipeline::activeLines(*m_storage, m_view->selectedRange()));
        m_structuralPass = true;
        m_activeLines = RestylePipeline::restyle(*m_view, inputs(), structural);
        m_structuralPass = false;
        m_splicedOutline.reset();
        passDone();
        m_dirtyLines.clear();
        m_lineCountChanged = false;
        verifyLayoutMapIntegrityAndHealIfNeeded();
    } else {
        if (rebuildChrome)
            m_chromeCache = {};
        // The revealed lines (where they went) and the new active lines join the edited ones, so the old caret
        // line is concealed again even when the edit was an undo elsewhere.
        QSet<int> lines = *given;
        lines.unite(m_dirtyLines);
        // A line turned blank or back changes its neighbours' rhythm (a blank line between two others).
        const auto& cached = m_caches.lineRuns;
        for (int line : m_dirtyLines) {
            if (line >= cached.lineCount() || line >= m_storage->paragraphCount())
                continue;
            const QStringView before = cached.line(line);
            const QStringView now = m_storage->paragraphText(line);
            const bool wasBlank = MarkdownText::trimmed(before).isEmpty();
            if (wasBlank != MarkdownText::trimmed(now).isEmpty()) {
                for (int neighbour : {line - 1, line + 1})
                    if (neighbour >= 0 && neighbour < m_storage->paragraphCount())
                        lines.insert(neighbour);
                addDepthReaders(*m_storage, line, lines);
            } else if (!wasBlank && leadingKind(before) != leadingKind(now)) {
                // A line that became or stopped being a heading, list item or the like: the rhythm of the lines
                // below reads it (two lines down), and so does the depth of the list items under it.
                for (int neighbour : {line - 1, line + 1, line + 2})
                    if (neighbour >= 0 && neighbour < m_storage->paragraphCount())
                        lines.insert(neighbour);
                addDepthReaders(*m_storage, line, lines);
            }
        }
        lines.unite(m_activeLines);
        lines.unite(RestylePipeline::activeLines(*m_storage, m_view->selectedRange()));
        m_activeLines = RestylePipeline::restyle(*m_view, inputs(), lines);
        passDone();
        m_dirtyLines.clear();
        verifyLayoutMapIntegrityAndHealIfNeeded();
    }
    m_inTextChange = false;
}

void EditorCoordinator::textViewDidChangeSelection(TextView& view)
{
    if (m_inTextChange || view.hasMarkedText())
        return;
    if (m_needsFullPass || !m_dirtyLines.isEmpty() || m_editedSincePass || m_lineCountChanged
        || m_layoutManager->columnWidth() != m_styledColumnWidth) {
        textViewDidChangeText(view); // an edit not yet styled (made while composing)
        return;
    }
    if (m_deferred) {
        // The waiting lines were lexed with the old caret lines: those the move changes are written first.
        int last = -1;
        for (int line : RestylePipeline::activeLines(*m_storage, view.selectedRange()))
            last = std::max(last, line);
        for (int line : m_activeLines)
            last = std::max(last, line);
        styleThroughLine(last);
    }
    m_activeLines = RestylePipeline::restyleActiveLineDelta(view, inputs(), m_activeLines);
    passDone();
    verifyLayoutMapIntegrityAndHealIfNeeded();
}

} // namespace tollvane
