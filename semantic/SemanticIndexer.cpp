#include "semantic/SemanticIndexer.h"

#include "foundation/FreedMemory.h"
#include "graph/GraphID.h"
#include "vault/VaultContainment.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <qfloat16.h>

namespace tollvane {

SemanticIndexer::SemanticIndexer(Environment environment)
    : m_env(std::move(environment))
{
}

SemanticIndexer::~SemanticIndexer()
{
    stop();
}

std::optional<SemanticIndexJob> SemanticIndexer::defaultPlan(const SemanticIndexRequest& request)
{
    // The index is read by the copilot: a note behind a link to a file outside the vault gives it no chunk.
    return SemanticIndexStep::plan(
        VaultContainment::keepInside(request.docs, request.vaultRoot), request.vaultRoot, request.lockState, true);
}

std::optional<SemanticIndexJob> SemanticIndexer::memoPlan(const SemanticIndexRequest& request, SemanticPlanMemo& memo)
{
    if (!request.embeddable && request.lockState.kind() != vaultcrypto::VaultLockState::Case::locked
        && memo.storedHoldsNoRow(request.vaultRoot, request.lockState)) {
        memo.forgetNotes();
        SemanticIndexJob job;
        job.vaultRoot = request.vaultRoot;
        job.header = SemanticIndexStep::currentHeader();
        return job;
    }
    const VaultContainment containment(request.vaultRoot, true);
    return SemanticIndexStep::plan(request.docs, request.vaultRoot, request.lockState, true, {}, &memo, &containment);
}

QString SemanticIndexer::standardizedRoot(const QString& path)
{
    QString clean = QDir::cleanPath(path);
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    if (!canonical.isEmpty())
        clean = canonical;
    return clean.normalized(QString::NormalizationForm_C);
}

void SemanticIndexer::enqueue(Work work)
{
    std::thread finished;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_pending = std::move(work);
        if (m_workerRunning)
            return;
        m_workerRunning = true;
        // The last worker has ended (it cleared the flag as its final step): joined below, outside the lock.
        finished = std::move(m_worker);
        m_worker = std::thread([this] { workLoop(); });
    }
    if (finished.joinable())
        finished.join();
}

void SemanticIndexer::captureEnded()
{
    std::lock_guard lock(m_mutex);
    ++m_resumeGeneration;
    m_changed.notify_all();
}

void SemanticIndexer::requestStop()
{
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_pending.reset();
    m_changed.notify_all();
}

void SemanticIndexer::stop()
{
    requestStop();
    std::thread worker;
    {
        std::lock_guard lock(m_mutex);
        worker = std::move(m_worker);
    }
    if (worker.joinable())
        worker.join();
}

bool SemanticIndexer::waitUntilIdle(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_workerRunning; });
}

bool SemanticIndexer::isParked() const
{
    std::lock_guard lock(m_mutex);
    return m_paused;
}

SemanticIndexProgress SemanticIndexer::currentProgress() const
{
    std::lock_guard lock(m_mutex);
    return m_currentProgress;
}

std::optional<SemanticIndexer::Work> SemanticIndexer::takeNext()
{
    std::lock_guard lock(m_mutex);
    // Taking and going idle are one step, so work enqueued afterwards always starts a new worker.
    if (m_pending && !m_stopping) {
        std::optional<Work> next = std::move(m_pending);
        m_pending.reset();
        return next;
    }
    m_workerRunning = false;
    m_paused = false;
    m_changed.notify_all();
    return std::nullopt;
}

bool SemanticIndexer::hasNewerJob() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.has_value();
}

