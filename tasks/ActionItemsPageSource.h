#pragma once
#include "tasks/ActionItemDisplayOptions.h"
#include "tasks/SourcedTask.h"
#include "tasks/TaskViews.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace tollvane {

// One computed page of the Action Items page: the view's tasks before the display filters, the filtered groups (or
// the done rows of the done view) and the counts of the whole vault.
struct ActionItemsPageData {
    qint64 serial = 0;
    QList<SourcedTask> shown;
    QList<ActionItemDisplayOptions::Group> groups;
    QList<SourcedTask> doneRows;
    int openCount = 0;
    int noteCount = 0;
    QHash<QString, int> groupOpenCounts;
    bool hasNoRows = true;
};

// What the Action Items page reads of a window's task model. The model lives above this folder (the window's vault
// browser model owns it), so the page asks through this interface and the window adapts its model. Main thread.
class ActionItemsPageSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual ActionItemsPageData page(ActionItemViewFilter::View view, const ActionItemDisplayOptions& options,
        const QSet<QString>& removed, const QDateTime& today, const QTimeZone& zone)
        = 0;
    virtual QStringList visibleOrder(
        const ActionItemsPageData& page, const QSet<QString>& collapsed, ActionItemDisplayOptions::Layout layout)
        = 0;
    // The open tasks with those ticked a moment ago that still settle, and the ids of the ticked ones.
    virtual QList<SourcedTask> currentTasks() = 0;
    virtual QSet<QString> completedIDs() = 0;
    virtual QHash<QString, int> taskLineCounts() = 0;
    // Note path -> the agent that wrote it.
    virtual QHash<QString, QString> agentBySourcePath() = 0;

signals:
    // The vault's tasks were read again.
    void generationChanged();
};

} // namespace tollvane
