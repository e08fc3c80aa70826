#pragma once
#include "vault/folders/PinnedNotesState.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The note header's crumbs: one per folder from the root down, the note last.
struct NoteBreadcrumbModel {
    struct Crumb {
        QString id;
        QString label;
        std::optional<QString> folderIdentity; // present: clickable
        bool isCurrent = false;
        std::optional<QString> emoji;
        bool operator==(const Crumb&) const = default;
    };
    static QList<Crumb> crumbs(const QString& folderIdentity, const QString& noteTitle,
        const std::function<std::optional<QString>(const QString&)>& folderEmoji,
        const std::optional<QString>& pageEmoji);
};

// The note page's right-hand panel.
enum class NoteRightPanel { none, properties, transcript };

struct NoteTitleSanitize {
    // Line breaks typed into a title become single spaces; a text without any stays as it is.
    static QString collapseNewlines(const QString& title);
};

struct PinStar {
    PinnedNotesState::MenuItem item = PinnedNotesState::MenuItem::pin;
    QString help() const;
};

} // namespace tollvane
