#include "window/library/NoteListExport.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane::NoteListExport {

namespace {

QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

bool savesFirst(const VaultDoc& doc, const LiveDraft& draft, bool draftDirty, const std::optional<VaultDoc>& selected)
{
    return draft.seeded && draftDirty && selected && standardized(selected->path) == standardized(doc.path);
}

void exportNote(const QString& id, NoteExport::Format format, const VaultDocs& docs, const LiveDraft& draft,
    bool draftDirty, const std::optional<VaultDoc>& selected, const Hooks& hooks)
{
    const auto it = std::find_if(docs.begin(), docs.end(), [&](const VaultDoc& d) { return d.path == id; });
    if (it == docs.end())
        return;
    const VaultDoc doc = *it;
    if (!savesFirst(doc, draft, draftDirty, selected) || !hooks.saveEdit) {
        if (hooks.presentPanel)
            hooks.presentPanel(doc, format);
        return;
    }
    const auto present = hooks.presentPanel;
    hooks.saveEdit(draft.composedBody(), draft.editTitle, draft.editTags, draft.origin, [present, doc, format] {
        if (present)
            present(doc, format);
    });
}

} // namespace tollvane::NoteListExport
