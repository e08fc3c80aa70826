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
    // The action items and the folders go over every task and every note: made off the main thread from copies
    // of the library's lists (each copy shares its list, so taking them costs nothing).
    in.makeLists = [docs = lib.docs(), open = lib.openTasks(), completed = lib.completedTasks(),
                       settling = lib.settlingTaskIDs(), counts = lib.folderNoteCounts()] {
        PaletteLists lists;
        lists.tasks = VaultBrowserModel::reminders(open, completed, settling)
            + VaultBrowserModel::todos(open, completed, settling);
        QMap<QString, int> memo;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            memo.insert(it.key(), it.value());
        lists.folders = PaletteFolder::all(docs, memo);
        return lists;
    };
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
