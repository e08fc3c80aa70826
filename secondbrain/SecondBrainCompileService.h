#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "secondbrain/SecondBrainMaintainerRunner.h"

#include <QObject>
#include <memory>
#include <thread>

namespace tollvane {

class CancelSource;

// Runs compile runs off the main thread, one at a time for the whole process, and records their receipts in the receipt store. The
// application owns the one instance (its quit stops a run in flight and joins it); a process without the
// application makes one on first use. Main thread.
class SecondBrainCompileService : public QObject {
    Q_OBJECT
public:
    explicit SecondBrainCompileService(QObject* parent = nullptr);
    ~SecondBrainCompileService() override;

    static SecondBrainCompileService& shared();
    static void setShared(SecondBrainCompileService* service);

    // Starts a run over the vault under its current lock state; false while one is running. `hooks` replace the
    // model call and the fetch (tests); their stop switch is the service's own.
    bool start(const QString& vaultRoot, SecondBrainMaintainerRunner::Hooks hooks = {});
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // Every window's compile-now follows it: one run per process, whichever window asked.
    void runningChanged(bool running);
    void runFinished(int plannedCount, int receiptCount);

private:
    void join();
    std::shared_ptr<CancelSource> m_stop;
    std::thread m_worker;
    bool m_running = false;
};

} // namespace tollvane
