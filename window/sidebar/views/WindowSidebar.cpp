#include "window/sidebar/views/WindowSidebar.h"

#include "design/Pal.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/chrome/views/SidebarHeaderRow.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/sidebar/NotebookForms.h"
#include "window/sidebar/views/LibrarySheets.h"
#include "window/sidebar/views/SidebarViews.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

WindowSidebar::WindowSidebar(VaultBrowserModel& lib, WindowNav& nav, SidebarStateStore& store, ColorScheme scheme,
    std::function<std::optional<QString>()> vaultRoot, QWidget* window, std::optional<SidebarModel::KeptFolders> keptFolders)
    : QObject(window)
    , m_lib(lib)
    , m_store(store)
    , m_scheme(scheme)
    , m_vaultRoot(std::move(vaultRoot))
    , m_window(window)
{
    // The header block above the sidebar's rows: brand, search and compose, then "Search or ask".
    auto* headerBlock = new QWidget;
    auto* hv = new QVBoxLayout(headerBlock);
    hv->setContentsMargins(0, 0, 0, 6);
    hv->setSpacing(1);
    auto* header = new SidebarHeaderRow(m_scheme, std::nullopt,
        {[this] { emit accountSettingsRequested(); }, [this] { emit paletteRequested(); },
            [this] { emit newNoteRequested(std::nullopt); }},
        headerBlock);
    hv->addWidget(header);
    auto* search = new QPushButton(LibraryCopy::text("library.sidebar.search_or_ask", "Search or ask"), headerBlock);
    search->setObjectName(QStringLiteral("searchOrAsk"));
    search->setFixedHeight(30);
    search->setCursor(Qt::PointingHandCursor);
    search->setToolTip(LibraryCopy::text("library.cluster.search_help", "Search notes"));
    search->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 0 8px; border: none; "
                       "border-radius: 6px; background: %1; color: %2 }")
            .arg(Pal(m_scheme).chromeHigh.name(QColor::HexArgb), Pal(m_scheme).faint.name(QColor::HexArgb)));
    connect(search, &QPushButton::clicked, this, &WindowSidebar::paletteRequested);
    hv->addWidget(search);

    SidebarView::Callbacks cb;
    cb.navigate = [this](const WindowNav::Nav& to) { emit navigateRequested(to); };
    cb.openNote = [this](const QString& id, bool newTab) { emit noteOpenRequested(id, newTab); };
    cb.popOutNote = [this](const QString& id) { emit popOutRequested(id); };
    cb.openSettings = [this] { emit settingsRequested(); };
    cb.newNote = [this](const std::optional<QString>& folder) { emit newNoteRequested(folder); };
    cb.newNotebook = [this](const std::optional<QString>& parent) {
        showSheet(new NewNotebookSheet(
            m_scheme, m_vaultRoot(), m_lib.customNotebookNames(), parent, [this](const QString&) { m_lib.reload(); },
            m_window));
    };
    cb.editNotebook = [this](const QString& identity) {
        showSheet(new EditNotebookSheet(
            m_scheme, m_vaultRoot(), identity, [this] { m_lib.reload(); },
            [this](
                const QString& from, const QString& to) { NotebookCarryOver::afterRename(m_lib, m_store, from, to); },
            m_window));
    };
    cb.deleteNotebook = [this](const QString& identity) { m_lib.deleteNotebook(identity); };
    cb.folderMoveRefused = [this](const QString& message) { emit folderMoveRefused(message); };
    cb.noteMoveRefused = [this](const QString& message) { emit noteMoveRefused(message); };
    cb.pinAPage = [this] { emit pinPaletteRequested(); };
    m_view = new SidebarView(m_lib, nav, m_store, m_scheme, cb, headerBlock, m_window, std::move(keptFolders));
    m_view->setObjectName(QStringLiteral("sidebar"));
    m_view->setFixedWidth(SidebarView::columnWidth);
}

void WindowSidebar::createFolder(const std::optional<QString>& parent)
{
    showSheet(new NewNotebookSheet(
        m_scheme, m_vaultRoot(), m_lib.customNotebookNames(), parent,
        [this](const QString& identity) {
            m_lib.reload();
            emit folderCreated(identity);
        },
        m_window));
}

void WindowSidebar::showSheet(QDialog* sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_openSheet = sheet;
    sheet->open();
}

} // namespace tollvane
