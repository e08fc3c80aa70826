#include "editor/textview2/TextView2StyleController.h"

#include "editor/markdown/ParagraphStyles.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextView.h"
#include "markdown/EditorColors.h"
#include "markdown/LineRunCache.h"
#include "markdown/ListMarkers.h"
#include "markdown/MarkdownText.h"
#include "markdown/StyleRuns.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tollvane {

using MarkdownEditorStyle::StyleRunLines;

const QString MarkdownTextView2StyleController::builderStyleKey = QStringLiteral("tollvane.textview2.builderStyle");

namespace {

bool holdsCrossLineConstruct(QStringView text)
{
    return text.contains(u"```") || text.contains(u"<!-- toc");
}

bool isBlankLine(QStringView line)
{
    for (QChar c : line)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

// The line's first run is syntax that collapses to no width: its own spacing above does not count.
bool startsCollapsed(std::span<const MarkdownEditorStyle::StyleRun> runs)
{
    if (runs.empty())
        return false;
    const auto& first = runs.front();
    return first.concealed && !first.widthPreserving
        && !MarkdownEditorStyle::widthPreservingConcealedRoles().contains(first.role);
}

std::optional<ParagraphStyle> styleAt(const TextStorage& storage, int index)
{
    if (index < 0 || index >= storage.length())
        return std::nullopt;
    const QVariant v = storage.attribute(TextAttributes::paragraphStyleKey, index);
    if (!v.canConvert<ParagraphStyle>() || !v.isValid())
        return std::nullopt;
    return v.value<ParagraphStyle>();
}

// The style the paragraph builder wrote at an index, before any correction took spacing from it.
std::optional<ParagraphStyle> builderStyleAt(const TextStorage& storage, int index)
{
    if (index < 0 || index >= storage.length())
        return std::nullopt;
    const QVariant kept = storage.attribute(MarkdownTextView2StyleController::builderStyleKey, index);
    if (kept.isValid() && kept.canConvert<ParagraphStyle>())
        return kept.value<ParagraphStyle>();
    return styleAt(storage, index);
}

void writeCorrected(TextStorage& storage, TextRange range, const ParagraphStyle& builder, const ParagraphStyle& style)
{
    if (range.isEmpty())
        return;
    storage.addAttribute(TextAttributes::paragraphStyleKey, QVariant::fromValue(style), range);
    storage.addAttribute(MarkdownTextView2StyleController::builderStyleKey, QVariant::fromValue(builder), range);
}

std::vector<TextRange> shifted(std::vector<TextRange> ranges, int by)
{
    for (TextRange& r : ranges)
        r.location += by;
    return ranges;
}

// Start of the line holding `index` (just after the "\n" before it).
int lineStartBefore(QStringView text, int index)
{
    index = std::clamp(index, 0, int(text.size()));
    const qsizetype nl = index > 0 ? text.first(index).lastIndexOf(u'\n') : -1;
    return int(nl + 1);
}

// Just after the first "\n" at or after `index`, or the text's end.
int lineEndAfter(QStringView text, int index)
{
    index = std::clamp(index, 0, int(text.size()));
    const qsizetype nl = text.indexOf(u'\n', index);
    return nl < 0 ? int(text.size()) : int(nl + 1);
}

// The correction's view of the storage's lines `indices` (ascending; those outside the text are skipped), after a
// pass of the default editor's pipeline wrote them.
std::vector<MarkdownTextView2StyleController::CorrectionLine> storedCorrectionLines(
    const TextStorage& storage, const std::vector<int>& indices)
{
    const QString& text = storage.string();
    std::vector<TextRange> ranges;
    storage.paragraphContentRanges(ranges);
    const auto blankAt = [&](int i) {
        return isBlankLine(QStringView(text).sliced(ranges[size_t(i)].location, ranges[size_t(i)].length));
    };
    std::vector<MarkdownTextView2StyleController::CorrectionLine> out;
    for (int i : indices) {
        if (i < 0 || i >= int(ranges.size()))
            continue;
        MarkdownTextView2StyleController::CorrectionLine line;
        line.range = ranges[size_t(i)];
        line.blank = blankAt(i);
        line.previousBlank = i >= 1 && blankAt(i - 1);
        // Collapsed syntax at a line's start is concealed and takes no width.
        line.startsCollapsed = line.range.length > 0
            && storage.attribute(TextAttributes::concealKey, line.range.location).isValid();
        out.push_back(line);
    }
    return out;
}

} // namespace

MarkdownTextView2StyleController::MarkdownTextView2StyleController(TextView& view)
    : m_view(view)
    , m_attributes(std::make_unique<RunAttributes>(ColorScheme::light))
    , m_wikilinkResolves([](QStringView) { return false; })
{
    m_view.textStorage().setDelegate(this);
    m_view.setTypingAttributes(m_attributes->base());
}

MarkdownTextView2StyleController::~MarkdownTextView2StyleController()
{
    if (m_view.textStorage().delegate() == this)
        m_view.textStorage().setDelegate(nullptr);
}

void MarkdownTextView2StyleController::setColorScheme(ColorScheme scheme)
{
    if (scheme == m_attributes->scheme())
        return;
    m_attributes = std::make_unique<RunAttributes>(scheme);
    m_view.setTypingAttributes(m_attributes->base());
    // Colours live in the attributes: the bands styled so far are stale.
    m_styledRanges.clear();
    m_paragraphCover.clear();
    styleViewport();
}

void MarkdownTextView2StyleController::setWikilinkResolves(std::function<bool(QStringView)> resolves)
{
    m_wikilinkResolves = resolves ? std::move(resolves) : [](QStringView) { return false; };
}

void MarkdownTextView2StyleController::primeCaches()
{
    if (m_cachesPrimed)
        return;
    // The line caches learn the text's structure once; later passes may then trust it for unchanged lines.
    MarkdownEditorStyle::StyleRunsRequest request;
    request.activeLines = m_lastActiveLines;
    request.wikilinkResolves = m_wikilinkResolves;
    request.collapsedHeadings = m_collapsedHeadings;
    request.lineRunCache = &m_caches->lineRuns;
    request.concealmentCache = &m_caches->concealment;
    MarkdownEditorStyle::styleRuns(m_view.textStorage().string(), request);
    m_cachesPrimed = true;
}

RestyleInputs MarkdownTextView2StyleController::inputs()
{
    RestyleInputs in;
    in.caches = m_caches.get();
    in.attributes = m_attributes.get();
    in.resolvers.wikilinkResolves = m_wikilinkResolves;
    in.collapsedHeadings = m_collapsedHeadings;
    return in;
}

StyleRunLines MarkdownTextView2StyleController::lexBand(QStringView text, const QSet<int>& active) const
{
    MarkdownEditorStyle::StyleRunsRequest request;
    request.activeLines = active;
    request.wikilinkResolves = m_wikilinkResolves;
    return MarkdownEditorStyle::styleRuns(text.toString(), request);
}

void MarkdownTextView2StyleController::setText(const QString& text)
{
    m_suppressNextEdit = true;
    m_view.setTypingAttributes(m_attributes->base());
    m_view.setString(text);
    m_suppressNextEdit = false;
    // The old text's coverage and caches say nothing about the new one.
    m_styledRanges.clear();
    m_paragraphCover.clear();
    m_caches = std::make_unique<RestyleCaches>();
    m_cachesPrimed = false;
    m_deferredEdit.reset();
    m_docHasCrossLineConstruct = holdsCrossLineConstruct(text);
    m_docHasToc = text.contains(u"<!-- toc");
    m_fenceMarks.reset();
    m_paragraphCount = m_view.textStorage().paragraphCount();
    if (onTextEdit)
        onTextEdit(0, true);
    m_lastActiveLines = RestylePipeline::activeLines(m_view.textStorage(), m_view.selectedRange());
    styleCharBand(0, 3000);
    applyParagraphMetricsViewport(0, 1400);
}

void MarkdownTextView2StyleController::textStorageDidProcessEditing(
    TextStorage& storage, unsigned mask, TextRange editedRange, int changeInLength)
{
    if (!(mask & TextStorage::editedCharacters))
        return;
    m_fenceMarks.reset();
    if (onTextEdit) {
        const TextRange lines = storage.paragraphRange(editedRange.clamped(storage.length()));
        const QStringView touched = QStringView(storage.string()).sliced(lines.location, lines.length);
        const bool structural = storage.paragraphCount() != m_paragraphCount || touched.contains(u'#')
            || touched.contains(u'`') || touched.contains(u'~') || touched.contains(u'>') || touched.contains(u'<');
        onTextEdit(storage.paragraphIndex(lines.location), structural);
    }
    m_paragraphCount = storage.paragraphCount();
    if (m_isStyling || m_suppressNextEdit)
        return;
    m_styledRanges = ViewportStylePlan::shift(m_styledRanges, editedRange, changeInLength);
    m_paragraphCover = ViewportStylePlan::shift(m_paragraphCover, editedRange, changeInLength);
    if (m_deferredEdit) {
        // A second edit before the view finished the first: one pass takes both.
        const TextRange moved = ViewportStylePlan::shift({*m_deferredEdit}, editedRange, changeInLength).empty()
            ? TextRange(editedRange.location, 0)
            : *m_deferredEdit;
        m_deferredEdit = moved.united(editedRange).clamped(storage.length());
        return;
    }
    const int length = storage.length();
    const int location = std::min(editedRange.location, length);
    const int span = std::min(std::max(length - location, 0), editedRange.length);
    const TextRange clamped(location, span);
    const int breaks = int(QStringView(storage.string()).sliced(location, span).count(u'\n'));
    if (breaks <= 1 && incrementalStyle(clamped)) {
        ++incrementalPassCount;
        return;
    }
    m_deferredEdit = clamped;
}

bool MarkdownTextView2StyleController::incrementalStyle(TextRange edited)
{
    TextStorage& storage = m_view.textStorage();
    const QString& text = storage.string();
    const TextRange p = storage.paragraphRange(edited);
    int eEnd = p.end();
    while (eEnd > p.location && text[eEnd - 1] == u'\n')
        --eEnd;
    const int s = p.location;
    const QStringView t = QStringView(text).sliced(s, eEnd - s);
    if (t.contains(u'|') || t.contains(u'<'))
        return false;
    if (m_docHasCrossLineConstruct) {
        // A line the lexer sees alone is styled alike inside the text only when it is outside every fence and
        // holds none: an even count of fence markers before it says so without lexing the text.
        if (m_docHasToc || t.contains(u'`') || t.contains(u"~~~"))
            return false;
        const QStringView before = QStringView(text).first(s);
        if (before.count(u"```") % 2 != 0 || before.count(u"~~~") % 2 != 0)
            return false;
    }
    const StyleRunLines runs = lexBand(t, QSet<int> {0});
    if (runs.lineCount() != 1)
        return false;

    m_isStyling = true;
    storage.beginEditing();
    if (eEnd > s)
        storage.setAttributes(m_attributes->base(), TextRange(s, eEnd - s));
    for (const auto& run : runs.line(0)) {
        if (run.range.location < 0 || run.range.end() > int(t.size()))
            continue;
        auto placed = run;
        placed.range.location += s;
        m_attributes->apply(storage, placed);
    }

    // Metrics of the line, the one before it and up to three after it, with one more line as context.
    const int prevStart = s >= 1 ? storage.paragraphRange(TextRange(s - 1, 0)).location : 0;
    const int windowStart = std::min(s, prevStart);
    int next = p.end();
    int metricsEnd = eEnd;
    for (int collected = 0; collected < 3 && next < int(text.size()); ++collected) {
        const TextRange para = storage.paragraphRange(TextRange(next, 0));
        metricsEnd = para.end();
        next = para.end();
    }
    const int windowEnd = next < int(text.size()) ? storage.paragraphRange(TextRange(next, 0)).end() : metricsEnd;
    const QStringView window = QStringView(text).sliced(windowStart, windowEnd - windowStart);
    const StyleRunLines windowRuns = lexBand(window, {});
    const auto lines = MarkdownText::splitLines(window);
    const auto local = MarkdownEditorLineRanges::lineRanges(lines);
    std::vector<int> metricLines;
    std::optional<int> caret;
    for (int i = 0; i < int(local.size()); ++i) {
        const int start = local[size_t(i)].location + windowStart;
        if (start >= s && start < std::max(metricsEnd, s + 1))
            metricLines.push_back(i);
        if (start == s)
            caret = i;
    }
    if (!caret)
        caret = std::max(0, int(local.size()) - 1);
    applyMetrics(window, windowStart, windowRuns, metricLines, caret);
    storage.endEditing();
    m_isStyling = false;
    m_styledRanges = ViewportStylePlan::merge(p, m_styledRanges);
    m_paragraphCover = ViewportStylePlan::merge(p, m_paragraphCover);
    return true;
}

void MarkdownTextView2StyleController::applyMetrics(QStringView bandText, int bandStart, const StyleRunLines& runs,
    const std::vector<int>& treated, std::optional<int> caretLine)
{
    TextStorage& storage = m_view.textStorage();
    const auto lines = MarkdownText::splitLines(bandText);
    const auto absolute = shifted(MarkdownEditorLineRanges::lineRanges(lines), bandStart);
    const int count = std::min(int(lines.size()), runs.lineCount());
    const bool wasStyling = m_isStyling;
    m_isStyling = true;
    storage.beginEditing();
    // Fresh builder styles replace whatever a correction kept for these lines.
    for (int i : treated)
        if (i >= 0 && i < count)
            storage.removeAttribute(
                builderStyleKey, storage.paragraphRange(TextRange(absolute[size_t(i)].location, 0)));
    ParagraphStyles::Inputs in;
    in.lines = lines;
    in.runsByLine = &runs;
    in.lineRanges = absolute;
    in.caretLineIndex = caretLine;
    in.documentString = bandText;
    in.lineFragmentPadding = m_view.textContainer().lineFragmentPadding();
    ParagraphStyles::apply(in, treated, storage);
    // List markers span exactly the marker column.
    const auto kerns = MarkdownEditorStyle::listMarkerKernOffsetsByLine(bandText,
        MarkdownEditorLineRanges::lineRanges(lines), runs, QSet<int>(treated.begin(), treated.end()));
    if (!kerns.isEmpty())
        ParagraphStyles::applyKernAdjustments(treated, absolute, kerns, storage);
    std::vector<CorrectionLine> correction;
    correction.reserve(treated.size());
    for (int i : treated) {
        if (i < 0 || i >= count)
            continue;
        CorrectionLine line;
        line.range = absolute[size_t(i)];
        line.blank = isBlankLine(lines[size_t(i)]);
        if (i >= 1)
            line.previousBlank = isBlankLine(lines[size_t(i - 1)]);
        else if (bandStart >= 1)
            line.previousBlank = isBlankLine(QStringView(storage.string())
                    .sliced(lineStartBefore(storage.string(), bandStart - 1),
                        bandStart - 1 - lineStartBefore(storage.string(), bandStart - 1)));
        line.startsCollapsed = startsCollapsed(runs.line(i));
        correction.push_back(line);
    }
    correctSpacing(storage, correction);
    storage.endEditing();
    m_isStyling = wasStyling;
}

void MarkdownTextView2StyleController::correctSpacing(
    TextStorage& storage, const std::vector<CorrectionLine>& lines, LineSpacingPlacement placement)
{
    const bool above = placement == LineSpacingPlacement::aboveLine;
    const int length = storage.length();
    for (const CorrectionLine& line : lines) {
        const int L = line.range.location;
        const int n = line.range.length;
        if (L < 0)
            continue;
        const int probe = n >= 1 ? L : std::min(L, length - 1);
        if (probe < 0 || probe >= length)
            continue;
        // Every quantity comes from the builder's values, so a second pass over the same lines changes nothing.
        const auto S = builderStyleAt(storage, probe);
        if (!S)
            continue;
        // Below the line, the gap to the previous line is its spacing, its spacing after and this line's spacing
        // before, as in the default editor: nothing moves. Above it, this line's own spacing stands in the gap in
        // place of the previous line's, and collapsed syntax at the line's start takes its spacing before along.
        const qreal before = above && line.startsCollapsed ? 0 : S->paragraphSpacingBefore;
        std::optional<ParagraphStyle> P = L >= 1 ? builderStyleAt(storage, L - 1) : std::nullopt;
        const qreal prev = above && P ? P->lineSpacing : 0;
        qreal x = prev + before - (above ? S->lineSpacing : 0);
        qreal h = 0;
        if (x < 0) {
            const qreal d = -x;
            x = 0;
            if (L >= 1 && P) {
                const TextRange previous = storage.paragraphRange(TextRange(L - 1, 0));
                if (P->paragraphSpacing >= d) {
                    ParagraphStyle copy = *P;
                    copy.paragraphSpacing -= d;
                    writeCorrected(storage, previous, *P, copy);
                } else if (line.previousBlank && P->minimumLineHeight >= d) {
                    ParagraphStyle copy = *P;
                    copy.minimumLineHeight -= d;
                    copy.maximumLineHeight = std::max(P->maximumLineHeight - d, qreal(0));
                    writeCorrected(storage, previous, *P, copy);
                } else if (line.blank && S->lineSpacing >= d) {
                    h = d;
                }
            }
        }
        ParagraphStyle copy = *S;
        if (std::abs(x - S->paragraphSpacingBefore) > 0.01)
            copy.paragraphSpacingBefore = x;
        if (h > 0)
            copy.lineSpacing = std::max(S->lineSpacing - h, qreal(0));
        // Written only where the line does not hold it already: the builder's style or an earlier correction.
        const auto current = styleAt(storage, probe);
        if (current && *current == copy)
            continue;
        const TextRange over = n > 0 ? storage.paragraphRange(TextRange(L, 0)) : TextRange(L, 1);
        if (over.end() <= length)
            writeCorrected(storage, over, *S, copy);
    }
}

void MarkdownTextView2StyleController::textDidChange()
{
    if (!m_deferredEdit)
        return;
    const TextRange edit = *m_deferredEdit;
    m_deferredEdit.reset();
    ++fullPassCount;
    TextStorage& storage = m_view.textStorage();
    const QString& text = storage.string();
    const bool crossLine = holdsCrossLineConstruct(text);
    const TextRange lines = storage.paragraphRange(edit.clamped(storage.length()));
    const QStringView touched = QStringView(text).sliced(lines.location, lines.length);
    // A fence, a table, a toggle or a contents marker reshapes lines beyond the edit: every line again. Else
    // the whole text is lexed (cached) and only the edited lines are rewritten.
    if (crossLine != m_docHasCrossLineConstruct || touched.contains(u'`') || touched.contains(u'|')
        || touched.contains(u'<') || touched.contains(u"~~~")) {
        m_docHasCrossLineConstruct = crossLine;
        m_docHasToc = text.contains(u"<!-- toc");
        wholeDocumentPass(std::nullopt);
        return;
    }
    m_docHasCrossLineConstruct = crossLine;
    m_docHasToc = text.contains(u"<!-- toc");
    QSet<int> dirty;
    const int first = storage.paragraphIndex(lines.location);
    const int last = storage.paragraphIndex(std::max(lines.location, lines.end() - 1));
    for (int i = first; i <= last; ++i)
        dirty.insert(i);
    // The line after the edit takes its spacing from the edited one.
    if (last + 1 < storage.paragraphCount())
        dirty.insert(last + 1);
    wholeDocumentPass(dirty);
}

void MarkdownTextView2StyleController::wholeDocumentPass(std::optional<QSet<int>> dirtyLines)
{
    TextStorage& storage = m_view.textStorage();
    if (storage.length() == 0) {
        m_lastActiveLines = RestylePipeline::activeLines(storage, m_view.selectedRange());
        return;
    }
    m_isStyling = true;
    if (dirtyLines)
        primeCaches();
    m_lastActiveLines = RestylePipeline::restyle(m_view, inputs(), dirtyLines);
    m_cachesPrimed = true;
    // The builder's styles are in; the spacing correction follows over the lines it wrote.
    std::vector<int> indices;
    if (dirtyLines) {
        indices.assign(dirtyLines->begin(), dirtyLines->end());
        std::sort(indices.begin(), indices.end());
    } else {
        indices.resize(size_t(storage.paragraphCount()));
        std::iota(indices.begin(), indices.end(), 0);
    }
    const auto correction = storedCorrectionLines(storage, indices);
    storage.beginEditing();
    correctSpacing(storage, correction);
    storage.endEditing();
    m_isStyling = false;
    if (!dirtyLines) {
        m_styledRanges = {TextRange(0, storage.length())};
        m_paragraphCover = {TextRange(0, storage.length())};
    } else if (!dirtyLines->isEmpty()) {
        const int first = *std::min_element(dirtyLines->begin(), dirtyLines->end());
        const int last = *std::max_element(dirtyLines->begin(), dirtyLines->end());
        const TextRange span = storage.paragraphFullRange(first).united(
            storage.paragraphFullRange(std::min(last, storage.paragraphCount() - 1)));
        m_styledRanges = ViewportStylePlan::merge(span, m_styledRanges);
        m_paragraphCover = ViewportStylePlan::merge(span, m_paragraphCover);
    }
}

void MarkdownTextView2StyleController::restyleAll()
{
    wholeDocumentPass(std::nullopt);
}

void MarkdownTextView2StyleController::restyleForSelectionChange()
{
    if (m_suppressNextEdit || m_deferredEdit)
        return;
    TextStorage& storage = m_view.textStorage();
    const QSet<int> now = RestylePipeline::activeLines(storage, m_view.selectedRange());
    if (now == m_lastActiveLines)
        return;
    QSet<int> changed = now;
    changed.unite(m_lastActiveLines);
    changed.subtract(QSet<int>(now).intersect(m_lastActiveLines));
    m_isStyling = true;
    primeCaches();
    m_lastActiveLines = RestylePipeline::restyleActiveLineDelta(m_view, inputs(), m_lastActiveLines);
    std::vector<int> sorted(changed.begin(), changed.end());
    std::sort(sorted.begin(), sorted.end());
    const auto correction = storedCorrectionLines(storage, sorted);
    storage.beginEditing();
    correctSpacing(storage, correction);
    storage.endEditing();
    m_isStyling = false;
}

void MarkdownTextView2StyleController::styleViewport()
{
    TextStorage& storage = m_view.textStorage();
    if (storage.length() == 0)
        return;
    LayoutManager& layout = m_view.layoutManager();
    const QRectF visible = m_view.visibleRect().translated(-m_view.textContainerOrigin());
    const int first = layout.paragraphIndexAtY(visible.top());
    const int last = layout.paragraphIndexAtY(visible.bottom());
    const int start = storage.paragraphFullRange(std::clamp(first, 0, storage.paragraphCount() - 1)).location;
    const int end = storage.paragraphFullRange(std::clamp(last, 0, storage.paragraphCount() - 1)).end();
    styleCharBand(start, end);
    applyParagraphMetricsViewport(start, end);
}

TextRange MarkdownTextView2StyleController::paragraphSnap(TextRange range, QStringView text)
{
    const int L = int(text.size());
    int start = std::clamp(range.location, 0, L);
    if (start > 0) {
        const qsizetype i = text.first(start).lastIndexOf(u"\n\n");
        if (i < 0) {
            start = 0;
        } else {
            start = int(i) + 1;
            while (start < L && text[start] == u'\n')
                ++start;
        }
    }
    int end = std::clamp(range.location + range.length, 0, L);
    const qsizetype j = text.indexOf(u"\n\n", end);
    if (j < 0) {
        end = L;
    } else {
        end = int(j) + 1;
        while (end < L && text[end] == u'\n')
            ++end;
    }
    if (start >= end)
        return TextRange(std::min(start, L), 0);
    return TextRange(start, end - start);
}

TextRange MarkdownTextView2StyleController::charBand(QStringView text, int visibleStart, int visibleEnd)
{
    const int L = int(text.size());
    if (L == 0)
        return {};
    const int lo = std::max(std::min(visibleStart, visibleEnd) - charBandMargin, 0);
    const int hi = std::min(std::max(visibleStart, visibleEnd) + charBandMargin, L);
    if (lo >= hi)
        return {};
    TextRange band = paragraphSnap(TextRange(lo, hi - lo), text);
    if (band.isEmpty())
        return {};
    if (band.length > charBandCap) {
        // A long stretch without blank lines: the cap is cut around the visible lines, at line ends, so they
        // are always inside it.
        const int visibleLo = std::clamp(std::min(visibleStart, visibleEnd), band.location, band.end());
        const int visibleHi = std::clamp(std::max(visibleStart, visibleEnd), visibleLo, band.end());
        const int slack = std::max(0, charBandCap - (visibleHi - visibleLo)) / 2;
        int from = std::max(band.location, visibleLo - slack);
        int to = std::min(band.end(), std::max(visibleHi, from + charBandCap));
        from = std::max(band.location, std::min(from, to - charBandCap));
        from = std::max(band.location, lineStartBefore(text, from));
        to = std::min(band.end(), lineEndAfter(text, std::max(to - 1, from)));
        band = TextRange(from, to - from);
    }
    return band;
}

void MarkdownTextView2StyleController::styleCharBand(int visibleStart, int visibleEnd)
{
    const TextRange band = charBand(m_view.textStorage().string(), visibleStart, visibleEnd);
    if (band.isEmpty())
        return;
    const QString& text = m_view.textStorage().string();
    // Only what is not styled yet, widened to whole lines: a piece that starts inside a fence starts at the fence,
    // so the lexer sees the block whole. A scroll step styles the lines it uncovers, not the whole band again.
    for (const TextRange& piece : ViewportStylePlan::pending(band, m_styledRanges)) {
        int from = lineStartBefore(text, piece.location);
        const int to = std::max(from, lineEndAfter(text, std::max(piece.end() - 1, from)));
        if (m_docHasCrossLineConstruct) {
            // The markers wholly before the line; an odd count puts it inside a fence.
            const std::vector<int>& marks = fenceMarks();
            const auto after = std::upper_bound(marks.begin(), marks.end(), from - 3);
            if ((after - marks.begin()) % 2 != 0)
                from = lineStartBefore(text, *(after - 1));
        }
        const TextRange lines = TextRange::fromBounds(from, std::min(to, int(text.size())));
        if (lines.isEmpty())
            continue;
        applyBand(lines);
        m_styledRanges = ViewportStylePlan::merge(lines, m_styledRanges);
    }
}

const std::vector<int>& MarkdownTextView2StyleController::fenceMarks()
{
    if (!m_fenceMarks) {
        const QString& text = m_view.textStorage().string();
        m_fenceMarks.emplace();
        for (qsizetype at = text.indexOf(u"```"); at >= 0; at = text.indexOf(u"```", at + 1))
            m_fenceMarks->push_back(int(at));
    }
    return *m_fenceMarks;
}

void MarkdownTextView2StyleController::applyBand(TextRange band)
{
    TextStorage& storage = m_view.textStorage();
    const QStringView t = QStringView(storage.string()).sliced(band.location, band.length);
    QSet<int> active;
    const TextRange selection = m_view.selectedRange();
    const int c = selection.location;
    if (c >= band.location && c <= band.end())
        active = MarkdownEditorStyle::activeLineIndices(
            t, TextRange(c - band.location, std::min(band.end() - c, selection.length)));
    const StyleRunLines runs = lexBand(t, active);
    m_isStyling = true;
    storage.beginEditing();
    storage.setAttributes(m_attributes->base(), band);
    for (int i = 0; i < runs.lineCount(); ++i)
        for (const auto& run : runs.line(i)) {
            if (run.range.location < 0 || run.range.end() > int(t.size()))
                continue;
            auto placed = run;
            placed.range.location += band.location;
            m_attributes->apply(storage, placed);
        }
    const auto lines = MarkdownText::splitLines(t);
    const auto local = MarkdownEditorLineRanges::lineRanges(lines);
    const auto kerns = MarkdownEditorStyle::listMarkerKernOffsetsByLine(t, local, runs);
    if (!kerns.isEmpty()) {
        std::vector<int> all(local.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = int(i);
        ParagraphStyles::applyKernAdjustments(all, shifted(local, band.location), kerns, storage);
    }
    storage.endEditing();
    m_isStyling = false;
    // The band's paragraph styles went with its attributes: its metrics are due again.
    m_paragraphCover = ViewportStylePlan::subtract(band, m_paragraphCover);
}

void MarkdownTextView2StyleController::applyParagraphMetricsViewport(int visibleStart, int visibleEnd)
{
    TextStorage& storage = m_view.textStorage();
    const QString& text = storage.string();
    const int N = int(text.size());
    if (N == 0)
        return;
    const int s = std::min(visibleStart, N);
    const int e = std::max(std::min(visibleEnd, N), 0);
    int end0 = std::min(e + 600, N);
    const int start0 = std::max(s - 600, 0);
    if (end0 - start0 > 10000)
        end0 = std::min(start0 + 10000, N);
    const int l = s - 600 < 1 ? 0 : lineStartBefore(text, start0);
    int h = N;
    if (end0 < N) {
        const qsizetype nl = text.indexOf(u'\n', end0);
        if (nl >= 0)
            h = int(nl) + 1;
    }
    if (l >= h)
        return;
    const TextRange band(l, h - l);
    // Metrics for the lines not covered yet, each stretch lexed with the line before it as context.
    for (const TextRange& piece : ViewportStylePlan::pending(band, m_paragraphCover)) {
        const int first = lineStartBefore(text, piece.location);
        const int end = std::min(int(text.size()), std::max(first, lineEndAfter(text, std::max(piece.end() - 1, first))));
        const int from = first > 0 ? lineStartBefore(text, first - 1) : 0;
        if (end > from)
            applyMetricsBand(TextRange::fromBounds(from, end));
    }
}

void MarkdownTextView2StyleController::applyMetricsBand(TextRange band)
{
    const QString& text = m_view.textStorage().string();
    const int l = band.location;
    const int h = band.end();
    const QStringView t = QStringView(text).sliced(l, h - l);
    const auto lines = MarkdownText::splitLines(t);
    if (lines.empty())
        return;
    const StyleRunLines runs = lexBand(t, {});
    const auto local = MarkdownEditorLineRanges::lineRanges(lines);
    const int F = l == 0 ? 0 : (lines.size() == 1 ? 0 : 1);
    std::optional<int> caret;
    const int caretLocal = m_view.selectedRange().location - l;
    if (caretLocal >= 0 && caretLocal <= band.length)
        for (int i = 0; i < int(local.size()); ++i)
            if (local[size_t(i)].containsOrEnds(caretLocal)) {
                caret = i;
                break;
            }
    std::vector<int> treated;
    for (int i = F; i < int(lines.size()); ++i)
        treated.push_back(i);
    applyMetrics(t, l, runs, treated, caret);
    const int K = size_t(F) < local.size() ? local[size_t(F)].location + l : l;
    m_paragraphCover = ViewportStylePlan::merge(TextRange(K, h - K), m_paragraphCover);
}

} // namespace tollvane
