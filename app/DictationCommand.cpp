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
    }
    return {};
}

std::optional<DictationCommand> dictationCommandFromRaw(const QString& raw)
{
    for (const DictationCommand command : {DictationCommand::toggle, DictationCommand::start, DictationCommand::stop})
        if (toRaw(command) == raw)
            return command;
    return std::nullopt;
}

DictationCommandLine::Parsed DictationCommandLine::parse(const QStringList& arguments)
{
    const QString option = QStringLiteral("--dictation");
    Parsed parsed;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == option) {
            parsed.present = true;
            parsed.value = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
        } else if (argument.startsWith(option + QLatin1Char('='))) {
            parsed.present = true;
            parsed.value = argument.mid(option.size() + 1);
        } else {
            continue;
        }
        parsed.command = dictationCommandFromRaw(parsed.value);
        return parsed;
    }
    return parsed;
}

QString DictationCommandLine::bindableCommand(DictationCommand command)
{
    return QStringLiteral("tollvane --dictation ") + toRaw(command);
}

QString DictationCommandRoute::apply(DictationController& controller, DictationCommand command)
{
    // A capture being started counts as running: a stop must end it, and no second start may begin.
    const bool running = controller.isRecording() || controller.isStarting();
    const bool start = command == DictationCommand::start || (command == DictationCommand::toggle && !running);
    if (start) {
        if (running || controller.processing()) {
            controller.refuseStartWhileProcessing();
            return QStringLiteral("nothing to start, a dictation is already running");
        }
        controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::hotkey);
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
