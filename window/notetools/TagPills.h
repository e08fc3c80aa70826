#pragma once
#include "window/sidebar/TagRules.h"
#include "design/ColorScheme.h"
#include "vault/VaultDoc.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// The note page's folder colours and symbols, by lower-cased folder name.
struct FolderLook {
    static quint32 colorHex(const QString& folderName) { return folderColorHex(folderName); }
    static QString icon(const QString& folderName);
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
