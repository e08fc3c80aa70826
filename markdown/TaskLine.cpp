#include "markdown/TaskLine.h"

namespace tollvane {

std::optional<TaskLine> TaskLine::match(QStringView line)
{
    const int start = MarkdownText::leadingSpaceLength(line);
    const QStringView rest = line.mid(start);
    if (rest.size() < 5 || !rest.startsWith(u"- [") || rest[4] != u']')
        return std::nullopt;
    const char16_t box = rest[3].unicode();
    TaskLine task;
    if (box == u' ')
        task.state = State::open;
    else if (box == u'x' || box == u'X')
        task.state = State::done;
    else if (box == u'-' && rest.size() > 5 && rest[5] == u' ')
        task.state = State::cancelled;
    else
        return std::nullopt;
    task.markerStart = start;
    task.boxEnd = start + 5;
    task.markerEnd = (rest.size() > 5 && rest[5] == u' ') ? start + 6 : start + 5;
    return task;
}

bool TaskLine::isCheckboxLine(QStringView line)
{
    const auto task = match(line);
    return task && task->isCheckbox();
}

std::optional<TaskLine> TaskLine::Reader::next(QStringView line)
{
    if (m_fences.step(line) != MarkdownText::FenceTrack::Line::text)
        return std::nullopt;
    return match(line);
}

std::vector<int> TaskLine::checkboxLineIndices(const std::vector<QStringView>& lines)
{
    std::vector<int> indices;
    Reader reader;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::optional<TaskLine> task = reader.next(lines[i]);
        if (task && task->isCheckbox())
            indices.push_back(int(i));
    }
    return indices;
}

} // namespace tollvane
