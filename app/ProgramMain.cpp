#include "app/ProgramMain.h"
#include "app/DictationBusService.h"
#include "app/DictationCommand.h"
#include "app/SingleInstance.h"
#include "app/TollvaneApp.h"
#include "app/UnixSignalQuit.h"
#include "app/TestBuildSeams.h"
#include "design/views/QuietViews.h"
#include "foundation/OffMainThread.h"
#include "foundation/SerialQueue.h"
#include "platform/paths/AppPaths.h"
#include "services/AppVersion.h"
#include "services/ShellLog.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The allocator's settings, which it reads before its first allocation; MALLOC_CONF in the environment adds to them.
// Its own threads give the pages a burst of work freed back to the system as they age, a few at a time, so neither
// the window's threads nor a worker pays for it. Eight arenas, as a million notes were measured with on two cores,
// whatever the number of cores: each arena keeps its own freed pages and partly used runs.
extern "C" {
extern const char* malloc_conf;
__attribute__((visibility("default"))) const char* malloc_conf = "background_thread:true,narenas:8";
}

namespace {

// How long the end gives the work that waits on another process (a keychain read, a provider's probe), counted from
// the quit: told, such work gives up within milliseconds, so only a call stuck in the other process is left by then.
constexpr int waitingWorkBoundMs = 1500;
constexpr const char* leftBehindExitLine
    = "quit: a call to another process is still under way; the notes and settings are written, exiting now without "
      "the teardown";

// Every serial queue runs out its work, then the process ends with `code`, its static destructors and exit
// handlers not run.
[[noreturn]] void endProgramNow(int code)
{
    tollvane::SerialQueue::drainEvery();
    std::fflush(nullptr);
    ::_exit(code);
}

void printUsage(std::FILE* to)
{
    std::fprintf(to,
        "Usage: tollvane [--version] [--help] [Qt options such as -platform xcb] [tollvane:// link | note.md ...]\n"
        "\n"
        "Speech to text and Markdown notes. Starts the main window and the tray item; when Tollvane\n"
        "already runs, hands the links and Markdown files to it and raises its window.\n"
        "Preferences: ~/.config/Marrowbeck/  Data: ~/.local/share/Marrowbeck/\n"
        "Log: ~/.local/state/Marrowbeck/\n"
        "\n"
        "  -h, --help     show this text and exit\n"
        "  -v, --version  show the version and exit\n"
        "  --dictation toggle|start|stop\n"
        "                 start or stop a dictation in the running Tollvane (bind\n"
        "                 \"tollvane --dictation toggle\" as a shortcut in the desktop's keyboard\n"
        "                 settings) and exit\n"
        "  --meeting toggle\n"
        "                 start or stop recording a meeting in the running Tollvane and exit\n"
        "  --capture      start or stop a quick capture (the words go to the vault, not the\n"
        "                 clipboard) in the running Tollvane and exit\n");
}

// The options Qt's application objects take for themselves (one dash or two); those in the first list take a value,
// as the next argument or after "=".
bool isQtOption(const char* argument, bool* takesValue)
{
    static const char* const withValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
        "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry", "name", "title", "style",
        "stylesheet", "qmljsdebugger", "dialogs"};
    static const char* const flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
    const char* name = argument + (std::strncmp(argument, "--", 2) == 0 ? 2 : 1);
    const char* equals = std::strchr(name, '=');
    const std::size_t length = equals ? std::size_t(equals - name) : std::strlen(name);
    for (const char* option : withValue) {
        if (std::strlen(option) == length && std::strncmp(name, option, length) == 0) {
            *takesValue = !equals;
            return true;
        }
    }
    for (const char* option : flags) {
        if (!equals && std::strcmp(name, option) == 0) {
            *takesValue = false;
            return true;
        }
    }
    return false;
}

// Answered before the GUI exists, so they work without a display. Returns the exit code, or -1 to go on and start.
int answeredFromCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0) {
            std::printf("Tollvane %s (build %s)\n", qPrintable(tollvane::AppVersion::shortVersion()),
                qPrintable(tollvane::AppVersion::build()));
            return 0;
        }
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            printUsage(stdout);
            return 0;
        }
        bool takesValue = false;
        if (argument[0] != '-') {
            continue; // a link or a file
        } else if (std::strcmp(argument, "--dictation") == 0 || std::strcmp(argument, "--meeting") == 0) {
            ++i; // its value, checked where the command is sent
        } else if (std::strncmp(argument, "--dictation=", 12) == 0 || std::strncmp(argument, "--meeting=", 10) == 0
            || std::strcmp(argument, "--capture") == 0) {
            continue;
        } else if (isQtOption(argument, &takesValue)) {
            i += takesValue ? 1 : 0;
        } else {
            std::fprintf(stderr, "tollvane: unknown option %s\n\n", argument);
            printUsage(stderr);
            return 2;
        }
    }
    return -1;
}

