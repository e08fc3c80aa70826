#include "editor/markdown/RestylePipeline.h"

#include "design/ActiveLineTypingFont.h"
#include "editor/markdown/LineAttributes.h"
#include "editor/markdown/ParagraphStyles.h"
#include "editor/markdown/RunAttributes.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "markdown/StyleRuns.h"
#include "markdown/TableLayout.h"
#include "markdown/ListMarkers.h"
#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"
#include "markdown/EditorColors.h"
#include "markdown/EditorFonts.h"
#include "markdown/MarkdownText.h"
#include "markdown/StyleRuns.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace tollvane {

namespace {

using MarkdownEditorStyle::Role;

MarkdownEditorStyle::StyleRunLines runsFor(
    const QString& text, const RestyleInputs& inputs, const QSet<int>& activeLines, bool structureUnchanged)
{
    MarkdownEditorStyle::StyleRunsRequest request;
    request.activeLines = activeLines;
    request.imageNaturalSize = inputs.resolvers.imageNaturalSize;
    request.wikilinkResolves = inputs.resolvers.wikilinkResolves;
    request.resolverGeneration = inputs.resolvers.generation;
    request.collapsedToggles = inputs.collapsedToggles;
    request.collapsedHeadings = inputs.collapsedHeadings;
    if (inputs.composingDividerLine)
        request.composingDividerLines.insert(*inputs.composingDividerLine);
    if (inputs.caches) {
        request.lineRunCache = &inputs.caches->lineRuns;
        request.concealmentCache = &inputs.caches->concealment;
    }
    request.structureUnchanged = structureUnchanged;
    request.changedStretch = inputs.changedStretch;
    return MarkdownEditorStyle::styleRuns(text, request);
}

bool isTableLine(std::span<const MarkdownEditorStyle::StyleRun> runs)
{
    if (runs.empty())
        return false;
    const Role r = runs.front().role;
    return r == Role::tableRow || r == Role::tableHeaderRow || r == Role::tableSeparator || r == Role::tableMetaComment;
}

double columnWidthOf(const TextView& view)
{
    const auto& container = view.layoutManager().textContainer();
    return std::max(0.0, container.width() - 2 * container.lineFragmentPadding());
}

double paddingOf(const TextView& view)
{
    return view.layoutManager().textContainer().lineFragmentPadding();
}

// What the paragraph styles and kerns of a pass read beside the runs. Whole-text tables are worked out only
// when a styled line needs them (a bounded pass over prose asks nothing of the tables).
struct LineStyling {
    ParagraphStyles::Inputs paragraph;
    QMap<int, QMap<int, double>> kerns;
    QMap<int, TextRange> completedTasks; // label ranges in the text
};

// A line's marks: its paragraph style, kerns, the ticked task's strikethrough, and the rest of a wrapped table
// cell's first line concealed (its continuation lines are drawn below the row).
LineMarks marksFor(const LineStyling& styling, int line, const std::optional<ParagraphStyle>& style, int textLength,
    const QMap<int, double>* kerns)
{
    LineMarks marks;
    marks.paragraphStyle = style;
    marks.kerns = kerns;
    if (const auto task = styling.completedTasks.constFind(line); task != styling.completedTasks.constEnd())
        if (task->end() <= textLength)
            marks.strikethrough = *task;
    const auto& breakdowns = styling.paragraph.tableRowBreakdownByLine;
    if (const auto row = breakdowns.constFind(line); row != breakdowns.constEnd()) {
        const int start = styling.paragraph.lineRanges[size_t(line)].location;
        for (const TextRange& r : row->concealRanges)
            if (r.length > 0 && start + r.end() <= textLength)
                marks.concealed.push_back(TextRange(start + r.location, r.length));
    }
    return marks;
}

// The work a full pass shares between lines of one shape. A line's composed runs follow from its length, its
// style runs and marks measured from its start, so lines alike in those (the items of a long list, the blank
// lines between them) compose once; a list marker's kerns follow from its characters and where it starts.
// A line holding an emphasis delimiter is composed on its own: its attributes carry the delimiter's place.
class SharedLineWork {
public:
    explicit SharedLineWork(QStringView text)
        : m_text(text)
    {
    }

