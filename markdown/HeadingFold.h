#pragma once
#include "markdown/LineRange.h"

#include <QSet>
#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

// Heading folds: a heading's section is the lines below it up to the next heading of the same or a higher
// rank, fences skipped. Only what the styling needs of the fold planner: the headings and the hidden lines.
// Headings are those of the shared heading recogniser (levels 1 to 3).
struct HeadingFold {
    struct Heading {
        int ordinal = 0;
        int lineIndex = 0;
        int level = 0;
        std::optional<LineRange> bodyLines; // absent for an empty section
        bool operator==(const Heading&) const = default;
    };

    static std::optional<int> headingLevel(QStringView line);
    static std::vector<Heading> headings(const std::vector<QStringView>& lines);
    static QSet<int> hiddenLineIndices(const std::vector<QStringView>& lines, const QSet<int>& collapsed);
    static QSet<int> hiddenLineIndices(const std::vector<Heading>& headings, const QSet<int>& collapsed);
};

} // namespace tollvane
