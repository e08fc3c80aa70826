#pragma once
#include "editor/blocks/BlockController.h"
#include "editor/blocks/Checkboxes.h"
#include "editor/tables/TableHover.h"
#include "foundation/TextRange.h"
#include "markdown/BlockSpan.h"
#include "markdown/StyleRun.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <span>
#include <vector>

namespace tollvane {

// Pure decisions of what the widget-caches pass may keep from its last build instead of asking the layout
// again: they read only the cached values they are given.
struct ChromeGeometryReuse {
    struct TableShape {
        TextRange blockRange;
        QList<double> columnBoundaries;
        int rowCount = 0;
        std::vector<double> rowExtraHeights;
        bool operator==(const TableShape&) const = default;
    };
    enum class TableReuse { verbatim, shift, rebuild };
    struct BlockPlan {
        int requeryStart = 0;
        int requeryEnd = 0;
        std::optional<int> probeIndex;
        bool operator==(const BlockPlan&) const = default;
    };

    // Whether one line's runs differ beyond a move of the whole line: roles, the drawing flags, and starts and
    // lengths in UTF-8 units relative to the line's first run.
    static bool runsDiffer(std::span<const MarkdownEditorStyle::StyleRun> previous,
        std::span<const MarkdownEditorStyle::StyleRun> current, QStringView previousText, QStringView currentText);
    // The spans to measure again after an edit of `changedLines` (the first one after them probes how far the
    // rest moved), or none when everything must be rebuilt.
    static std::optional<BlockPlan> spanRequeryPlan(const std::vector<BlockSpan>& previousSpans,
        const std::vector<BlockSpan>& currentSpans, LineRange changedLines, bool structurallyUnchanged);
    // Whether each span's index is its position and both line bounds never decrease, as the outline builds them:
    // such spans find the touched ones by bisection.
    static bool spansInOutlineOrder(const std::vector<BlockSpan>& spans);
    // spanRequeryPlan(spans, spans, changed, true) for spans in outline order, without visiting every span.
    static std::optional<BlockPlan> spanRequeryPlanInOrder(const std::vector<BlockSpan>& spans, LineRange changed);
    // How far a block moved down, when it only moved.
    static std::optional<double> verticalShift(
        const BlockHover::BlockGeometry& cached, const BlockHover::BlockGeometry& fresh);
    // A table's handle geometry moved down by dy: its frame, row bands and rules; the columns stay.
    static TableHover::BlockGeometry shifted(const TableHover::BlockGeometry& geometry, double dy);
    static std::optional<std::vector<TableReuse>> tableReusePlan(
        const std::vector<TableShape>& previous, const std::vector<TableShape>& current, TextRange changedCharacters);
};

struct WidgetCacheReuse {
    struct OrderedMarker {
        TextRange range;
        QString rendered;
        bool operator==(const OrderedMarker&) const = default;
    };
    struct HeadingPlaceholder {
        TextRange range;
        int level = 0;
        bool operator==(const HeadingPlaceholder&) const = default;
    };
    // The marker lists of one build.
    struct Snapshot {
        std::vector<TextRange> bulletMarkers;
        std::vector<OrderedMarker> orderedMarkers;
        std::vector<TextRange> quoteBars;
        std::vector<TextRange> dividerRules;
        std::vector<HeadingPlaceholder> headingPlaceholders;
        std::vector<CheckboxHit::Marker> checkboxMarkers;
        bool operator==(const Snapshot&) const = default;
    };
    // Every range at or after the old edit end moved by delta; nothing else changes.
    static Snapshot shifted(const Snapshot& snapshot, int oldEditEnd, int delta);
};

// A small least-recently-used store of computed payloads.
template<class Key, class Payload> struct StyledPayloadLRU {
    explicit StyledPayloadLRU(int capacity = 8)
        : capacity(capacity)
    {
    }
    QHash<Key, Payload> storage;
    QList<Key> order; // least recently used first
    int capacity;
    int computeCount = 0;

    void touch(const Key& key)
    {
        order.removeAll(key);
        order.append(key);
    }
    const Payload* lookup(const Key& key)
    {
        const auto it = storage.constFind(key);
        if (it == storage.constEnd())
            return nullptr;
        touch(key);
        return &*it;
    }
    void insert(const Key& key, Payload payload)
    {
        storage.insert(key, std::move(payload));
        touch(key);
        if (order.size() > capacity)
            storage.remove(order.takeFirst());
    }
};

} // namespace tollvane
