#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tollvane {

// What every Claude Code child shares: its own process group, so that stopping it also stops whatever the tool
// started, and the stripped environment.
struct ClaudeChildProcess {
    static void configure(QProcess& process, const QString& binaryPath, const QStringList& arguments,
        bool disableThinking, std::optional<int> thinkingBudgetTokens);
    // SIGKILL to the child's process group (the child leads it). Any thread; a pid of 0 does nothing.
    static void killGroup(qint64 pid);
};

} // namespace tollvane
