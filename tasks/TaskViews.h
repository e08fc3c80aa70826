#pragma once
#include "tasks/SourcedTask.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <utility>

namespace tollvane {

inline size_t qHash(TaskPriority p, size_t seed = 0) noexcept
{
    return ::qHash(int(p), seed);
}

// Where a task comes from and whose it is. A folder is from meetings when its first non-empty "/"-segment is
// "meetings" in any letter case; a task is the user's own in the folder exactly "manual", or when its owner is
// "me" (trimmed, any case) with high confidence. Days are counted in the Gregorian calendar of a time zone.
struct TaskSource {
    static bool isFromMeetings(const QString& folder);
    static bool isManualFolder(const QString& folder) { return folder == QLatin1String("manual"); }
    // The notes whose tasks the task screens list.
    static bool isListed(const QString& folder) { return isFromMeetings(folder) || isManualFolder(folder); }
    static bool isMine(const SourcedTask& task);
    // Whole days from today's day to the due date's day; negative when overdue.
    static qint64 dayDifference(const QDateTime& due, const QDateTime& today, const QTimeZone& zone);
};

// The five views of the task page and the summary counts. Pure.
struct ActionItemViewFilter {
    enum class View { open, today, upcoming, fromMeetings, done };
    static QString toRaw(View view);
    static std::optional<View> viewFromRaw(const QString& raw);
    static const QList<View>& allViews();

    static QList<SourcedTask> select(View view, const QList<SourcedTask>& tasks, const QSet<QString>& removed,
        const QDateTime& today, const QTimeZone& zone, const QList<SourcedTask>& doneTasks);
    static QList<SourcedTask> lateAndDueToday(
        const QList<SourcedTask>& tasks, bool mineOnly, const QDateTime& today, const QTimeZone& zone);
    static int openCount(const QList<SourcedTask>& tasks, const QSet<QString>& done);
    static int noteCount(const QList<SourcedTask>& tasks, const QSet<QString>& done);
    // Newest completion day first; undated last; ties keep their order.
    static QList<SourcedTask> sortedDone(const QList<SourcedTask>& tasks);
};

// Due, priority and source buckets. Pure.
struct ActionItemGrouping {
    enum class Kind { overdue, today, thisWeek, later, noDate };
    enum class Source { meetings, manual };
    static QString toRaw(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& raw);
    static QString toRaw(Source source);
    static std::optional<Source> sourceFromRaw(const QString& raw);
    static const QList<Kind>& allKinds();
    static const QList<TaskPriority>& priorityOrder(); // high, medium, normal, low
    static int rank(TaskPriority priority);

    template <typename Key> struct Bucket {
        Key key;
        QList<SourcedTask> tasks;
        bool operator==(const Bucket&) const = default;
    };

    static Kind kind(const std::optional<QDateTime>& due, const QDateTime& today, const QTimeZone& zone);
    static Source source(const SourcedTask& task);
    // Non-empty buckets, overdue to noDate; dated ones by due time, then priority, then id.
    static QList<Bucket<Kind>> buckets(const QList<SourcedTask>& tasks, const QDateTime& today, const QTimeZone& zone);
    static QList<Bucket<TaskPriority>> priorityBuckets(const QList<SourcedTask>& tasks);
    static QList<Bucket<Source>> sourceBuckets(const QList<SourcedTask>& tasks);
};

inline size_t qHash(ActionItemGrouping::Kind k, size_t seed = 0) noexcept
{
    return ::qHash(int(k), seed);
}
inline size_t qHash(ActionItemGrouping::Source s, size_t seed = 0) noexcept
{
    return ::qHash(int(s), seed);
}

struct MergedTaskList {
    // Dated tasks by due date (ties by id), then undated ones by priority (ties by id).
    static QList<SourcedTask> combined(const QList<SourcedTask>& reminders, const QList<SourcedTask>& todos);
    static std::pair<QList<SourcedTask>, QList<SourcedTask>> grouped(const QList<SourcedTask>& tasks); // mine, others
};

} // namespace tollvane
