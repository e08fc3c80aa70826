#pragma once
#include "foundation/NotificationCenter.h"
#include "graph/GraphRebuildGate.h"
#include "graph/VaultGraph.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// Keeps the vault graph current: half a second after the last announced vault change it scans the vault off the
// main thread, builds the graph, writes ".tollvane/graph.json" and AGENTS.md, and publishes the graph. While the
// vault is locked the rebuild waits until the lock state resolves. Only a result for the current vault, built from
// documents not older than the last one taken, is written and published. State lives on the main thread.
class GraphIndexController : public QObject {
    Q_OBJECT
public:
    using RootProvider = std::function<std::optional<QString>()>;

    // The application's instance, over the vault folder of the preferences.
    static GraphIndexController& shared();
    explicit GraphIndexController(RootProvider root, QObject* parent = nullptr);
    ~GraphIndexController() override;

    // Observes vault changes and the lock state's resolution, and builds once; later calls do nothing.
    void start();
    bool started() const { return m_started; }

    const std::optional<VaultGraph>& currentGraph() const { return m_currentGraph; }
    qint64 graphGeneration() const { return m_graphGeneration; }

    static constexpr int debounceMs = 500;
    static const QString changedNotificationName; // "marrowbeckGraphChanged"

signals:
    void graphChanged();

private:
    void scheduleRebuild();
    void rebuildIfDeferredByLock();
    void rebuild(const QString& vaultRoot);
    void publish(const QString& vaultRoot, qint64 sequence, const VaultGraph& graph);

    RootProvider m_root;
    std::shared_ptr<GraphRebuildGate> m_gate;
    std::optional<VaultGraph> m_currentGraph;
    qint64 m_graphGeneration = 0;
    qint64 m_pendingSequence = 0;
    std::optional<std::pair<QString, qint64>> m_published; // root and sequence of the graph shown
    bool m_started = false;
    bool m_rebuildDeferredByLock = false;
    QTimer m_debounce;
    NotificationObservation m_changeObserver;
    NotificationObservation m_unlockObserver;
};

} // namespace tollvane
