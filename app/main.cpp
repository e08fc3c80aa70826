#include "app/TollvaneApp.h"
#include "app/UnixSignalQuit.h"
#include "services/AppVersion.h"

#include <QApplication>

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
            std::printf("Usage: tollvane [--version] [--help] [Qt options such as -platform xcb]\n"
                        "\n"
                        "Speech to text and Markdown notes. Starts the main window and the tray item.\n"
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

    tollvane::UnixSignalQuit signalQuit;
    tollvane::TollvaneApp app;
    app.start();
    return application.exec();
}
