#include "vault/ingest/IngestWatcher.h"

#include "diagnostics/MarrowbeckLog.h"
#include "foundation/MainThread.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/fswatch/RecursiveFileWatcher.h"
#include "vault/VaultSessionEvents.h"
#include "vault/ingest/IngestLedger.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <mutex>
#include <sys/stat.h>

namespace tollvane {

namespace {

std::optional<ino_t> folderInode(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return st.st_ino;
}

double reopenDelay(int attempt)
{
    static constexpr double delays[] = {0.2, 1.0, 5.0, 30.0};
    return delays[std::min(attempt, 3)];
}

} // namespace

struct IngestWatcher::Core : std::enable_shared_from_this<Core> {
    QString dir;
    double debounce = 2.0;
    double scanDelay = IngestWatcher::scanDelaySeconds;
    bool createsFolder = true;
    IngestFiler file;
    std::function<void(const Snapshot&)> onCycleComplete;

    // Owned by the queue.
    std::unique_ptr<RecursiveFileWatcher> source;
    std::optional<ino_t> openedInode;
    int reopenAttempt = 0;
    quint64 scanGeneration = 0;
    QHash<QString, IngestReadiness::Observation> observations;
    std::vector<NotificationObservation> triggers;

    mutable std::mutex snapshotLock;
    Snapshot last;

    SerialQueue& queue() { return IngestLedger::queue(); }

    void onQueue(std::function<void(Core&)> work)
    {
        queue().async([weak = weak_from_this(), work = std::move(work)] {
            if (const auto self = weak.lock())
                work(*self);
        });
    }

    void afterDelay(double seconds, std::function<void(Core&)> work)
    {
        MainThread::after(seconds, [weak = weak_from_this(), work = std::move(work)] {
            if (const auto self = weak.lock())
                self->onQueue(work);
        });
    }

    void beginWatching()
    {
        if (createsFolder)
            QDir().mkpath(dir);
        openSource();
        if (triggers.empty()) {
            // The application's return to the front asks through requestImmediateScan().
            triggers.emplace_back(NotificationObservation(QLatin1String(VaultSessionEvents::didResolveNotification),
                [weak = weak_from_this()](const Notification&) {
                    if (const auto self = weak.lock())
                        self->onQueue([](Core& core) { core.scheduleScan(); });
                }));
        }
        scheduleScan();
    }

    void openSource()
    {
        openedInode = folderInode(dir);
        auto watcher = RecursiveFileWatcher::create();
        const bool started = openedInode
            && watcher->start(dir, 0.1, [weak = weak_from_this()](const FileEventBatch& batch) {
                   if (const auto self = weak.lock())
                       self->onQueue([batch](Core& core) { core.handle(batch); });
               });
        if (!started) {
            // Said while the delays grow; a folder that stays away is then looked for quietly every 30 s.
            if (reopenAttempt < 4)
                MarrowbeckLog::write(QStringLiteral("⏱ ingest: cannot open %1 to watch, retrying").arg(dir));
            scheduleReopenAttempt();
            return;
        }
        reopenAttempt = 0;
        source = std::move(watcher);
    }

    void handle(const FileEventBatch& batch)
    {
        if (!source)
            return;
        QString root = dir;
        while (root.size() > 1 && root.endsWith(u'/'))
            root.chop(1);
        if (batch.paths.contains(root) && folderInode(dir) != openedInode) {
            MarrowbeckLog::write(QStringLiteral("⏱ ingest: watch source invalidated, reopening %1").arg(dir));
            source->stop();
            source.reset();
            scheduleReopenAttempt();
            return;
        }
        scheduleScan();
    }

    void scheduleReopenAttempt()
    {
        const double delay = reopenDelay(reopenAttempt++);
        afterDelay(delay, [](Core& core) {
            if (core.source)
                return;
            core.openSource();
            if (core.source)
                core.scheduleScan();
        });
    }

    // A trailing debounce: only the newest request's pass runs.
    void scheduleScan()
    {
        const quint64 generation = ++scanGeneration;
        afterDelay(scanDelay, [generation](Core& core) {
            if (core.scanGeneration == generation)
                core.scan();
        });
    }

    void scan()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QHash<QString, IngestReadiness::Observation> next;
        QList<IngestReadiness::Observation> ordered;
        const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            // A link is no capture of the phone's; what it points at is never read.
            if (entry.isSymLink() || !IngestReadiness::isCandidate(entry.absoluteFilePath()))
                continue;
            const QString path = entry.absoluteFilePath();
            const QDateTime modified = entry.lastModified().isValid() ? entry.lastModified().toUTC() : now;
            IngestReadiness::Observation seen {path, entry.size(), modified, now};
            const auto before = observations.constFind(path);
            if (before != observations.cend() && before->size == seen.size && before->modified == seen.modified)
                seen = *before;
            next.insert(path, seen);
            ordered.append(seen);
        }
        observations = next;

