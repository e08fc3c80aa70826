#include "tasks/ActionItemDisplayOptions.h"

#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace tollvane {

namespace {

int compareDue(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    if (!a && !b)
        return 0;
    if (!a)
        return 1;
    if (!b)
        return -1;
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

int comparePriority(TaskPriority a, TaskPriority b)
{
    const int ra = ActionItemGrouping::rank(a);
    const int rb = ActionItemGrouping::rank(b);
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

QString groupByRaw(ActionItemDisplayOptions::GroupBy g)
{
    using G = ActionItemDisplayOptions::GroupBy;
    return g == G::priority ? QStringLiteral("priority") : g == G::source ? QStringLiteral("source") : QStringLiteral("due");
}

template <typename T, typename Raw> QJsonArray sortedRaws(const QSet<T>& set, Raw raw)
{
    QStringList texts;
    for (const T& v : set)
        texts << raw(v);
    texts.sort();
    return QJsonArray::fromStringList(texts);
}

// A list of texts, or none for an absent or null key; false when the value has another type.
bool readTexts(const QJsonObject& object, const char* key, QStringList& out)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isArray())
        return false;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString())
            return false;
        out << e.toString();
    }
    return true;
}

bool readText(const QJsonObject& object, const char* key, QString& out)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

} // namespace

QString ActionItemDisplayOptions::Group::id(const Key& key)
{
    if (const auto* kind = std::get_if<ActionItemGrouping::Kind>(&key))
        return QStringLiteral("due.") + ActionItemGrouping::toRaw(*kind);
    if (const auto* priority = std::get_if<TaskPriority>(&key))
        return QStringLiteral("priority.") + toRaw(*priority);
    return QStringLiteral("source.") + ActionItemGrouping::toRaw(std::get<ActionItemGrouping::Source>(key));
}

QList<SourcedTask> ActionItemDisplayOptions::filtered(
    const QList<SourcedTask>& tasks, const QDateTime& now, const QTimeZone& zone) const
{
    if (priorities.isEmpty() && sources.isEmpty() && dues.isEmpty())
        return tasks;
    QList<SourcedTask> out;
    for (const SourcedTask& task : tasks) {
        if (!priorities.isEmpty() && !priorities.contains(task.priority))
            continue;
        if (!sources.isEmpty() && !sources.contains(ActionItemGrouping::source(task)))
            continue;
        if (!dues.isEmpty() && !dues.contains(ActionItemGrouping::kind(task.due, now, zone)))
            continue;
        out.append(task);
    }
    return out;
}

QList<SourcedTask> ActionItemDisplayOptions::sorted(const QList<SourcedTask>& tasks) const
{
    QList<SourcedTask> out = tasks;
    const bool byDue = sort == Sort::due;
    std::stable_sort(out.begin(), out.end(), [byDue](const SourcedTask& a, const SourcedTask& b) {
        const int due = compareDue(a.due, b.due);
        const int priority = comparePriority(a.priority, b.priority);
        const int first = byDue ? due : priority;
        return (first != 0 ? first : (byDue ? priority : due)) < 0;
    });
    return out;
}

QList<ActionItemDisplayOptions::Group> ActionItemDisplayOptions::apply(
    const QList<SourcedTask>& tasks, const QDateTime& now, const QTimeZone& zone) const
{
    const QList<SourcedTask> kept = filtered(tasks, now, zone);
    QList<Group> groups;
    switch (groupBy) {
    case GroupBy::priority:
        for (const auto& bucket : ActionItemGrouping::priorityBuckets(kept))
            groups.append({bucket.key, sorted(bucket.tasks)});
        break;
    case GroupBy::source:
        for (const auto& bucket : ActionItemGrouping::sourceBuckets(kept))
            groups.append({bucket.key, sorted(bucket.tasks)});
        break;
    case GroupBy::due: {
        const auto buckets = ActionItemGrouping::buckets(kept, now, zone);
        for (ActionItemGrouping::Kind kind : ActionItemGrouping::allKinds()) {
            QList<SourcedTask> list;
            for (const auto& bucket : buckets)
                if (bucket.key == kind)
                    list = sort == Sort::priority ? sorted(bucket.tasks) : bucket.tasks;
            if (!list.isEmpty() || layout == Layout::board)
                groups.append({kind, list});
        }
        break;
    }
    }
    return groups;
}

