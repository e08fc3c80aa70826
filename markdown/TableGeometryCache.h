#pragma once
#include "markdown/NoteBlockParser.h"
#include "markdown/TableCellWrap.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tollvane {

// The measured geometry of one table: column boundaries, content widths, the centring offset, and per line
// offset inside the table (0 header, 1 delimiter, 2… body rows) the grid kerns and the wrapped cells.
struct TableBlockGeometry {
    QList<double> boundaries;
    QList<double> contentWidths;
    double centerOffset = 0;
    QMap<int, QMap<int, double>> kernOffsetsByBlockOffset;
    QMap<int, TableCellWrap::RowBreakdown> breakdownByBlockOffset;
    bool operator==(const TableBlockGeometry&) const = default;
};

struct TableScanReuse {
    struct SingleLineEdit {
        int lineIndex = 0;
        QString newLine;
        bool operator==(const SingleLineEdit&) const = default;
    };
    // Present when the two texts differ inside one line only.
    static std::optional<SingleLineEdit> singleLineEdit(QStringView previousText, QStringView newText);
    // The table list updated for an edit in one body row, when that table still parses the same way.
    static std::optional<std::vector<NoteBlockParser::TableLineRange>> tables(
        const std::vector<NoteBlockParser::TableLineRange>& previousTables, const std::vector<QStringView>& newLines,
        int changedLine);
};

// The last table scan of a text and a two-generation store of measured table geometry. One for the whole
// process (the editors' shared layout), main thread only.
class TableGeometryCache {
public:
    struct BlockKey {
        QString source; // the table's lines joined with "\n"
        QList<std::optional<double>> storedFractions;
        double columnWidth = 0;
        bool operator==(const BlockKey&) const = default;
    };

    struct Document {
        const std::vector<QStringView>& lines; // views into the cache's copy of the text
        const std::vector<NoteBlockParser::TableLineRange>& tables;
    };

    // The lines and tables of a text; the same text is answered from the last scan. Valid until the next call.
    Document document(const QString& text);

    // The geometry stored under a key this generation or the one before, else `measure()`'s, stored.
    const TableBlockGeometry& geometry(const BlockKey& key, const std::function<TableBlockGeometry()>& measure);

    const std::optional<QString>& lastText() const { return m_lastText; }
    int parseCount() const { return m_parseCount; }
    int reuseCount() const { return m_reuseCount; }
    int measureCount() const { return m_measureCount; }
    int currentBlockCount() const { return int(m_currentBlocks.size()); }
    int previousBlockCount() const { return int(m_previousBlocks.size()); }

private:
    struct KeyHash {
        size_t operator()(const BlockKey& key) const;
    };
    using Store = std::unordered_map<BlockKey, TableBlockGeometry, KeyHash>;

    std::optional<QString> m_lastText;
    std::vector<QStringView> m_lastLines;
    std::vector<NoteBlockParser::TableLineRange> m_lastTables;
    Store m_currentBlocks;
    Store m_previousBlocks;
    int m_parseCount = 0;
    int m_reuseCount = 0;
    int m_measureCount = 0;
};

} // namespace tollvane
