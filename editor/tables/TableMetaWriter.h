#pragma once
#include "foundation/TextRange.h"
#include "markdown/TableMeta.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tollvane {

// The writing side of a table's metadata comment: the byte-exact comment line, and which lines a rewrite of a
// table replaces so that the comment always ends up directly below the table.
struct TableMetaWriter {
    // None when nothing is stored (all lists empty, no header column, no unknown members).
    static std::optional<QString> serialize(const TableMeta& meta);
    // The stored row heights of a table, or an empty list.
    static QList<std::optional<double>> storedRowHeights(LineRange tableLines, const std::vector<QStringView>& lines);

    static QString jsonNumber(double value);
    static QString jsonString(QStringView value);
};

struct TableMetaWriteRange {
    struct Plan {
        int firstLine = 0;
        int lastLine = 0; // inclusive
        QStringList linesBetween;
        bool operator==(const Plan&) const = default;
    };
    static Plan plan(LineRange tableLines, std::optional<int> commentIndex, const std::vector<QStringView>& lines);

    // The splice that writes new table lines and the comment of `meta` over a table of `text` (found again by
    // its line range); `range` is in UTF-16 units of `text`.
    struct Splice {
        TextRange range;
        QString replacement;
        int tableStartOffset = 0; // where the new table's first line starts after the splice
        bool operator==(const Splice&) const = default;
    };
    static Splice rewrite(const QString& text, LineRange tableLines, const QStringList& newTableLines,
        const TableMeta& meta);
};

} // namespace tollvane
