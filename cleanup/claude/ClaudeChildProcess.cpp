#include "cleanup/claude/ClaudeChildProcess.h"
#include "cleanup/claude/ClaudeCLI.h"

#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <unistd.h>

namespace tollvane {

namespace {

// What one child has beside its QProcess, as a child object so it goes with it: an empty folder of its own to run
// in (0700, removed afterwards), so the tool sees none of the files of the folder the program was started from; and
// its process group, ended as soon as the child has exited, so nothing the tool started outlives the run.
class ChildRun : public QObject {
public:
    explicit ChildRun(QProcess& process)
        : QObject(&process)
        , m_folder(QDir::tempPath() + QStringLiteral("/tollvane-claude-XXXXXX"))
    {
        connect(&process, &QProcess::started, this, [this, &process] { m_group = process.processId(); });
        connect(&process, &QProcess::finished, this, [this] { endGroup(); });
    }
    ~ChildRun() override { endGroup(); }

    // A folder that does not exist when none could be made: the launch then fails instead of running elsewhere.
    QString folder() const
    {
        return m_folder.isValid() ? m_folder.path() : QStringLiteral("/nonexistent/tollvane-claude");
    }

private:
    void endGroup()
    {
        // The child led the group; once it is gone only what it left behind is in it.
        if (m_group > 0)
            ::kill(-static_cast<pid_t>(m_group), SIGKILL);
        m_group = 0;
    }

    QTemporaryDir m_folder;
    qint64 m_group = 0;
};

} // namespace

void ClaudeChildProcess::configure(QProcess& process, const QString& binaryPath, const QStringList& arguments,
    bool disableThinking, std::optional<int> thinkingBudgetTokens)
{
    process.setProgram(binaryPath);
    process.setArguments(arguments);
    process.setProcessEnvironment(ClaudeCLI::subprocessEnvironment(
        QProcessEnvironment::systemEnvironment(), disableThinking, thinkingBudgetTokens));
    process.setWorkingDirectory((new ChildRun(process))->folder());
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
