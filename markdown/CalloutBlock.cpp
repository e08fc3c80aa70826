#include "markdown/CalloutBlock.h"

#include "markdown/MarkdownText.h"

namespace tollvane {

namespace {

struct Head {
    CalloutBlock::CalloutType type;
    int titleStart;
};

std::optional<Head> parseHead(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    if (!line.mid(i).startsWith(u"> [!"))
        return std::nullopt;
    const qsizetype nameStart = i + 4;
    const qsizetype close = line.indexOf(u']', nameStart);
    if (close < 0)
        return std::nullopt;
    const auto type = CalloutBlock::typeFromRaw(line.mid(nameStart, close - nameStart).toString().toLower());
    if (!type)
        return std::nullopt;
    qsizetype pos = close + 1;
    if (pos < line.size() && (line[pos] == u'-' || line[pos] == u'+'))
        ++pos;
    if (pos < line.size() && line[pos] == u' ')
        ++pos;
    return Head {*type, int(pos)};
}

bool isQuoteBodyLine(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    return line.mid(i).startsWith(u"> ") && !parseHead(line);
}

} // namespace

std::optional<CalloutBlock::CalloutType> CalloutBlock::typeFromRaw(QStringView raw)
{
    for (int i = 0; i <= int(CalloutType::question); ++i)
        if (rawValue(CalloutType(i)) == raw)
            return CalloutType(i);
    return std::nullopt;
}

QStringView CalloutBlock::rawValue(CalloutType type)
{
    static const QStringView names[] = {u"note", u"tip", u"info", u"warning", u"danger", u"success", u"question"};
    return names[size_t(type)];
}

std::optional<CalloutBlock::Parsed> CalloutBlock::parse(QStringView line)
{
    const auto head = parseHead(line);
    if (!head)
        return std::nullopt;
    return Parsed {head->type, line.mid(head->titleStart).toString()};
}

std::optional<int> CalloutBlock::titleStart(QStringView line)
{
    const auto head = parseHead(line);
    if (!head)
        return std::nullopt;
    return head->titleStart;
}

std::vector<CalloutBlock::Placement> CalloutBlock::blocks(QStringView text)
{
    std::vector<Placement> placements;
    if (!text.contains(u"[!"))
        return placements;
    const std::vector<QStringView> lines = MarkdownText::splitLines(text);
    const int count = int(lines.size());
    MarkdownText::FenceTrack fences;
    for (int i = 0; i < count;) {
        // Fenced code is never a callout, as for every other block of the dialect.
        if (fences.step(lines[size_t(i)]) != MarkdownText::FenceTrack::Line::text) {
            ++i;
            continue;
        }
        const auto head = parseHead(lines[size_t(i)]);
        if (!head) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < count && isQuoteBodyLine(lines[size_t(end)]))
            ++end;
        placements.push_back({{i, end}, head->type});
        i = end;
    }
    return placements;
}

} // namespace tollvane
