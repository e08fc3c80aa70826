#include "markdown/TableGeometryCache.h"

#include "markdown/MarkdownText.h"

#include <QHash>
#include <QStringList>

namespace tollvane {

std::optional<TableScanReuse::SingleLineEdit> TableScanReuse::singleLineEdit(QStringView previous, QStringView next)
{
    const qsizetype shorter = std::min(previous.size(), next.size());
    const qsizetype prefix = MarkdownText::commonPrefixLength(previous, next);
    const qsizetype suffix = MarkdownText::commonSuffixLength(previous, next, shorter - prefix);
    if (previous.mid(prefix, previous.size() - suffix - prefix).contains(u'\n')
        || next.mid(prefix, next.size() - suffix - prefix).contains(u'\n'))
        return std::nullopt;
    const QStringView head = next.first(prefix);
    const int lineIndex = int(head.count(u'\n'));
    const qsizetype lineStart = head.lastIndexOf(u'\n') + 1;
    qsizetype lineEnd = next.indexOf(u'\n', prefix);
    if (lineEnd < 0)
        lineEnd = next.size();
    return SingleLineEdit {lineIndex, next.mid(lineStart, lineEnd - lineStart).toString()};
}

std::optional<std::vector<NoteBlockParser::TableLineRange>> TableScanReuse::tables(
    const std::vector<NoteBlockParser::TableLineRange>& previous, const std::vector<QStringView>& newLines,
    int changedLine)
{
    for (size_t t = 0; t < previous.size(); ++t) {
        const auto& table = previous[t];
        if (!(table.lines.lowerBound + 2 <= changedLine && changedLine < table.lines.upperBound))
            continue;
        if (table.lines.upperBound > int(newLines.size()))
            return std::nullopt;
        QStringList own;
        for (int i = table.lines.lowerBound; i < table.lines.upperBound; ++i)
            own << newLines[size_t(i)].toString();
        const auto reparsed = NoteBlockParser::tableLineRanges(own.join(u'\n'));
        if (reparsed.size() != 1 || reparsed[0].lines != LineRange {0, int(own.size())}
            || reparsed[0].header != table.header || reparsed[0].alignment != table.alignment)
            return std::nullopt;
        std::vector<NoteBlockParser::TableLineRange> updated = previous;
        updated[t].rows = reparsed[0].rows;
        return updated;
    }
    return std::nullopt;
}

size_t TableGeometryCache::KeyHash::operator()(const BlockKey& key) const
{
    size_t h = qHash(key.source);
    h = qHashMulti(h, key.storedFractions.size());
    for (const auto& fraction : key.storedFractions)
        h = fraction ? qHashMulti(h, 1, *fraction == 0 ? 0.0 : *fraction) : qHashMulti(h, 0);
    return qHashMulti(h, key.columnWidth == 0 ? 0.0 : key.columnWidth);
}

TableGeometryCache::Document TableGeometryCache::document(const QString& text)
{
    if (m_lastText && *m_lastText == text)
        return {m_lastLines, m_lastTables};

    std::optional<std::vector<NoteBlockParser::TableLineRange>> reused;
    std::optional<QString> previous = std::move(m_lastText);
    m_lastText = text;
    m_lastLines = MarkdownText::splitLines(*m_lastText);
    if (previous) {
        const auto edit = TableScanReuse::singleLineEdit(*previous, text);
        if (edit && edit->lineIndex < int(m_lastLines.size()))
            reused = TableScanReuse::tables(m_lastTables, m_lastLines, edit->lineIndex);
    }
    if (reused) {
        ++m_reuseCount;
        m_lastTables = std::move(*reused);
    } else {
        m_lastTables = NoteBlockParser::tableLineRanges(text);
        ++m_parseCount;
    }
    m_previousBlocks = std::move(m_currentBlocks);
    m_currentBlocks.clear();
    return {m_lastLines, m_lastTables};
}

const TableBlockGeometry& TableGeometryCache::geometry(
    const BlockKey& key, const std::function<TableBlockGeometry()>& measure)
{
    if (auto it = m_currentBlocks.find(key); it != m_currentBlocks.end())
        return it->second;
    if (auto it = m_previousBlocks.find(key); it != m_previousBlocks.end())
        return m_currentBlocks.emplace(key, it->second).first->second;
    ++m_measureCount;
    return m_currentBlocks.emplace(key, measure()).first->second;
}

} // namespace tollvane
