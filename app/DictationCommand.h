#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

class DictationController;

// A dictation command from outside the process: `tollvane --dictation toggle|start|stop`, `--meeting toggle` and
// `--capture` (shortcuts the user binds in the desktop's keyboard settings, where no global-shortcuts portal reaches
// us) and the same calls on the session bus. Main thread only.
enum class DictationCommand { toggle, start, stop, meetingToggle, capture };

QString toRaw(DictationCommand command);
std::optional<DictationCommand> dictationCommandFromRaw(const QString& raw);

struct DictationCommandLine {
    // What `--dictation VALUE`, `--dictation=VALUE`, `--meeting toggle` or `--capture` on a command line asks for.
    struct Parsed {
        bool present = false; // one of the options is there
        std::optional<DictationCommand> command; // none when the value is missing or unknown
        QString value;
        QString option; // "--dictation", "--meeting" or "--capture"
        QString expected; // the values it takes, for the error: "toggle, start or stop"
    };
    static Parsed parse(const QStringList& arguments);
    // What a desktop shortcut runs: the command users bind.
    static QString bindableCommand(DictationCommand command = DictationCommand::toggle);
};

struct DictationCommandRoute {
    // Applies the command to the controller as the tray's Start and Stop do: a start while a capture runs or is
    // being processed does nothing, and so does a stop with no capture. Returns what was done, for the log.
    static QString apply(DictationController& controller, DictationCommand command);
    // The same on the shared controller, with a log line naming where the command came from.
    static void receive(DictationCommand command, const QString& from);
    static void log(const QString& line);
};

} // namespace tollvane
