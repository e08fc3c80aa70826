#pragma once
#include "vault/ingest/IngestHealth.h"
#include "vault/ingest/IngestLedger.h"
#include "vault/ingest/IngestWatcher.h"

#include <QObject>
#include <QSet>
#include <memory>

namespace tollvane {

// The process's entry to the inbox: the one watcher of the inbox folder, the inbox's health and the vault paths
// filed through it, and the user's "Sync now". The inbox is a plain folder a sync tool fills; the health never
// says the cloud drive is off. Made and owned by the application's services; health and paths change on the main
// thread only.
class IngestService : public QObject {
    Q_OBJECT
public:
    explicit IngestService(IngestFiler file, QObject* parent = nullptr);
    ~IngestService() override;

    static IngestService* shared();
    static void setShared(IngestService* service);

    // Starts watching the inbox; later calls do nothing.
    void startIfEnabled();
    // Rescans the inbox, sweeps the phone's notes into the vault and announces a change of the vault.
    void syncNow();
    // Waits for the passes and sweeps queued so far (quit, tests).
    void settle();

    const IngestHealthState& health() const { return m_health; }
    const QSet<QString>& ledgerVaultPaths() const { return m_ledgerVaultPaths; }
    IngestWatcher* watcher() const { return m_watcher.get(); }

    struct Derived {
        IngestHealthState health;
        QSet<QString> ledgerVaultPaths;
    };
    // The health and the filed paths from the ledger's text and what the watcher's last pass left.
    static Derived derive(const std::optional<QString>& ledgerText, const IngestWatcher::Snapshot& snapshot);

    static constexpr double debounceSeconds = 2.0;

signals:
    void changed();

private:
    void recomputeHealth(const IngestWatcher::Snapshot& snapshot);

    IngestFiler m_file;
    std::unique_ptr<IngestWatcher> m_watcher;
    IngestHealthState m_health;
    QSet<QString> m_ledgerVaultPaths;
};

} // namespace tollvane
