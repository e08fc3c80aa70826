#include "window/main/views/WindowFileDrops.h"

#include "vault/browser/VaultBrowserModel.h"
#include "window/chrome/views/MarkdownDropOverlayView.h"
#include "window/library/MarkdownImport.h"
#include "window/mainmodel/WindowRouting.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notetools/AttachmentDrops.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPointer>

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
            self->m_model.reload();
            emit self->imported(*o.firstPath);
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

} // namespace tollvane
