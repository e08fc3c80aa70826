#include "editor/blocks/Toggles.h"

#include "editor/blocks/Folds.h"
#include "editor/blocks/TextScan.h"
#include "markdown/MarkdownText.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace tollvane {

namespace {

bool hasDetails(QStringView text) { return MarkdownText::containsMarkerIgnoringCase(text, QLatin1StringView("<details")); }

int clampTo(int v, int length) { return std::clamp(v, 0, length); }

// The text's lines with their ranges and toggles, from the shared scan of the text.
struct Lines {
    explicit Lines(const QString& text)
        : scan(TextScan::of(text))
        , ranges(scan.ranges)
    {
    }
    const TextScan& scan;
    const std::vector<TextRange>& ranges;
    QStringView view(int i) const { return scan.line(i); }
    int count() const { return scan.count(); }
    const std::vector<ToggleBlock::EditorToggle>& toggles() const { return scan.toggles; }
};

std::vector<QStringView> viewsOf(const QStringList& lines)
{
    std::vector<QStringView> v;
    v.reserve(size_t(lines.size()));
    for (const QString& l : lines)
        v.emplace_back(l);
    return v;
}

const ToggleBlock::EditorToggle* toggleWithSummary(const std::vector<ToggleBlock::EditorToggle>& toggles, int line)
{
    for (const auto& t : toggles)
        if (t.summaryLine == line)
            return &t;
    return nullptr;
}

bool isHorizontalSpace(QChar c) { return c == u' ' || c == u'\t'; }

QString leadingIndent(QStringView line)
{
    int n = 0;
    while (n < line.size() && isHorizontalSpace(line[n]))
        ++n;
    return line.left(n).toString();
}

// The title of a summary: the heading-unwrapped inner text, or the raw inner text.
QString summaryTitle(const QString& inner)
{
    if (const auto h = ToggleBlock::headingUnwrap(inner))
        return h->title;
    return inner;
}

std::optional<int> summaryHeadingLevel(QStringView line)
{
    const auto inner = ToggleBlock::rawSummaryInner(line);
    if (!inner)
        return std::nullopt;
    if (const auto h = ToggleBlock::headingUnwrap(*inner))
        return h->level;
    return std::nullopt;
}


std::optional<int> firstUnguardedAfter(int i, int count, const QSet<int>& guarded)
{
    for (int j = i + 1; j < count; ++j)
        if (!guarded.contains(j))
            return j;
    return std::nullopt;
}

std::optional<int> lastUnguardedBefore(int i, const QSet<int>& guarded)
{
    for (int j = i - 1; j >= 0; --j)
        if (!guarded.contains(j))
            return j;
    return std::nullopt;
}

// The landing line of an empty toggle body: the blank line after a blank separator line.
template<class LineAt> std::optional<int> landingLine(const ToggleBlock::EditorToggle& t, int count, LineAt lineAt)
{
    const LineRange body = t.bodyLines;
    if (body.isEmpty() || body.lowerBound >= count || !MarkdownText::isBlank(lineAt(body.lowerBound)))
        return std::nullopt;
    if (body.count() < 2) // no separator line
        return std::nullopt;
    const int landing = body.lowerBound + 1;
    if (landing >= count || !MarkdownText::isBlank(lineAt(landing)))
        return std::nullopt;
    return landing;
}

} // namespace

// MARK: ToggleTitle

std::optional<TextRange> ToggleTitle::titleRange(QStringView line)
{
    const auto inner = ToggleBlock::rawSummaryInner(line);
    if (!inner)
        return std::nullopt;
    const qsizetype open = line.indexOf(u"<summary>", 0, Qt::CaseInsensitive);
    const qsizetype close = line.lastIndexOf(u"</summary>", -1, Qt::CaseInsensitive);
    if (open < 0 || close < 0)
        return std::nullopt;
    int start = int(open) + 9;
    int end = int(close);
    if (end < start)
        return std::nullopt;
    if (const auto heading = ToggleBlock::headingUnwrap(*inner)) {
        const QString n = QString::number(heading->level);
        const QStringView span = line.mid(start, end - start);
        const qsizetype o = span.indexOf(QString(u"<h"_qs + n + u">"_qs), 0, Qt::CaseInsensitive);
        const qsizetype c = span.lastIndexOf(QString(u"</h"_qs + n + u">"_qs), -1, Qt::CaseInsensitive);
        if (o >= 0 && c >= 0 && c >= o + 4) {
            end = start + int(c);
            start = start + int(o) + 4;
        }
    }
    return TextRange::fromBounds(start, end);
}

