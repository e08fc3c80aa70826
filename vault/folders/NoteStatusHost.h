#pragma once
#include "vault/folders/NoteStatusRewrite.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// How the statuses pane reaches the notes without knowing files: the status text of every note, and the
// rewrite of the notes that carry a status. The rewrite runs off the main thread and calls `done` on it.
// The default host sees no notes and changes none.
struct NoteStatusHost {
    using Done = std::function<void(NoteStatusRewrite::Outcome)>;
    std::function<QList<std::optional<QString>>()> noteStatuses = [] { return QList<std::optional<QString>> {}; };
    std::function<void(const QString& oldName, const std::optional<QString>& newName, Done done)> rewrite
        = [](const QString&, const std::optional<QString>&, Done done) { done({}); };
};

} // namespace tollvane
