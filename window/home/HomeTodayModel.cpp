#include "window/home/HomeTodayModel.h"

#include "design/L10n.h"
#include "tasks/ActionItem.h"
#include "tasks/ActionItemsCopy.h"
#include "tasks/TaskViews.h"
#include "vault/folders/NotebookPath.h"
#include "window/home/HomeQuietCopy.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cstring>

namespace tollvane {

namespace {

QString homeFormat(const QString& templ, const QDateTime& date, const HomeCalendar& calendar)
{
    return TemplateDateFormatterCache::formatter(templ, calendar.zone, calendar.locale)->format(date);
}

// The weekday, month and day in the locale's own order: its long date without the year.
QString homeDateLine(const QDateTime& now, const HomeCalendar& calendar)
{
    QString pattern = calendar.locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression year(QStringLiteral("[\\s,./-]*y+\\S?|^y+\\S?\\s*"));
    pattern.remove(year);
    return calendar.locale.toString(now.toTimeZone(calendar.zone), pattern.trimmed());
}

QDateTime homeDayStart(const QDateTime& now, const QTimeZone& zone)
{
    return now.toTimeZone(zone).date().startOfDay(zone);
}

std::optional<QDateTime> homeParseStamp(const QString& text)
{
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    // An internet date-time carries its zone; a bare date or a floating time is not one.
    if (!parsed.isValid() || text.size() <= 10 || parsed.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return parsed;
}

QStringList homeDayPrefixes(const QDateTime& now, const QTimeZone& zone)
{
    const QDate day = now.toTimeZone(zone).date();
    return {day.addDays(-1).toString(Qt::ISODate), day.toString(Qt::ISODate), day.addDays(1).toString(Qt::ISODate)};
}

} // namespace

HomeCalendar HomeCalendar::current()
{
    HomeCalendar calendar;
    calendar.firstWeekday = int(calendar.locale.firstDayOfWeek()) % 7 + 1;
    return calendar;
}

HomeTodayModel HomeTodayModel::make(const QList<SourcedTask>& tasks, const QList<SourcedTask>& completed,
    const VaultDocs& docs, const std::optional<QList<CalendarEventSnapshot>>& events,
    std::optional<CalendarHint> calendarHint, const QHash<QString, QDateTime>& tickedAt,
    const QList<SourcedTask>& vaultDone, const QDateTime& now, const HomeCalendar& calendar,
    const QHash<QString, QString>& agentBySourcePath)
{
    using Grouping = ActionItemGrouping;
    const QTimeZone& zone = calendar.zone;
    HomeTodayModel model;

    QList<SourcedTask> ownOpen;
    for (const SourcedTask& task : tasks)
        if (TaskSource::isMine(task))
            ownOpen << task;
    QList<SourcedTask> ownCompleted;
    QSet<QString> seen;
    for (const SourcedTask& task : completed)
        if (TaskSource::isMine(task) && !seen.contains(task.id)) {
            seen.insert(task.id);
            ownCompleted << task;
        }

    const QDateTime todayStart = homeDayStart(now, zone);
    QDateTime tomorrowStart = todayStart.date().addDays(1).startOfDay(zone);
    if (!tomorrowStart.isValid())
        tomorrowStart = now;

    QList<SourcedTask> doneToday;
    QSet<QString> doneTodayIDs;
    for (const SourcedTask& task : ownCompleted) {
        const auto ticked = tickedAt.constFind(task.id);
        if (ticked == tickedAt.cend() || *ticked < todayStart || !(*ticked < tomorrowStart))
            continue;
        if (!task.due || !(*task.due < tomorrowStart))
            continue;
        doneToday << task;
        doneTodayIDs.insert(task.id);
    }
    const QString todayKey = ActionItem::completionDay(now, zone);
    for (const SourcedTask& task : vaultDone) {
        if (task.doneOn != todayKey || !TaskSource::isMine(task) || !task.due || !(*task.due < tomorrowStart)
            || doneTodayIDs.contains(task.id))
            continue;
        doneToday << task;
        doneTodayIDs.insert(task.id);
    }
    QSet<QString> doneIDs = doneTodayIDs;
    for (const SourcedTask& task : ownCompleted)
        doneIDs.insert(task.id);

    const QString todayText
        = L10n::string(QStringLiteral("library.action_items.group.today"), QStringLiteral("Library"), QStringLiteral("Today"));
    auto row = [&](const SourcedTask& task, bool isLate) {
        TaskRow r;
        r.id = task.id;
        r.title = task.text;
        r.sourceTitle = task.sourceTitle;
        r.priority = task.priority;
        r.due = task.due;
        r.sourcePath = task.sourcePath;
        if (task.due)
            r.dueText = task.due->toTimeZone(zone).date() == now.toTimeZone(zone).date()
                ? todayText
                : homeFormat(QStringLiteral("MMMd"), *task.due, calendar);
        r.isDone = doneIDs.contains(task.id);
        r.isLate = isLate;
        if (const auto agent = agentBySourcePath.constFind(task.sourcePath); agent != agentBySourcePath.cend())
            r.agent = agent.value();
        return r;
    };
    auto isOverdue = [&](const SourcedTask& task) { return Grouping::kind(task.due, now, zone) == Grouping::Kind::overdue; };

    const auto lateAndDue = Grouping::buckets(ActionItemViewFilter::lateAndDueToday(ownOpen, true, now, zone), now, zone);
    for (const auto& bucket : lateAndDue) {
        if (bucket.key == Grouping::Kind::overdue && model.late.isEmpty())
            for (const SourcedTask& task : bucket.tasks)
                model.late << row(task, true);
        if (bucket.key == Grouping::Kind::today && model.dueToday.isEmpty())
            for (const SourcedTask& task : bucket.tasks)
                model.dueToday << row(task, false);
    }
    QSet<QString> ownOpenIDs;
    for (const SourcedTask& task : ownOpen)
        ownOpenIDs.insert(task.id);
    for (const SourcedTask& task : doneToday)
        if (!ownOpenIDs.contains(task.id))
            model.doneEarlier << row(task, isOverdue(task));
    for (const auto& bucket : Grouping::buckets(ownOpen, now, zone))
        if (bucket.key == Grouping::Kind::thisWeek) {
            for (const SourcedTask& task : bucket.tasks)
                model.moreThisWeek += doneIDs.contains(task.id) ? 0 : 1;
            break;
        }

    // Notes created today: only stamps that begin with a nearby day are parsed.
    const QStringList prefixes = homeDayPrefixes(now, zone);
    const QDate today = now.toTimeZone(zone).date();
    QList<std::pair<const VaultDoc*, QDateTime>> createdToday;
    // Every note's stamp is looked at on each change: the days are compared as raw code units, which most stamps
    // (another year or month) fail at once.
    const auto nearby = [&prefixes](const QString& stamp) {
        return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) {
            return stamp.size() >= p.size()
                && std::memcmp(stamp.constData(), p.constData(), std::size_t(p.size()) * sizeof(QChar)) == 0;
        });
    };
    for (const VaultDoc& doc : docs) {
        if (!doc.created || !nearby(*doc.created))
            continue;
        const auto created = homeParseStamp(*doc.created);
        if (created && created->toTimeZone(zone).date() == today)
            createdToday.append({&doc, *created});
    }

