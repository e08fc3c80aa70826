#include "cleanup/claude/ClaudeChildProcess.h"
#include "cleanup/claude/ClaudeCLI.h"

#include <csignal>
#include <unistd.h>

namespace tollvane {

void ClaudeChildProcess::configure(QProcess& process, const QString& binaryPath, const QStringList& arguments,
    bool disableThinking, std::optional<int> thinkingBudgetTokens)
{
    process.setProgram(binaryPath);
    process.setArguments(arguments);
    process.setProcessEnvironment(ClaudeCLI::subprocessEnvironment(
        QProcessEnvironment::systemEnvironment(), disableThinking, thinkingBudgetTokens));
    // Runs in the forked child before exec: only async-signal-safe calls belong here.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void ClaudeChildProcess::killGroup(qint64 pid)
{
    if (pid <= 0)
        return;
    // The group may already be gone; the direct kill covers a child that exited its group.
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace tollvane
