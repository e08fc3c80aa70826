#pragma once
#include "platform/windows/Workspace.h"

namespace tollvane {

// A desktop for tests: the test brings applications to the front; `activate` records what was asked and, when
// `activationWorks`, brings it to the front at once.
class MemoryWorkspace final : public Workspace {
public:
    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    std::optional<RunningApplication> frontmostApplication() const override { return front; }
    QList<RunningApplication> runningApplications(const QString& bundleId) const override
    {
        QList<RunningApplication> found;
        for (const RunningApplication& application : running) {
            if (application.bundleId == bundleId)
                found.append(application);
        }
        return found;
    }
    bool activate(const RunningApplication& application) override
    {
        activations.append(application);
        if (activationWorks)
            bringToFront(application);
        return true;
    }
    std::optional<QString> focusedWindowTitle(qint64 pid) const override { return titles.value(pid); }
    QStringList windowTitles(qint64 pid) const override
    {
        return titles.contains(pid) ? QStringList {titles.value(pid)} : QStringList {};
    }

    void bringToFront(const RunningApplication& application)
    {
        const bool changed = !front || front->bundleId != application.bundleId || front->pid != application.pid;
        front = application;
        if (changed)
            emit applicationActivated(application);
    }

    std::optional<RunningApplication> front;
    QList<RunningApplication> running;
    QList<RunningApplication> activations;
    QHash<qint64, QString> titles;
    bool activationWorks = true;
};

} // namespace tollvane
