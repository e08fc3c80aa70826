#include "markdown/ToggleBlock.h"

#include "markdown/MarkdownText.h"

namespace tollvane {

namespace {

QString markerForm(QStringView line)
{
    return MarkdownText::trimmed(line).toString().toLower();
}

QString titleOf(QStringView summaryLine)
{
    const auto inner = ToggleBlock::rawSummaryInner(summaryLine);
    if (!inner)
        return u"Toggle"_qs;
    QString title = *inner;
    if (const auto heading = ToggleBlock::headingUnwrap(*inner))
        title = heading->title;
    return title.isEmpty() ? u"Toggle"_qs : title;
}

} // namespace

std::optional<QString> ToggleBlock::rawSummaryInner(QStringView line)
{
    const QStringView t = MarkdownText::trimmed(line);
    if (t.size() < 19 || !t.startsWith(u"<summary>", Qt::CaseInsensitive)
        || !t.endsWith(u"</summary>", Qt::CaseInsensitive))
        return std::nullopt;
    return MarkdownText::trimmed(t.mid(9, t.size() - 19)).toString();
}

std::optional<ToggleBlock::HeadingTitle> ToggleBlock::headingUnwrap(QStringView inner)
{
    if (inner.size() < 9)
        return std::nullopt;
    for (int level = 1; level <= 3; ++level) {
        const QString open = QStringLiteral("<h%1>").arg(level);
        const QString close = QStringLiteral("</h%1>").arg(level);
        if (inner.startsWith(open, Qt::CaseInsensitive) && inner.endsWith(close, Qt::CaseInsensitive))
            return HeadingTitle {level, MarkdownText::trimmed(inner.mid(4, inner.size() - 9)).toString()};
    }
    return std::nullopt;
}

bool ToggleBlock::isOpenMarkerLine(QStringView line)
{
    const QString m = markerForm(line);
    return m == u"<details>" || m == u"<details open>";
}

std::vector<ToggleBlock::EditorToggle> ToggleBlock::editorToggles(const std::vector<QStringView>& lines)
{
    struct Pending {
        EditorToggle toggle;
        int bodyStart = 0;
    };
    std::vector<EditorToggle> emitted;
    std::vector<Pending> stack;
    const int count = int(lines.size());
    MarkdownText::FenceTrack fences;
    int ordinal = 0;
    int consumedSummary = -1;
    for (int i = 0; i < count; ++i) {
        const QStringView line = lines[size_t(i)];
        if (fences.step(line) != MarkdownText::FenceTrack::Line::text || i == consumedSummary)
            continue;
        // Cheap rejection before lower-casing: every marker line starts with "<" after white space.
        const QStringView t = MarkdownText::trimmed(line);
        if (!t.startsWith(u'<'))
            continue;
        const QString m = t.toString().toLower();
        if (m == u"<details>" || m == u"<details open>") {
            Pending pending;
            pending.toggle.ordinal = ordinal++;
            pending.toggle.openLine = i;
            pending.toggle.depth = int(stack.size());
            pending.toggle.startsExpanded = m == u"<details open>";
            if (i + 1 < count && rawSummaryInner(lines[size_t(i) + 1])) {
                pending.toggle.summaryLine = i + 1;
                consumedSummary = i + 1;
                pending.toggle.title = titleOf(lines[size_t(i) + 1]);
                pending.bodyStart = i + 2;
            } else {
                pending.toggle.title = u"Toggle"_qs;
                pending.bodyStart = i + 1;
            }
            stack.push_back(std::move(pending));
        } else if (m == u"</details>" && !stack.empty()) {
            Pending pending = std::move(stack.back());
            stack.pop_back();
            pending.toggle.closeLine = i;
            pending.toggle.bodyLines = {pending.bodyStart, std::max(pending.bodyStart, i)};
            emitted.push_back(std::move(pending.toggle));
        }
    }
    while (!stack.empty()) {
        Pending pending = std::move(stack.back());
        stack.pop_back();
        pending.toggle.bodyLines = {pending.bodyStart, std::max(pending.bodyStart, count)};
        emitted.push_back(std::move(pending.toggle));
    }
    std::stable_sort(emitted.begin(), emitted.end(),
        [](const EditorToggle& a, const EditorToggle& b) { return a.ordinal < b.ordinal; });
    return emitted;
}

QSet<int> ToggleBlock::concealedMarkerLineIndices(const std::vector<EditorToggle>& toggles)
{
    QSet<int> lines;
    for (const EditorToggle& toggle : toggles) {
        lines.insert(toggle.openLine);
        if (toggle.closeLine)
            lines.insert(*toggle.closeLine);
    }
    return lines;
}

QSet<int> ToggleBlock::hiddenLineIndices(const std::vector<EditorToggle>& toggles, const QSet<int>& collapsed)
{
    QSet<int> lines;
    if (collapsed.isEmpty())
        return lines;
    for (const EditorToggle& toggle : toggles) {
        if (!collapsed.contains(toggle.ordinal))
            continue;
        for (int line = toggle.bodyLines.lowerBound; line < toggle.bodyLines.upperBound; ++line)
            lines.insert(line);
        if (toggle.closeLine)
            lines.insert(*toggle.closeLine);
    }
    return lines;
}

QHash<int, int> ToggleBlock::summaryLines(const std::vector<EditorToggle>& toggles)
{
    QHash<int, int> lines;
    for (const EditorToggle& toggle : toggles)
        if (toggle.summaryLine)
            lines.insert(*toggle.summaryLine, toggle.ordinal);
    return lines;
}

std::optional<TextRange> ToggleChevronHit::chevronTagRange(QStringView line)
{
    if (!ToggleBlock::rawSummaryInner(line))
        return std::nullopt;
    const qsizetype open = line.indexOf(u"<summary>", 0, Qt::CaseInsensitive);
    if (open < 0)
        return std::nullopt;
    return TextRange {0, int(open + 9)};
}

} // namespace tollvane
