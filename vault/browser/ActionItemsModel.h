#pragma once
#include "tasks/ActionItemDisplayOptions.h"
#include "tasks/SourcedTask.h"
#include "tasks/TaskViews.h"
#include "vault/VaultDoc.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <optional>
#include <utility>

namespace tollvane {

// One window's task model: the vault's open and done tasks, the ones ticked in this window and the scanned notes,
// handed over by the window's vault browser model. Everything the task pages show is derived from them and cached
// under the version it was made for, computed on the first read after a hand-over; the agents' map alone, once
// made, follows the notes a hand-over names as it comes, so a change of a few notes never indexes the whole vault
// again. Main thread only.
class ActionItemsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 generation READ generation NOTIFY generationChanged)
public:
    struct Page {
        qint64 serial = 0; // a new page always has a new serial
        QList<SourcedTask> shown; // the view's tasks before the display filters
        QList<ActionItemDisplayOptions::Group> groups; // every view but done
        QList<SourcedTask> doneRows; // the done view
        int openCount = 0;
        int noteCount = 0;
        QHash<QString, int> groupOpenCounts; // group id -> tasks not ticked in this window
        bool hasNoRows = true;
    };
    using AgentIndexer = std::function<QHash<QString, QString>(const VaultDocs& docs)>;

    explicit ActionItemsModel(QObject* parent = nullptr);

    // The only writers of the inputs; each adds 1 to its version.
    void sync(const QList<SourcedTask>& open, const QList<SourcedTask>& completed, const QSet<QString>& settling,
        const QList<SourcedTask>& done);
    // `named`, when given, holds the notes that changed to make `docs`: as they were (first) and as they are now.
    void setDocs(const VaultDocs& docs, const std::optional<std::pair<VaultDocs, VaultDocs>>& named = std::nullopt);

    qint64 generation() const { return m_generation; }
    qint64 docsGeneration() const { return m_docsGeneration; }
    const QList<SourcedTask>& done() const { return m_done; }
    const VaultDocs& docs() const { return m_docs; }

    // The visible open tasks (open, then the settling ones no longer open): dated by due, then undated by priority.
    const QList<SourcedTask>& visibleTasks();
    const Page& page(ActionItemViewFilter::View view, const ActionItemDisplayOptions& options,
        const QSet<QString>& removed, const QDateTime& today, const QTimeZone& zone);
    const QStringList& visibleOrder(
        const Page& page, const QSet<QString>& collapsed, ActionItemDisplayOptions::Layout layout);
    // The visible tasks split into the user's own and other people's.
    const std::pair<QList<SourcedTask>, QList<SourcedTask>>& grouped();
    // How many tasks share each task line (trimmed of spaces and tabs), open and done.
    QHash<QString, int> taskLineCounts();
    // "me", then every other owner once, sorted.
    QStringList assigneeSuggestions();
    // Note path -> the agent that wrote the note, by the indexer the window installs; empty without one.
    const QHash<QString, QString>& agentBySourcePath();
    void setAgentIndexer(AgentIndexer indexer);

    int foldCount() const { return m_foldCount; }
    int applyCount() const { return m_applyCount; }
    int agentIndexBuildCount() const { return m_agentIndexBuildCount; }

signals:
    // The task inputs changed (`generation` moved): readers read the model again.
    void generationChanged(qint64 generation);

private:
    struct Fold {
        QList<SourcedTask> tasks;
        QSet<QString> completedIDs;
    };
    struct PageKey {
        qint64 generation = 0;
        ActionItemViewFilter::View view = ActionItemViewFilter::View::open;
        ActionItemDisplayOptions options;
        QSet<QString> removed;
        QDate day;
        QByteArray zone;
        bool operator==(const PageKey&) const = default;
    };
    struct OrderKey {
        qint64 serial = 0;
        QSet<QString> collapsed;
        ActionItemDisplayOptions::Layout layout = ActionItemDisplayOptions::Layout::list;
        bool operator==(const OrderKey&) const = default;
    };
    const Fold& current();

    qint64 m_generation = 0;
    QList<SourcedTask> m_open;
    QList<SourcedTask> m_completed;
    QSet<QString> m_settling;
    QList<SourcedTask> m_done;
    VaultDocs m_docs;
    qint64 m_docsGeneration = 0;
    std::optional<Fold> m_fold;
    qint64 m_foldGeneration = -1;
    std::optional<std::pair<QList<SourcedTask>, QList<SourcedTask>>> m_split;
    qint64 m_splitGeneration = -1;
    QHash<QString, QString> m_agents;
    std::optional<qint64> m_agentsGeneration;
    AgentIndexer m_agentIndexer;
    std::optional<PageKey> m_pageKey;
    Page m_cachedPage;
    std::optional<OrderKey> m_orderKey;
    QStringList m_cachedOrder;
    int m_foldCount = 0;
    int m_applyCount = 0;
    int m_agentIndexBuildCount = 0;
};

} // namespace tollvane
