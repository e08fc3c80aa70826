#include "tasks/ActionItemsCopy.h"

#include "design/L10n.h"
#include "foundation/DateTemplates.h"

#include <QHash>
#include <mutex>

namespace tollvane {

namespace {

QString text(const char* key, const char* english)
{
    return L10n::string(QLatin1String("library.action_items.") + QLatin1String(key), QStringLiteral("Library"),
        QString::fromUtf8(english));
}

} // namespace

QString ActionItemCreateCopy::priorityTitle(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::high:
        return text("create.priorityHigh", "High");
    case TaskPriority::medium:
        return text("create.priorityMedium", "Medium");
    case TaskPriority::low:
        return text("create.priorityLow", "Low");
    case TaskPriority::normal:
        break;
    }
    return text("create.priorityNone", "No priority");
}

QString ActionItemCreateCopy::quickPickTitle(ActionItemDraft::QuickPick pick)
{
    switch (pick) {
    case ActionItemDraft::QuickPick::today:
        return text("create.today", "Today");
    case ActionItemDraft::QuickPick::tomorrow:
        return text("create.tomorrow", "Tomorrow");
    case ActionItemDraft::QuickPick::nextWeek:
        break;
    }
    return text("create.nextWeek", "Next week");
}

std::optional<QString> ActionItemCreateCopy::dueChip(
    const QString& due, const QDateTime& today, const QTimeZone& zone, const QLocale& locale)
{
    const std::optional<QDateTime> date = ActionItemDraft::date(due, zone);
    if (!date)
        return std::nullopt;
    const bool sameYear = date->toTimeZone(zone).date().year() == today.toTimeZone(zone).date().year();
    return TemplateDateFormatterCache::formatter(sameYear ? QStringLiteral("MMMd") : QStringLiteral("yMMMd"), zone,
        locale)
        ->format(*date);
}

QString ActionItemsCopy::viewTitle(ActionItemViewFilter::View view)
{
    using V = ActionItemViewFilter::View;
    switch (view) {
    case V::open:
        return text("view.open", "Open");
    case V::today:
        return text("view.today", "Today");
    case V::upcoming:
        return text("view.upcoming", "Upcoming");
    case V::fromMeetings:
        return text("view.meetings", "From meetings");
    case V::done:
        return text("view.done", "Done");
    }
    return {};
}

QString ActionItemsCopy::groupTitle(ActionItemGrouping::Kind kind)
{
    using K = ActionItemGrouping::Kind;
    switch (kind) {
    case K::overdue:
        return text("group.overdue", "Overdue");
    case K::today:
        return text("group.today", "Today");
    case K::thisWeek:
        return text("group.week", "This week");
    case K::later:
        return text("group.later", "Later");
    case K::noDate:
        return text("group.nodate", "No date");
    }
    return {};
}

QString ActionItemsCopy::groupTitle(const ActionItemDisplayOptions::Group::Key& key)
{
    if (const auto* kind = std::get_if<ActionItemGrouping::Kind>(&key))
        return groupTitle(*kind);
    if (const auto* priority = std::get_if<TaskPriority>(&key))
        return priorityName(*priority);
    return std::get<ActionItemGrouping::Source>(key) == ActionItemGrouping::Source::manual
        ? text("source.manual", "Manual")
        : text("source.meetings", "Meetings");
}

QString ActionItemsCopy::priorityName(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::high:
        return text("priority_name.high", "High");
    case TaskPriority::medium:
        return text("priority_name.medium", "Medium");
    case TaskPriority::low:
        return text("priority_name.low", "Low");
    case TaskPriority::normal:
        return text("priority_name.normal", "Normal");
    }
    return {};
}

QString ActionItemsCopy::priorityLabel(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::high:
        return text("priority.high", "High priority");
    case TaskPriority::medium:
        return text("priority.medium", "Medium priority");
    case TaskPriority::low:
        return text("priority.low", "Low priority");
    case TaskPriority::normal:
        return {};
    }
    return {};
}

QString ActionItemsCopy::groupByName(ActionItemDisplayOptions::GroupBy groupBy)
{
    using G = ActionItemDisplayOptions::GroupBy;
    switch (groupBy) {
    case G::due:
        return text("option.due_date", "Due date");
    case G::priority:
        return text("option.priority", "Priority");
    case G::source:
        return text("option.source", "Source");
    }
    return {};
}

QString ActionItemsCopy::checkboxLabel(const QString& title, bool done)
{
    const QString format = done ? text("mark_not_done", "Mark not done: %@") : text("mark_done_item", "Mark done: %@");
    return QString(format).replace(QLatin1String("%@"), title);
}

std::shared_ptr<const TemplateDateFormatter> TemplateDateFormatterCache::formatter(
    const QString& templ, const QTimeZone& zone, const QLocale& locale)
{
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<const TemplateDateFormatter>> formatters;
    const QString key = QStringLiteral("gregorian|") + QString::fromUtf8(zone.id()) + u'|' + locale.name() + u'|'
        + templ;
    std::lock_guard guard(lock);
    auto& slot = formatters[key];
    if (!slot)
        slot = std::make_shared<const TemplateDateFormatter>(
            TemplateDateFormatter {DateTemplates::patternFor(templ, locale), zone, locale});
    return slot;
}

} // namespace tollvane
