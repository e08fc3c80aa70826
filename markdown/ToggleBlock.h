#pragma once
#include "foundation/TextRange.h"
#include "markdown/LineRange.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

// Toggles written as HTML disclosure markup in the note: "<details>" (or "<details open>"), an optional
// "<summary>…</summary>" line right after it, body lines, "</details>". Only what the styling needs of the
// toggle model: finding the toggles and answering which lines are markers, hidden or summaries.
struct ToggleBlock {
    struct EditorToggle {
        int ordinal = 0; // position of the open line among all open lines outside fences
        int openLine = 0;
        std::optional<int> summaryLine;
        std::optional<int> closeLine; // absent when never closed
        LineRange bodyLines;
        int depth = 0;
        QString title;
        bool startsExpanded = false;
        bool operator==(const EditorToggle&) const = default;
    };

    struct HeadingTitle {
        int level = 0;
        QString title;
        bool operator==(const HeadingTitle&) const = default;
    };

    static std::vector<EditorToggle> editorToggles(const std::vector<QStringView>& lines);
    static std::optional<QString> rawSummaryInner(QStringView line);
    static std::optional<HeadingTitle> headingUnwrap(QStringView inner);
    static bool isOpenMarkerLine(QStringView line);
    static QSet<int> concealedMarkerLineIndices(const std::vector<EditorToggle>& toggles);
    // For each collapsed toggle: its body lines and its close line.
    static QSet<int> hiddenLineIndices(const std::vector<EditorToggle>& toggles, const QSet<int>& collapsed);
    // Summary line index to toggle ordinal.
    static QHash<int, int> summaryLines(const std::vector<EditorToggle>& toggles);
};

struct ToggleChevronHit {
    // From the line's start to the end of its first "<summary>", for a summary line.
    static std::optional<TextRange> chevronTagRange(QStringView line);
};

} // namespace tollvane
