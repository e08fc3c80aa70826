#include "app/SingleInstance.h"
#include "app/TollvaneApp.h"
#include "app/UnixSignalQuit.h"
#include "app/WidgetMap.h"
#include "platform/paths/AppPaths.h"
#include "services/AppVersion.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

namespace {

// Answered before the GUI exists, so they work without a display.
bool answeredFromCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("Tollvane %s (build %s)\n", qPrintable(tollvane::AppVersion::shortVersion()),
                qPrintable(tollvane::AppVersion::build()));
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: tollvane [--version] [--help] [Qt options such as -platform xcb] [tollvane:// link | "
                        "note.md ...]\n"
                        "\n"
                        "Speech to text and Markdown notes. Starts the main window and the tray item; when Tollvane\n"
                        "already runs, hands the links and Markdown files to it and raises its window.\n"
                        "Preferences: ~/.config/Marrowbeck/  Data: ~/.local/share/Marrowbeck/\n"
                        "Log: ~/.local/state/Marrowbeck/\n"
                        "\n"
                        "  -h, --help     show this text and exit\n"
                        "  -v, --version  show the version and exit\n");
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (answeredFromCommandLine(argc, argv))
        return 0;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tollvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tollvane"));
    QApplication::setOrganizationName(QStringLiteral("Marrowbeck"));
    QApplication::setApplicationVersion(tollvane::AppVersion::shortVersion());
    QApplication::setDesktopFileName(QStringLiteral("tollvane"));

    // One running copy: a later start hands over its links and files and leaves.
    const QStringList requests
        = tollvane::SingleInstance::requestsFromArguments(QCoreApplication::arguments().mid(1), QDir::currentPath());
    tollvane::SingleInstance instance(tollvane::AppPaths::applicationSupportDir());
    switch (instance.claim(requests)) {
    case tollvane::SingleInstance::Role::handedOff:
        return 0;
    case tollvane::SingleInstance::Role::failed:
        std::fprintf(stderr, "tollvane: %s\n", qPrintable(instance.error()));
        return 1;
    case tollvane::SingleInstance::Role::primary:
        break;
    }

    tollvane::UnixSignalQuit signalQuit;
    tollvane::TollvaneApp app;
    QObject::connect(&instance, &tollvane::SingleInstance::requestReceived, &app,
        [&app](const QStringList& handed) { app.handleRequests(handed); });
    app.start();
    tollvane::WidgetMap::installFromEnvironment(&app);
    if (!requests.isEmpty())
        app.handleRequests(requests);
    return application.exec();
}
