#pragma once
#include "tasks/SourcedTask.h"
#include "vault/VaultDoc.h"

#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The owner chip of a task row: the owner read from the line first, else the stored one; none for the user's own
// tasks ("me" in any case) and for an empty text; each word capitalised. Pure.
struct TaskOwnerLabel {
    static std::optional<QString> displayOwner(
        const std::optional<QString>& extracted, const std::optional<QString>& structured);
};

// What the project map under a project hub shows. Pure.
struct ProjectMapSectionModel {
    struct Card {
        QString path;
        QString title;
        QString folderSymbol;
        bool operator==(const Card&) const = default;
    };
    struct TaskRow {
        SourcedTask task;
        QString text; // the display text
        std::optional<QString> owner;
        bool dividerAbove = false;
        bool showDate = false;
        bool operator==(const TaskRow&) const = default;
    };
    QList<Card> cards;
    QList<TaskRow> openItems;

    // Only for a note whose folder lies within "projects", in the reading layout.
    static bool shows(const VaultDoc& hub, bool readingLayout);
    static ProjectMapSectionModel build(const VaultDoc& hub, const VaultDocs& library);
    static QString heading();
    static QString actionItemsHeading();
    static QString emptyText() { return QStringLiteral("No notes linked to this project yet."); }
};

} // namespace tollvane
