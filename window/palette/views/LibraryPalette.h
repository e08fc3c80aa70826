#pragma once
#include "design/ColorScheme.h"
#include "window/palette/PaletteRow.h"

#include <QObject>
#include <functional>
#include <optional>

class QWidget;

namespace tollvane {

class PaletteHost;
class PalettePresentation;
class VaultBrowserModel;

// The command palette over the main window, searching the window's library: it is built from the library each time
// it opens, pins and unpins there itself, and hands what leaves the palette (a pick, once the palette has closed; a
// new note, a new action item, settings, the search tips) out as signals. Main thread.
class LibraryPalette : public QObject {
    Q_OBJECT
public:
    LibraryPalette(PalettePresentation& presentation, VaultBrowserModel& lib, ColorScheme scheme,
        std::function<std::optional<QString>()> vaultRoot, QWidget* overlayParent);
    ~LibraryPalette() override;

signals:
    void targetPicked(const PaletteTarget& target, bool newTab);
    void newNoteRequested();
    void newActionItemRequested();
    void settingsRequested();
    void searchTipsRequested();

private:
    QWidget* build(PaletteIntent intent, QWidget* parent);

    PalettePresentation& m_presentation;
    VaultBrowserModel& m_lib;
    ColorScheme m_scheme;
    std::function<std::optional<QString>()> m_vaultRoot;
    PaletteHost* m_host = nullptr;
};

} // namespace tollvane