    QSet<QString> sectionIDs;
    for (const TaskRow& r : model.late)
        sectionIDs.insert(r.id);
    for (const TaskRow& r : model.dueToday)
        sectionIDs.insert(r.id);
    QHash<QString, QList<SourcedTask>> tasksByNote;
    for (const SourcedTask& task : ownOpen)
        if (!sectionIDs.contains(task.id))
            tasksByNote[task.sourcePath] << task;

    auto meetingPairs = createdToday;
    meetingPairs.erase(std::remove_if(meetingPairs.begin(), meetingPairs.end(),
                           [](const auto& p) { return !NotebookPath::isWithin(p.first->folder, QStringLiteral("meetings")); }),
        meetingPairs.end());
    std::stable_sort(meetingPairs.begin(), meetingPairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [doc, created] : meetingPairs) {
        MeetingRow m;
        m.id = doc->path;
        m.title = doc->title;
        m.time = created;
        m.timeText = homeFormat(QStringLiteral("jmm"), created, calendar);
        for (const SourcedTask& task : tasksByNote.value(doc->path))
            m.items << row(task, isOverdue(task));
        model.meetings << m;
    }

    QList<std::pair<const VaultDoc*, QDateTime>> candidates;
    for (const auto& pair : createdToday)
        if (!pair.first->modified)
            candidates << pair;
    for (const VaultDoc& doc : docs)
        if (doc.modified && !(*doc.modified < todayStart) && *doc.modified < tomorrowStart)
            candidates.append({&doc, *doc.modified});
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                         [](const auto& p) {
                             const VaultDoc& doc = *p.first;
                             return NotebookPath::isWithin(doc.folder, QStringLiteral("meetings"))
                                 || doc.folder == QLatin1String("manual")
                                 || (doc.origin && doc.origin->compare(QLatin1String("dictation"), Qt::CaseInsensitive) == 0)
                                 || HomeNoteFilter::isDictationFolder(doc.folder);
                         }),
        candidates.end());
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [doc, date] : candidates.mid(0, 8)) {
        NoteRow n;
        n.id = doc->path;
        n.title = doc->title;
        n.folderText = doc->folder.isEmpty() ? QString() : NotebookPath::displayName(doc->folder);
        n.kind = NotesListKindIcon::kind(doc->folder, doc->tags);
        n.isCapture = HomeNoteIcon::isCapture(doc->folder);
        n.timeText = homeFormat(QStringLiteral("jmm"), date, calendar);
        model.notes << n;
    }

    std::optional<QList<EventRow>> eventRows;
    if (events) {
        QList<CalendarEventSnapshot> upcoming;
        for (const CalendarEventSnapshot& e : *events)
            if (!e.isAllDay && e.start > now)
                upcoming << e;
        std::stable_sort(upcoming.begin(), upcoming.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        eventRows = QList<EventRow>();
        for (const CalendarEventSnapshot& e : upcoming) {
            EventRow r;
            r.id = e.id;
            r.title = e.title;
            r.start = e.start;
            r.timeText = homeFormat(QStringLiteral("jmm"), e.start, calendar);
            r.people = e.attendees.mid(0, 2).join(QStringLiteral(", "));
            const qint64 seconds = now.secsTo(e.start);
            r.minutesUntilStart = int((seconds + 59) / 60);
            eventRows->append(r);
        }
    }

    model.ring.done = int(doneToday.size());
    for (const TaskRow& r : model.late)
        model.ring.lateLeft += r.isDone ? 0 : 1;
    for (const TaskRow& r : model.dueToday)
        model.ring.dueLeft += r.isDone ? 0 : 1;
    model.dateLine = homeDateLine(now, calendar);
    if (calendarHint) {
        model.calendarHint = calendarHint;
    } else {
        model.upcomingEvents = eventRows;
        if (!events)
            model.calendarHint = CalendarHint::settingOff;
    }
    return model;
}

