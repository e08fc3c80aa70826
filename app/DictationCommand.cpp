#include "app/DictationCommand.h"

#include "dictation/controller/DictationController.h"
#include "services/ShellLog.h"

namespace tollvane {

QString toRaw(DictationCommand command)
{
    switch (command) {
    case DictationCommand::toggle:
        return QStringLiteral("toggle");
    case DictationCommand::start:
        return QStringLiteral("start");
    case DictationCommand::stop:
        return QStringLiteral("stop");
    case DictationCommand::meetingToggle:
        return QStringLiteral("meeting-toggle");
    case DictationCommand::capture:
        return QStringLiteral("capture");
    }
    return {};
}

std::optional<DictationCommand> dictationCommandFromRaw(const QString& raw)
{
    for (const DictationCommand command : {DictationCommand::toggle, DictationCommand::start, DictationCommand::stop,
             DictationCommand::meetingToggle, DictationCommand::capture})
        if (toRaw(command) == raw)
            return command;
    return std::nullopt;
}

DictationCommandLine::Parsed DictationCommandLine::parse(const QStringList& arguments)
{
    Parsed parsed;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--capture")) {
            parsed = {true, DictationCommand::capture, QString(), argument, QString()};
            return parsed;
        }
        for (const QString& option : {QStringLiteral("--dictation"), QStringLiteral("--meeting")}) {
            if (argument == option)
                parsed.value = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
            else if (argument.startsWith(option + QLatin1Char('=')))
                parsed.value = argument.mid(option.size() + 1);
            else
                continue;
            parsed.present = true;
            parsed.option = option;
            if (option == QLatin1String("--meeting")) {
                parsed.expected = QStringLiteral("toggle");
                if (parsed.value == QLatin1String("toggle"))
                    parsed.command = DictationCommand::meetingToggle;
            } else {
                parsed.expected = QStringLiteral("toggle, start or stop");
                const std::optional<DictationCommand> command = dictationCommandFromRaw(parsed.value);
                if (command == DictationCommand::toggle || command == DictationCommand::start
                    || command == DictationCommand::stop)
                    parsed.command = command;
            }
            return parsed;
        }
    }
    return parsed;
}

QString DictationCommandLine::bindableCommand(DictationCommand command)
{
    switch (command) {
    case DictationCommand::meetingToggle:
        return QStringLiteral("tollvane --meeting toggle");
    case DictationCommand::capture:
        return QStringLiteral("tollvane --capture");
    default:
        return QStringLiteral("tollvane --dictation ") + toRaw(command);
    }
}

QString DictationCommandRoute::apply(DictationController& controller, DictationCommand command)
{
    if (command == DictationCommand::meetingToggle) {
        if (!controller.hooks().toggleMeeting)
            return QStringLiteral("no meeting recorder to toggle");
        controller.hooks().toggleMeeting();
        return QStringLiteral("meeting toggled");
    }
    // A capture being started counts as running: a stop must end it, and no second start may begin.
    const bool running = controller.isRecording() || controller.isStarting();
    // Toggle and capture start when nothing runs and stop what runs.
    const bool start = command == DictationCommand::start || (command != DictationCommand::stop && !running);
    if (start) {
        if (running || controller.processing()) {
            controller.refuseStartWhileProcessing();
            return QStringLiteral("nothing to start, a dictation is already running");
        }
        // A quick capture files its words in the vault, as its shortcut does.
        controller.startRecording(command == DictationCommand::capture ? CaptureTrigger::quickCaptureShortcut
                                                                       : CaptureTrigger::dictateShortcut,
            DictationStartSurface::hotkey);
        return QStringLiteral("started");
    }
    if (!running)
        return QStringLiteral("nothing to stop");
    controller.stopAndProcess();
    return QStringLiteral("stopped");
}

void DictationCommandRoute::receive(DictationCommand command, const QString& from)
{
    const QString done = apply(DictationController::shared(), command);
    log(QStringLiteral("dictation: %1 from %2 — %3").arg(toRaw(command), from, done));
}

void DictationCommandRoute::log(const QString& line)
{
    ShellLog::write(line);
}

} // namespace tollvane
