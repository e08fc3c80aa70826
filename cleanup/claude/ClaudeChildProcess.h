#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tollvane {

// What every Claude Code child shares: its own process group, so that stopping it, or its own exit, also ends
// whatever the tool started; the stripped environment; and an empty private folder to run in.
struct ClaudeChildProcess {
    static void configure(QProcess& process, const QString& binaryPath, const QStringList& arguments,
        bool disableThinking, std::optional<int> thinkingBudgetTokens);
    // SIGKILL to the child's process group (the child leads it). Any thread; a pid of 0 does nothing.
    static void killGroup(qint64 pid);
};

} // namespace tollvane
