#include "vault/browser/ActionItemsModel.h"

#include "vault/VaultTaskFold.h"

#include <algorithm>

namespace tollvane {

ActionItemsModel::ActionItemsModel(QObject* parent)
    : QObject(parent)
{
}

void ActionItemsModel::sync(const QList<SourcedTask>& open, const QList<SourcedTask>& completed,
    const QSet<QString>& settling, const QList<SourcedTask>& done)
{
    m_open = open;
    m_completed = completed;
    m_settling = settling;
    m_done = done;
    ++m_generation;
    emit generationChanged(m_generation);
}

void ActionItemsModel::setDocs(const VaultDocs& docs, const std::optional<std::pair<VaultDocs, VaultDocs>>& named)
{
    const bool follows = named && m_agentIndexer && m_agentsGeneration == m_docsGeneration;
    m_docs = docs;
    ++m_docsGeneration;
    if (!follows)
        return; // made again on the next read
    for (const VaultDoc& gone : named->first)
        m_agents.remove(gone.path);
    const QHash<QString, QString> come = m_agentIndexer(named->second);
    for (auto it = come.cbegin(); it != come.cend(); ++it)
        m_agents.insert(it.key(), it.value());
    m_agentsGeneration = m_docsGeneration;
}

const ActionItemsModel::Fold& ActionItemsModel::current()
{
    if (m_fold && m_foldGeneration == m_generation)
        return *m_fold;
    QList<SourcedTask> settling;
    for (const SourcedTask& task : m_completed)
        if (m_settling.contains(task.id))
            settling.append(task);
    QList<SourcedTask> dated;
    QList<SourcedTask> undated;
    for (const SourcedTask& task : VaultLibrary::visibleOpenTasks(m_open, settling))
        (task.due ? dated : undated).append(task);
    Fold fold;
    fold.tasks = MergedTaskList::combined(dated, undated);
    for (const SourcedTask& task : m_completed)
        fold.completedIDs.insert(task.id);
    m_fold = std::move(fold);
    m_foldGeneration = m_generation;
    ++m_foldCount;
    return *m_fold;
}

const QList<SourcedTask>& ActionItemsModel::visibleTasks()
{
    return current().tasks;
}

const ActionItemsModel::Page& ActionItemsModel::page(ActionItemViewFilter::View view,
    const ActionItemDisplayOptions& options, const QSet<QString>& removed, const QDateTime& today,
    const QTimeZone& zone)
{
    const PageKey key {m_generation, view, options, removed, today.toTimeZone(zone).date(), zone.id()};
    if (m_pageKey && *m_pageKey == key)
        return m_cachedPage;
    const Fold& fold = current();
    Page page;
    page.shown = ActionItemViewFilter::select(view, fold.tasks, removed, today, zone, m_done);
    if (view == ActionItemViewFilter::View::done)
        page.doneRows = options.filtered(page.shown, today, zone);
    else
        page.groups = options.apply(page.shown, today, zone);
    const QSet<QString> hidden = removed | fold.completedIDs;
    for (const ActionItemDisplayOptions::Group& group : page.groups)
        page.groupOpenCounts.insert(group.id(),
            int(std::count_if(group.tasks.begin(), group.tasks.end(),
                [&](const SourcedTask& t) { return !fold.completedIDs.contains(t.id); })));
    page.serial = ++m_applyCount;
    page.openCount = ActionItemViewFilter::openCount(fold.tasks, hidden);
    page.noteCount = ActionItemViewFilter::noteCount(fold.tasks, hidden);
    page.hasNoRows = view == ActionItemViewFilter::View::done
        ? page.doneRows.isEmpty()
        : std::all_of(page.groups.begin(), page.groups.end(), [](const auto& g) { return g.tasks.isEmpty(); });
    m_pageKey = key;
    m_cachedPage = std::move(page);
    return m_cachedPage;
}

const QStringList& ActionItemsModel::visibleOrder(
    const Page& page, const QSet<QString>& collapsed, ActionItemDisplayOptions::Layout layout)
{
    const OrderKey key {page.serial, collapsed, layout};
    if (m_orderKey && *m_orderKey == key)
        return m_cachedOrder;
    m_cachedOrder = ActionItemDisplayOptions::visibleOrder(page.groups, collapsed, layout);
    m_orderKey = key;
    return m_cachedOrder;
}

const std::pair<QList<SourcedTask>, QList<SourcedTask>>& ActionItemsModel::grouped()
{
    if (!m_split || m_splitGeneration != m_generation) {
        m_split = MergedTaskList::grouped(current().tasks);
        m_splitGeneration = m_generation;
    }
    return *m_split;
}

QHash<QString, int> ActionItemsModel::taskLineCounts()
{
    QHash<QString, int> counts;
    const auto count = [&](const SourcedTask& task) {
        QStringView line(task.rawLine);
        while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'))
            line = line.sliced(1);
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
            line.chop(1);
        ++counts[line.toString()];
    };
    for (const SourcedTask& task : current().tasks)
        count(task);
    for (const SourcedTask& task : m_done)
        count(task);
    return counts;
}

QStringList ActionItemsModel::assigneeSuggestions()
{
    QSet<QString> owners;
    const auto collect = [&](const SourcedTask& task) {
        if (task.owner && !task.owner->isEmpty() && *task.owner != QLatin1String("me"))
            owners.insert(*task.owner);
    };
    for (const SourcedTask& task : current().tasks)
        collect(task);
    for (const SourcedTask& task : m_done)
        collect(task);
    QStringList sorted(owners.begin(), owners.end());
    sorted.sort();
    sorted.prepend(QStringLiteral("me"));
    return sorted;
}

const QHash<QString, QString>& ActionItemsModel::agentBySourcePath()
{
    if (!m_agentsGeneration || *m_agentsGeneration != m_docsGeneration) {
        m_agents = m_agentIndexer ? m_agentIndexer(m_docs) : QHash<QString, QString>();
        m_agentsGeneration = m_docsGeneration;
        ++m_agentIndexBuildCount;
    }
    return m_agents;
}

void ActionItemsModel::setAgentIndexer(AgentIndexer indexer)
{
    m_agentIndexer = std::move(indexer);
    m_agentsGeneration.reset();
}

} // namespace tollvane