std::optional<TextRange> ToggleTitle::documentTitleRange(const QString& text, int caret)
{
    if (!hasDetails(text))
        return std::nullopt;
    const int c = clampTo(caret, int(text.size()));
    const int lineStart = c == 0 ? 0 : int(text.lastIndexOf(u'\n', c - 1)) + 1;
    qsizetype lineEnd = text.indexOf(u'\n', c);
    if (lineEnd < 0)
        lineEnd = text.size();
    const auto r = titleRange(QStringView(text).mid(lineStart, lineEnd - lineStart));
    if (!r)
        return std::nullopt;
    return TextRange(lineStart + r->location, r->length);
}

std::optional<TextRange> ToggleTitle::documentTitleRange(const QString& text, const std::vector<TextRange>& ranges, int lineIndex)
{
    if (lineIndex < 0 || lineIndex >= int(ranges.size()) || !hasDetails(text))
        return std::nullopt;
    const TextRange line = ranges[size_t(lineIndex)];
    const auto r = titleRange(QStringView(text).mid(line.location, line.length));
    if (!r)
        return std::nullopt;
    return TextRange(line.location + r->location, r->length);
}

std::optional<TextRange> ToggleTitle::adjustedRange(const QString& text, TextRange proposed)
{
    if (!hasDetails(text))
        return std::nullopt;
    const int length = int(text.size());
    const int start = clampTo(proposed.location, length);
    const int end = std::max(start, std::min(length, start + std::max(proposed.length, 0)));
    const auto title = documentTitleRange(text, start);
    if (!title)
        return std::nullopt;
    const int newStart = std::clamp(start, title->location, title->end());
    const int newEnd = std::min(title->end(), std::max(end, newStart));
    if (newStart == proposed.location && newEnd - newStart == proposed.length)
        return std::nullopt;
    return TextRange::fromBounds(newStart, newEnd);
}

std::optional<QString> ToggleTitle::sanitizedInsertion(const QString& text, TextRange proposed, const QString& typed)
{
    if (typed.isEmpty() || !hasDetails(text))
        return std::nullopt;
    if (!documentTitleRange(text, clampTo(proposed.location, int(text.size()))))
        return std::nullopt;
    QString out;
    out.reserve(typed.size());
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed[i];
        const char16_t u = c.unicode();
        const bool newline = u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
        if (!newline) {
            out += c;
            continue;
        }
        if (u == u'\r' && i + 1 < typed.size() && typed[i + 1] == u'\n')
            ++i;
        out += u' ';
    }
    auto removeAll = [&out](const QString& tag) {
        while (out.contains(tag, Qt::CaseInsensitive))
            out.remove(tag, Qt::CaseInsensitive);
    };
    removeAll(u"</summary>"_qs);
    removeAll(u"<summary>"_qs);
    for (int level = 1; level <= 3; ++level) {
        removeAll(QStringLiteral("</h%1>").arg(level));
        removeAll(QStringLiteral("<h%1>").arg(level));
    }
    if (out == typed)
        return std::nullopt;
    return out;
}

std::optional<bool> ToggleTitle::transposeIsWithinTitle(const QString& text, int caret)
{
    const int c = clampTo(caret, int(text.size()));
    const auto title = documentTitleRange(text, c);
    if (!title)
        return std::nullopt;
    return title->location < c && c < title->end();
}

std::optional<ToggleTitle::BoundaryDelete> ToggleTitle::boundaryDelete(const QString& text, int caret, bool forward)
{
    const int c = clampTo(caret, int(text.size()));
    const auto title = documentTitleRange(text, c);
    if (!title)
        return std::nullopt;
    using C = BoundaryDelete::Case;
    if (forward && c >= title->end())
        return title->isEmpty() ? BoundaryDelete {C::deleteToggle, 0} : BoundaryDelete {C::caretAt, title->end()};
    if (!forward && c <= title->location)
        return BoundaryDelete {title->isEmpty() ? C::deleteToggle : C::unwrapToggle, 0};
    return std::nullopt;
}