    // The kerns of a list line's marker, as listMarkerKernOffsetsByLine gives them; null for other lines.
    const QMap<int, double>* listKerns(TextRange line, std::span<const MarkdownEditorStyle::StyleRun> runs)
    {
        if (runs.empty() || (runs.front().role != Role::listMarker && runs.front().role != Role::checkbox))
            return nullptr;
        const TextRange marker = runs.front().range;
        if (marker.length <= 0 || marker.end() > m_text.size())
            return nullptr;
        const QStringView markerText = m_text.sliced(marker.location, marker.length);
        const int offset = marker.location - line.location;
        const KernKey key {markerText.toString(), offset};
        if (const auto it = m_kerns.find(key); it != m_kerns.end())
            return &it->second;
        const MarkdownEditorStyle::MarkerSpread spread = MarkdownEditorStyle::listMarkerSpread(markerText, FontSpec::system(16));
        QMap<int, double> kerns;
        for (int j = 0; j < marker.length; ++j)
            if (offset + j >= 0 && markerText[j] != u'\t')
                kerns.insert(offset + j, spread.kerns[size_t(j)]);
        return &m_kerns.emplace(key, std::move(kerns)).first->second;
    }

    // A line of many runs is composed into the storage by the composer itself, which keeps it to restyle only
    // what a later key changes.
    static bool composesIntoStorage(std::span<const MarkdownEditorStyle::StyleRun> runs) { return runs.size() > manyRuns; }

    // The line's runs, valid until the next call.
    const std::vector<AttributeRun>& compose(LineAttributeComposer& composer, TextRange content, bool terminated,
        std::span<const MarkdownEditorStyle::StyleRun> runs, const LineMarks& marks)
    {
        // A line of many runs hardly has a twin, and keeping its shape would copy all of them.
        if (runs.size() > manyRuns)
            return m_scratch = composer.compose(content, terminated, runs, marks);
        for (const auto& run : runs)
            if (run.isEmphasisDelimiter)
                return m_scratch = composer.compose(content, terminated, runs, marks);
        const int from = content.location;
        // Like lines mostly take turns (an item, a blank line, a nested item): the shapes last met are tried
        // before the table.
        for (const int recent : m_recent)
            if (recent >= 0 && sameShape(m_shapes[size_t(recent)], content.length, terminated, runs, marks, from))
                return m_shapes[size_t(recent)].composed;
        const size_t h = hashOf(content.length, terminated, runs, marks, from);
        const auto [first, last] = m_index.equal_range(h);
        for (auto it = first; it != last; ++it)
            if (sameShape(m_shapes[size_t(it->second)], content.length, terminated, runs, marks, from)) {
                remember(it->second);
                return m_shapes[size_t(it->second)].composed;
            }
        m_scratch = composer.compose(content, terminated, runs, marks);
        if (m_shapes.size() < shapeLimit) {
            Shape shape;
            shape.length = content.length;
            shape.terminated = terminated;
            shape.runs.reserve(runs.size());
            for (auto run : runs) {
                run.range.location -= from;
                shape.runs.push_back(run);
            }
            shape.style = marks.paragraphStyle;
            if (marks.kerns) {
                shape.hasKerns = true;
                shape.kerns = *marks.kerns;
            }
            shape.strikethrough = marks.strikethrough;
            if (shape.strikethrough)
                shape.strikethrough->location -= from;
            for (TextRange r : marks.concealed) {
                r.location -= from;
                shape.concealed.push_back(r);
            }
            shape.composed = m_scratch;
            m_index.emplace(h, int(m_shapes.size()));
            m_shapes.push_back(std::move(shape));
            remember(int(m_shapes.size()) - 1);
        }
        return m_scratch;
    }

private:
    // A note of endless distinct lines keeps composing each; the table stops growing.
    static constexpr size_t shapeLimit = 4096;
    static constexpr size_t manyRuns = 64;

