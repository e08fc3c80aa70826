#pragma once
#include "foundation/TextRange.h"

#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

// Keeps the caret, typing and deletion off a table's metadata comment line, which stays in the text but is
// never shown. Each planner gives a corrected caret, range or insertion, or none when no comment is involved.
struct TableMetaCaret {
    struct Insertion {
        TextRange range;
        QString replacementText;
        int newCaretLocation = 0;
        bool operator==(const Insertion&) const = default;
    };

    static std::optional<int> skipDestination(QStringView text, int caret);
    static std::optional<TextRange> adjustedRange(QStringView text, TextRange proposedRange);
    static std::optional<int> boundaryDelete(QStringView text, int caret, bool forward);
    static std::optional<Insertion> ensureTrailingLine(QStringView text);
    static std::optional<int> metaCommentLineEnd(QStringView text, int offset);
    static QSet<int> metaCommentLineIndices(const std::vector<QStringView>& lines);
};

} // namespace tollvane