int ToggleTitle::wordBoundary(QStringView title, int from, bool forward)
{
    const int n = int(title.size());
    int p = clampTo(from, n);
    if (forward) {
        while (p < n && isHorizontalSpace(title[p]))
            ++p;
        while (p < n && !isHorizontalSpace(title[p]))
            ++p;
        return p;
    }
    while (p > 0 && isHorizontalSpace(title[p - 1]))
        --p;
    while (p > 0 && !isHorizontalSpace(title[p - 1]))
        --p;
    return p;
}

std::optional<ToggleTitle::Enter> ToggleTitle::enter(const QString& text, int caret)
{
    if (!hasDetails(text))
        return std::nullopt;
    const Lines doc(text);
    const auto i = ToggleCaret::lineIndex(caret, text, doc.ranges);
    if (!i || !titleRange(doc.view(*i)))
        return std::nullopt;
    const auto& toggles = doc.toggles();
    const auto* toggle = toggleWithSummary(toggles, *i);
    if (!toggle)
        return std::nullopt;
    const int e = doc.ranges[size_t(*i)].end();
    using C = Enter::Case;
    const LineRange body = toggle->bodyLines;
    if (body.isEmpty() || body.lowerBound >= doc.count())
        return Enter {C::splice, 0, {e, 0, u"\n\n"_qs, e + 2}};
    if (MarkdownText::isBlank(doc.view(body.lowerBound))) {
        if (const auto landing = landingLine(*toggle, doc.count(), [&doc](int j) { return doc.view(j); }))
            return Enter {C::caretMove, doc.ranges[size_t(*landing)].location, {}};
        const int firstEnd = doc.ranges[size_t(body.lowerBound)].end();
        return Enter {C::splice, 0, {firstEnd, 0, u"\n"_qs, firstEnd + 1}};
    }
    return Enter {C::splice, 0, {e, 0, u"\n"_qs, e + 1}};
}

std::optional<int> ToggleTitle::bodyLandingLine(const ToggleBlock::EditorToggle& toggle, const QStringList& lines)
{
    return landingLine(toggle, int(lines.size()), [&lines](int i) { return QStringView(lines[i]); });
}

ToggleTitle::BodyLayout ToggleTitle::bodyLayout(const QStringList& lines)
{
    const auto toggles = ToggleBlock::editorToggles(viewsOf(lines));
    if (toggles.empty())
        return BodyLayout::none();
    BodyLayout layout;
    for (const auto& t : toggles) {
        if (t.bodyLines.isEmpty())
            continue;
        for (int j = t.bodyLines.lowerBound; j < t.bodyLines.upperBound; ++j) {
            int& level = layout.indentLevels[j];
            level = std::max(level, t.depth + 1);
        }
        if (t.bodyLines.lowerBound < lines.size()) {
            const auto sep = ToggleFolds::gfmSeparatorLine(t, lines);
            layout.leadLines.insert(sep ? *sep + 1 : t.bodyLines.lowerBound);
        }
    }
    return layout;
}

// MARK: ToggleCaret

std::optional<int> ToggleCaret::lineIndex(int offset, const QString& text, const std::vector<TextRange>& ranges)
{
    const int c = clampTo(offset, int(text.size()));
    // Ranges ascend, so the first that ends at or after c is the only candidate.
    const auto it = std::lower_bound(ranges.begin(), ranges.end(), c, [](const TextRange& r, int v) { return r.end() < v; });
    if (it == ranges.end() || !it->containsOrEnds(c))
        return std::nullopt;
    return int(it - ranges.begin());
}

QSet<int> ToggleCaret::guardedLineIndices(const QString& text, const QSet<int>& collapsed)
{
    if (!hasDetails(text))
        return {};
    const auto& toggles = TextScan::of(text).toggles;
    return ToggleBlock::concealedMarkerLineIndices(toggles) | ToggleBlock::hiddenLineIndices(toggles, collapsed);
}

