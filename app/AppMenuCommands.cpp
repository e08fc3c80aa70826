#include "app/AppMenuCommands.h"
#include "app/AppWindowOpener.h"
#include "app/MenuBarItem.h"
#include "design/L10n.h"
#include "vault/folders/NotebookPath.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>
#include <QWindow>

namespace tollvane {

namespace {
QString library(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}
} // namespace

FocusedValues& FocusedValues::shared()
{
    static auto* values = new FocusedValues;
    return *values;
}

FocusedValues::FocusedValues(QObject* parent)
    : QObject(parent)
{
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &FocusedValues::changed);
}

QWidget* FocusedValues::activeWindow() const
{
    return QApplication::activeWindow();
}

void FocusedValues::forget(QObject* window)
{
    m_palette.remove(window);
    m_folders.remove(window);
    emit changed();
}

void FocusedValues::publishPaletteOpenAction(QWidget* window, std::optional<PaletteOpenAction> action)
{
    if (!window)
        return;
    if (!m_palette.contains(window) && !m_folders.contains(window))
        connect(window, &QObject::destroyed, this, &FocusedValues::forget, Qt::UniqueConnection);
    if (action)
        m_palette.insert(window, *action);
    else
        m_palette.remove(window);
    emit changed();
}

void FocusedValues::publishFolderCreateAction(QWidget* window, std::optional<FolderCreateAction> action)
{
    if (!window)
        return;
    if (!m_palette.contains(window) && !m_folders.contains(window))
        connect(window, &QObject::destroyed, this, &FocusedValues::forget, Qt::UniqueConnection);
    if (action)
        m_folders.insert(window, *action);
    else
        m_folders.remove(window);
    emit changed();
}

std::optional<PaletteOpenAction> FocusedValues::paletteOpenAction() const
{
    const auto it = m_palette.constFind(activeWindow());
    return it == m_palette.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<FolderCreateAction> FocusedValues::folderCreateAction() const
{
    const auto it = m_folders.constFind(activeWindow());
    return it == m_folders.constEnd() ? std::nullopt : std::optional(*it);
}

AppMenuCommands::AppMenuCommands(FocusedValues& values, QObject* parent)
    : QObject(parent)
    , m_values(values)
    , m_searchOrAsk(new QAction(this))
    , m_newFolder(new QAction(this))
    , m_newSubfolder(new QAction(this))
    , m_settings(new QAction(this))
    , m_quit(new QAction(this))
    , m_openSettings([] { AppWindowOpener::openSettings(); })
    , m_quitApplication([] { MenuBarItem::quitApplication(); })
{
    m_searchOrAsk->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    m_newFolder->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_N));
    m_newSubfolder->setShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::CTRL | Qt::Key_N));
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_settings->setMenuRole(QAction::PreferencesRole);
    m_quit->setMenuRole(QAction::QuitRole);
    for (QAction* action : {m_searchOrAsk, m_newFolder, m_newSubfolder, m_settings, m_quit})
        action->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_settings, &QAction::triggered, this, [this] {
        if (m_openSettings)
            m_openSettings();
    });
    connect(m_quit, &QAction::triggered, this, [this] {
        if (m_quitApplication)
            m_quitApplication();
    });

    connect(m_searchOrAsk, &QAction::triggered, this, [this] {
        // Read at click time; the palette's own open keeps an open palette as it is.
        if (const auto action = m_values.paletteOpenAction(); action && action->open)
            action->open();
    });
    connect(m_newFolder, &QAction::triggered, this, [this] {
        if (const auto action = m_values.folderCreateAction(); action && action->perform)
            action->perform(newFolderParent(m_selection));
    });
    connect(m_newSubfolder, &QAction::triggered, this, [this] {
        const auto action = m_values.folderCreateAction();
        if (!action || !action->perform)
            return;
        const auto target = MenuFolderCreateTarget::decideNewSubfolder(m_selection, maxFolderDepth);
        if (target.kind == MenuFolderCreateTarget::Target::Case::inside)
            action->perform(target.folder);
        else if (target.kind == MenuFolderCreateTarget::Target::Case::topLevel)
            action->perform(std::nullopt);
    });
    connect(&m_values, &FocusedValues::changed, this, &AppMenuCommands::refresh);
    // Qt answers an application shortcut only through a widget of its action that no modal window blocks; with the
    // menu bar alone, a sheet over the main window (its window-modal dialogs) took Ctrl+Q and did nothing. The quit
    // belongs to every window of the application as it comes to the front, except those that show their actions as
    // items: a menu the user opens (a window while it is open) or a floating tool bar would list Quit once more.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!focused || window->windowHandle() != focused || m_quit->associatedObjects().contains(window))
                continue;
            if (window->windowType() == Qt::Popup || qobject_cast<QMenu*>(window) || qobject_cast<QToolBar*>(window))
                continue;
            window->addAction(m_quit);
        }
    });
    refresh();
}

std::optional<QString> AppMenuCommands::newFolderParent(const MenuFolderCreateTarget::Selection& selection)
{
    if (selection.kind == MenuFolderCreateTarget::Selection::Case::none || !selection.folder)
        return std::nullopt;
    return NotebookPath::parentIdentity(*selection.folder);
}

void AppMenuCommands::setApplicationActions(std::function<void()> openSettings, std::function<void()> quit)
{
    m_openSettings = std::move(openSettings);
    m_quitApplication = std::move(quit);
}

void AppMenuCommands::refresh()
{
    const QString shell = QStringLiteral("Shell");
    m_settings->setText(L10n::string(QStringLiteral("shell.menu.settings"), shell, QStringLiteral("Settings…")));
    m_quit->setText(L10n::string(QStringLiteral("shell.menu.quit"), shell, QStringLiteral("Quit Tollvane")));
    m_searchOrAsk->setText(library("library.sidebar.search_or_ask", "Search or ask"));
    m_newFolder->setText(library("library.menu.new_folder", "New Folder"));
    m_newSubfolder->setText(library("library.menu.new_subfolder", "New Subfolder"));
    m_searchOrAsk->setEnabled(m_values.paletteOpenAction().has_value());
    const auto folders = m_values.folderCreateAction();
    m_selection = folders ? folders->selection : MenuFolderCreateTarget::Selection {};
    m_newFolder->setEnabled(folders.has_value());
    m_newSubfolder->setEnabled(folders.has_value()
        && MenuFolderCreateTarget::decideNewSubfolder(m_selection, maxFolderDepth).kind
            != MenuFolderCreateTarget::Target::Case::unavailable);
}

void AppMenuCommands::installInto(QMenuBar* bar)
{
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(m_newFolder);
    file->addAction(m_newSubfolder);
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addAction(m_searchOrAsk);
    m_applicationMenu = bar->addMenu(QStringLiteral("Tollvane"));
    m_applicationMenu->addAction(m_settings);
    m_applicationMenu->addSeparator();
    m_applicationMenu->addAction(m_quit);
    connect(file, &QMenu::aboutToShow, this, &AppMenuCommands::refresh);
    connect(edit, &QMenu::aboutToShow, this, &AppMenuCommands::refresh);
}

} // namespace tollvane
