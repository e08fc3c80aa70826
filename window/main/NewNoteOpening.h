#pragma once
#include "vault/notes/NewNoteDraft.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace tollvane {

// The new-note composer's fields as the window opens it: the kept draft when there is one, else empty; a preset
// destination or title wins over the draft's.
struct NewNoteComposer {
    QString text;
    QString title;
    NewNoteDestination destination;
    QStringList tags;
    QString tagText;
    QUuid sessionID = QUuid::createUuid();

    static NewNoteComposer opening(const std::optional<NewNoteDraft>& kept,
        const std::optional<NewNoteDestination>& presetDestination, const std::optional<QString>& presetTitle);
};

} // namespace tollvane