    struct KernKey {
        QString marker;
        int offset = 0;
        bool operator==(const KernKey&) const = default;
    };
    struct KernKeyHash {
        size_t operator()(const KernKey& k) const noexcept { return qHashMulti(0, k.marker, k.offset); }
    };
    struct Shape {
        int length = 0;
        bool terminated = false;
        std::vector<MarkdownEditorStyle::StyleRun> runs; // from the line's start
        std::optional<ParagraphStyle> style;
        bool hasKerns = false;
        QMap<int, double> kerns;
        std::optional<TextRange> strikethrough; // from the line's start
        std::vector<TextRange> concealed; // from the line's start
        std::vector<AttributeRun> composed;
    };

    static size_t hashOf(int length, bool terminated, std::span<const MarkdownEditorStyle::StyleRun> runs,
        const LineMarks& marks, int from)
    {
        size_t h = qHashMulti(0, length, terminated, runs.size());
        for (const auto& run : runs)
            h = qHashMulti(h, run.range.location - from, run.range.length, int(run.role), run.concealed, run.toned,
                run.widthPreserving, run.orderedMarkerInk, run.collapsedFence,
                run.toggleTitleHeadingLevel ? int(*run.toggleTitleHeadingLevel) : -1,
                run.codeTokenClass ? int(*run.codeTokenClass) : -1);
        h = qHashMulti(h, marks.paragraphStyle.has_value(), marks.paragraphStyle ? qHash(*marks.paragraphStyle) : 0);
        h = qHashMulti(h, marks.kerns != nullptr);
        if (marks.kerns)
            for (auto it = marks.kerns->constBegin(); it != marks.kerns->constEnd(); ++it)
                h = qHashMulti(h, it.key(), it.value());
        if (marks.strikethrough)
            h = qHashMulti(h, marks.strikethrough->location - from, marks.strikethrough->length);
        for (const TextRange& r : marks.concealed)
            h = qHashMulti(h, r.location - from, r.length);
        return h;
    }

    static bool sameShape(const Shape& shape, int length, bool terminated,
        std::span<const MarkdownEditorStyle::StyleRun> runs, const LineMarks& marks, int from)
    {
        if (shape.length != length || shape.terminated != terminated || shape.runs.size() != runs.size()
            || shape.style != marks.paragraphStyle || shape.hasKerns != (marks.kerns != nullptr)
            || shape.concealed.size() != marks.concealed.size()
            || shape.strikethrough.has_value() != marks.strikethrough.has_value())
            return false;
        for (size_t i = 0; i < runs.size(); ++i) {
            auto run = runs[i];
            run.range.location -= from;
            if (!(run == shape.runs[i]))
                return false;
        }
        if (marks.kerns && shape.kerns != *marks.kerns)
            return false;
        if (marks.strikethrough
            && TextRange(marks.strikethrough->location - from, marks.strikethrough->length) != *shape.strikethrough)
            return false;
        for (size_t i = 0; i < marks.concealed.size(); ++i)
            if (TextRange(marks.concealed[i].location - from, marks.concealed[i].length) != shape.concealed[i])
                return false;
        return true;
    }

    void remember(int shape)
    {
        std::copy_backward(m_recent.begin(), m_recent.end() - 1, m_recent.end());
        m_recent[0] = shape;
    }

