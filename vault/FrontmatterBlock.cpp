#include "vault/FrontmatterBlock.h"

namespace tollvane {

QStringView FrontmatterBlock::withoutCarriageReturn(QStringView line)
{
    return line.endsWith(u'\r') ? line.chopped(1) : line;
}

bool FrontmatterBlock::isDelimiter(QStringView line, bool firstLine)
{
    line = withoutCarriageReturn(line);
    if (firstLine && line.startsWith(QChar(0xFEFF)))
        line = line.mid(1);
    return line == u"---";
}

FrontmatterBlock FrontmatterBlock::locate(QStringView text)
{
    FrontmatterBlock block;
    qsizetype lineEnd = text.indexOf(u'\n');
    if (lineEnd < 0)
        lineEnd = text.size();
    if (!isDelimiter(text.left(lineEnd), true))
        return block;
    block.present = true;
    block.contentBegin = std::min(lineEnd + 1, text.size());
    qsizetype start = block.contentBegin;
    qsizetype index = 1;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        const bool last = end < 0;
        if (last)
            end = text.size();
        if (isDelimiter(text.mid(start, end - start), false)) {
            block.closed = true;
            block.contentEnd = start;
            block.closingEnd = end;
            block.bodyBegin = std::min(end + 1, text.size());
            block.closingLine = index;
            return block;
        }
        if (last)
            break;
        start = end + 1;
        ++index;
    }
    block.contentEnd = text.size();
    block.closingEnd = text.size();
    block.bodyBegin = text.size();
    return block;
}

void FrontmatterBlock::forEachLine(QStringView text, const std::function<bool(QStringView)>& visit) const
{
    if (!present)
        return;
    qsizetype start = contentBegin;
    while (start < contentEnd) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0 || end > contentEnd)
            end = contentEnd;
        if (!visit(withoutCarriageReturn(text.mid(start, end - start))))
            return;
        start = end + 1;
    }
}

} // namespace tollvane
