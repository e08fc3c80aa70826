#pragma once
#include "design/ColorScheme.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

class QDragEnterEvent;
class QDropEvent;
class QWidget;

namespace tollvane {

class NoteDropHandler;
class VaultBrowserModel;

// Files dragged onto the main window: Markdown files import into the shown folder behind a full-window overlay;
// other files become attachments of the note the page shows. It takes the window's drag events as their event
// filter. Main thread.
class WindowFileDrops : public QObject {
    Q_OBJECT
public:
    // `attachmentsTaken`: the note page shows, with a note selected.
    WindowFileDrops(QWidget* window, ColorScheme scheme, VaultBrowserModel& model, NoteDropHandler& drops,
        std::function<bool()> attachmentsTaken);

    QWidget* overlay() const { return m_overlay; }
    void showOverlay();
    void hideOverlay();

    // Copies Markdown files on the import's queue into the shown folder (none: the import's own default); false when
    // any of them is not one.
    bool importMarkdown(const QList<QUrl>& urls);

    void dragEnter(QDragEnterEvent* e);
    void drop(QDropEvent* e);
    // Files dragged over the note's editor; none when the drag left.
    void followEditorDrag(const std::optional<QList<QUrl>>& urls);
    // A file or folder opened from outside (the command line, the desktop): a folder becomes the vault, a note of
    // the vault opens, a Markdown file elsewhere is offered for import; anything else is logged and left.
    void openFromOutside(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The import landed: its first note, to open.
    void imported(const QString& firstPath);
    void vaultFolderOpened();
    void noteOpenedFromOutside(const QString& noteID);

private:
    QWidget* m_window;
    VaultBrowserModel& m_model;
    NoteDropHandler& m_drops;
    std::function<bool()> m_attachmentsTaken;
    QWidget* m_overlay = nullptr;
};

} // namespace tollvane
