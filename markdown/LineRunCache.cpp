#include "markdown/LineRunCache.h"

#include "markdown/MarkdownText.h"

#include <algorithm>
#include <cstring>

namespace tollvane {

namespace MarkdownEditorStyle {

namespace {

void appendLineStarts(QStringView text, qsizetype from, qsizetype to, std::vector<int>& starts)
{
    for (qsizetype nl = text.indexOf(u'\n', from); nl >= 0 && nl < to; nl = text.indexOf(u'\n', nl + 1))
        starts.push_back(int(nl + 1));
}

} // namespace

void LineRunCache::moveGap(qsizetype to)
{
    char16_t* data = reinterpret_cast<char16_t*>(m_text.data());
    if (to < m_gapStart)
        std::memmove(data + to + m_gapLength, data + to, size_t(m_gapStart - to) * sizeof(char16_t));
    else if (to > m_gapStart)
        std::memmove(data + m_gapStart, data + m_gapStart + m_gapLength, size_t(to - m_gapStart) * sizeof(char16_t));
    m_gapStart = to;
}

void LineRunCache::reset()
{
    m_text = QString();
    m_length = m_gapStart = m_gapLength = 0;
    m_lineStart.clear();
    m_entryStates.clear();
    m_exitStates.clear();
    m_localRuns.clear();
    m_lastRunEnd.clear();
    m_kinds.clear();
    m_previousLines.clear();
    m_recomputed = m_reused = m_globalized = 0;
}

std::optional<QStringView> LineRunCache::previousLineText(int i) const
{
    const auto it = std::lower_bound(m_previousLines.begin(), m_previousLines.end(), i,
        [](const std::pair<int, QString>& entry, int line) { return entry.first < line; });
    if (it == m_previousLines.end() || it->first != i)
        return std::nullopt;
    return QStringView(it->second);
}

QStringView LineRunCache::line(int i) const
{
    return QStringView(m_text).mid(physical(m_lineStart[size_t(i)]), lineLength(i));
}

int LineRunCache::lineLength(int i) const
{
    const int end = size_t(i) + 1 < m_lineStart.size() ? m_lineStart[size_t(i) + 1] - 1 : int(m_length);
    return end - m_lineStart[size_t(i)];
}

void coreLineRuns(const QString& text, LineRunCache& c, std::optional<TextRange> changed)
{
    c.m_recomputed = c.m_reused = c.m_globalized = 0;
    ++c.m_passes;
    c.m_previousLines.clear();
    const qsizetype newLength = text.size();
    const qsizetype oldLength = c.m_length;
    const int oldCount = int(c.m_lineStart.size());

    // The new line starts, derived from the old ones: the texts agree on a prefix and a suffix, so only the
    // changed stretch between them is scanned for line feeds.
    qsizetype prefix = 0;
    qsizetype suffix = 0;
    std::vector<int>& starts = c.m_scratchStarts;
    starts.clear();
    if (oldCount == 0) {
        starts.push_back(0);
        appendLineStarts(text, 0, newLength, starts);
    } else {
        const qsizetype shorter = std::min(oldLength, newLength);
        if (changed && changed->location >= 0 && changed->end() <= newLength) {
            prefix = std::min<qsizetype>(changed->location, shorter);
            suffix = std::min<qsizetype>(newLength - changed->end(), shorter - prefix);
        } else {
            c.closeGap(); // the whole texts are compared
            const QStringView old = QStringView(c.m_text).left(oldLength);
            prefix = MarkdownText::commonPrefixLength(old, text);
            suffix = MarkdownText::commonSuffixLength(old, text, shorter - prefix);
        }
        const qsizetype delta = newLength - oldLength;
        const auto& old = c.m_lineStart;
        const auto prefixEnd = std::upper_bound(old.begin(), old.end(), int(prefix));
        starts.assign(old.begin(), prefixEnd);
        appendLineStarts(text, prefix, newLength - suffix, starts);
        const auto suffixFrom = std::lower_bound(old.begin(), old.end(), int(oldLength - suffix + 1));
        const size_t at = starts.size();
        starts.resize(at + size_t(old.end() - suffixFrom));
        std::transform(suffixFrom, old.end(), starts.begin() + qsizetype(at), [d = int(delta)](int s) { return s + d; });
    }
    const int count = int(starts.size());
    const qsizetype delta = newLength - oldLength;
    auto newLineLength = [&](int i) {
        const int end = i + 1 < count ? starts[size_t(i) + 1] - 1 : int(newLength);
        return end - starts[size_t(i)];
    };
    // Whether old line i has the same text as new line i, deciding from the common prefix and suffix where
    // it can and comparing the characters where it cannot.
    auto sameText = [&](int i) {
        const int ns = starts[size_t(i)];
        const int nl = newLineLength(i);
        const int os = c.m_lineStart[size_t(i)];
        if (c.lineLength(i) != nl)
            return false;
        if (ns == os && ns + nl < prefix)
            return true;
        if (ns >= newLength - suffix && os == ns - delta)
            return true;
        return c.line(i) == QStringView(text).mid(ns, nl);
    };

    c.m_entryStates.resize(size_t(std::max(count, oldCount)));
    c.m_exitStates.resize(c.m_entryStates.size());
    c.m_localRuns.resize(c.m_entryStates.size());
    c.m_lastRunEnd.resize(c.m_entryStates.size());
    c.m_kinds.resize(size_t(count));

    // With the line count unchanged, the lines that lie wholly in the common suffix are the old lines at the
    // same index; once the entry state agrees with the old one there, every later line is reused as well.
    const bool sameCount = count == oldCount && oldCount > 0;
    LineLexerState state;
    // The lines that end, line feed included, inside the common prefix are the old lines with the old states:
    // taken as they are without a visit each.
    int first = 0;
    if (oldCount > 0) {
        const auto startsInPrefix = std::upper_bound(starts.begin(), starts.end(), int(prefix)) - starts.begin();
        first = std::clamp(int(startsInPrefix) - 1, 0, std::max(0, std::min(count, oldCount) - 1));
        std::fill(c.m_kinds.begin(), c.m_kinds.begin() + first, LineGlobalizeKind::verbatim);
        c.m_reused += first;
        if (first > 0)
            state = c.m_exitStates[size_t(first) - 1];
    }
    for (int i = first; i < count; ++i) {
        const size_t u = size_t(i);
        if (sameCount && starts[u] >= newLength - suffix && c.m_lineStart[u] == starts[u] - delta
            && c.m_entryStates[u] == state) {
            // The rest in one flat sweep (a keystroke in a long note leaves thousands of lines here).
            const int* newStarts = starts.data();
            const int* lastRunEnds = c.m_lastRunEnd.data();
            LineGlobalizeKind* kinds = c.m_kinds.data();
            const LineGlobalizeKind moved = delta == 0 ? LineGlobalizeKind::verbatim : LineGlobalizeKind::shifted;
            const int d = int(delta);
            const int length = int(newLength);
            int globalized = 0;
            for (size_t v = u; v < size_t(count); ++v) {
                const int oldStart = newStarts[v] - d;
                const int lastEnd = lastRunEnds[v] == 0 ? 0 : oldStart + lastRunEnds[v];
                const bool fits = oldStart <= length && lastEnd <= length;
                kinds[v] = fits ? moved : LineGlobalizeKind::fresh;
                globalized += fits ? 0 : 1;
            }
            c.m_globalized += globalized;
            c.m_reused += count - i;
            break;
        }
        const bool reused = i < oldCount && c.m_entryStates[u] == state && sameText(i);
        LineLexerState exit;
        if (reused) {
            exit = c.m_exitStates[u];
            ++c.m_reused;
        } else {
            if (i < oldCount)
                c.m_previousLines.emplace_back(i, c.line(i).toString());
            exit = state;
            c.m_localRuns[u].clear();
            appendRuns(QStringView(text).mid(starts[u], newLineLength(i)), exit, c.m_localRuns[u]);
            c.m_lastRunEnd[u] = c.m_localRuns[u].empty() ? 0 : c.m_localRuns[u].back().range.end();
            ++c.m_recomputed;
        }
        LineGlobalizeKind kind = LineGlobalizeKind::fresh;
        if (reused) {
            const int oldStart = c.m_lineStart[u];
            const int lastEnd = c.m_lastRunEnd[u] == 0 ? 0 : oldStart + c.m_lastRunEnd[u];
            if (oldStart <= newLength && lastEnd <= newLength)
                kind = oldStart == starts[u] ? LineGlobalizeKind::verbatim : LineGlobalizeKind::shifted;
        }
        if (kind == LineGlobalizeKind::fresh)
            ++c.m_globalized;
        c.m_kinds[u] = kind;
        c.m_entryStates[u] = state;
        c.m_exitStates[u] = exit;
        state = exit;
    }
    c.m_entryStates.resize(size_t(count));
    c.m_exitStates.resize(size_t(count));
    c.m_localRuns.resize(size_t(count));
    c.m_lastRunEnd.resize(size_t(count));
    std::swap(c.m_lineStart, c.m_scratchStarts);
    // The copy is patched over the changed stretch alone; a first pass, or one that changed most of the text,
    // takes a copy of its own (never the caller's shared data).
    const qsizetype oldMiddle = oldLength - prefix - suffix;
    const qsizetype newMiddle = newLength - prefix - suffix;
    constexpr qsizetype spareGap = 1024;
    if (oldCount == 0 || newMiddle > newLength / 2 || newMiddle > c.m_gapLength + oldMiddle) {
        c.m_text = QString(newLength + spareGap, Qt::Uninitialized);
        std::copy_n(text.constData(), newLength, c.m_text.data());
        c.m_length = c.m_gapStart = newLength;
        c.m_gapLength = spareGap;
    } else if (oldMiddle != 0 || newMiddle != 0) {
        // The old middle goes into the gap and the new one comes out of it.
        c.moveGap(prefix + oldMiddle);
        c.m_gapStart = prefix;
        c.m_gapLength += oldMiddle - newMiddle;
        std::copy_n(text.constData() + prefix, newMiddle, c.m_text.data() + prefix);
        c.m_gapStart = prefix + newMiddle;
        c.m_length = newLength;
        // Back to a line start, so no line spans the gap.
        const auto next = std::lower_bound(c.m_lineStart.begin(), c.m_lineStart.end(), int(c.m_gapStart));
        c.moveGap(next == c.m_lineStart.end() ? newLength : qsizetype(*next));
    }
}

std::vector<CodeBlockRange> codeBlockRanges(const std::vector<QStringView>& lines)
{
    std::vector<CodeBlockRange> blocks;
    int open = -1;
    MarkdownText::FenceTrack fences;
    for (int i = 0; i < int(lines.size()); ++i) {
        const bool wasInFence = fences.inFence;
        const MarkdownText::FenceTrack::Line kind = fences.step(lines[size_t(i)]);
        // A fence of a list item that ended with the item runs to the line before.
        if (wasInFence && !fences.inFence && kind != MarkdownText::FenceTrack::Line::closing && open >= 0) {
            blocks.push_back({open, i - 1});
            open = -1;
        }
        if (kind == MarkdownText::FenceTrack::Line::opening) {
            open = i;
        } else if (kind == MarkdownText::FenceTrack::Line::closing) {
            blocks.push_back({open, i});
            open = -1;
        }
    }
    if (open >= 0)
        blocks.push_back({open, std::nullopt});
    return blocks;
}

std::vector<CodeBlockRange> codeBlockRanges(QStringView text)
{
    return codeBlockRanges(MarkdownText::splitLines(text));
}

QSet<int> expandedActiveLines(const QSet<int>& activeLines, int lineCount, const std::vector<CodeBlockRange>& blocks)
{
    if (activeLines.isEmpty())
        return activeLines;
    QSet<int> expanded = activeLines;
    // Walking a set's buckets once per block was the cost on a note with many blocks; a sorted copy is searched.
    std::vector<int> active(activeLines.begin(), activeLines.end());
    std::sort(active.begin(), active.end());
    for (const CodeBlockRange& block : blocks) {
        const int upper = block.fenceEndLine ? *block.fenceEndLine : std::max(block.fenceStartLine, lineCount - 1);
        const auto first = std::lower_bound(active.begin(), active.end(), block.fenceStartLine);
        if (first == active.end() || *first > upper)
            continue;
        expanded.insert(block.fenceStartLine);
        if (block.fenceEndLine)
            expanded.insert(*block.fenceEndLine);
    }
    return expanded;
}

QSet<int> activeLineIndices(QStringView text, TextRange selection)
{
    QSet<int> active;
    const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
    const int a = selection.location;
    const int b = selection.length;
    // Lines ascend; stop once a line starts past the selection.
    for (int i = 0; i < int(ranges.size()); ++i) {
        const int c = ranges[size_t(i)].location;
        const int d = ranges[size_t(i)].length;
        if (b == 0) {
            if (c <= a && a <= c + d)
                active.insert(i);
            if (c > a)
                break;
        } else {
            if (a < c + d && c < a + b)
                active.insert(i);
            if (c >= a + b)
                break;
        }
    }
    return active;
}

QSet<int> quoteLineIndices(const QString& text)
{
    LineRunCache cache;
    coreLineRuns(text, cache);
    QSet<int> lines;
    for (int i = 0; i < cache.lineCount(); ++i) {
        const auto runs = cache.localRuns(i);
        if (!runs.empty() && runs.front().role == Role::quote)
            lines.insert(i);
    }
    return lines;
}

} // namespace MarkdownEditorStyle

} // namespace tollvane