namespace {

std::optional<int> skipFrom(int i, const Lines& doc, const QSet<int>& guarded)
{
    if (const auto next = firstUnguardedAfter(i, doc.count(), guarded))
        return doc.ranges[size_t(*next)].location;
    if (const auto prev = lastUnguardedBefore(i, guarded))
        return doc.ranges[size_t(*prev)].end();
    return std::nullopt;
}

} // namespace

std::optional<int> ToggleCaret::skipDestination(const QString& text, int caret, const QSet<int>& collapsed)
{
    const QSet<int> guarded = guardedLineIndices(text, collapsed);
    if (guarded.isEmpty())
        return std::nullopt;
    const Lines doc(text);
    const auto i = lineIndex(caret, text, doc.ranges);
    if (!i || !guarded.contains(*i))
        return std::nullopt;
    return skipFrom(*i, doc, guarded);
}

std::optional<TextRange> ToggleCaret::adjustedRange(const QString& text, TextRange proposed, const QSet<int>& collapsed)
{
    const QSet<int> guarded = guardedLineIndices(text, collapsed);
    if (guarded.isEmpty())
        return std::nullopt;
    const Lines doc(text);
    const int length = int(text.size());
    const int start = clampTo(proposed.location, length);
    const int e = std::min(length, start + std::max(proposed.length, 0));
    const int end = std::max(start, e);
    const bool isCaret = start >= e;
    auto answer = [&]() -> TextRange { return {skipDestination(text, start, collapsed).value_or(start), 0}; };

    QList<int> sorted = guarded.values();
    std::sort(sorted.begin(), sorted.end());
    for (int g : sorted) {
        if (g >= doc.count())
            continue;
        const TextRange r = doc.ranges[size_t(g)];
        const bool touches = isCaret ? (r.location <= start && start <= r.end()) : (start < r.end() && r.location < end);
        if (touches)
            return answer();
    }
    if (isCaret)
        return std::nullopt;
    for (int g : sorted) {
        if (g + 1 >= doc.count() || !guarded.contains(g + 1))
            continue;
        const int weld = doc.ranges[size_t(g)].end();
        if (start <= weld && weld < end)
            return answer();
    }
    const auto startLine = lineIndex(start, text, doc.ranges);
    const auto& toggles = doc.toggles();
    for (const auto& t : toggles) {
        if (!t.summaryLine || *t.summaryLine >= doc.count() || t.summaryLine == startLine)
            continue;
        const TextRange line = doc.ranges[size_t(*t.summaryLine)];
        const int b = line.location;
        const int n = line.length;
        std::vector<TextRange> markers;
        if (const auto title = ToggleTitle::titleRange(doc.view(*t.summaryLine))) {
            const int lo = std::max(b - 1, 0);
            markers.push_back(TextRange::fromBounds(lo, std::max(lo, b + title->location)));
            const int hi = std::min(b + n + 1, length);
            markers.push_back(TextRange::fromBounds(b + title->end(), std::max(b + title->end(), hi)));
        } else {
            markers.push_back(TextRange::fromBounds(std::max(b - 1, 0), std::min(b + n + 1, length)));
        }
        for (const TextRange m : markers)
            if (start < m.end() && m.location < end)
                return answer();
    }
    return std::nullopt;
}

std::optional<int> ToggleCaret::boundaryDelete(const QString& text, int caret, bool forward, const QSet<int>& collapsed)
{
    const QSet<int> guarded = guardedLineIndices(text, collapsed);
    if (guarded.isEmpty())
        return std::nullopt;
    const Lines doc(text);
    const int c = clampTo(caret, int(text.size()));
    const auto i = lineIndex(c, text, doc.ranges);
    if (!i)
        return std::nullopt;
    if (guarded.contains(*i))
        return skipFrom(*i, doc, guarded).value_or(c);
    const TextRange line = doc.ranges[size_t(*i)];
    if (forward && c == line.end() && guarded.contains(*i + 1)) {
        if (const auto next = firstUnguardedAfter(*i, doc.count(), guarded))
            return doc.ranges[size_t(*next)].location;
        return c;
    }
    if (!forward && c == line.location && *i > 0 && guarded.contains(*i - 1)) {
        if (const auto prev = lastUnguardedBefore(*i, guarded))
            return doc.ranges[size_t(*prev)].end();
        return c;
    }
    return std::nullopt;
}

