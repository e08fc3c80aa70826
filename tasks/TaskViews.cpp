#include "tasks/TaskViews.h"

#include <QHash>
#include <algorithm>

namespace tollvane {

bool TaskSource::isFromMeetings(const QString& folder)
{
    for (QStringView segment : QStringView(folder).split(u'/'))
        if (!segment.isEmpty())
            return segment.compare(QLatin1String("meetings"), Qt::CaseInsensitive) == 0;
    return false;
}

bool TaskSource::isMine(const SourcedTask& task)
{
    if (isManualFolder(task.sourceFolder))
        return true;
    return task.ownerConfidence == ActionItem::OwnerConfidence::high && task.owner
        && task.owner->trimmed().toLower() == QLatin1String("me");
}

qint64 TaskSource::dayDifference(const QDateTime& due, const QDateTime& today, const QTimeZone& zone)
{
    return today.toTimeZone(zone).date().daysTo(due.toTimeZone(zone).date());
}

// --- views

const QList<ActionItemViewFilter::View>& ActionItemViewFilter::allViews()
{
    static const QList<View> views {View::open, View::today, View::upcoming, View::fromMeetings, View::done};
    return views;
}

QString ActionItemViewFilter::toRaw(View view)
{
    switch (view) {
    case View::open:
        return QStringLiteral("open");
    case View::today:
        return QStringLiteral("today");
    case View::upcoming:
        return QStringLiteral("upcoming");
    case View::fromMeetings:
        return QStringLiteral("fromMeetings");
    case View::done:
        return QStringLiteral("done");
    }
    return {};
}

std::optional<ActionItemViewFilter::View> ActionItemViewFilter::viewFromRaw(const QString& raw)
{
    for (View view : allViews())
        if (toRaw(view) == raw)
            return view;
    return std::nullopt;
}

QList<SourcedTask> ActionItemViewFilter::select(View view, const QList<SourcedTask>& tasks,
    const QSet<QString>& removed, const QDateTime& today, const QTimeZone& zone, const QList<SourcedTask>& doneTasks)
{
    QList<SourcedTask> out;
    if (view == View::done) {
        for (const SourcedTask& task : doneTasks)
            if (!removed.contains(task.id))
                out.append(task);
        return sortedDone(out);
    }
    for (const SourcedTask& task : tasks) {
        if (removed.contains(task.id))
            continue;
        bool keep = true;
        switch (view) {
        case View::today:
            keep = task.due && TaskSource::dayDifference(*task.due, today, zone) <= 0;
            break;
        case View::upcoming:
            keep = task.due && TaskSource::dayDifference(*task.due, today, zone) >= 1;
            break;
        case View::fromMeetings:
            keep = TaskSource::isFromMeetings(task.sourceFolder);
            break;
        case View::open:
        case View::done:
            break;
        }
        if (keep)
            out.append(task);
    }
    return out;
}

QList<SourcedTask> ActionItemViewFilter::lateAndDueToday(
    const QList<SourcedTask>& tasks, bool mineOnly, const QDateTime& today, const QTimeZone& zone)
{
    QList<SourcedTask> out;
    for (const SourcedTask& task : tasks) {
        if (!task.due || TaskSource::dayDifference(*task.due, today, zone) >= 1)
            continue;
        if (!mineOnly || TaskSource::isMine(task))
            out.append(task);
    }
    return out;
}

int ActionItemViewFilter::openCount(const QList<SourcedTask>& tasks, const QSet<QString>& done)
{
    QSet<QString> ids;
    for (const SourcedTask& task : tasks)
        if (!done.contains(task.id))
            ids.insert(task.id);
    return int(ids.size());
}

int ActionItemViewFilter::noteCount(const QList<SourcedTask>& tasks, const QSet<QString>& done)
{
    QSet<QString> paths;
    for (const SourcedTask& task : tasks)
        if (!done.contains(task.id))
            paths.insert(task.sourcePath);
    return int(paths.size());
}

QList<SourcedTask> ActionItemViewFilter::sortedDone(const QList<SourcedTask>& tasks)
{
    QList<SourcedTask> out = tasks;
    std::stable_sort(out.begin(), out.end(), [](const SourcedTask& a, const SourcedTask& b) {
        if (a.doneOn && b.doneOn)
            return *a.doneOn > *b.doneOn;
        return a.doneOn.has_value() && !b.doneOn.has_value();
    });
    return out;
}

// --- grouping

const QList<ActionItemGrouping::Kind>& ActionItemGrouping::allKinds()
{
    static const QList<Kind> kinds {Kind::overdue, Kind::today, Kind::thisWeek, Kind::later, Kind::noDate};
    return kinds;
}

QString ActionItemGrouping::toRaw(Kind kind)
{
    switch (kind) {
    case Kind::overdue:
        return QStringLiteral("overdue");
    case Kind::today:
        return QStringLiteral("today");
    case Kind::thisWeek:
        return QStringLiteral("thisWeek");
    case Kind::later:
        return QStringLiteral("later");
    case Kind::noDate:
        return QStringLiteral("noDate");
    }
    return {};
}

std::optional<ActionItemGrouping::Kind> ActionItemGrouping::kindFromRaw(const QString& raw)
{
    for (Kind kind : allKinds())
        if (toRaw(kind) == raw)
            return kind;
    return std::nullopt;
}

QString ActionItemGrouping::toRaw(Source source)
{
    return source == Source::meetings ? QStringLiteral("meetings") : QStringLiteral("manual");
}

std::optional<ActionItemGrouping::Source> ActionItemGrouping::sourceFromRaw(const QString& raw)
{
    if (raw == QLatin1String("meetings"))
        return Source::meetings;
    if (raw == QLatin1String("manual"))
        return Source::manual;
    return std::nullopt;
}

const QList<TaskPriority>& ActionItemGrouping::priorityOrder()
{
    static const QList<TaskPriority> order {
        TaskPriority::high, TaskPriority::medium, TaskPriority::normal, TaskPriority::low};
    return order;
}

int ActionItemGrouping::rank(TaskPriority priority)
{
    return int(priorityOrder().indexOf(priority));
}

ActionItemGrouping::Kind ActionItemGrouping::kind(
    const std::optional<QDateTime>& due, const QDateTime& today, const QTimeZone& zone)
{
    if (!due)
        return Kind::noDate;
    if (!due->isValid() || !today.isValid())
        return Kind::today;
    const qint64 days = TaskSource::dayDifference(*due, today, zone);
    if (days < 0)
        return Kind::overdue;
    if (days == 0)
        return Kind::today;
    return days <= 7 ? Kind::thisWeek : Kind::later;
}

ActionItemGrouping::Source ActionItemGrouping::source(const SourcedTask& task)
{
    return TaskSource::isFromMeetings(task.sourceFolder) ? Source::meetings : Source::manual;
}

QList<ActionItemGrouping::Bucket<ActionItemGrouping::Kind>> ActionItemGrouping::buckets(
    const QList<SourcedTask>& tasks, const QDateTime& today, const QTimeZone& zone)
{
    QHash<qint64, Kind> known; // per due instant, within this call
    QList<QList<SourcedTask>> byKind(allKinds().size());
    for (const SourcedTask& task : tasks) {
        Kind k = Kind::noDate;
        if (task.due) {
            const qint64 key = task.due->toMSecsSinceEpoch();
            const auto it = known.constFind(key);
            k = it != known.constEnd() ? *it : known.insert(key, kind(task.due, today, zone)).value();
        }
        byKind[int(k)].append(task);
    }
    QList<Bucket<Kind>> out;
    for (Kind k : allKinds()) {
        QList<SourcedTask>& list = byKind[int(k)];
        if (list.isEmpty())
            continue;
        std::stable_sort(list.begin(), list.end(), [k](const SourcedTask& a, const SourcedTask& b) {
            if (a.due && b.due && *a.due != *b.due)
                return *a.due < *b.due;
            if (rank(a.priority) != rank(b.priority))
                return rank(a.priority) < rank(b.priority);
            if (k != Kind::noDate && a.id != b.id)
                return a.id < b.id;
            return false;
        });
        out.append({k, list});
    }
    return out;
}

QList<ActionItemGrouping::Bucket<TaskPriority>> ActionItemGrouping::priorityBuckets(const QList<SourcedTask>& tasks)
{
    QList<Bucket<TaskPriority>> out;
    for (TaskPriority p : priorityOrder()) {
        Bucket<TaskPriority> bucket {p, {}};
        for (const SourcedTask& task : tasks)
            if (task.priority == p)
                bucket.tasks.append(task);
        if (!bucket.tasks.isEmpty())
            out.append(bucket);
    }
    return out;
}

QList<ActionItemGrouping::Bucket<ActionItemGrouping::Source>> ActionItemGrouping::sourceBuckets(
    const QList<SourcedTask>& tasks)
{
    QList<Bucket<Source>> out;
    for (Source s : {Source::meetings, Source::manual}) {
        Bucket<Source> bucket {s, {}};
        for (const SourcedTask& task : tasks)
            if (source(task) == s)
                bucket.tasks.append(task);
        if (!bucket.tasks.isEmpty())
            out.append(bucket);
    }
    return out;
}

// --- merged list

QList<SourcedTask> MergedTaskList::combined(const QList<SourcedTask>& reminders, const QList<SourcedTask>& todos)
{
    QList<SourcedTask> dated = reminders;
    std::stable_sort(dated.begin(), dated.end(), [](const SourcedTask& a, const SourcedTask& b) {
        if (a.due.has_value() != b.due.has_value())
            return a.due.has_value(); // no due date counts as the distant future
        if (a.due && *a.due != *b.due)
            return *a.due < *b.due;
        return a.id < b.id;
    });
    QList<SourcedTask> undated = todos;
    std::stable_sort(undated.begin(), undated.end(), [](const SourcedTask& a, const SourcedTask& b) {
        const int ra = ActionItemGrouping::rank(a.priority);
        const int rb = ActionItemGrouping::rank(b.priority);
        return ra != rb ? ra < rb : a.id < b.id;
    });
    return dated + undated;
}

std::pair<QList<SourcedTask>, QList<SourcedTask>> MergedTaskList::grouped(const QList<SourcedTask>& tasks)
{
    std::pair<QList<SourcedTask>, QList<SourcedTask>> out;
    for (const SourcedTask& task : tasks)
        (TaskSource::isMine(task) ? out.first : out.second).append(task);
    return out;
}

} // namespace tollvane