bool SemanticIndexer::stopping() const
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void SemanticIndexer::workLoop()
{
    // Named for the profilers and `top -H`; it would carry the name of the thread that enqueued first.
    pthread_setname_np(pthread_self(), "semanticIndex");
    while (std::optional<Work> next = takeNext()) {
        std::optional<SemanticIndexJob> job;
        bool planned = false;
        if (auto* given = std::get_if<SemanticIndexJob>(&*next)) {
            job = std::move(*given);
        } else {
            auto& request = std::get<SemanticIndexRequest>(*next);
            request.embeddable = m_env.canEmbed();
            job = m_env.plan(request);
            planned = true;
        }
        // The request's scan is a whole list of the vault's notes: the job holds what it embeds from, and a change
        // during its run makes a newer list.
        next.reset();
        // Planning a large vault cut every note's chunks and held their fingerprints and paths, tens of
        // megabytes freed by now, after the launch's last hand-back; a backfill then runs for hours.
        FreedMemory::releaseSoon();
        if (job && !(planned && hasNewerJob()))
            run(*job);
        job.reset();
        FreedMemory::releaseSoon(); // the job's items and sources
    }
}

bool SemanticIndexer::waitUntilRunnable()
{
    while (true) {
        qint64 generation;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return false;
            generation = m_resumeGeneration;
        }
        if (m_env.canRun()) {
            std::lock_guard lock(m_mutex);
            m_paused = false;
            return !m_stopping;
        }
        // Parks only if no capture ended since the generation was read: an end between the test and here wakes
        // at once. No time-out: captureEnded() or stop() wakes it.
        std::unique_lock lock(m_mutex);
        if (m_resumeGeneration == generation && !m_stopping) {
            m_paused = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_resumeGeneration != generation || m_stopping; });
            m_paused = false;
        }
    }
}

void SemanticIndexer::publish(const SemanticIndexProgress& progress)
{
    {
        std::lock_guard lock(m_mutex);
        m_currentProgress = progress;
    }
    m_env.onProgress(progress);
}

std::optional<vaultcrypto::VaultLockState> SemanticIndexer::isStillValid(const SemanticIndexJob& job)
{
    const vaultcrypto::VaultLockState state = m_env.lockState();
    if (state.kind() != vaultcrypto::VaultLockState::Case::locked) {
        const std::optional<QString> root = m_env.vaultRoot();
        if (root && standardizedRoot(*root) == standardizedRoot(job.vaultRoot))
            return state;
    }
    dropCarry();
    return std::nullopt;
}

bool SemanticIndexer::persistIfStillValid(const SemanticIndexJob& job, QList<SemanticIndexRow> rows)
{
    if (stopping())
        return false;
    const std::optional<vaultcrypto::VaultLockState> state = isStillValid(job);
    if (!state)
        return false;
    // Each path composed once, not at every comparison, and compared as its UTF-8 bytes, which sort as its code
    // points do: a vault's rows are sorted at each write.
    QHash<QString, QByteArray> composed;
    composed.reserve(rows.size());
    std::vector<std::pair<QByteArray, qsizetype>> order;
    order.reserve(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto at = composed.constFind(rows[i].path);
        if (at == composed.constEnd())
            at = composed.insert(rows[i].path, rows[i].path.normalized(QString::NormalizationForm_C).toUtf8());
        order.emplace_back(*at, i);
    }
    composed = {};
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (const int byPath = a.first.compare(b.first); byPath != 0)
            return byPath < 0;
        return rows[a.second].chunk < rows[b.second].chunk;
    });
    QList<SemanticIndexRow> sorted;
    sorted.reserve(rows.size());
    for (const auto& [path, i] : order)
        sorted.append(std::move(rows[i]));
    // A failed write is not retried: the next request plans from what the file holds.
    m_env.persist(SemanticIndex {job.header, std::move(sorted)}, job.vaultRoot, *state);
    return true;
}

void SemanticIndexer::stash(Carry carried, const SemanticIndexJob& job)
{
    std::lock_guard lock(m_mutex);
    m_carried = std::move(carried);
    m_carriedFor = std::make_pair(standardizedRoot(job.vaultRoot), job.header);
}

SemanticIndexer::Carry SemanticIndexer::takeCarry(const SemanticIndexJob& job)
{
    std::lock_guard lock(m_mutex);
    Carry out;
    if (m_carriedFor && m_carriedFor->first == standardizedRoot(job.vaultRoot) && m_carriedFor->second == job.header)
        out = std::move(m_carried);
    m_carried.clear();
    m_carriedFor.reset();
    return out;
}

