#include "window/palette/views/PaletteLibraryInputs.h"

#include "platform/settings/UserDefaults.h"
#include "vault/browser/VaultBrowserModel.h"

namespace tollvane {

CommandPaletteView::Inputs PaletteLibraryInputs::read(
    const VaultBrowserModel& lib, const std::optional<QString>& vaultRoot, PaletteIntent intent)
{
    CommandPaletteView::Inputs in;
    // The Ask row goes with the copilot.
    in.askEnabled = UserDefaults::standard().boolean(QStringLiteral("copilotEnabled"));
    in.notes = lib.docs();
    in.tasks = lib.reminders() + lib.todos();
    QMap<QString, int> counts;
    for (auto it = lib.folderNoteCounts().cbegin(); it != lib.folderNoteCounts().cend(); ++it)
        counts.insert(it.key(), it.value());
    in.folders = PaletteFolder::all(lib.docs(), counts);
    in.folderIcons = lib.folderIcons().lowercasedTable();
    in.intent = intent;
    // A stored pin ending in "/" is a folder's.
    for (const QString& pin : lib.pinnedNotes().paths) {
        if (pin.endsWith(QLatin1Char('/')))
            in.pinnedFolderPaths.insert(pin.chopped(1));
        else if (vaultRoot)
            in.pinnedNotePaths.insert(*vaultRoot + QLatin1Char('/') + pin);
    }
    return in;
}

} // namespace tollvane
