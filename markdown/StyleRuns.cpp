#include "markdown/StyleRuns.h"

#include "markdown/BlockOverrides.h"
#include "markdown/HeadingFold.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/TaskLine.h"

#include <QUrl>
#include <algorithm>
#include <cstring>
#include <functional>

namespace tollvane {

namespace MarkdownEditorStyle {

namespace {

QSet<int> symmetricDifference(const QSet<int>& a, const QSet<int>& b)
{
    QSet<int> out;
    for (int x : a)
        if (!b.contains(x))
            out.insert(x);
    for (int x : b)
        if (!a.contains(x))
            out.insert(x);
    return out;
}

StyleRun fromLineRun(const LineRun& run)
{
    StyleRun s;
    s.range = run.range;
    s.role = run.role;
    s.toned = run.toned;
    s.widthPreserving = run.widthPreserving;
    s.orderedMarkerInk = run.orderedMarkerInk;
    s.collapsedFence = run.collapsedFence;
    s.isEmphasisDelimiter = run.isEmphasisDelimiter;
    s.codeTokenClass = run.codeTokenClass;
    return s;
}

std::vector<TextRange> rangesOf(const LineRunCache& cache)
{
    std::vector<TextRange> ranges;
    ranges.reserve(size_t(cache.lineCount()));
    for (int i = 0; i < cache.lineCount(); ++i)
        ranges.push_back({cache.lineStartUTF16(i), cache.lineLength(i)});
    return ranges;
}

// Whether a line's text may take part in a block override (tables, their metadata comments, toggles, the table
// of contents): a line without either character never does.
bool mayBeOverridden(QStringView line)
{
    return line.contains(u'|') || line.contains(u'<');
}

// The pass for a change that stays inside plain lines (typing in a paragraph, the caret moving between plain
// lines): only the lines whose text, lexer state or active state changed are built, every other line keeps the
// last pass's runs (after the overrides) moved to its new start. None when the change reaches further: a
// changed line that is or was part of a table, toggle, comment or the table of contents, folded blocks, closure
// answers that may have changed, a changed line count, or too many changed lines to be worth it.
// Folds the line-local passes' patch into the runs before the overrides, so they describe the last pass's text.
void bringOutputsUpToDate(ConcealmentCache& cache)
{
    if (cache.outputsLineStarts.empty())
        return;
    const int count = cache.outputs.lineCount();
    if (int(cache.outputsLineStarts.size()) == count && int(cache.lineStarts.size()) == count) {
        std::vector<int> shift(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            shift[size_t(i)] = cache.lineStarts[size_t(i)] - cache.outputsLineStarts[size_t(i)];
        std::vector<std::pair<int, std::vector<StyleRun>>> patched;
        for (auto& [line, runs] : cache.outputsPatched) {
            if (line < 0 || line >= count)
                continue;
            for (StyleRun& run : runs)
                run.range.location += cache.lineStarts[size_t(line)];
            patched.emplace_back(line, std::move(runs));
        }
        cache.outputs = cache.outputs.movedReplacing(shift, patched);
    } else {
        cache.outputs = StyleRunLines(); // cannot happen while the counts agree; rebuild rather than guess
    }
    cache.outputsLineStarts.clear();
    cache.outputsPatched.clear();
}

template<class BuildLine>
std::optional<StyleRunLines> lineLocalPass(const QString& text, const StyleRunsRequest& request, const LineRunCache& lexed, const std::vector<LineGlobalizeKind>& kinds,
    bool reusable, const QSet<int>& activityChanged, const QSet<int>& composingChanged, const QSet<int>& effective,
    BuildLine&& buildLine)
{
    ConcealmentCache* cache = request.concealmentCache;
    const int count = lexed.lineCount();
    if (!cache || !reusable || !request.structureUnchanged || request.collapsedToggles != cache->collapsedToggles
        || request.collapsedHeadings != cache->collapsedHeadings || !cache->tables || cache->lexer != &lexed
        || cache->lexerPass + 1 != lexed.passCount() || cache->finalOutputs.lineCount() != count
        || cache->outputs.lineCount() != count || int(cache->lineStarts.size()) != count
        || lexed.lineCount() != count)
        return std::nullopt;
    constexpr size_t limit = 64;
    if (cache->outputsPatched.size() > 4096)
        return std::nullopt; // let a whole pass fold the patch in
    std::vector<int> changed;
    {
        // A keystroke leaves one fresh line among thousands: searched for as bytes.
        static_assert(sizeof(LineGlobalizeKind) == 1);
        const auto* first = reinterpret_cast<const unsigned char*>(kinds.data());
        const auto* end = first + count;
        const auto fresh = static_cast<unsigned char>(LineGlobalizeKind::fresh);
        for (const auto* p = first; p < end;) {
            p = static_cast<const unsigned char*>(std::memchr(p, fresh, size_t(end - p)));
            if (!p)
                break;
            changed.push_back(int(p - first));
            if (changed.size() > limit)
                return std::nullopt;
            ++p;
        }
    }
    for (const QSet<int>* set : {&activityChanged, &composingChanged})
        for (int i : *set)
            if (i >= 0 && i < count)
                changed.push_back(i);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    if (changed.size() > limit)
        return std::nullopt;
    // A line the lexer saw unchanged had the same text before.
    auto oldLine = [&](int i) { return lexed.previousLineText(i).value_or(lexed.line(i)); };
    const bool folds = !request.collapsedToggles.isEmpty() || !request.collapsedHeadings.isEmpty();
    for (int i : changed) {
        if (mayBeOverridden(lexed.line(i)) || mayBeOverridden(oldLine(i)))
            return std::nullopt;
        // A line that is or was "---" may open or close the frontmatter, which decides whether the lines up to
        // its end can be a table or a divider.
        if (MarkdownText::trimmed(lexed.line(i)) == u"---" || MarkdownText::trimmed(oldLine(i)) == u"---")
            return std::nullopt;
        // With folds closed: a line they hid, or one that is or was a heading or a fence, may change what
        // they hide.
        if (folds) {
            const auto hidden = cache->finalOutputs.line(i);
            if (std::any_of(hidden.begin(), hidden.end(), [](const StyleRun& r) { return r.role == Role::toggleConcealed; }))
                return std::nullopt;
            for (QStringView line : {lexed.line(i), oldLine(i)})
                if (MarkdownText::isFenceLine(line) || HeadingFold::headingLevel(line))
                    return std::nullopt;
        }
        for (const auto& table : *cache->tables)
            if (table.lines.contains(i))
                return std::nullopt;
    }

    const std::span<const int> starts = lexed.lineStartsUTF16();
    std::vector<int> shift(static_cast<size_t>(count));
    std::transform(starts.begin(), starts.begin() + count, cache->lineStarts.begin(), shift.begin(), std::minus<int>());
    std::vector<std::pair<int, std::vector<StyleRun>>> rebuilt;
    rebuilt.reserve(changed.size());
    std::vector<bool> closureDependent = cache->closureDependent;
    for (int i : changed) {
        std::vector<StyleRun> built;
        closureDependent[size_t(i)] = buildLine(i, built);
        rebuilt.emplace_back(i, std::move(built));
    }
    // No override touches these lines, so their runs before and after the overrides are the same; the runs
    // before them are kept as a patch until a later pass reads them.
    if (cache->outputsLineStarts.empty())
        cache->outputsLineStarts = cache->lineStarts;
    for (const auto& [line, runs] : rebuilt) {
        std::vector<StyleRun>& relative = cache->outputsPatched[line];
        relative = runs;
        for (StyleRun& run : relative)
            run.range.location -= lexed.lineStartUTF16(line);
    }
    cache->finalOutputs.moveReplacing(shift, rebuilt);
    StyleRunLines result = cache->finalOutputs;
    cache->closureDependent = std::move(closureDependent);
    cache->effectiveActiveLines = effective;
    cache->composingDividerLines = request.composingDividerLines;
    cache->resolverGeneration = request.resolverGeneration;
    cache->lexerPass = lexed.passCount();
    std::copy(starts.begin(), starts.begin() + count, cache->lineStarts.begin());
    cache->debugConcealmentRebuiltLineCount = int(changed.size());
    cache->debugConcealmentReusedLineCount = count - int(changed.size());
    ++cache->debugLineLocalPassCount;
    return result;
}

} // namespace

StyleRunLines styleRuns(const QString& text, const StyleRunsRequest& request)
{
    ConcealmentCache* cache = request.concealmentCache;
    LineRunCache scratch;
    LineRunCache& lexed = request.lineRunCache ? *request.lineRunCache : scratch;
    coreLineRuns(text, lexed, request.lineRunCache ? request.changedStretch : std::nullopt);
    static const std::vector<LineGlobalizeKind> noKinds;
    const std::vector<LineGlobalizeKind>& kinds = request.lineRunCache ? lexed.lastPassLineKinds() : noKinds;
    const int count = lexed.lineCount();
    // The text's lines, split only when a whole pass needs them all.
    std::vector<QStringView> lines;
    auto allLines = [&]() -> const std::vector<QStringView>& {
        if (lines.empty())
            lines = MarkdownText::splitLines(text);
        return lines;
    };

    std::vector<CodeBlockRange> codeBlocks;
    if (request.structureUnchanged && cache && cache->codeBlockRanges && cache->codeBlockRangesLineCount == count) {
        codeBlocks = *cache->codeBlockRanges;
    } else {
        codeBlocks = codeBlockRanges(allLines());
        if (cache) {
            cache->codeBlockRanges = codeBlocks;
            cache->codeBlockRangesLineCount = count;
        }
    }
    const QSet<int> effective = expandedActiveLines(request.activeLines, count, codeBlocks);

    bool reuse = cache && cache->outputs.lineCount() == count && int(kinds.size()) == count
        && int(cache->closureDependent.size()) == count;
    // Without a stable generation the resolvers may answer differently now (a note was created, an image
    // arrived), so lines that asked them cannot be trusted.
    bool closureAnswersKept
        = reuse && request.resolverGeneration != 0 && cache->resolverGeneration == request.resolverGeneration;
    QSet<int> activityChanged;
    QSet<int> composingChanged;
    std::optional<QSet<int>> changedContent;
    if (cache) {
        cache->debugConcealmentRebuiltLineCount = 0;
        cache->debugConcealmentReusedLineCount = 0;
    }
    if (reuse) {
        activityChanged = symmetricDifference(cache->effectiveActiveLines, effective);
        composingChanged = symmetricDifference(cache->composingDividerLines, request.composingDividerLines);
        changedContent = QSet<int>();
    }

    auto resolves = [&](QStringView title) { return request.wikilinkResolves && request.wikilinkResolves(title); };

    // The runs of line i for this pass into `built`; returns whether they asked the caller's closures.
    auto buildLine = [&](int i, std::vector<StyleRun>& built) {
        const auto local = lexed.localRuns(i);
        const int lineStart = lexed.lineStartUTF16(i);
        const QStringView line = lexed.line(i);
        const bool active = effective.contains(i);
        bool dependent = false;
        bool resolved = false;
        if (const auto name = imageEmbedName(line)) {
            dependent = true;
            resolved = request.imageNaturalSize && request.imageNaturalSize(*name).has_value();
        }
        built.clear();
        for (size_t k = 0; k < local.size(); ++k) {
            const LineRun& r = local[k];
            StyleRun s = fromLineRun(r);
            s.range.location += lineStart;
            const bool c = r.concealable;
            const bool w = r.alwaysConceals;
            auto runText = [&](const LineRun& run) { return line.mid(run.range.location, run.range.length); };
            switch (r.role) {
            case Role::wikilink: {
                dependent = true;
                const auto inner = runText(r);
                const bool linked = resolves(inner);
                s.role = linked ? Role::wikilinkResolved : Role::wikilinkUnresolved;
                s.concealed = false;
                s.widthPreserving = s.orderedMarkerInk = s.collapsedFence = s.isEmphasisDelimiter = false;
                s.codeTokenClass.reset();
                // An alias link shows its alias alone off the caret's lines: the target and the pipe hide with
                // the brackets.
                const auto pipe = inner.indexOf(u'|');
                if (linked && !active && pipe >= 0 && pipe + 1 < inner.size()) {
                    StyleRun hidden = s;
                    hidden.role = Role::wikilinkBracket;
                    hidden.concealed = true;
                    hidden.range.length = int(pipe + 1);
                    built.push_back(hidden);
                    s.range.location += int(pipe + 1);
                    s.range.length -= int(pipe + 1);
                }
                break;
            }
            case Role::wikilinkBracket: {
                dependent = true;
                const LineRun* partner = nullptr;
                if (k > 0 && local[k - 1].role == Role::wikilink)
                    partner = &local[k - 1];
                else if (k + 1 < local.size() && local[k + 1].role == Role::wikilink)
                    partner = &local[k + 1];
                s.concealed = partner && resolves(runText(*partner)) && !active;
                s.widthPreserving = s.orderedMarkerInk = s.collapsedFence = s.isEmphasisDelimiter = false;
                s.codeTokenClass.reset();
                break;
            }
            case Role::listMarker:
                s.concealed = c || resolved;
                break;
            default:
                if (r.role == Role::divider && request.composingDividerLines.contains(i))
                    s.concealed = (c && !active) || resolved;
                else
                    s.concealed = w ? (c || resolved) : ((c && !active) || resolved);
                break;
            }
            built.push_back(s);
        }
        return dependent;
    };

    if (auto moved = lineLocalPass(text, request, lexed, kinds, reuse && closureAnswersKept, activityChanged,
            composingChanged, effective, buildLine)) {
        return *moved;
    }
    if (cache) {
        bringOutputsUpToDate(*cache);
        if (cache->outputs.lineCount() != count)
            reuse = closureAnswersKept = false;
    }

    StyleRunLines::Builder builder;
    builder.reserve(count, cache ? cache->outputs.runCount() + 16 : count * 3);
    std::vector<bool> closureDependent(size_t(count), false);
    std::vector<StyleRun> built;
    for (int i = 0; i < count; ++i) {
        const auto local = lexed.localRuns(i);
        const int lineStart = lexed.lineStartUTF16(i);
        if (reuse) {
            const LineGlobalizeKind kind = kinds[size_t(i)];
            if (kind == LineGlobalizeKind::fresh)
                changedContent->insert(i);
            // The sets are almost always empty or tiny; skip the lookups then.
            const bool activityMoved = !activityChanged.isEmpty() && activityChanged.contains(i);
            const bool composingMoved = !composingChanged.isEmpty() && composingChanged.contains(i);
            if ((closureAnswersKept || !cache->closureDependent[size_t(i)]) && !activityMoved && !composingMoved) {
                const auto previous = cache->outputs.line(i);
                closureDependent[size_t(i)] = cache->closureDependent[size_t(i)]; // still asks on a later pass
                if (kind == LineGlobalizeKind::verbatim) {
                    builder.add(previous);
                    builder.endLine();
                    ++cache->debugConcealmentReusedLineCount;
                    continue;
                }
                if (kind == LineGlobalizeKind::shifted && previous.size() == local.size()) {
                    for (size_t k = 0; k < previous.size(); ++k) {
                        StyleRun moved = previous[k];
                        moved.range = {local[k].range.location + lineStart, local[k].range.length};
                        builder.add(moved);
                    }
                    builder.endLine();
                    ++cache->debugConcealmentReusedLineCount;
                    continue;
                }
            }
        }
        if (cache)
            ++cache->debugConcealmentRebuiltLineCount;
        closureDependent[size_t(i)] = buildLine(i, built);
        builder.add(std::span<const StyleRun>(built));
        builder.endLine();
    }
    const StyleRunLines outputs = builder.finish();
    if (cache) {
        cache->outputs = outputs;
        cache->closureDependent = std::move(closureDependent);
        cache->effectiveActiveLines = effective;
        cache->composingDividerLines = request.composingDividerLines;
        cache->resolverGeneration = request.resolverGeneration;
    }

    allLines();
    if (cache)
        cache->containsToggles = MarkdownText::containsMarkerIgnoringCase(text, QLatin1StringView("<details"));
    const std::vector<TextRange> ranges = rangesOf(lexed);
    StyleRunLines result
        = overrideTableRoles(outputs, text, lines, ranges, cache, request.structureUnchanged, changedContent);
    result = overrideToggleRoles(result, text, lines, ranges, request.collapsedToggles);
    result = overrideTOCRoles(result, text, lines, ranges);
    result = overrideSessionMarkerRoles(result, text, lines, ranges);
    result = overrideHeadingFoldRoles(result, text, lines, ranges, request.collapsedHeadings);
    if (cache) {
        cache->finalOutputs = result;
        cache->collapsedToggles = request.collapsedToggles;
        cache->collapsedHeadings = request.collapsedHeadings;
        cache->lexer = request.lineRunCache;
        cache->lexerPass = lexed.passCount();
        cache->lineStarts.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            cache->lineStarts[size_t(i)] = lexed.lineStartUTF16(i);
    }
    return result;
}

StyleRunLines styleRuns(const QString& text)
{
    LineRunCache lexed;
    coreLineRuns(text, lexed);
    StyleRunLines::Builder builder;
    builder.reserve(lexed.lineCount(), lexed.lineCount() * 3);
    for (int i = 0; i < lexed.lineCount(); ++i) {
        for (int k = 0; k < int(lexed.localRuns(i).size()); ++k) {
            StyleRun s = fromLineRun(lexed.globalRun(i, k));
            s.widthPreserving = false;
            builder.add(s);
        }
        builder.endLine();
    }
    return builder.finish();
}

QMap<int, TextRange> completedTaskLabelRangesByLine(QStringView text, const std::vector<TextRange>& lineRanges,
    const StyleRunLines& runsByLine, const std::optional<QSet<int>>& restrictToLines)
{
    QMap<int, TextRange> labels;
    const std::vector<int> visit = linesToVisit(runsByLine.lineCount(), restrictToLines);
    for (int i : visit) {
        if (i < 0 || i >= runsByLine.lineCount() || i >= int(lineRanges.size()))
            continue;
        const auto runs = runsByLine.line(i);
        if (runs.empty() || runs.front().role != Role::checkbox)
            continue;
        const TextRange marker = runs.front().range;
        if (marker.length == 0 || marker.end() > text.size())
            continue;
        const auto task = TaskLine::match(text.mid(marker.location, marker.length));
        if (!task || !task->isDone())
            continue;
        const int end = lineRanges[size_t(i)].end();
        if (end > marker.end() && end <= text.size())
            labels.insert(i, TextRange::fromBounds(marker.end(), end));
    }
    return labels;
}

std::optional<QString> imageEmbedName(QStringView line)
{
    const QStringView t = MarkdownText::trimmed(line);
    if (const auto name = NoteBlockParser::embedName(t)) {
        if (!NoteBlockParser::imageExtensions().contains(NoteBlockParser::pathExtension(*name)))
            return std::nullopt;
        return name->toString();
    }
    // The Markdown image form alone on its line, "![alt](path)", "![alt](<path with spaces>)" or with a title
    // after the path: the path, percent escapes decoded.
    if (!t.startsWith(u"![") || !t.endsWith(u')'))
        return std::nullopt;
    const qsizetype mid = t.indexOf(u"](");
    if (mid < 0)
        return std::nullopt;
    QStringView target = MarkdownText::trimmed(t.sliced(mid + 2, t.size() - mid - 3));
    if (target.startsWith(u'<')) {
        const qsizetype close = target.indexOf(u'>');
        if (close < 0)
            return std::nullopt;
        target = target.sliced(1, close - 1);
    } else if (const qsizetype space = target.indexOf(u' '); space >= 0) {
        target = target.first(space);
    }
    if (target.isEmpty() || target.contains(u"](") || target.contains(u'\n'))
        return std::nullopt;
    const QString path = QUrl::fromPercentEncoding(target.toUtf8());
    if (!NoteBlockParser::imageExtensions().contains(NoteBlockParser::pathExtension(path)))
        return std::nullopt;
    return path;
}

QMap<int, double> embedDisplayHeights(
    QStringView text, double columnWidth, const std::function<std::optional<QSizeF>(QStringView)>& imageNaturalSize)
{
    QMap<int, double> heights;
    if (!imageNaturalSize || columnWidth <= 0 || !text.contains(u"!["))
        return heights;
    const std::vector<QStringView> lines = MarkdownText::splitLines(text);
    for (int i = 0; i < int(lines.size()); ++i) {
        const auto name = imageEmbedName(lines[size_t(i)]);
        if (!name)
            continue;
        const auto size = imageNaturalSize(*name);
        if (!size || size->width() <= 0 || size->height() <= 0)
            continue;
        const double height = std::min(320.0, size->height() * std::min(columnWidth, size->width()) / size->width());
        if (height > 0)
            heights.insert(i, height);
    }
    return heights;
}

} // namespace MarkdownEditorStyle

} // namespace tollvane
