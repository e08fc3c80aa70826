#include "editor/blocks/Checkboxes.h"

#include "editor/blocks/BlockOutline.h"
#include "markdown/CalloutBlock.h"
#include "markdown/TaskLine.h"

namespace tollvane {

namespace {

int whitespaceLength(const QString& line)
{
    int i = 0;
    while (i < line.size() && line[i].isSpace())
        ++i;
    return i;
}

std::optional<int> markerEnd(const QString& line)
{
    static const QStringView prefixes[] = {u"- [ ] ", u"- [x] ", u"- [X] ", u"- [ ]", u"- [x]", u"- [X]"};
    const int w = whitespaceLength(line);
    const QStringView rest = QStringView(line).mid(w);
    for (QStringView p : prefixes)
        if (rest.startsWith(p))
            return w + int(p.size());
    return std::nullopt;
}

} // namespace

std::vector<CheckboxHit::Marker> CheckboxHit::markers(const QString& text)
{
    std::vector<Marker> out;
    const QStringList lines = BlockLines::split(text);
    for (int i : TaskLine::checkboxLineIndices(BlockLines::views(lines))) {
        const auto end = markerEnd(lines[i]);
        if (!end)
            continue;
        const QStringView rest = QStringView(lines[i]).mid(whitespaceLength(lines[i]));
        out.push_back({BlockLines::lineStartOffset(lines, i), *end, rest.startsWith(u"- [x]") || rest.startsWith(u"- [X]")});
    }
    return out;
}

std::optional<int> CheckboxHit::ordinal(int index, const QString& text)
{
    if (index < 0)
        return std::nullopt;
    const QStringList lines = BlockLines::split(text);
    int at = 0, line = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (at <= index && index <= at + lines[i].size()) {
            line = i;
            break;
        }
        at += int(lines[i].size()) + 1;
    }
    if (line < 0)
        return std::nullopt;
    const auto tasks = TaskLine::checkboxLineIndices(BlockLines::views(lines));
    const auto it = std::find(tasks.begin(), tasks.end(), line);
    if (it == tasks.end())
        return std::nullopt;
    const auto end = markerEnd(lines[line]);
    if (!end || index - at >= *end)
        return std::nullopt;
    return int(it - tasks.begin());
}

std::optional<CheckboxHit::Range> CheckboxHit::stateCharRange(int ordinal, const QString& text)
{
    const QStringList lines = BlockLines::split(text);
    const auto tasks = TaskLine::checkboxLineIndices(BlockLines::views(lines));
    if (ordinal < 0 || ordinal >= int(tasks.size()))
        return std::nullopt;
    const QString& line = lines[tasks[size_t(ordinal)]];
    const int w = whitespaceLength(line);
    if (line.size() < w + 4)
        return std::nullopt;
    const int at = BlockLines::lineStartOffset(lines, tasks[size_t(ordinal)]) + w + 3;
    return Range {at, at + 1};
}

bool CheckboxHit::isSurgicalEditSafe(const QString& raw, const QString& updated, Range r)
{
    if (raw.size() != updated.size() || r.upperBound > raw.size() || r.lowerBound < 0 || r.lowerBound > r.upperBound)
        return false;
    return QStringView(raw).left(r.lowerBound) == QStringView(updated).left(r.lowerBound)
        && QStringView(raw).mid(r.upperBound) == QStringView(updated).mid(r.upperBound);
}

std::optional<CheckboxHit::Range> CheckboxHit::markerPrefixRangeExcludingIndent(const QString& line)
{
    const auto end = markerEnd(line);
    const int w = whitespaceLength(line);
    if (!end || *end <= w)
        return std::nullopt;
    return Range {w, *end};
}

std::optional<int> CalloutCaretSnap::skipDestination(const QString& text, int caret)
{
    if (caret < 0 || caret > text.size())
        return std::nullopt;
    const int start = caret == 0 ? 0 : int(text.lastIndexOf(u'\n', caret - 1)) + 1;
    int end = int(text.indexOf(u'\n', caret));
    if (end < 0)
        end = int(text.size());
    const QString line = text.mid(start, end - start);
    if (const auto title = CalloutBlock::titleStart(line)) {
        if (caret < start + *title)
            return start + *title;
        return std::nullopt;
    }
    int i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    const int marker = QStringView(line).mid(i).startsWith(u"> ") ? i + 2 : 0;
    if (marker <= 0 || caret >= start + marker)
        return std::nullopt;
    const int lineIndex = int(QStringView(text).left(start).count(u'\n'));
    for (const auto& p : CalloutBlock::blocks(text))
        if (p.lineRange.contains(lineIndex) && p.lineRange.lowerBound != lineIndex)
            return start + marker;
    return std::nullopt;
}

std::optional<QString> CalloutRewrite::rewriteType(const QString& line, const QString& rawType)
{
    if (!CalloutBlock::parse(line) || !CalloutBlock::typeFromRaw(rawType))
        return std::nullopt;
    const qsizetype open = line.indexOf(u"[!");
    const qsizetype close = line.indexOf(u']', open + 2);
    if (open < 0 || close < 0)
        return std::nullopt;
    QString out = line;
    out.replace(open + 2, close - open - 2, rawType);
    return out;
}

std::optional<QString> CalloutRewrite::rewrittenText(const QString& text, int location, int length, const QString& rawType)
{
    if (location < 0 || length < 0 || location + length > text.size())
        return std::nullopt;
    const auto line = rewriteType(text.mid(location, length), rawType);
    if (!line)
        return std::nullopt;
    QString out = text;
    out.replace(location, length, *line);
    return out;
}

} // namespace tollvane
