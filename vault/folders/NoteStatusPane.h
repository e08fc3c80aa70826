#pragma once
#include "vault/folders/NoteStatus.h"
#include "vault/folders/NoteStatusRewrite.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The counts, sentences and announcements of the statuses settings pane. Pure.
struct NoteStatusPane {
    struct DeleteChoice {
        std::optional<QString> moveTo; // the target's name; none clears the status
        bool operator==(const DeleteChoice&) const = default;
        static DeleteChoice move(const QString& name) { return {name}; }
        static DeleteChoice clear() { return {}; }
    };

    static QHash<QString, int> counts(const NoteStatuses& list, const QList<std::optional<QString>>& noteStatuses);
    static QString countText(int count);
    static QString deleteDescription(int count);
    static NoteStatuses moveTargets(const NoteStatuses& list, const QString& deletingID);
    static QString deleteAnnouncement(
        const QString& name, const DeleteChoice& choice, const NoteStatusRewrite::Outcome& outcome);
    static std::optional<QString> renameAnnouncement(const NoteStatusRewrite::Outcome& outcome);
};

} // namespace tollvane
