#include "semantic/SemanticIndexWiring.h"

#include "diagnostics/MarrowbeckLog.h"
#include "dictation/controller/DictationController.h"
#include "foundation/AppOwned.h"
#include "graph/GraphIndexController.h"
#include "meetings/session/MeetingController.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "semantic/EmbeddingEngine.h"
#include "semantic/EmbeddingModelDownload.h"
#include "semantic/SemanticIndexStore.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultLocation.h"
#include "vault/VaultScanCache.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

namespace tollvane {

namespace {

AppOwned<SemanticIndexer> g_sharedIndexer;

} // namespace

SemanticCaptureObserver::SemanticCaptureObserver(SemanticCaptureFlag& flag, std::function<bool()> currentlyRunnable,
    std::function<void()> captureEnded, QObject* parent)
    : QObject(parent)
    , m_flag(flag)
    , m_currentlyRunnable(std::move(currentlyRunnable))
    , m_captureEnded(std::move(captureEnded))
{
}

SemanticCaptureObserver* SemanticCaptureObserver::overControllers(
    SemanticCaptureFlag& flag, DictationController& dictation, MeetingController& meeting, QObject* parent)
{
    auto* observer = new SemanticCaptureObserver(
        flag, [d = &dictation, m = &meeting] { return runnable(d->isRecording(), d->processing(), m->state()); },
        [] { SemanticIndexWiring::indexer().captureEnded(); }, parent);
    connect(&meeting, &MeetingController::stateChanged, observer, &SemanticCaptureObserver::recheckAfterHop);
    connect(&dictation, &DictationController::isRecordingChanged, observer, &SemanticCaptureObserver::recheckAfterHop);
    connect(&dictation, &DictationController::processingChanged, observer, &SemanticCaptureObserver::recheckAfterHop);
    return observer;
}

bool SemanticCaptureObserver::runnable(bool dictationRecording, bool dictationProcessing, MeetingState meeting)
{
    if (dictationRecording || dictationProcessing)
        return false;
    return meeting == MeetingState::idle || meeting == MeetingState::saved || meeting == MeetingState::failed;
}

void SemanticCaptureObserver::start()
{
    if (m_started)
        return;
    m_started = true;
    m_wasRunnable = m_currentlyRunnable();
    m_flag.set(m_wasRunnable);
}

void SemanticCaptureObserver::recheckAfterHop()
{
    QTimer::singleShot(0, this, &SemanticCaptureObserver::recheck);
}

void SemanticCaptureObserver::recheck()
{
    const bool runnable = m_currentlyRunnable();
    m_flag.set(runnable);
    if (!m_wasRunnable && runnable)
        m_captureEnded();
    m_wasRunnable = runnable;
}

SemanticIndexer& SemanticIndexWiring::indexer()
{
    return g_sharedIndexer.get([] { return new SemanticIndexer(makeEnvironment()); });
}

void SemanticIndexWiring::setIndexer(SemanticIndexer* indexer)
{
    g_sharedIndexer.install(indexer);
}

SemanticCaptureFlag& SemanticIndexWiring::capture()
{
    static SemanticCaptureFlag flag;
    return flag;
}

SemanticIndexer::Environment SemanticIndexWiring::makeEnvironment()
{
    SemanticIndexer::Environment env;
    // The chunks of the current run that did get a vector: what the log may call embedded.
    auto embedded = std::make_shared<std::atomic<int>>(0);
    env.embed = [embedded](const QList<std::pair<QString, QString>>& documents) {
        const auto vectors = EmbeddingEngine::shared().embedDocuments(documents);
        for (const auto& vector : vectors)
            if (vector)
                ++*embedded;
        return vectors;
    };
    env.canRun = [] { return capture().value(); };
    env.lockState = [] { return vaultcrypto::VaultCryptoSession::current(); };
    env.vaultRoot = [] { return VaultLocation::root(); };
    planAndWrite(env, GraphIndexController::shared().sidecarPacing(), [](const SemanticIndex& index) {
        MarrowbeckLog::write(QStringLiteral("semantic index: %1 rows written, %2 chunks embedded since launch")
                                 .arg(index.rows.size())
                                 .arg(EmbeddingEngine::shared().embeddedCount()));
    });
    env.now = EmbeddingEngine::steadyNow();
    // One line a batch, so a run's pace and its holds can be read from the log.
    env.onProgress = [embedded](const SemanticIndexProgress& progress) {
        if (progress.done == 0)
            embedded->store(0); // a run begins
        if (progress.total <= 0)
            return;
        if (!EmbeddingEngine::shared().hasModel()) {
            if (progress.done == 0)
                MarrowbeckLog::write(QStringLiteral("semantic index: no embedding model, %1 chunks not embedded "
                                                    "(the model is in Settings, AI models)")
                                         .arg(progress.total));
            return;
        }
        MarrowbeckLog::write(
            QStringLiteral("semantic index: %1 of %2 chunks embedded").arg(embedded->load()).arg(progress.total));
    };
    env.canEmbed = [] { return EmbeddingEngine::shared().hasModel(); };
    env.sleep
        = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, seconds))); };
    return env;
}