void SemanticIndexer::dropCarry()
{
    std::lock_guard lock(m_mutex);
    m_carried.clear();
    m_carriedFor.reset();
}

QList<std::pair<SemanticEmbedItem, std::vector<quint16>>> SemanticIndexer::accepted(
    const QList<SemanticEmbedItem>& batch, const QList<Vector>& vectors, qint64 dims)
{
    QList<std::pair<SemanticEmbedItem, std::vector<quint16>>> out;
    for (qsizetype i = 0; i < batch.size() && i < vectors.size(); ++i) {
        const Vector& v = vectors[i];
        if (!v || qint64(v->size()) != dims
            || std::any_of(v->begin(), v->end(), [](float c) { return !std::isfinite(c); }))
            continue;
        std::vector<quint16> bits(v->size());
        for (std::size_t c = 0; c < v->size(); ++c) {
            // Rounded to nearest even; a finite value past the half range becomes an infinity.
            const qfloat16 half((*v)[c]);
            std::memcpy(&bits[c], &half, sizeof(quint16));
        }
        out.append({batch[i], std::move(bits)});
    }
    return out;
}

void SemanticIndexer::run(SemanticIndexJob& job)
{
    Carry carried = takeCarry(job);
    QList<SemanticIndexRow> rows = std::move(job.keptRows);
    job.keptRows = {};
    // Positions in the job's items: a backfill of a large vault plans hundreds of thousands of chunks, and a copy
    // of each would be held for the hours the backfill takes.
    QList<qsizetype> toEmbed;
    int added = 0;
    for (qsizetype i = 0; i < job.itemCount(); ++i) {
        if (carried.empty()) {
            toEmbed.append(i);
            continue;
        }
        const SemanticEmbedItem item = job.item(i);
        const auto found = carried.find({item.ref.path, item.ref.hash});
        if (found != carried.end()) {
            rows.append(
                {item.ref.path, item.ref.chunk, item.ref.startLine, item.ref.endLine, item.ref.hash, found->second});
            ++added;
        } else {
            toEmbed.append(i);
        }
    }
    const int total = int(toEmbed.size());
    publish({0, total});
    if (total > 0 && !m_env.canEmbed())
        toEmbed.clear(); // the rows the plan kept, dropped or moved are still written
    double lastWrite = m_env.now();
    for (qsizetype from = 0; from < toEmbed.size(); from += batchSize) {
        QList<SemanticEmbedItem> picked;
        for (qsizetype i = from; i < std::min(toEmbed.size(), from + qsizetype(batchSize)); ++i)
            picked.append(job.item(toEmbed.at(i)));
        const QList<SemanticEmbedItem> batch = job.withTexts(picked);
        const bool last = from + batchSize >= toEmbed.size();
        if (!waitUntilRunnable())
            return;
        if (hasNewerJob()) {
            stash(std::move(carried), job);
            return;
        }
        if (!isStillValid(job))
            return;
        QList<std::pair<QString, QString>> documents;
        for (const SemanticEmbedItem& item : batch)
            documents.append({item.title, item.text});
        const QList<Vector> vectors = m_env.embed(documents);
        if (stopping())
            return;
        for (auto& [item, bits] : accepted(batch, vectors, job.header.dims)) {
            carried[{item.ref.path, item.ref.hash}] = bits;
            rows.append(
                {item.ref.path, item.ref.chunk, item.ref.startLine, item.ref.endLine, item.ref.hash, std::move(bits)});
            ++added;
        }
        publish({int(from + batch.size()), total});
        if (!last && added > 0 && m_env.now() >= lastWrite + checkpointSeconds) {
            if (!persistIfStillValid(job, rows))
                return;
            lastWrite = m_env.now();
        }
        if (!last && job.isBackfill)
            m_env.sleep(backfillPauseSeconds);
    }
    if (added > 0 || job.droppedRowCount > 0 || job.movedRowCount > 0)
        persistIfStillValid(job, std::move(rows));
}

} // namespace tollvane
