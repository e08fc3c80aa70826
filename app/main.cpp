#include "app/AppVersion.h"
#include "app/TollvaneApp.h"
#include "app/UnixSignalQuit.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tollvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tollvane"));
    QApplication::setOrganizationName(QStringLiteral("Marrowbeck"));
    QApplication::setApplicationVersion(tollvane::AppVersion::shortVersion());
    QApplication::setDesktopFileName(QStringLiteral("tollvane"));

    tollvane::UnixSignalQuit signalQuit;
    tollvane::TollvaneApp app;
    app.start();
    return application.exec();
}