void SemanticIndexWiring::planAndWrite(SemanticIndexer::Environment& env, std::shared_ptr<SidecarWritePacing> pacing,
    std::function<void(const SemanticIndex&)> written)
{
    // Planned on the indexer's one worker, which alone uses the kept chunks and the index it last wrote.
    auto memo = std::make_shared<SemanticPlanMemo>();
    // A file read for a plan holds what the indexer would write: its wait starts as after a write, so the first
    // change after a launch does not rewrite a vault's vectors at once.
    env.plan = [memo, pacing](const SemanticIndexRequest& request) {
        const qsizetype reads = memo->storedReads();
        std::optional<SemanticIndexJob> job = SemanticIndexer::memoPlan(request, *memo);
        // Nothing to embed with and nothing stored: no chunk was cut, so the notes are what is left unembedded.
        if (!request.embeddable && job && job->itemCount() == 0 && job->keptRows.isEmpty() && !request.docs.isEmpty())
            MarrowbeckLog::write(QStringLiteral("semantic index: no embedding model, %1 notes not embedded "
                                                "(the model is in Settings, AI models)")
                                     .arg(request.docs.size()));
        if (memo->storedReads() != reads)
            pacing->holdsNewest(
                QStringLiteral("embeddings.bin"), QFileInfo(SemanticIndexStore::path(request.vaultRoot)).size());
        return job;
    };
    // The file is one complete index, replaced whole: it is written through the graph index's pacing, as the other
    // files of the vault's hidden folder are, and the plans match the newest index meanwhile. Locked since, or
    // another vault by then, the held one is not written; the next launch's plan embeds what the file lacks.
    env.persist = [memo, pacing, written, lockState = env.lockState, vaultRoot = env.vaultRoot](
                      SemanticIndex index, const QString& root, const vaultcrypto::VaultLockState& state) {
        auto newest = std::make_shared<const SemanticIndex>(std::move(index));
        memo->stored(newest, root, state.kind());
        pacing->offer(
            QStringLiteral("embeddings.bin"),
            [newest, root, state, written, lockState, vaultRoot](
                bool late, const std::function<bool()>&) -> std::optional<qint64> {
                const vaultcrypto::VaultLockState now = late ? lockState() : state;
                const std::optional<QString> current = vaultRoot();
                if (late
                    && (now.kind() != state.kind() || !current
                        || SemanticIndexer::standardizedRoot(*current) != SemanticIndexer::standardizedRoot(root)))
                    return std::nullopt;
                if (!SemanticIndexStore::persist(*newest, root, now, [&] {
                        if (written)
                            written(*newest);
                    }))
                    return std::nullopt;
                return QFileInfo(SemanticIndexStore::path(root)).size();
            },
            [] { return false; });
        return true;
    };
}

void SemanticIndexWiring::enqueueScan(
    const VaultDocs& docs, const QString& vaultRoot, const vaultcrypto::VaultLockState& state)
{
    if (state.kind() == vaultcrypto::VaultLockState::Case::locked)
        return;
    indexer().enqueue(SemanticIndexRequest {docs, vaultRoot, state});
}

void SemanticIndexWiring::planWhenModelArrives(EmbeddingModelOffer& offer, std::function<void()> replan)
{
    auto installed = std::make_shared<bool>(offer.isInstalled());
    QObject::connect(&offer, &EmbeddingModelOffer::changed, &offer, [&offer, installed, replan = std::move(replan)] {
        const bool now = offer.isInstalled();
        if (now && !*installed)
            replan();
        *installed = now;
    });
}

void SemanticIndexWiring::replanShownNotes()
{
    const std::optional<QString> root = VaultLocation::root();
    if (!root)
        return;
    if (std::optional<VaultDocs> docs = VaultScanCache::shared().cachedDocs(*root, VaultChangeSequence::current()))
        enqueueScan(*docs, *root, vaultcrypto::VaultCryptoSession::current());
}

} // namespace tollvane
