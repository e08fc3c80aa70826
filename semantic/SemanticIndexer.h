#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "semantic/SemanticIndexStep.h"

#include <QString>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace tollvane {

// A fresh scan of the vault with the root and lock state seen at scan time.
struct SemanticIndexRequest {
    VaultDocs docs;
    QString vaultRoot;
    vaultcrypto::VaultLockState lockState = vaultcrypto::VaultLockState::plaintext();
    bool embeddable = true; // whether the engine could embed a chunk when the plan was made (the indexer sets it)
};

struct SemanticIndexProgress {
    int done = 0;
    int total = 0;
    bool operator==(const SemanticIndexProgress&) const = default;
};

// Keeps the vault's semantic index file current in the background. One worker thread at a time and one pending
// slot: a newer request replaces one not started and supersedes a running one at its next batch, whose vectors
// carry over to the next run of the same vault and header. A request's scan is let go once it is planned: a run
// holds its job alone, and without a model to embed with it only writes what the plan kept. Between batches the worker
// parks, with no time-out, while a capture runs, until captureEnded(); before every batch and write it checks that the
// vault is unlocked and still the configured one, else it abandons the run unwritten. Every effect goes through the
// environment, called on the worker outside the lock. m_mutex guards every field below it; stop() (and the destructor)
// wakes a parked worker, ends its run without writing and joins it.
class SemanticIndexer {
public:
    using Vector = std::optional<std::vector<float>>;
    struct Environment {
        std::function<QList<Vector>(const QList<std::pair<QString, QString>>& titleAndText)> embed;
        std::function<bool()> canRun;
        std::function<vaultcrypto::VaultLockState()> lockState;
        std::function<std::optional<QString>()> vaultRoot;
        // Handed the index to keep, which it may take over.
        std::function<bool(SemanticIndex, const QString& vaultRoot, const vaultcrypto::VaultLockState&)> persist;
        std::function<double()> now; // seconds
        std::function<void(double seconds)> sleep; // may return early
        std::function<void(const SemanticIndexProgress&)> onProgress = [](const SemanticIndexProgress&) {};
        // Whether there is a model to embed with, asked once a run: without one every batch would come back empty
        // after cutting its notes again and resting, hours of it for a large vault.
        std::function<bool()> canEmbed = [] { return true; };
        std::function<std::optional<SemanticIndexJob>(const SemanticIndexRequest&)> plan = &defaultPlan;
    };
    using Work = std::variant<SemanticIndexRequest, SemanticIndexJob>;

    static constexpr int batchSize = 32;
    static constexpr double checkpointSeconds = 10;
    static constexpr double backfillPauseSeconds = 0.25;

    explicit SemanticIndexer(Environment environment);
    ~SemanticIndexer();
    SemanticIndexer(const SemanticIndexer&) = delete;
    SemanticIndexer& operator=(const SemanticIndexer&) = delete;

    // Any thread; returns at once. Dropped after stop().
    void enqueue(Work work);
    // Any thread: a capture is over, a parked worker looks again.
    void captureEnded();
    // Ends the run at its next step without writing and wakes a parked worker; later work is dropped.
    void requestStop();
    // requestStop(), then joins the worker.
    void stop();

    // Until no worker runs (tests, the road); false on the time-out.
    bool waitUntilIdle(int timeoutMs) const;
    bool isParked() const;
    SemanticIndexProgress currentProgress() const;

    // The one form two roots are compared in: clean, through links, canonically composed.
    static QString standardizedRoot(const QString& path);
    static std::optional<SemanticIndexJob> defaultPlan(const SemanticIndexRequest& request);
    // The same plan with the chunks of the notes `memo` planned last taken from it. With nothing to embed them with
    // and no row stored to keep, drop or move, a job of no items, cutting nothing and keeping nothing in `memo`:
    // such a plan can only end in nothing to write, and the memo would hold every note's chunks for the life of the
    // process. The plan after the engine can embed cuts them all.
    static std::optional<SemanticIndexJob> memoPlan(const SemanticIndexRequest& request, SemanticPlanMemo& memo);
    // (item, half-float bits) for every vector of the batch that is present, of `dims` and finite.
    static QList<std::pair<SemanticEmbedItem, std::vector<quint16>>> accepted(
        const QList<SemanticEmbedItem>& batch, const QList<Vector>& vectors, qint64 dims);

private:
    using CarryKey = std::pair<QString, quint64>; // path, chunk hash
    using Carry = std::map<CarryKey, std::vector<quint16>>;

    void workLoop();
    std::optional<Work> takeNext();
    bool hasNewerJob() const;
    bool stopping() const;
    // Takes over the job's kept rows.
    void run(SemanticIndexJob& job);
    // False when stopped.
    bool waitUntilRunnable();
    void publish(const SemanticIndexProgress& progress);
    std::optional<vaultcrypto::VaultLockState> isStillValid(const SemanticIndexJob& job);
    bool persistIfStillValid(const SemanticIndexJob& job, QList<SemanticIndexRow> rows);
    void stash(Carry carried, const SemanticIndexJob& job);
    Carry takeCarry(const SemanticIndexJob& job);
    void dropCarry();

    const Environment m_env;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::optional<Work> m_pending;
    bool m_workerRunning = false;
    bool m_paused = false;
    bool m_stopping = false;
    qint64 m_resumeGeneration = 0;
    SemanticIndexProgress m_currentProgress;
    Carry m_carried;
    std::optional<std::pair<QString, SemanticIndexHeader>> m_carriedFor;
    std::thread m_worker;
};

} // namespace tollvane
