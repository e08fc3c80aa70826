#pragma once
#include "markdown/BlockSpan.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tollvane {

// Turns one block, or every block a range of lines touches, into another block type.
struct BlockConvert {
    struct BlockType {
        enum class Case { toggleHeading, text, heading1, heading2, heading3, todo, bulleted, numbered, quote, toggle, code, callout };
        Case kind = Case::text;
        int level = 0; // toggleHeading only
        bool operator==(const BlockType& o) const { return kind == o.kind && (kind != Case::toggleHeading || level == o.level); }
        static BlockType of(Case c) { return {c, 0}; }
        static BlockType toggleHeading(int level) { return {Case::toggleHeading, level}; }
    };
    struct Context {
        BlockKind kind = BlockKind::text;
        bool isToggleMarker = false;
        bool isMultiLine = false;
    };
    struct Replacement {
        LineRange lineRange;
        QStringList lines;
        bool operator==(const Replacement&) const = default;
    };
    struct SelectionPlan {
        LineRange lineRange;
        QStringList lines;
        int caretAnchorLine = 0;
        bool operator==(const SelectionPlan&) const = default;
    };

    static const std::vector<BlockType>& orderedTargets();
    static std::optional<BlockType> shortcutTarget(QChar key);

    static std::optional<Context> context(const QString& text, LineRange blockLineRange);
    static std::optional<BlockType> currentType(const QString& text, LineRange blockLineRange);
    static std::vector<BlockType> available(const std::optional<BlockType>& current, const Context& context);
    static std::optional<Replacement> plan(const QString& text, LineRange blockLineRange, BlockType to);
    static std::optional<SelectionPlan> planSelection(const QString& text, LineRange selectedLineRange, BlockType to);

    static bool isToggleMarkerLine(QStringView line);
    static QString headingSummaryLine(int level, const QString& title);
};

} // namespace tollvane