    QStringView m_text;
    std::array<int, 4> m_recent {-1, -1, -1, -1};
    std::unordered_map<KernKey, QMap<int, double>, KernKeyHash> m_kerns;
    std::vector<Shape> m_shapes;
    std::unordered_multimap<size_t, int> m_index;
    std::vector<AttributeRun> m_scratch;
};

// Writes line i's attributes in one storage edit. Returns the style of an empty last line, which has no
// character to carry it. With `shared` (a full pass) the list kerns are worked out here, line by line, and
// lines of one shape share their composition; `styling.kerns` then holds the table grids' kerns only.
std::optional<ParagraphStyle> writeLine(TextStorage& storage, LineAttributeComposer& composer,
    const MarkdownEditorStyle::StyleRunLines& runs, const LineStyling& styling, ParagraphStyles::Styler& styler, int i,
    SharedLineWork* shared)
{
    const TextRange range = storage.paragraphContentRange(i);
    const bool terminated = storage.paragraphFullRange(i).length > range.length;
    const std::span<const MarkdownEditorStyle::StyleRun> lineRuns
        = i < runs.lineCount() ? runs.line(i) : std::span<const MarkdownEditorStyle::StyleRun>();
    std::optional<ParagraphStyle> style;
    if (i < int(styling.paragraph.lines.size()))
        style = styler.style(i);
    if (range.length > 0 || terminated) {
        const auto given = styling.kerns.constFind(i);
        const QMap<int, double>* kerns = given != styling.kerns.constEnd() ? &given.value() : nullptr;
        QMap<int, double> joined;
        if (shared)
            if (const QMap<int, double>* list = shared->listKerns(range, lineRuns)) {
                if (kerns) {
                    // The table grid's kerns go over the marker's, as the whole-text tables join them.
                    joined = *list;
                    joined.insert(*kerns);
                    kerns = &joined;
                } else {
                    kerns = list;
                }
            }
        const LineMarks marks = marksFor(styling, i, style, storage.length(), kerns);
        // Not one conditional expression: that would copy the shared runs into a temporary.
        if (shared && !SharedLineWork::composesIntoStorage(lineRuns))
            storage.setParagraphAttributeRuns(i, shared->compose(composer, range, terminated, lineRuns, marks));
        else
            composer.composeInto(storage, i, lineRuns, marks);
    }
    if (range.length == 0 && !terminated && lineRuns.empty())
        return style;
    return std::nullopt;
}

LineStyling lineStyling(const QString& text, const TextStorage& storage, const MarkdownEditorStyle::StyleRunLines& runs,
    const RestyleInputs& inputs, const QSet<int>& active, double columnWidth, const std::vector<int>* lines)
{
    LineStyling out;
    auto& in = out.paragraph;
    const int count = std::min(runs.lineCount(), storage.paragraphCount());
    in.runsByLine = &runs;
    in.documentString = text;
    if (inputs.caches && inputs.caches->concealment.codeBlockRanges
        && inputs.caches->concealment.codeBlockRangesLineCount == runs.lineCount())
        in.codeBlocks = &*inputs.caches->concealment.codeBlockRanges;
    if (inputs.caches && inputs.caches->concealment.finalOutputs.lineCount() == runs.lineCount())
        in.containsToggles = inputs.caches->concealment.containsToggles;
    // A bounded pass reads the styled lines and a few neighbours each way (the rhythm looks two lines up);
    // toggles and a fence scan without the cached blocks read every line.
    bool tables = !lines;
    if (lines)
        for (int i : *lines)
            if (i >= 0 && i < count && isTableLine(runs.line(i)))
                tables = true;
    const bool everyLine = tables || !in.codeBlocks || !in.containsToggles || *in.containsToggles;
    if (everyLine) {
        in.lines.reserve(size_t(count));
        in.lineRanges.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            in.lines.push_back(storage.paragraphText(i));
            in.lineRanges.push_back(storage.paragraphContentRange(i));
        }
    } else {
        in.lines.resize(size_t(count));
        in.lineRanges.resize(size_t(count));
        for (int line : *lines)
            for (int i = std::max(0, line - 3); i <= std::min(count - 1, line + 3); ++i) {
                in.lines[size_t(i)] = storage.paragraphText(i);
                in.lineRanges[size_t(i)] = storage.paragraphContentRange(i);
            }
    }
    if (active.size() == 1)
        in.caretLineIndex = *active.begin();
    if (lines) {
        std::optional<QSet<int>> restrict = QSet<int>();
        for (int i : *lines) {
            // The table dictionaries are read for the styled lines only, not their neighbours.
            for (int n : {i - 1, i, i + 1})
                if (n >= 0 && n < count) {
                    restrict->insert(n);
                    if (inputs.resolvers.imageNaturalSize)
                        if (const auto name = MarkdownEditorStyle::imageEmbedName(in.lines[size_t(n)]))
                            if (const auto size = inputs.resolvers.imageNaturalSize(*name); size && size->width() > 0)
                                in.embedHeights.insert(n,
                                    std::min(320.0, size->height() * std::min(1.0, columnWidth / size->width())));
                }
        }
        out.kerns = MarkdownEditorStyle::listMarkerKernOffsetsByLine(text, in.lineRanges, runs, restrict);
        out.completedTasks = MarkdownEditorStyle::completedTaskLabelRangesByLine(text, in.lineRanges, runs, restrict);
    } else {
        if (inputs.resolvers.imageNaturalSize)
            in.embedHeights = MarkdownEditorStyle::embedDisplayHeights(text, columnWidth, inputs.resolvers.imageNaturalSize);
        // The list markers' kerns are worked out line by line as the lines are written (SharedLineWork).
        out.completedTasks = MarkdownEditorStyle::completedTaskLabelRangesByLine(text, in.lineRanges, runs);
    }
    if (tables && text.contains(u'|')) {
        in.tableTabStopsByLine = MarkdownEditorStyle::tableTabStopsByLine(text, std::nullopt, in.lineRanges);
        in.tableCenterOffsetByLine = MarkdownEditorStyle::tableCenterOffsetsByLine(text, columnWidth);
        in.tableRowBreakdownByLine = MarkdownEditorStyle::tableRowBreakdownByLine(text, columnWidth);
        in.tableRowExtraHeightByLine = MarkdownEditorStyle::tableRowExtraHeightsByLine(text);
        const auto grid = MarkdownEditorStyle::tableGridKernOffsetsByLine(text, columnWidth);
        for (auto it = grid.constBegin(); it != grid.constEnd(); ++it)
            out.kerns[it.key()].insert(it.value());
    }
    return out;
}

