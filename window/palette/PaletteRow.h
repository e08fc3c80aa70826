#pragma once
#include "window/palette/PaletteCommands.h"

#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace tollvane {

// The order of the groups is the order of the sections.
enum class PaletteGroup { ask, notes, actionItems, folders, commands };

namespace PaletteTargets {
struct Ask {
    QString query;
    bool operator==(const Ask&) const = default;
};
struct Note {
    QString path;
    bool operator==(const Note&) const = default;
};
struct ActionItem {
    QString id;
    QString sourcePath;
    bool operator==(const ActionItem&) const = default;
};
struct Folder {
    QString path;
    bool operator==(const Folder&) const = default;
};
struct Command {
    PaletteCommandID id;
    bool operator==(const Command&) const = default;
};
} // namespace PaletteTargets

using PaletteTarget = std::variant<PaletteTargets::Ask, PaletteTargets::Note, PaletteTargets::ActionItem,
    PaletteTargets::Folder, PaletteTargets::Command>;

// A range of UTF-16 positions in a row's title.
struct PaletteHighlight {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const PaletteHighlight&) const = default;
};

struct PaletteRow {
    QString id; // unique within one result list
    PaletteGroup group = PaletteGroup::notes;
    QString title;
    QString meta;
    std::optional<PaletteHighlight> highlight;
    PaletteTarget target;
    std::optional<QString> emoji;
    bool operator==(const PaletteRow&) const = default;
};

struct PaletteSection {
    PaletteGroup group = PaletteGroup::notes;
    QString header;
    QList<PaletteRow> rows; // never empty
    bool operator==(const PaletteSection&) const = default;
};

// Best first.
enum class PaletteMatchTier { titlePrefix, titleContains, tag, body, filename };

} // namespace tollvane
