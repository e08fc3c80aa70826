#include "window/main/views/WindowFileDrops.h"

#include "platform/settings/UserDefaults.h"
#include "services/OpenFileRouting.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"
#include "vault/VaultLocation.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/chrome/views/MarkdownDropOverlayView.h"
#include "window/library/MarkdownImport.h"
#include "window/mainmodel/WindowRouting.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notetools/AttachmentDrops.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <algorithm>
#include <memory>

namespace tollvane {

WindowFileDrops::WindowFileDrops(QWidget* window, ColorScheme scheme, VaultBrowserModel& model, NoteDropHandler& drops,
    std::function<bool()> attachmentsTaken)
    : QObject(window)
    , m_window(window)
    , m_model(model)
    , m_drops(drops)
    , m_attachmentsTaken(std::move(attachmentsTaken))
{
    m_overlay = new MarkdownDropOverlayView(scheme,
        LibraryCopy::text("library.drop.markdown_overlay_title", "Drop markdown files here"),
        LibraryCopy::text("library.drop.markdown_overlay_subtitle", "They copy into your vault and open right away"),
        window);
    m_overlay->hide();
    window->installEventFilter(this);
}

bool WindowFileDrops::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
        dragEnter(static_cast<QDragEnterEvent*>(event));
        return true;
    case QEvent::DragLeave:
        hideOverlay();
        return true;
    case QEvent::Drop:
        drop(static_cast<QDropEvent*>(event));
        return true;
    default:
        return false;
    }
}

void WindowFileDrops::followEditorDrag(const std::optional<QList<QUrl>>& urls)
{
    // Markdown files dragged over the editor show the window's import overlay too.
    if (urls && WindowDrop::allMarkdownFiles(*urls))
        showOverlay();
    else
        hideOverlay();
}

void WindowFileDrops::showOverlay()
{
    m_overlay->setGeometry(m_window->rect());
    m_overlay->raise();
    m_overlay->show();
}

void WindowFileDrops::hideOverlay()
{
    m_overlay->hide();
}

bool WindowFileDrops::importMarkdown(const QList<QUrl>& urls)
{
    if (!WindowDrop::allMarkdownFiles(urls))
        return false;
    return MarkdownImport::handleDrop(
        urls, m_model.folderFilter(), [self = QPointer<WindowFileDrops>(this)](const MarkdownImport::Outcome& o) {
            if (!self || !o.firstPath)
                return;
            // Selected once a scan that holds it publishes: a scan begun before the files were written can end
            // first, and a selection its docs lack would give way to the list's first note.
            const QString path = *o.firstPath;
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = connect(&self->m_model, &VaultBrowserModel::reloadFinished, self,
                [self, path, connection](qint64, bool) {
                    const VaultDocs& docs = self->m_model.docs();
                    if (std::none_of(docs.begin(), docs.end(), [&](const VaultDoc& d) { return d.path == path; }))
                        return;
                    disconnect(*connection);
                    emit self->imported(path);
                });
            self->m_model.reload();
        });
}

void WindowFileDrops::dragEnter(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls() && WindowDrop::allMarkdownFiles(e->mimeData()->urls())) {
        showOverlay();
        e->acceptProposedAction();
        return;
    }
    // Other files become attachments of the note the page shows.
    if (e->mimeData()->hasUrls() && m_attachmentsTaken()) {
        e->acceptProposedAction();
        return;
    }
    e->ignore();
}

void WindowFileDrops::drop(QDropEvent* e)
{
    m_overlay->hide();
    const QList<QUrl> urls = e->mimeData()->hasUrls() ? e->mimeData()->urls() : QList<QUrl>();
    bool taken = false;
    if (!urls.isEmpty() && WindowDrop::allMarkdownFiles(urls))
        taken = importMarkdown(urls);
    else if (!urls.isEmpty() && m_attachmentsTaken())
        taken = m_drops.handleReaderAttachmentDrop(urls, *m_model.selectedID());
    if (!taken) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
}

void WindowFileDrops::openFromOutside(const QUrl& url)
{
    const auto root = VaultLocation::root();
    // A folder given on the command line is the vault to work in: the window scans it in place of the current one.
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) {
        const QString folder = QFileInfo(url.toLocalFile()).absoluteFilePath();
        ShellLog::write(QStringLiteral("open-file event: vault folder %1").arg(QFileInfo(folder).fileName()));
        if (root != folder)
            UserDefaults::standard().set(QString::fromLatin1(PrefsKey::vaultFolderPath), folder);
        emit vaultFolderOpened();
        return;
    }
    const auto verdict
        = OpenFileRouting::route(url, root ? std::optional<QUrl>(QUrl::fromLocalFile(*root)) : std::nullopt);
    if (const auto* open = std::get_if<OpenFileRouting::OpenInLibrary>(&verdict)) {
        emit noteOpenedFromOutside(open->noteID);
    } else if (std::holds_alternative<OpenFileRouting::OfferImport>(verdict)) {
        m_drops.confirmAndImport(url);
    } else {
        ShellLog::write(
            QStringLiteral("open-file event ignored (non-markdown/unreadable/no vault): %1").arg(url.fileName()));
    }
}

} // namespace tollvane