QList<ActionItemDisplayOptions::ListRow> ActionItemDisplayOptions::listRows(
    const QList<Group>& groups, const QSet<QString>& collapsed, const QList<SourcedTask>& doneRows)
{
    QList<ListRow> rows;
    for (const Group& group : groups) {
        rows.append({QStringLiteral("g:") + group.id(), group});
        if (collapsed.contains(group.id()))
            continue;
        for (const SourcedTask& task : group.tasks)
            rows.append({QStringLiteral("t:") + task.id, task});
    }
    for (const SourcedTask& task : doneRows)
        rows.append({QStringLiteral("t:") + task.id, task});
    return rows;
}

QStringList ActionItemDisplayOptions::visibleOrder(
    const QList<Group>& groups, const QSet<QString>& collapsed, Layout layout)
{
    QStringList ids;
    for (const Group& group : groups) {
        if (layout == Layout::list && collapsed.contains(group.id()))
            continue;
        for (const SourcedTask& task : group.tasks)
            ids << task.id;
    }
    return ids;
}

const QSet<QString>& ActionItemDisplayOptions::defaultCollapsed()
{
    static const QSet<QString> set {QStringLiteral("due.noDate")};
    return set;
}

QByteArray ActionItemDisplayOptions::encoded() const
{
    QJsonObject o;
    o.insert(QStringLiteral("priorities"), sortedRaws(priorities, [](TaskPriority p) { return toRaw(p); }));
    o.insert(QStringLiteral("sources"),
        sortedRaws(sources, [](ActionItemGrouping::Source s) { return ActionItemGrouping::toRaw(s); }));
    o.insert(QStringLiteral("dues"),
        sortedRaws(dues, [](ActionItemGrouping::Kind k) { return ActionItemGrouping::toRaw(k); }));
    o.insert(QStringLiteral("groupBy"), groupByRaw(groupBy));
    o.insert(QStringLiteral("sort"), sort == Sort::priority ? QStringLiteral("priority") : QStringLiteral("due"));
    o.insert(QStringLiteral("layout"), layout == Layout::board ? QStringLiteral("board") : QStringLiteral("list"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

ActionItemDisplayOptions ActionItemDisplayOptions::decoded(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject o = doc.object();
    QStringList ps, ss, ds;
    QString g, s, l;
    if (!readTexts(o, "priorities", ps) || !readTexts(o, "sources", ss) || !readTexts(o, "dues", ds)
        || !readText(o, "groupBy", g) || !readText(o, "sort", s) || !readText(o, "layout", l))
        return {};
    ActionItemDisplayOptions out;
    for (const QString& raw : ps)
        if (const auto p = taskPriorityFromRaw(raw))
            out.priorities.insert(*p);
    for (const QString& raw : ss)
        if (const auto v = ActionItemGrouping::sourceFromRaw(raw))
            out.sources.insert(*v);
    for (const QString& raw : ds)
        if (const auto v = ActionItemGrouping::kindFromRaw(raw))
            out.dues.insert(*v);
    out.groupBy = g == QLatin1String("priority") ? GroupBy::priority
        : g == QLatin1String("source")          ? GroupBy::source
                                                 : GroupBy::due;
    out.sort = s == QLatin1String("priority") ? Sort::priority : Sort::due;
    out.layout = l == QLatin1String("board") ? Layout::board : Layout::list;
    return out;
}

ActionItemDisplayOptions ActionItemDisplayOptions::load(const UserDefaults& defaults)
{
    const QVariant stored = defaults.object(QString::fromLatin1(PrefsKey::actionItemsDisplayOptions));
    if (!stored.isValid())
        return {};
    // The preferences file keeps data as text; either reads as the same UTF-8 bytes.
    if (stored.typeId() == QMetaType::QByteArray)
        return decoded(stored.toByteArray());
    if (stored.typeId() == QMetaType::QString)
        return decoded(stored.toString().toUtf8());
    return {};
}

void ActionItemDisplayOptions::save(UserDefaults& defaults) const
{
    defaults.set(QString::fromLatin1(PrefsKey::actionItemsDisplayOptions), encoded());
}

} // namespace tollvane
