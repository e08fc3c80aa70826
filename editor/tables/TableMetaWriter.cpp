#include "editor/tables/TableMetaWriter.h"

#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"

#include <cmath>

namespace tollvane {

QString TableMetaWriter::jsonNumber(double value)
{
    // JSON has no spelling for these; a "nan" in the line would make the whole comment unreadable.
    if (!std::isfinite(value))
        return u"null"_qs;
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        const qint64 integral = qint64(value);
        return QString::number(integral == 0 ? 0 : integral);
    }
    QString text = QString::number(value, 'f', 4);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    if (text == u"-0")
        text = u"0"_qs;
    return text;
}

QString TableMetaWriter::jsonString(QStringView value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\t': out += u"\\t"; break;
        case '\n': out += u"\\n"; break;
        case '"': out += u"\\\""; break;
        case '\\': out += u"\\\\"; break;
        default:
            if (c.unicode() < 0x20)
                out += u"\\u"_qs + QString::number(c.unicode(), 16).rightJustified(4, u'0');
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

namespace {

QString numberArray(const QList<std::optional<double>>& values)
{
    QStringList parts;
    for (const auto& v : values)
        parts << (v ? TableMetaWriter::jsonNumber(*v) : u"null"_qs);
    return u'[' + parts.join(u',') + u']';
}

QString stringArray(const QList<std::optional<QString>>& values)
{
    QStringList parts;
    for (const auto& v : values)
        parts << (v ? TableMetaWriter::jsonString(*v) : u"null"_qs);
    return u'[' + parts.join(u',') + u']';
}

} // namespace

std::optional<QString> TableMetaWriter::serialize(const TableMeta& meta)
{
    if (meta.columnWidths.isEmpty() && meta.rowHeights.isEmpty() && meta.rowColors.isEmpty()
        && meta.columnColors.isEmpty() && !meta.headerColumn && meta.unknownFields.isEmpty())
        return std::nullopt;
    QStringList members {
        u"\"columnWidths\":"_qs + numberArray(meta.columnWidths),
        u"\"rowHeights\":"_qs + numberArray(meta.rowHeights),
        u"\"rowColors\":"_qs + stringArray(meta.rowColors),
        u"\"columnColors\":"_qs + stringArray(meta.columnColors),
        u"\"headerColumn\":"_qs + (meta.headerColumn ? u"true"_qs : u"false"_qs),
    };
    for (auto it = meta.unknownFields.begin(); it != meta.unknownFields.end(); ++it)
        members << jsonString(it.key()) + u':' + it.value();
    return TableMeta::commentPrefix.toString() + u'{' + members.join(u',') + u"} -->"_qs;
}

QList<std::optional<double>> TableMetaWriter::storedRowHeights(
    LineRange tableLines, const std::vector<QStringView>& lines)
{
    const auto meta = TableMeta::stored(tableLines, lines);
    return meta ? meta->rowHeights : QList<std::optional<double>> {};
}

TableMetaWriteRange::Plan TableMetaWriteRange::plan(
    LineRange tableLines, std::optional<int> commentIndex, const std::vector<QStringView>& lines)
{
    const int lastLine = tableLines.upperBound - 1;
    if (!commentIndex)
        return {tableLines.lowerBound, lastLine, {}};
    if (*commentIndex >= tableLines.lowerBound)
        return {tableLines.lowerBound, std::max(lastLine, *commentIndex), {}};
    Plan plan {*commentIndex, lastLine, {}};
    for (int i = *commentIndex + 1; i < tableLines.lowerBound && i < int(lines.size()); ++i)
        plan.linesBetween << lines[size_t(i)].toString();
    return plan;
}

TableMetaWriteRange::Splice TableMetaWriteRange::rewrite(
    const QString& text, LineRange tableLines, const QStringList& newTableLines, const TableMeta& meta)
{
    const std::vector<QStringView> lines = MarkdownText::splitLines(text);
    const std::vector<TextRange> ranges = MarkdownEditorLineRanges::lineRanges(lines);
    const auto tables = NoteBlockParser::tableLineRanges(text);
    const Plan p = plan(tableLines, TableMeta::commentLineIndex(tableLines, lines, tables), lines);
    const int first = std::clamp(p.firstLine, 0, int(lines.size()) - 1);
    const int last = std::clamp(p.lastLine, first, int(lines.size()) - 1);
    QStringList out = p.linesBetween;
    out += newTableLines;
    if (const auto comment = TableMetaWriter::serialize(meta))
        out << *comment;
    Splice splice;
    splice.range = TextRange::fromBounds(ranges[size_t(first)].location, ranges[size_t(last)].end());
    splice.replacement = out.join(u'\n');
    int offset = splice.range.location;
    for (const QString& line : p.linesBetween)
        offset += int(line.size()) + 1;
    splice.tableStartOffset = offset;
    return splice;
}

} // namespace tollvane
