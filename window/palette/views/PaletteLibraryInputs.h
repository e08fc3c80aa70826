#pragma once
#include "window/palette/views/CommandPaletteView.h"

#include <optional>

namespace tollvane {

class VaultBrowserModel;

// What the palette searches, read from the window's library when it opens: the notes, the folder icons and the pins
// (folder pins as folder paths, note pins as absolute paths under the vault root) at once, the open tasks and the
// folders with their counts as the lists the palette makes off the main thread. The actions are the host's to add.
struct PaletteLibraryInputs {
    static CommandPaletteView::Inputs read(
        const VaultBrowserModel& lib, const std::optional<QString>& vaultRoot, PaletteIntent intent);
};

} // namespace tollvane
