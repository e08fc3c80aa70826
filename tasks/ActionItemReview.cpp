#include "tasks/ActionItemReview.h"

#include "design/L10n.h"
#include "tasks/ActionItemsCopy.h"
#include "tasks/TaskViews.h"

#include <QRegularExpression>

namespace tollvane {

namespace {

QString trimmedTrailing(QString line)
{
    while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
        line.chop(1);
    return line;
}

const QRegularExpression& ownerClause()
{
    static const QRegularExpression re(QStringLiteral("(\\s@\\S+|\\s\\(owner unclear\\))$"));
    return re;
}

} // namespace

QList<SourcedTask> ActionItemReview::queue(
    const QList<SourcedTask>& tasks, const QSet<QString>& completedIDs, const QDateTime& now, const QTimeZone& zone)
{
    QList<SourcedTask> mine;
    for (const SourcedTask& task : tasks)
        if (!completedIDs.contains(task.id) && TaskSource::isMine(task))
            mine.append(task);
    QList<SourcedTask> out;
    for (ActionItemGrouping::Kind kind : {ActionItemGrouping::Kind::overdue, ActionItemGrouping::Kind::today})
        for (const auto& bucket : ActionItemGrouping::buckets(mine, now, zone))
            if (bucket.key == kind) {
                out.append(bucket.tasks);
                break;
            }
    return out;
}

QString ActionItemReview::redatedLine(const QString& line, const QString& day)
{
    if (!ActionItem::isDay(day))
        return line;
    static const QRegularExpression dueField(QStringLiteral("\U0001F4C5 \\d{4}-\\d{2}-\\d{2}"));
    const QString field = QStringLiteral("\U0001F4C5 ") + day;
    if (const auto m = dueField.match(line); m.hasMatch())
        return QString(line).replace(m.capturedStart(), m.capturedLength(), field);
    QString out = trimmedTrailing(line);
    static const QRegularExpression doneStamp(QStringLiteral(" \u2705 \\d{4}-\\d{2}-\\d{2}"));
    static const QRegularExpression cancelledStamp(QStringLiteral(" \u274C \\d{4}-\\d{2}-\\d{2}"));
    qsizetype at = out.size();
    for (const QRegularExpression* re : {&doneStamp, &cancelledStamp, &ownerClause()})
        if (const auto m = re->match(out); m.hasMatch())
            at = std::min(at, m.capturedStart());
    out.insert(at, QStringLiteral(" ") + field);
    return out;
}

QString ActionItemReview::cancelledLine(const QString& line, const QString& day)
{
    static const QRegularExpression cancelled(ActionItem::cancelledDatePattern);
    static const QRegularExpression prefix(QStringLiteral("^\\s*- \\[( |x|X)\\]"));
    const auto box = prefix.match(line);
    const QStringView trimmed = QStringView(line).trimmed();
    const bool checkbox = trimmed.startsWith(QLatin1String("- [ ]")) || trimmed.startsWith(QLatin1String("- [x]"))
        || trimmed.startsWith(QLatin1String("- [X]"));
    if (!ActionItem::isDay(day) || !checkbox || cancelled.match(line).hasMatch() || !box.hasMatch())
        return line;
    QString head = box.captured(0);
    head.replace(head.size() - 3, 3, QStringLiteral("[-]"));
    QString out = trimmedTrailing(head + line.mid(box.capturedEnd()));
    const QString stamp = QStringLiteral(" \u274C ") + day;
    if (const auto owner = ownerClause().match(out); owner.hasMatch())
        out.insert(owner.capturedStart(), stamp);
    else
        out += stamp;
    return out;
}

QString ActionItemReview::dueLine(const QDateTime& due, const QDateTime& now, const QTimeZone& zone, const QLocale& locale)
{
    const qint64 days = TaskSource::dayDifference(now, due, zone);
    if (days == 0)
        return ActionItemsCopy::groupTitle(ActionItemGrouping::Kind::today);
    const QString date = TemplateDateFormatterCache::formatter(QStringLiteral("MMMd"), zone, locale)->format(due);
    return days >= 1 ? date + QStringLiteral(" \u00B7 ") + ActionItemReviewCopy::daysAgo(int(days)) : date;
}

QString ActionItemReviewCopy::text(Entry entry)
{
    static const std::pair<const char*, const char*> texts[] = {{"title", "Review"}, {"counter", "%1$d of %2$d"},
        {"close", "Close review"}, {"from", "From"}, {"context", "Context"}, {"due", "Due"},
        {"saidByMe", "Said by me"}, {"saidByThem", "Said by them"}, {"dayAgo", "1 day ago"},
        {"daysAgo", "%d days ago"}, {"markDone", "Mark done"}, {"changeDate", "Change date"},
        {"dismiss", "Dismiss"}};
    const auto& [key, english] = texts[int(entry)];
    return L10n::string(QStringLiteral("library.action_items.review.") + QLatin1String(key), QStringLiteral("Library"),
        QString::fromUtf8(english));
}

QString ActionItemReviewCopy::daysAgo(int days)
{
    if (days == 1)
        return text(Entry::dayAgo);
    return QString(text(Entry::daysAgo)).replace(QLatin1String("%d"), QString::number(days));
}

ActionItemReviewModel::ActionItemReviewModel(QObject* parent)
    : QObject(parent)
    , m_presence(new TaskOverlayPresence(this))
{
}

void ActionItemReviewModel::setSession(const std::optional<ActionItemReviewSession>& session)
{
    // A session always shows an item: an empty queue is no review.
    m_session = session && !session->queue.isEmpty() ? session : std::nullopt;
    m_presence->set(m_session.has_value());
    emit sessionChanged();
}

void ActionItemReviewModel::next()
{
    if (!m_session)
        return;
    ActionItemReviewSession moved = *m_session;
    ++moved.position;
    setSession(moved.position < moved.queue.size() ? std::optional(moved) : std::nullopt);
}

} // namespace tollvane