std::optional<ToggleCaret::CollapsedClick> ToggleCaret::collapsedClickRedirect(const QString& text, int caret, const QSet<int>& collapsed)
{
    if (collapsed.isEmpty() || !hasDetails(text))
        return std::nullopt;
    const Lines doc(text);
    const auto& toggles = doc.toggles();
    const QSet<int> hidden = ToggleBlock::hiddenLineIndices(toggles, collapsed);
    if (hidden.isEmpty())
        return std::nullopt;
    const auto i = lineIndex(caret, text, doc.ranges);
    if (!i || !hidden.contains(*i))
        return std::nullopt;
    const QSet<int> guarded = ToggleBlock::concealedMarkerLineIndices(toggles) | hidden;
    if (const auto next = firstUnguardedAfter(*i, doc.count(), guarded))
        return CollapsedClick {CollapsedClick::Case::caretAt, doc.ranges[size_t(*next)].location};
    return CollapsedClick {CollapsedClick::Case::pastEnd, 0};
}

// MARK: ToggleMarkerShortcut

std::optional<ToggleMarkerShortcut::Result> ToggleMarkerShortcut::conversion(const QString& text, int caret)
{
    const Lines doc(text);
    const int c = clampTo(caret, int(text.size()));
    const auto i = ToggleCaret::lineIndex(c, text, doc.ranges);
    if (!i)
        return std::nullopt;
    const TextRange line = doc.ranges[size_t(*i)];
    const QStringView head = QStringView(text).mid(line.location, c - line.location);
    int indent = 0;
    while (indent < head.size() && isHorizontalSpace(head[indent]))
        ++indent;
    if (head.mid(indent) != u">>>")
        return std::nullopt;
    const QString ind = head.left(indent).toString();
    const QString title = QStringView(text).mid(c, line.end() - c).toString();
    const QString block = ind + u"<details>\n"_qs + ind + u"<summary>"_qs + title + u"</summary>\n\n\n"_qs + ind + u"</details>"_qs;
    QString out = text;
    out.replace(line.location, line.length, block);
    return Result {out, line.location + 2 * indent + 19 + int(title.size())};
}

// MARK: ToggleChevrons

std::vector<ToggleChevrons::Chevron> ToggleChevrons::chevrons(const QString& text, const QSet<int>& collapsed)
{
    if (!hasDetails(text))
        return {};
    const Lines doc(text);
    const auto& toggles = doc.toggles();
    if (toggles.empty())
        return {};
    const QSet<int> hidden = ToggleBlock::hiddenLineIndices(toggles, collapsed);
    std::vector<Chevron> out;
    for (const auto& t : toggles) {
        if (!t.summaryLine || *t.summaryLine >= doc.count() || hidden.contains(*t.summaryLine))
            continue;
        const QStringView line = doc.view(*t.summaryLine);
        const auto inner = ToggleBlock::rawSummaryInner(line);
        const auto tag = ToggleChevronHit::chevronTagRange(line);
        if (!inner || !tag)
            continue;
        Chevron ch;
        const TextRange lr = doc.ranges[size_t(*t.summaryLine)];
        ch.range = TextRange(lr.location, tag->length);
        ch.ordinal = t.ordinal;
        ch.folded = collapsed.contains(t.ordinal);
        ch.headingLevel = summaryHeadingLevel(line);
        const QString title = summaryTitle(*inner);
        ch.hasEmptyTitle = title.isEmpty();
        if (!ch.folded) {
            bool allBlank = true;
            for (int j = t.bodyLines.lowerBound; j < std::min(t.bodyLines.upperBound, doc.count()); ++j)
                allBlank = allBlank && MarkdownText::isBlank(doc.view(j));
            if (allBlank) {
                if (const auto landing = landingLine(t, doc.count(), [&doc](int j) { return doc.view(j); }))
                    ch.placeholder = PlaceholderAnchor {doc.ranges[size_t(*landing)], false};
                else if (!title.isEmpty())
                    ch.placeholder = PlaceholderAnchor {lr, true};
            }
        }
        out.push_back(ch);
    }
    return out;
}