// A dictation command goes to the running copy and never starts one, so it needs no display. Exits 0 when the
// running copy took it, 1 when none runs or it does not answer, 2 when the command is not one of ours.
int sendDictationCommand(int argc, char** argv, const tollvane::DictationCommandLine::Parsed& parsed)
{
    if (!parsed.command) {
        std::fprintf(stderr, "tollvane: %s takes %s%s%s\n", qPrintable(parsed.option), qPrintable(parsed.expected),
            parsed.value.isEmpty() ? "" : ", not ", qPrintable(parsed.value));
        return 2;
    }
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tollvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Marrowbeck"));
    tollvane::SingleInstance instance(tollvane::AppPaths::applicationSupportDir());
    if (instance.deliverDictationCommand(toRaw(*parsed.command)) == tollvane::SingleInstance::Delivery::delivered)
        return 0;
    std::fprintf(stderr, "tollvane: %s\n", qPrintable(instance.error()));
    return 1;
}

} // namespace

int tollvane::runProgram(int argc, char** argv)
{
    if (const int code = answeredFromCommandLine(argc, argv); code >= 0)
        return code;
    QStringList rawArguments;
    for (int i = 1; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    if (const tollvane::DictationCommandLine::Parsed dictation = tollvane::DictationCommandLine::parse(rawArguments);
        dictation.present)
        return sendDictationCommand(argc, argv, dictation);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tollvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tollvane"));
    QApplication::setOrganizationName(QStringLiteral("Marrowbeck"));
    QApplication::setApplicationVersion(tollvane::AppVersion::shortVersion());
    QApplication::setDesktopFileName(QStringLiteral("tollvane"));
    // Before any window is made, so every scroll view draws its bars with it.
    tollvane::QuietScrollBarStyle::installForApplication();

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

    // The end starts with the quit, before the termination: work waiting on another process (a keychain read) gives
    // up from here on, and what is left of it a bounded moment later is not torn down under.
    QDeadlineTimer waitingBound; // passed until the quit sets it
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&waitingBound] {
        tollvane::OffMainThread::tellTheEnd();
        waitingBound.setRemainingTime(waitingWorkBoundMs);
    });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &instance, &tollvane::SingleInstance::stopListening);
    tollvane::UnixSignalQuit signalQuit;
    tollvane::TollvaneApp app;
    QObject::connect(&instance, &tollvane::SingleInstance::requestReceived, &app,
        [&app](const QStringList& handed) { app.handleRequests(handed); });
    QObject::connect(&instance, &tollvane::SingleInstance::dictationCommandReceived, &app, [](const QString& raw) {
        if (const std::optional<tollvane::DictationCommand> command = tollvane::dictationCommandFromRaw(raw))
            tollvane::DictationCommandRoute::receive(*command, QStringLiteral("the command line"));
    });
    app.start();
    QString noBus;
    const std::unique_ptr<tollvane::DictationBusService> dictationBus
        = tollvane::DictationBusService::registerOn(QDBusConnection::sessionBus(), &noBus);
    if (dictationBus)
        QObject::connect(dictationBus.get(), &tollvane::DictationBusService::commandReceived, &app,
            [](tollvane::DictationCommand command) {
                tollvane::DictationCommandRoute::receive(command, QStringLiteral("the session bus"));
            });
    else
        tollvane::DictationCommandRoute::log(QStringLiteral("dictation: no session-bus commands — ") + noBus);
    if (const auto& started = tollvane::TestBuildSeams::shared().applicationStarted)
        started(&app);
    if (!requests.isEmpty())
        app.handleRequests(requests);
    const int code = application.exec();
    // The termination has written the notes and settings. A call still stuck in another process (a keychain that
    // never answers) is left behind: the process ends here rather than have the application object's teardown take
    // Qt's D-Bus apart under it.
    if (!tollvane::OffMainThread::endWaitingWork(waitingBound)) {
        tollvane::ShellLog::write(QString::fromUtf8(leftBehindExitLine));
        tollvane::ShellLog::waitUntilWritten();
        endProgramNow(code);
    }
    return code;
}

int tollvane::endProgram(int code)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return code;
#else
    endProgramNow(code);
#endif
}
