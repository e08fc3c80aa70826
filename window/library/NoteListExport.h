#pragma once
#include "reader/NoteExport.h"
#include "vault/VaultDoc.h"
#include "window/mainmodel/LiveDraft.h"

#include <functional>
#include <optional>

namespace tollvane {

// Export of a note from its list row: the open note's unsaved edits are saved first, then the export panel opens.
namespace NoteListExport {

struct Hooks {
    // The guarded save of the editor with no last-seen body; `done` runs whatever the outcome.
    std::function<void(const QString& body, const QString& title, const QStringList& tags,
        const std::optional<QString>& origin, std::function<void()> done)>
        saveEdit;
    std::function<void(const VaultDoc& doc, NoteExport::Format format)> presentPanel;
};

// Whether `doc` is the selected note and its live draft holds unsaved changes.
bool savesFirst(const VaultDoc& doc, const LiveDraft& draft, bool draftDirty, const std::optional<VaultDoc>& selected);
// The first note whose path is `id` exactly; nothing when none is.
void exportNote(const QString& id, NoteExport::Format format, const VaultDocs& docs, const LiveDraft& draft,
    bool draftDirty, const std::optional<VaultDoc>& selected, const Hooks& hooks);

} // namespace NoteListExport

} // namespace tollvane