// The empty last line's rhythm goes to the layout manager, which lays out the extra line fragment.
void applyTrailingBlankRhythm(TextView& view, const std::optional<ParagraphStyle>& style)
{
    if (auto* layout = dynamic_cast<MarkdownGlyphLayoutManager*>(&view.layoutManager()))
        layout->applyTrailingBlankRhythm(style);
}

// Rewrites the given lines, one storage edit per line so each is relaid out alone.
std::vector<int> styleLines(TextView& view, LineAttributeComposer& composer,
    const MarkdownEditorStyle::StyleRunLines& runs, std::vector<int> lines, const RestyleInputs& inputs,
    const QSet<int>& active)
{
    TextStorage& storage = view.textStorage();
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    LineStyling styling = lineStyling(storage.string(), storage, runs, inputs, active, columnWidthOf(view), &lines);
    styling.paragraph.lineFragmentPadding = paddingOf(view);
    ParagraphStyles::Styler styler(styling.paragraph);
    std::vector<int> styled;
    std::optional<ParagraphStyle> trailing;
    bool lastStyled = false;
    for (int i : lines) {
        if (i < 0 || i >= runs.lineCount() || i >= storage.paragraphCount())
            continue; // a stale index from an earlier text
        if (auto style = writeLine(storage, composer, runs, styling, styler, i, nullptr))
            trailing = std::move(style);
        lastStyled = lastStyled || i == storage.paragraphCount() - 1;
        styled.push_back(i);
    }
    if (lastStyled)
        applyTrailingBlankRhythm(view, trailing);
    RestylePipeline::debugRestyledLineCount += int(styled.size());
    return styled;
}

void applyTypingAttributes(TextView& view, const RunAttributes& attributes, const QSet<int>& activeLines)
{
    TextAttributes typing = attributes.base();
    const TextStorage& storage = view.textStorage();
    if (activeLines.size() == 1) {
        const int line = *activeLines.begin();
        if (line >= 0 && line < storage.paragraphCount()) {
            const QStringView text = storage.paragraphText(line);
            if (const auto level = ActiveLineTypingFont::headingLevel(text); level && *level >= 1 && *level <= 3) {
                const Role role = Role(int(Role::heading1) + *level - 1);
                typing.setFont(attributes.font(MarkdownEditorStyle::font(role)));
                typing.setForegroundColor(attributes.color(MarkdownEditorStyle::color(role)));
            }
        }
    }
    view.setTypingAttributes(typing);
}

QSet<int> activeLinesOf(const TextView& view)
{
    return RestylePipeline::activeLines(view.textStorage(), view.selectedRange());
}

} // namespace

struct DeferredLines::State {
    QString text; // the text the pass styled; the styling below reads it
    MarkdownEditorStyle::StyleRunLines runs;
    LineStyling styling;
    std::optional<ParagraphStyles::Styler> styler;
    std::optional<SharedLineWork> shared;
    std::optional<LineAttributeComposer> localComposer;
    LineAttributeComposer* composer = nullptr;
    std::optional<ParagraphStyle> trailing;
    int next = 0;
    int count = 0;
};

