#include "app/MenuBarItem.h"
#include "app/AppResources.h"
#include "app/AppWindowOpener.h"
#include "app/UpdaterModel.h"
#include "design/L10n.h"
#include "foundation/MainThread.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace tollvane {

namespace {

QString shellText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Shell"), QString::fromUtf8(english));
}

} // namespace

MenuBarItem::MenuBarItem(QObject* parent)
    : QObject(parent)
    , m_tray(new QSystemTrayIcon(this))
    , m_menu(new QMenu)
{
    ensureAppResources();
    m_tray->setIcon(QIcon(QStringLiteral(":/app/QuonGlyph.svg")));
    m_tray->setToolTip(QStringLiteral("Tollvane"));

    m_settings = m_menu->addAction(QString());
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_settings, &QAction::triggered, this, [] { AppWindowOpener::openSettings(); });

    // Enabled while the updater can check; without a feed the check says where updates come from.
    m_checkForUpdates = m_menu->addAction(QString());
    auto& updater = UpdaterModel::shared();
    m_checkForUpdates->setEnabled(updater.canCheckForUpdates());
    connect(&updater, &UpdaterModel::changed, m_checkForUpdates,
        [this, &updater] { m_checkForUpdates->setEnabled(updater.canCheckForUpdates()); });
    connect(m_checkForUpdates, &QAction::triggered, &updater, &UpdaterModel::checkForUpdates);
    connect(&updater, &UpdaterModel::checkAnswered, this, [this](const QString& text) {
        ShellLog::write(QStringLiteral("check for updates: %1").arg(text));
        m_tray->showMessage(QStringLiteral("Tollvane"), text);
    });

    m_menu->addSeparator();
    m_quit = m_menu->addAction(QString());
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_quit, &QAction::triggered, this, [] { QCoreApplication::quit(); });

    m_tray->setContextMenu(m_menu);

    QPointer<MenuBarItem> self(this);
    m_defaultsChanged = NotificationObservation(
        QString::fromLatin1(UserDefaults::didChangeNotification), [self](const Notification& n) {
            const QString key = n.userInfo.value(QStringLiteral("key")).toString();
            if (key != QLatin1String(PrefsKey::hudSurfaceMode) && key != QLatin1String(PrefsKey::appLanguage))
                return;
            MainThread::async([self] {
                if (self)
                    self->refresh();
            });
        });
    refresh();
}

MenuBarItem::~MenuBarItem()
{
    delete m_menu;
}

void MenuBarItem::refresh()
{
    m_settings->setText(shellText("shell.menu.settings", "Settings…"));
    m_checkForUpdates->setText(shellText("shell.menu.check_for_updates", "Check for Updates…"));
    m_quit->setText(shellText("shell.menu.quit", "Quit Tollvane"));

    m_inserted = Prefs::hudSurfaceMode() != HUDSurfaceMode::dockedOnly;
    m_tray->setVisible(m_inserted);
    // With a tray item the application outlives its closed window; without one, closing the window would
    // leave it running with no way back, so it quits.
    QGuiApplication::setQuitOnLastWindowClosed(!(m_inserted && QSystemTrayIcon::isSystemTrayAvailable()));
}

} // namespace tollvane
