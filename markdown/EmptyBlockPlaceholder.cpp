#include "markdown/EmptyBlockPlaceholder.h"

#include "markdown/HeadingLine.h"
#include "markdown/MarkdownText.h"
#include "markdown/TaskLine.h"

namespace tollvane {

namespace {

QStringView withoutLeadingSpacesAndTabs(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    return line.mid(i);
}

// Digits, then "." or ")", then one space, and nothing else.
bool isEmptyNumbered(QStringView r)
{
    if (r.size() < 3 || !r.endsWith(u' '))
        return false;
    const QChar delimiter = r[r.size() - 2];
    if (delimiter != u'.' && delimiter != u')')
        return false;
    const QStringView digits = r.first(r.size() - 2);
    return MarkdownText::numericRunLength(digits) == digits.size();
}

} // namespace

std::optional<EmptyBlockPlaceholder::Kind> EmptyBlockPlaceholder::caretLineKind(QStringView line)
{
    if (line.isEmpty())
        return Kind::paragraph;
    const QStringView r = withoutLeadingSpacesAndTabs(line);
    if (headingLevel(line))
        return std::nullopt;
    if (r == u"- " || r == u"* " || r == u"+ " || isEmptyNumbered(r))
        return Kind::list;
    if (const auto task = TaskLine::match(r);
        task && task->isCheckbox() && task->markerEnd == r.size() && task->markerEnd == task->boxEnd + 1)
        return Kind::todo;
    if (r == u"> ")
        return Kind::quote;
    return std::nullopt;
}

QString EmptyBlockPlaceholder::hint(Kind kind, const QString& hintText)
{
    switch (kind) {
    case Kind::list:
        return u"List"_qs;
    case Kind::todo:
        return u"To-do"_qs;
    case Kind::quote:
        return u"Empty quote"_qs;
    case Kind::paragraph:
        break;
    }
    return hintText;
}

std::vector<int> EmptyBlockPlaceholder::everyEmptyParagraphLineStart(QStringView text)
{
    std::vector<int> starts;
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(u'\n', start);
        const qsizetype end = nl < 0 ? text.size() : nl;
        if (end == start)
            starts.push_back(int(start));
        if (nl < 0)
            return starts;
        start = nl + 1;
    }
}

std::optional<int> EmptyBlockPlaceholder::headingLevel(QStringView line)
{
    const QStringView r = withoutLeadingSpacesAndTabs(line);
    const auto heading = HeadingLine::match(r);
    if (heading && heading->markerStart == 0 && heading->markerEnd == r.size())
        return heading->level;
    return std::nullopt;
}

} // namespace tollvane