std::optional<int> ToggleChevrons::ordinal(int characterIndex, const QString& text)
{
    if (characterIndex < 0 || !hasDetails(text))
        return std::nullopt;
    const Lines doc(text);
    if (characterIndex > int(text.size()))
        return std::nullopt;
    const auto i = ToggleCaret::lineIndex(characterIndex, text, doc.ranges);
    if (!i)
        return std::nullopt;
    const auto& toggles = doc.toggles();
    const auto summaries = ToggleBlock::summaryLines(toggles);
    const auto it = summaries.constFind(*i);
    if (it == summaries.constEnd())
        return std::nullopt;
    const auto tag = ToggleChevronHit::chevronTagRange(doc.view(*i));
    const int offset = characterIndex - doc.ranges[size_t(*i)].location;
    if (!tag || offset < 0 || offset >= tag->end())
        return std::nullopt;
    return it.value();
}

// MARK: ToggleConvert

std::vector<BlockConvert::BlockType> ToggleConvert::menuTargets(const QString& text, int summaryLineIndex)
{
    const Lines doc(text);
    if (summaryLineIndex < 0 || summaryLineIndex >= doc.count())
        return {};
    const QStringView line = doc.view(summaryLineIndex);
    if (!ToggleBlock::rawSummaryInner(line))
        return {};
    using T = BlockConvert::BlockType;
    using C = T::Case;
    const auto level = summaryHeadingLevel(line);
    std::vector<T> out {T::of(C::heading1), T::of(C::heading2), T::of(C::heading3)};
    for (int n = 1; n <= 3; ++n)
        if (level != n)
            out.push_back(T::toggleHeading(n));
    if (level)
        out.push_back(T::of(C::toggle));
    return out;
}

namespace {

struct FoundToggle {
    ToggleBlock::EditorToggle toggle;
    QString inner;
};

// The closed toggle whose summary line is `summaryLineIndex`, with its open and close lines inside the text.
std::optional<FoundToggle> closedToggle(const Lines& doc, int summaryLineIndex)
{
    const auto& toggles = doc.toggles();
    const auto* t = toggleWithSummary(toggles, summaryLineIndex);
    if (!t || !t->closeLine || t->openLine < 0 || t->openLine >= doc.count() || *t->closeLine >= doc.count())
        return std::nullopt;
    const auto inner = ToggleBlock::rawSummaryInner(doc.view(summaryLineIndex));
    if (!inner)
        return std::nullopt;
    return FoundToggle {*t, *inner};
}

} // namespace

std::optional<ToggleConvert::Replacement> ToggleConvert::unwrapPlan(const QString& text, int summaryLineIndex, std::optional<int> toHeadingLevel)
{
    const Lines doc(text);
    const auto found = closedToggle(doc, summaryLineIndex);
    if (!found)
        return std::nullopt;
    const auto& t = found->toggle;
    QString first = leadingIndent(doc.view(t.openLine));
    if (toHeadingLevel && *toHeadingLevel >= 1 && *toHeadingLevel <= 3)
        first += QString(*toHeadingLevel, u'#') + u' ';
    first += summaryTitle(found->inner);
    QStringList newLines {first};
    for (int j = t.bodyLines.lowerBound; j < t.bodyLines.upperBound; ++j) {
        if (j == t.bodyLines.lowerBound && MarkdownText::isBlank(doc.view(j)))
            continue;
        newLines << doc.view(j).toString();
    }
    return Replacement {{t.openLine, *t.closeLine + 1}, newLines};
}

std::optional<ToggleConvert::Replacement> ToggleConvert::unwrapPlan(const QString& text, int summaryLineIndex)
{
    const Lines doc(text);
    std::optional<int> level;
    if (summaryLineIndex >= 0 && summaryLineIndex < doc.count())
        level = summaryHeadingLevel(doc.view(summaryLineIndex));
    return unwrapPlan(text, summaryLineIndex, level);
}