QList<HomeTodayModel::TaskRow> HomeTodayModel::shownTaskRows(const QList<TaskRow>& late, const QList<TaskRow>& dueToday)
{
    QList<TaskRow> shown;
    int allowance = taskBudget;
    for (const QList<TaskRow>* list : {&late, &dueToday})
        for (const TaskRow& r : *list) {
            if (r.isDone) {
                shown << r;
            } else if (allowance > 0) {
                shown << r;
                --allowance;
            }
        }
    return shown;
}

QStringList HomeTodayModel::shownOrder() const
{
    QStringList ids;
    for (const TaskRow& r : shownTaskRows(late, dueToday))
        ids << r.id;
    for (const MeetingRow& m : meetings)
        for (const TaskRow& r : m.items)
            ids << r.id;
    ids.removeDuplicates();
    return ids;
}

bool HomeTodayModel::isClearDay() const
{
    return late.isEmpty() && dueToday.isEmpty() && meetings.isEmpty() && notes.isEmpty()
        && (!upcomingEvents || upcomingEvents->isEmpty());
}

bool HomeLateTint::isRed(const std::optional<QDateTime>& due, const QDateTime& now, const QTimeZone& zone)
{
    if (!due)
        return false;
    const qint64 days = due->toTimeZone(zone).date().daysTo(now.toTimeZone(zone).date());
    return days >= 1 && days <= 7;
}

qint64 HomeTodayModelCache::minuteNumber(const QDateTime& now)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const qint64 seconds = reference.secsTo(now);
    return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
}

HomeTodayModel HomeTodayModelCache::model(const QList<SourcedTask>& tasks, const QList<SourcedTask>& completed,
    const VaultDocs& docs, qint64 docsGeneration, const std::optional<QList<CalendarEventSnapshot>>& events,
    std::optional<CalendarHint> calendarHint, const QHash<QString, QDateTime>& tickedAt,
    const QList<SourcedTask>& vaultDone, const QDateTime& now, const HomeCalendar& calendar,
    const QHash<QString, QString>& agentBySourcePath)
{
    Key key {tasks, completed, docsGeneration, events, calendarHint, tickedAt, vaultDone, minuteNumber(now), calendar};
    if (m_key && *m_key == key)
        return m_cached;
    m_cached = HomeTodayModel::make(
        tasks, completed, docs, events, calendarHint, tickedAt, vaultDone, now, calendar, agentBySourcePath);
    m_key = std::move(key);
    ++m_makes;
    return m_cached;
}

} // namespace tollvane
