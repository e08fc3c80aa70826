#pragma once
#include "design/ColorScheme.h"
#include "vault/VaultDoc.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// A tag's colour: the same in every note and in every spelling that differs only in case or outer spaces.
struct TagColor {
    static const QList<quint32>& palette(); // eight 0xRRGGBB bases
    static int index(const QString& tag); // FNV-1a 64 of the trimmed, lower-cased UTF-8, modulo 8
    static quint32 base(const QString& tag) { return palette().at(index(tag)); }
};

// The note page's folder colours and symbols, by lower-cased folder name.
struct FolderLook {
    static quint32 colorHex(const QString& folderName);
    static QString icon(const QString& folderName);
};

// Meta pills, tag chips and tag tokens: full base and an ink border in light; a pastel on a 16 % pastel fill and
// no border in dark.
struct AccentPill {
    static QColor fill(quint32 baseHex, ColorScheme scheme);
    static QColor foreground(quint32 baseHex, ColorScheme scheme, const QColor& lightInk);
    static bool hasBorder(ColorScheme scheme) { return scheme != ColorScheme::dark; }
    static constexpr double borderWidth = 2;
};

// The pills under the title in reading layout: folder, project, then one chip per tag. Pure.
struct TagsRegionModel {
    struct Pill {
        enum class Kind { folder, project, tag };
        Kind kind = Kind::tag;
        QString label; // as shown ("#" in front of a tag)
        QString value; // the folder identity, the project or the tag
        quint32 baseHex = 0;
        QString help; // tags only
        bool operator==(const Pill&) const = default;
    };
    static constexpr quint32 projectHex = 0x3DD68C;
    // None when the region is not shown: in editor layout, or with no tag, folder or project.
    static std::optional<QList<Pill>> pills(const VaultDoc& doc, bool readingLayout);
    // What a chip's click puts in the tag browser's filter: the one tag, cleaned.
    static QStringList chipFilter(const QString& tag);
    static QString placeholder();
};

} // namespace tollvane