std::optional<ToggleConvert::Replacement> ToggleConvert::summaryFormPlan(const QString& text, int summaryLineIndex, SummaryTarget to)
{
    const Lines doc(text);
    if (summaryLineIndex < 0 || summaryLineIndex >= doc.count())
        return std::nullopt;
    const QStringView line = doc.view(summaryLineIndex);
    const auto inner = ToggleBlock::rawSummaryInner(line);
    if (!inner)
        return std::nullopt;
    const QString title = summaryTitle(*inner);
    const auto level = summaryHeadingLevel(line);
    const QString indent = leadingIndent(line);
    QString newLine;
    if (to.kind == SummaryTarget::Case::toPlain) {
        if (!level)
            return std::nullopt;
        newLine = indent + u"<summary>"_qs + title + u"</summary>"_qs;
    } else {
        if (to.level < 1 || to.level > 3 || level == to.level)
            return std::nullopt;
        newLine = indent + BlockConvert::headingSummaryLine(to.level, title);
    }
    return Replacement {{summaryLineIndex, summaryLineIndex + 1}, {newLine}};
}

std::optional<ToggleConvert::Replacement> ToggleConvert::deleteWholeTogglePlan(const QString& text, int summaryLineIndex)
{
    const Lines doc(text);
    const auto& toggles = doc.toggles();
    const auto* t = toggleWithSummary(toggles, summaryLineIndex);
    if (!t || !t->closeLine || t->openLine < 0 || t->openLine >= doc.count() || *t->closeLine >= doc.count())
        return std::nullopt;
    return Replacement {{t->openLine, *t->closeLine + 1}, {QString()}};
}

QString ToggleConvert::applied(const QString& text, const Replacement& r)
{
    QStringList lines = text.split(u'\n');
    const int lo = std::clamp(r.replacedLines.lowerBound, 0, int(lines.size()));
    const int hi = std::clamp(r.replacedLines.upperBound, lo, int(lines.size()));
    lines.remove(lo, hi - lo);
    for (int k = 0; k < r.newLines.size(); ++k)
        lines.insert(lo + k, r.newLines[k]);
    return lines.join(u'\n');
}

// MARK: ToggleFoldBulk

QSet<int> ToggleFoldBulk::nextCollapsedSet(const QSet<int>& currentCollapsed, const std::vector<ToggleBlock::EditorToggle>& toggles)
{
    QSet<int> all;
    for (const auto& t : toggles)
        all.insert(t.ordinal);
    if (all.intersects(currentCollapsed))
        return {};
    return all;
}

// MARK: ChevronAnimator

ChevronAnimator::ChevronAnimator()
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    now = [clock] { return double(clock->nsecsElapsed()) / 1e9; };
}

ChevronAnimator::~ChevronAnimator() = default;

void ChevronAnimator::start(int ordinal, bool opening)
{
    if (reduceMotion) {
        animations.erase(ordinal);
        return;
    }
    animations[ordinal] = Animation {now(), opening};
    if (!m_timer) {
        // The timer is owned here, so a released animator cannot be stepped.
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(int(std::lround(timerInterval * 1000)));
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { step(); });
        m_timer->start();
    }
}

void ChevronAnimator::step()
{
    const double t = now();
    for (auto it = animations.begin(); it != animations.end();)
        it = t - it->second.start >= duration ? animations.erase(it) : std::next(it);
    if (onTick)
        onTick();
    if (animations.empty() && m_timer) {
        m_timer->stop();
        m_timer.release()->deleteLater();
    }
}

bool ChevronAnimator::timerRunning() const { return m_timer && m_timer->isActive(); }

double ChevronAnimator::angle(int ordinal, bool folded) const
{
    const auto it = animations.find(ordinal);
    if (it == animations.end())
        return folded ? 0.0 : 90.0;
    const bool opening = it->second.opening;
    if (reduceMotion)
        return opening ? 90.0 : 0.0;
    const double p = std::clamp((now() - it->second.start) / duration, 0.0, 1.0);
    const double q = opening ? 1.0 - p : p;
    return 90.0 * (1.0 - q * q * q);
}

} // namespace tollvane