DeferredLines::DeferredLines(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

DeferredLines::~DeferredLines() = default;

int DeferredLines::frontier() const
{
    return m_state->next;
}

int DeferredLines::lineCount() const
{
    return m_state->count;
}

int DeferredLines::writeThrough(TextView& view, int through, qint64 budgetNs)
{
    State& st = *m_state;
    TextStorage& storage = view.textStorage();
    // A stale pass (the text changed under it) writes nothing. The storage's string shares the pass's copy
    // until an edit detaches it.
    const QString& now = storage.string();
    if (st.count != storage.paragraphCount() || (now.constData() != st.text.constData() && now != st.text))
        return 0;
    const int last = std::min(through, st.count - 1);
    if (st.next > last)
        return 0;
    QElapsedTimer clock;
    clock.start();
    const int from = st.next;
    storage.beginEditing();
    while (st.next <= last) {
        if (auto style = writeLine(storage, *st.composer, st.runs, st.styling, *st.styler, st.next, &*st.shared))
            st.trailing = std::move(style);
        ++st.next;
        // The clock is read every few lines: a line costs well under a microsecond.
        if (budgetNs > 0 && (st.next - from) % 64 == 0 && clock.nsecsElapsed() >= budgetNs)
            break;
    }
    storage.endEditing();
    if (st.next >= st.count)
        applyTrailingBlankRhythm(view, st.trailing);
    RestylePipeline::debugRestyledLineCount += st.next - from;
    return st.next - from;
}

QSet<int> RestylePipeline::activeLines(const TextStorage& storage, TextRange selection)
{
    QSet<int> active;
    const int a = selection.location;
    const int b = selection.length;
    if (a < 0 || a > storage.length())
        return active;
    if (b == 0) {
        active.insert(storage.paragraphIndex(a));
        return active;
    }
    const int last = storage.paragraphIndex(std::min(a + b - 1, storage.length()));
    for (int i = storage.paragraphIndex(a); i <= last; ++i) {
        const TextRange line = storage.paragraphContentRange(i);
        if (a < line.end() && line.location < a + b)
            active.insert(i);
    }
    return active;
}

QSet<int> RestylePipeline::restyle(
    TextView& view, const RestyleInputs& inputs, const std::optional<QSet<int>>& dirtyLines)
{
    TextStorage& storage = view.textStorage();
    const RunAttributes& attributes = *inputs.attributes;
    const QString text = storage.string();
    const QSet<int> active = activeLinesOf(view);
    const auto runs = runsFor(text, inputs, active, dirtyLines.has_value());

    std::optional<LineAttributeComposer> local;
    LineAttributeComposer& composer = inputs.composer ? *inputs.composer : local.emplace(attributes);
    if (dirtyLines) {
        const auto styled
            = styleLines(view, composer, runs, std::vector<int>(dirtyLines->begin(), dirtyLines->end()), inputs, active);
        if (inputs.updateWidgetCaches)
            inputs.updateWidgetCaches(runs, &styled);
    } else {
        LineStyling styling = lineStyling(text, storage, runs, inputs, active, columnWidthOf(view), nullptr);
        styling.paragraph.lineFragmentPadding = paddingOf(view);
        ParagraphStyles::Styler styler(styling.paragraph);
        std::optional<ParagraphStyle> trailing;
        SharedLineWork shared(text);
        // Every paragraph gets its whole run list in one edit: base, runs and marks worked out per line.
        storage.beginEditing();
        for (int i = 0; i < storage.paragraphCount(); ++i)
            if (auto style = writeLine(storage, composer, runs, styling, styler, i, &shared))
                trailing = std::move(style);
        storage.endEditing();
        applyTrailingBlankRhythm(view, trailing);
        debugRestyledLineCount += runs.lineCount();
        if (inputs.updateWidgetCaches)
            inputs.updateWidgetCaches(runs, nullptr);
    }
    applyTypingAttributes(view, attributes, active);
    return active;
}

QSet<int> RestylePipeline::restyleFirstLines(TextView& view, const RestyleInputs& inputs, double throughY,
    int marginLines, std::unique_ptr<DeferredLines>& rest)
{
    rest.reset();
    TextStorage& storage = view.textStorage();
    const RunAttributes& attributes = *inputs.attributes;
    auto st = std::make_unique<DeferredLines::State>();
    st->text = storage.string();
    const QSet<int> active = activeLinesOf(view);
    st->runs = runsFor(st->text, inputs, active, false);
    st->composer = inputs.composer ? inputs.composer : &st->localComposer.emplace(attributes);
    st->styling = lineStyling(st->text, storage, st->runs, inputs, active, columnWidthOf(view), nullptr);
    st->styling.paragraph.runsByLine = &st->runs;
    st->styling.paragraph.documentString = st->text;
    st->styling.paragraph.lineFragmentPadding = paddingOf(view);
    st->styler.emplace(st->styling.paragraph);
    st->shared.emplace(st->text);
    st->count = storage.paragraphCount();
    auto deferred = std::unique_ptr<DeferredLines>(new DeferredLines(std::move(st)));
    // Written in steps until the lines through `throughY`, as they lay out once styled, are all written.
    LayoutManager& layout = view.layoutManager();
    int step = std::max(32, marginLines);
    while (!deferred->done()) {
        const int reached = deferred->frontier() == 0 ? 0 : layout.paragraphIndexAtY(throughY);
        if (deferred->frontier() > 0 && reached + marginLines < deferred->frontier())
            break;
        deferred->writeThrough(view, std::max(reached + marginLines, deferred->frontier() + step - 1));
        step *= 2;
    }
    if (inputs.updateWidgetCaches)
        inputs.updateWidgetCaches(deferred->m_state->runs, nullptr);
    applyTypingAttributes(view, attributes, active);
    if (!deferred->done())
        rest = std::move(deferred);
    return active;
}

QSet<int> RestylePipeline::restyleActiveLineDelta(
    TextView& view, const RestyleInputs& inputs, const QSet<int>& previousActiveLines)
{
    TextStorage& storage = view.textStorage();
    const QString text = storage.string();
    const QSet<int> active = activeLinesOf(view);
    // Only wikilink brackets and a divider being typed depend on the caret; embeds do not change height here.
    if (active == previousActiveLines)
        return active;
    QSet<int> changed = active;
    changed.unite(previousActiveLines);
    for (int line : active)
        if (previousActiveLines.contains(line))
            changed.remove(line);
    const auto runs = runsFor(text, inputs, active, true);
    std::optional<LineAttributeComposer> local;
    LineAttributeComposer& composer = inputs.composer ? *inputs.composer : local.emplace(*inputs.attributes);
    const auto styled
        = styleLines(view, composer, runs, std::vector<int>(changed.begin(), changed.end()), inputs, active);
    if (inputs.updateWidgetCaches)
        inputs.updateWidgetCaches(runs, &styled);
    applyTypingAttributes(view, *inputs.attributes, active);
    return active;
}

bool RestylePipeline::layoutMapIsBroken(TextView& view)
{
    LayoutManager& layout = view.layoutManager();
    const QRectF visible = view.visibleRect().translated(-view.textContainerOrigin());
    if (visible.width() <= 0 || visible.height() <= 0 || layout.numberOfGlyphs() == 0)
        return false;
    const TextRange glyphs = layout.glyphRangeForBoundingRect(visible);
    const QPointF probe(visible.center().x(), std::max(visible.top(), visible.bottom() - 1));
    const int index = layout.glyphIndexForPoint(probe);
    if (index < 0 || index >= layout.numberOfGlyphs())
        return false;
    const QRectF fragment = layout.lineFragmentRectForGlyphAtIndex(index);
    if (!fragment.intersects(visible))
        return false;
    if (glyphs.isEmpty())
        return true;
    // The first glyph's rect lies inside the whole range's: when it meets the visible rect, so does the range's,
    // and the lines in view need not all be measured.
    if (layout.boundingRectForGlyphRange(TextRange(glyphs.location, 1)).intersects(visible))
        return false;
    return !layout.boundingRectForGlyphRange(glyphs).intersects(visible);
}

} // namespace tollvane
