#include "meetings/recovery/MeetingRecoveryQueue.h"

#include "diagnostics/MarrowbeckLog.h"
#include "meetings/finalize/MeetingFinalizer.h"
#include "meetings/recovery/MeetingCheckpointFinalize.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "vault/VaultLocation.h"

namespace tollvane {

using vaultcrypto::VaultCryptoSession;

namespace {

void log(const char* what)
{
    MarrowbeckLog::write(QStringLiteral("meeting: checkpoint recovery — ") + QString::fromUtf8(what));
}

} // namespace

MeetingRecoveryQueue::MeetingRecoveryQueue(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    if (!m_environment.isIdle)
        m_environment.isIdle = [] { return true; };
    if (!m_environment.runningSession)
        m_environment.runningSession = [] { return QString(); };
    if (!m_environment.vaultRoot)
        m_environment.vaultRoot = [] {
            return VaultLocation::root(
                UserDefaults::standard().string(QString::fromLatin1(VaultLocation::preferenceKey)).value_or(QString()));
        };
    if (!m_environment.lockState)
        m_environment.lockState = [] { return VaultCryptoSession::current(); };
    if (!m_environment.alreadySaved)
        m_environment.alreadySaved = &MeetingFinalizer::sessionAlreadySaved;
    if (!m_environment.finalize)
        m_environment.finalize = [](const MeetingCheckpoint& checkpoint, const QString& root) {
            return MeetingCheckpointFinalize::attempt(
                checkpoint.transcript, checkpoint.sourceSlug, checkpoint.sessionID, root, checkpoint.templateID);
        };
    if (m_environment.checkpointURL.isEmpty())
        m_environment.checkpointURL = MeetingCheckpointStore::defaultURL();
    m_queue.setMaxThreadCount(1);
    m_queue.setExpiryTimeout(-1);
}

MeetingRecoveryQueue::~MeetingRecoveryQueue()
{
    m_queue.waitForDone();
}

void MeetingRecoveryQueue::attemptIfIdle()
{
    if (!m_environment.isIdle())
        return;
    enqueue([this] {
        recoverCheckpoints(true);
        emit attemptFinished();
    });
}

void MeetingRecoveryQueue::enqueue(std::function<void()> job)
{
    m_queue.start(std::move(job));
}

void MeetingRecoveryQueue::waitForDone()
{
    m_queue.waitForDone();
}

void MeetingRecoveryQueue::recoverCheckpoints(bool requireIdle)
{
    // A meeting may have started while this attempt waited its turn.
    if (requireIdle && !m_environment.isIdle())
        return;
    const std::optional<QString> root = m_environment.vaultRoot();
    const MeetingCheckpointStore store {m_environment.checkpointURL};
    for (const QString& path : store.recoverableFiles())
        recoverFile(store, path, root);
}

void MeetingRecoveryQueue::recoverFile(
    const MeetingCheckpointStore& store, const QString& path, const std::optional<QString>& root)
{
    const std::optional<MeetingCheckpoint> checkpoint = MeetingCheckpointStore::read(path, m_environment.lockState());
    if (!checkpoint)
        return; // missing, unreadable or sealed while locked: kept, nothing to say
    const QString running = m_environment.runningSession();
    if (!running.isEmpty() && checkpoint->sessionID == running)
        return;
    // Removes the file only while it still holds this session: the recorder may have moved it aside meanwhile.
    const auto removeOwn = [&] {
        if (const std::optional<QString> own = store.fileFor(checkpoint->sessionID))
            store.remove(*own);
    };
    if (checkpoint->transcript.isEmpty()) {
        removeOwn();
        log("empty, discarded");
        return;
    }
    if (!root) {
        log("no vault configured, keeping");
        return;
    }
    if (m_environment.alreadySaved(root, checkpoint->sessionID)) {
        removeOwn();
        log("already saved, cleared");
        return;
    }
    if (m_environment.finalize(*checkpoint, *root)) {
        removeOwn();
        log("recovered into a note");
        return;
    }
    log("finalize failed, keeping for retry");
}

} // namespace tollvane
