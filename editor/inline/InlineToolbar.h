#pragma once
#include "editor/inline/InlineFormat.h"
#include "markdown/BlockSpan.h"
#include "editor/inline/SlashMenuActions.h"
#include "markdown/LineRange.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>

namespace tollvane {

// The outline kinds of the block layer (its `BlockKind`).
// What the toolbar needs of the block layer: the outline, and the conversion targets a block offers
// (none when it has no conversion context).
struct InlineToolbarBlocks {
    std::function<QList<BlockSpan>(const QString& text)> outline;
    std::function<std::optional<QList<BlockConvert::BlockType>>(const QString& text, LineRange block)> targets;

    // The outline and conversions of the editor's block layer.
    static InlineToolbarBlocks fromBlockLayer();
};

struct InlineToolbarContent {
    struct Availability {
        bool formatsAvailable = false;
        QList<BlockConvert::BlockType> turnIntoTargets;
        bool operator==(const Availability&) const = default;
    };
    static std::optional<Availability> decide(
        const QString& text, LineRange selectedLines, const InlineToolbarBlocks& blocks);
    // The conversion targets in their fixed order.
    static const QList<BlockConvert::BlockType>& targetOrder();
};

struct InlineToolbarButtons {
    struct Item {
        enum class Kind { format, turnInto, link };
        Kind kind = Kind::format;
        InlineFormat::MarkerType format = InlineFormat::MarkerType::bold;
        bool operator==(const Item& o) const { return kind == o.kind && (kind != Kind::format || format == o.format); }
    };
    static const QList<Item>& order();
};

struct InlineToolbarPlacement {
    // Screen coordinates with y growing upwards; the panel's origin.
    static QPointF decide(const QRectF& selectionRect, QSizeF panelSize, const QRectF& visibleRect);
};

} // namespace tollvane