        Snapshot snapshot;
        {
            std::lock_guard lock(snapshotLock);
            snapshot = last;
        }
        for (auto it = snapshot.stuck.counts.begin(); it != snapshot.stuck.counts.end();) {
            if (next.contains(it.key())) {
                ++it;
            } else {
                snapshot.stuck.records.remove(it.key());
                it = snapshot.stuck.counts.erase(it);
            }
        }
        for (auto it = snapshot.stuck.records.begin(); it != snapshot.stuck.records.end();)
            it = next.contains(it.key()) ? std::next(it) : snapshot.stuck.records.erase(it);

        const QStringList ready = IngestReadiness::ready(ordered, now, debounce);
        if (!ready.isEmpty()) {
            const IngestProcessor processor(dir, [] { return vaultcrypto::VaultCryptoSession::current(); }, file);
            QSet<QUuid> ids = IngestLedger::parse(IngestLedger::read(IngestLedger::ledgerPath(dir)).value_or(QString()));
            int locked = 0;
            for (const QString& path : ready) {
                const QString name = QFileInfo(path).fileName();
                const IngestProcessor::Outcome outcome = processor.process(path, ids);
                if (const auto* filed = std::get_if<IngestProcessor::Filed>(&outcome)) {
                    MarrowbeckLog::write(QStringLiteral("⏱ ingest: filed ") + name + QStringLiteral(" → ") + filed->vaultPath);
                    snapshot.stuck = IngestStuckPlan::advance(snapshot.stuck, path, IngestStuckPlan::Cleared {});
                } else if (std::holds_alternative<IngestProcessor::ArchivedDuplicate>(outcome)) {
                    MarrowbeckLog::write(QStringLiteral("⏱ ingest: duplicate ") + name + QStringLiteral(", archived"));
                    snapshot.stuck = IngestStuckPlan::advance(snapshot.stuck, path, IngestStuckPlan::Cleared {});
                } else if (std::holds_alternative<IngestProcessor::LeftLocked>(outcome)) {
                    ++locked;
                } else if (const auto* deferred = std::get_if<IngestProcessor::Deferred>(&outcome)) {
                    MarrowbeckLog::write(QStringLiteral("⏱ ingest: deferred ") + name + QStringLiteral(" — ") + deferred->reason);
                    snapshot.stuck
                        = IngestStuckPlan::advance(snapshot.stuck, path, IngestStuckPlan::Deferred {deferred->reason});
                } else if (const auto* failed = std::get_if<IngestProcessor::Failed>(&outcome)) {
                    MarrowbeckLog::write(QStringLiteral("⏱ ingest: failed ") + name + QStringLiteral(" — ") + failed->reason);
                    snapshot.stuck = IngestStuckPlan::advance(snapshot.stuck, path, IngestStuckPlan::Cleared {});
                }
            }
            snapshot.lockedWaitingCount = locked;
            if (locked > 0)
                MarrowbeckLog::write(QStringLiteral("⏱ ingest: %1 %2 waiting for the vault to unlock")
                        .arg(locked)
                        .arg(locked == 1 ? QStringLiteral("capture") : QStringLiteral("captures")));
        }
        {
            std::lock_guard lock(snapshotLock);
            last = snapshot;
        }
        // A file still settling gets a pass of its own once it may have settled: a capture dropped while nothing
        // else happens is filed within seconds, not at the next unrelated event.
        std::optional<qint64> settlingMs;
        for (const IngestReadiness::Observation& o : ordered) {
            const qint64 left = qint64(debounce * 1000.0) - o.settledSince.msecsTo(now);
            if (left > 0 && (!settlingMs || left < *settlingMs))
                settlingMs = left;
        }
        if (settlingMs)
            afterDelay(double(*settlingMs + 50) / 1000.0, [](Core& core) { core.scheduleScan(); });
        if (onCycleComplete)
            onCycleComplete(snapshot);
    }
};

IngestWatcher::IngestWatcher(QString ingestDir, double debounceSeconds, IngestFiler file)
    : m(std::make_shared<Core>())
{
    m->dir = std::move(ingestDir);
    m->debounce = debounceSeconds;
    m->file = std::move(file);
}

IngestWatcher::~IngestWatcher()
{
    // The pass in flight finishes; the folder watch ends on the queue that owns it.
    IngestLedger::queue().sync([core = m] {
        if (core->source)
            core->source->stop();
        core->source.reset();
        core->triggers.clear();
    });
}

void IngestWatcher::start()
{
    m->onQueue([](Core& core) { core.beginWatching(); });
}

void IngestWatcher::requestImmediateScan()
{
    m->onQueue([](Core& core) { core.scheduleScan(); });
}

IngestWatcher::Snapshot IngestWatcher::snapshot() const
{
    std::lock_guard lock(m->snapshotLock);
    return m->last;
}

const QString& IngestWatcher::ingestDir() const
{
    return m->dir;
}

void IngestWatcher::setOnCycleComplete(std::function<void(const Snapshot&)> callback)
{
    m->onCycleComplete = std::move(callback);
}

void IngestWatcher::setScanDelay(double seconds)
{
    m->scanDelay = seconds;
}

void IngestWatcher::setCreatesFolder(bool creates)
{
    m->createsFolder = creates;
}

} // namespace tollvane
