#include "window/palette/views/LibraryPalette.h"

#include "vault/browser/VaultBrowserModel.h"
#include "window/palette/PalettePresentation.h"
#include "window/palette/views/CommandPaletteView.h"
#include "window/palette/views/PaletteHost.h"
#include "window/palette/views/PaletteLibraryInputs.h"

#include <QPointer>

namespace tollvane {

LibraryPalette::LibraryPalette(PalettePresentation& presentation, VaultBrowserModel& lib, ColorScheme scheme,
    std::function<std::optional<QString>()> vaultRoot, QWidget* overlayParent)
    : QObject(overlayParent)
    , m_presentation(presentation)
    , m_lib(lib)
    , m_scheme(scheme)
    , m_vaultRoot(std::move(vaultRoot))
{
    m_host = new PaletteHost(
        m_presentation, overlayParent, [this](PaletteIntent intent, QWidget* parent) { return build(intent, parent); });
    // It goes with this object, never after it.
    m_host->setParent(this);
}

LibraryPalette::~LibraryPalette() = default;

QWidget* LibraryPalette::build(PaletteIntent intent, QWidget* parent)
{
    CommandPaletteView::Inputs in = PaletteLibraryInputs::read(m_lib, m_vaultRoot(), intent);
    in.onTogglePin = [this](const PaletteTarget& target) {
        if (const auto* note = std::get_if<PaletteTargets::Note>(&target))
            m_lib.togglePin(note->path);
        else if (const auto* folder = std::get_if<PaletteTargets::Folder>(&target))
            m_lib.toggleFolderPin(folder->path);
    };
    in.actions.newNote = [this] { emit newNoteRequested(); };
    in.actions.openSettings = [this] { emit settingsRequested(); };
    // After the palette has closed, so the dialog takes the keyboard and not the palette's field.
    in.actions.newActionItem = [this] {
        m_presentation.close();
        m_presentation.deferToNextTurn([self = QPointer<LibraryPalette>(this)] {
            if (self)
                emit self->newActionItemRequested();
        });
    };
    // The pick is carried out once the palette has closed.
    in.onOpen = [this](const PaletteTarget& target, bool newTab) {
        m_presentation.close();
        m_presentation.deferToNextTurn([self = QPointer<LibraryPalette>(this), target, newTab] {
            if (self)
                emit self->targetPicked(target, newTab);
        });
    };
    in.onSearchTips = [this] { emit searchTipsRequested(); };
    in.onClose = [this] { m_presentation.close(); };
    auto* view = new CommandPaletteView(in, parent);
    view->setScheme(m_scheme);
    return view;
}

} // namespace tollvane
