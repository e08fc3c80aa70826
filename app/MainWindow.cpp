#include "app/MainWindow.h"
#include "app/AppAppearance.h"
#include "app/AppResources.h"
#include "app/AppWindowOpener.h"
#include "app/LaunchDeferredWork.h"
#include "design/QuietPal.h"
#include "services/Prefs.h"

#include <QAction>
#include <QDateTime>
#include <QIcon>
#include <QKeySequence>
#include <QPalette>

namespace tollvane {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    ensureAppResources();
    setObjectName(QString::fromLatin1(identifier));
    setWindowTitle(QString::fromLatin1(title));
    setWindowIcon(QIcon(QStringLiteral(":/app/QuonGlyph.svg")));
    // Until its screens arrive, the window shows the Quiet canvas of the current appearance.
    auto* content = new QWidget(this);
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, QuietPal(AppAppearance::effectiveScheme(Prefs::appearance())).canvas);
    content->setPalette(palette);
    setCentralWidget(content);
    resize(defaultWidth, defaultHeight);

    // The application commands that exist so far, on their shortcuts.
    auto* settings = new QAction(this);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [] { AppWindowOpener::openSettings(); });
    addAction(settings);
}

void MainWindow::present()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    LaunchDeferredWork::shared().markFirstFrame();
    AppWindowOpener::setOpenSettings([this] {
        Prefs::setSettingsInWindowRequestedAt(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        present();
    });
    emit appeared();
}

} // namespace tollvane
