#pragma once
#include "foundation/Result.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Why a typed folder name may not be used.
struct FolderNameRefusal {
    enum class Case { reserved, empty, illegal, leadingDot, tooLong, tooDeep, parentCannotHost, exists };
    Case kind = Case::empty;
    QString name; // reserved: the trimmed name
    bool operator==(const FolderNameRefusal&) const = default;
    static FolderNameRefusal of(Case c, QString n = {}) { return {c, std::move(n)}; }
};

// The one rule every place that names a folder goes through. Pure; any thread.
struct FolderNameRule {
    static constexpr double messageLineHeight = 33;
    // The eleven names no new folder takes at any depth.
    static const QSet<QString>& builtInNames();

    using Checked = Result<QString, FolderNameRefusal>;
    static Checked check(const QString& name, const std::optional<QString>& parent, const QStringList& siblings,
        const std::optional<QString>& currentName);
    // None for `empty`.
    static std::optional<QString> message(const FolderNameRefusal& refusal);
};

// The names a new folder must not repeat.
struct FolderNameSiblings {
    static QStringList leaves(const std::optional<QString>& parent, const QStringList& identities);
    // The folders directly in the vault root (or in `parent` below it), hidden ones left out, in listing order.
    static QStringList onDisk(const std::optional<QString>& vaultRoot, const std::optional<QString>& parent);
};

// What the move-to sheet's new-folder field does with a typed name.
struct FolderCreateAndMove {
    struct Decision {
        enum class Case { create, moveInto, refused };
        Case kind = Case::refused;
        QString folder; // create: the trimmed name; moveInto: the existing folder as spelled
        FolderNameRefusal refusal;
        bool operator==(const Decision&) const = default;
    };
    static Decision plan(const QString& name, const QStringList& topLevelFolders);
};

} // namespace tollvane
