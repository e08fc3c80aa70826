// A task model for the Action Items page's tests: the page's data from the pure views and display options over
// lists the test sets, with a generation the test raises.
#pragma once
#include "tasks/ActionItemsPageSource.h"

namespace tollvane::test {

class FixturePageSource : public ActionItemsPageSource {
public:
    QList<SourcedTask> open;
    QList<SourcedTask> done;
    QSet<QString> completed;
    QHash<QString, QString> agents;
    qint64 serial = 0;

    void publish(const QList<SourcedTask>& tasks)
    {
        open = tasks;
        emit generationChanged();
    }
    ActionItemsPageData page(ActionItemViewFilter::View view, const ActionItemDisplayOptions& options,
        const QSet<QString>& removed, const QDateTime& today, const QTimeZone& zone) override
    {
        ActionItemsPageData p;
        p.serial = ++serial;
        p.shown = ActionItemViewFilter::select(view, open, removed, today, zone, done);
        if (view == ActionItemViewFilter::View::done)
            p.doneRows = options.filtered(p.shown, today, zone);
        else
            p.groups = options.apply(p.shown, today, zone);
        for (const auto& g : p.groups)
            p.groupOpenCounts.insert(g.id(), int(g.tasks.size()));
        p.openCount = ActionItemViewFilter::openCount(open, removed | completed);
        p.noteCount = ActionItemViewFilter::noteCount(open, removed | completed);
        p.hasNoRows = view == ActionItemViewFilter::View::done ? p.doneRows.isEmpty() : p.groups.isEmpty();
        return p;
    }
    QStringList visibleOrder(const ActionItemsPageData& page, const QSet<QString>& collapsed,
        ActionItemDisplayOptions::Layout layout) override
    {
        return ActionItemDisplayOptions::visibleOrder(page.groups, collapsed, layout);
    }
    QList<SourcedTask> currentTasks() override { return open; }
    QSet<QString> completedIDs() override { return completed; }
    QHash<QString, int> taskLineCounts() override
    {
        QHash<QString, int> counts;
        for (const SourcedTask& t : open + done)
            ++counts[t.rawLine.trimmed()];
        return counts;
    }
    QHash<QString, QString> agentBySourcePath() override { return agents; }
};

} // namespace tollvane::test
