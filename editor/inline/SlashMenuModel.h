#pragma once
#include "editor/blocks/BlockMove.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>

namespace tollvane {

// The block kinds the slash menu inserts through the block layer's insertion planner (its `Kind`, one for one).
// The slash menu's pure model: when a typed "/" opens it, how the open state follows edits, how a query
// matches a row, the nineteen rows and their sections.
struct SlashMenuModel {
    struct OpenState {
        qint64 triggerLocation = 0;
        QString query;
        qint64 highlightedIndex = 0;
        bool operator==(const OpenState&) const = default;
    };
    enum class MenuSide { below, above };
    struct Item {
        BlockInsertion::Kind kind;
        QString label;
        bool operator==(const Item&) const = default;
    };

    static bool shouldTriggerOnSlash(QStringView text, qint64 caretLocation);
    static std::optional<OpenState> updatedOpenState(QStringView text, qint64 caretLocation, const OpenState& open);
    static bool matches(QStringView query, QStringView label, const QSet<QString>& aliases);
    static QList<Item> matchingItems(QStringView query, const QMap<BlockInsertion::Kind, QString>& labels);
    static const QMap<BlockInsertion::Kind, QSet<QString>>& aliases();
};

struct SlashMenuRow {
    struct Kind {
        enum class Case { block, toggleHeading, table, linkToNote, image, toggle, tableOfContents, callout, text };
        Case kase = Case::text;
        BlockInsertion::Kind block = BlockInsertion::Kind::h1; // for `block`
        int level = 0; // 1 to 3, for `toggleHeading`

        static Kind ofBlock(BlockInsertion::Kind k) { return {Case::block, k, 0}; }
        static Kind toggleHeading(int level) { return {Case::toggleHeading, BlockInsertion::Kind::h1, level}; }
        static Kind plain(Case c) { return {c, BlockInsertion::Kind::h1, 0}; }
        bool operator==(const Kind& o) const
        {
            return kase == o.kase && (kase != Case::block || block == o.block)
                && (kase != Case::toggleHeading || level == o.level);
        }
    };
    struct Item {
        Kind kind;
        QString label;
        bool operator==(const Item&) const = default;
    };
    enum class Group { basicBlocks, media, advanced };
    struct Section {
        Group group;
        QList<Item> items;
        bool operator==(const Section&) const = default;
    };

    static const QList<std::pair<Group, QList<Kind>>>& sectionedOrder();
    static QList<Section> sections(const QList<Item>& items);
    static QString description(const Kind& kind);
    static QString shortcutHint(const Kind& kind);
    // The flat row list: every section's items in section order.
    static QList<Item> flatItems(const QList<Section>& sections);
};

struct SlashMenuLabels {
    static QMap<BlockInsertion::Kind, QString> byKind();
    static QMap<int, QString> toggleHeadingLabels();
    static QString label(const SlashMenuRow::Kind& kind);
    // A system symbol name; the views map it to an icon of their own.
    static QString icon(const SlashMenuRow::Kind& kind);
};

struct SlashMenuSections {
    static QList<SlashMenuRow::Section> sections(QStringView query);
    static QList<SlashMenuRow::Item> items(QStringView query);
};

} // namespace tollvane
