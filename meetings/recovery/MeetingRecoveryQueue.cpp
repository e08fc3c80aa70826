#include "meetings/recovery/MeetingRecoveryQueue.h"

#include "diagnostics/MarrowbeckLog.h"
#include "meetings/finalize/MeetingFinalizer.h"
#include "meetings/recovery/MeetingCheckpointFinalize.h"
#include "meetings/session/MeetingNoteRewrite.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "vault/VaultLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tollvane {

using vaultcrypto::VaultCryptoSession;

namespace {

void log(const char* what)
{
    MarrowbeckLog::write(QStringLiteral("meeting: checkpoint recovery — ") + QString::fromUtf8(what));
}

// A free name beside `path` that no recovery pass takes up again.
QString asideName(const QString& path)
{
    QString aside = path + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-") + QString::number(n);
    return aside;
}

} // namespace

// Shared by the queue object and its worker thread; the worker keeps it alive until it ends. m_mutex guards the
// items and the flags, m_ownerMutex the owner the signal goes to.
struct MeetingRecoveryQueue::Core {
    Environment environment;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> items;
    bool busy = false;
    bool stopping = false;
    bool exited = false;
    std::atomic<bool> cancelled = false;
    std::thread worker;
    std::mutex ownerMutex;
    MeetingRecoveryQueue* owner = nullptr;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !items.empty(); });
            if (stopping)
                break;
            std::function<void()> job = std::move(items.front());
            items.pop_front();
            busy = true;
            lock.unlock();
            job();
            job = {};
            lock.lock();
            busy = false;
            idle.notify_all();
        }
        exited = true;
        idle.notify_all();
    }

    void enqueue(std::function<void()> job)
    {
        std::unique_lock lock(mutex);
        if (stopping) {
            lock.unlock();
            job = {}; // outside the lock: its destruction may release a waiter
            return;
        }
        items.push_back(std::move(job));
        wake.notify_one();
    }

    void finished()
    {
        std::lock_guard lock(ownerMutex);
        if (owner)
            emit owner->attemptFinished();
    }

    void recoverCheckpoints(bool requireIdle, const Pass* pass)
    {
        // A meeting may have started while this attempt waited its turn.
        if (requireIdle && !environment.isIdle())
            return;
        const std::optional<QString> root = pass ? pass->vaultRoot : environment.vaultRoot();
        const MeetingCheckpointStore store {environment.checkpointURL};
        QStringList unreadable;
        for (const QString& path : store.recoverableFiles()) {
            if (cancelled)
                return; // the application quits: the rest waits for the next launch
            if (MeetingCheckpointStore::sessionOfFile(path).isEmpty() && QFileInfo::exists(path))
                unreadable << path;
            recoverFile(store, path, root, pass);
        }
        recoverOrphanedSpills(store, unreadable, root, pass);
    }

    // A checkpoint torn by a kill mid-write no longer says whose audio lies beside it, so its spill stayed for
    // good. A spill no readable checkpoint claims becomes a note from its audio alone; once every such spill is
    // settled, the unreadable checkpoints are set aside (kept, never read again).
    void recoverOrphanedSpills(const MeetingCheckpointStore& store, const QStringList& unreadable,
        const std::optional<QString>& root, const Pass* pass)
    {
        // Only between meetings (a running meeting's own checkpoint may be the torn one), and only for a torn
        // checkpoint: audio whose checkpoint is simply gone is the session marker's to judge.
        if (unreadable.isEmpty() || !environment.isIdle())
            return;
        const MeetingAudioSpill spill = MeetingAudioSpill::besideCheckpoint(store.url);
        QSet<QString> claimed;
        for (const QString& path : store.recoverableFiles())
            claimed.insert(MeetingCheckpointStore::sessionOfFile(path));
        claimed.insert(environment.runningSession());
        QStringList orphans;
        for (const AudioSource lane : {AudioSource::mic, AudioSource::system})
            for (const QString& session : spill.lane(lane).list())
                if (!claimed.contains(session) && !orphans.contains(session))
                    orphans << session;
        if (orphans.isEmpty())
            return;
        bool allSettled = true;
        for (const QString& session : orphans) {
            if (cancelled)
                return;
            allSettled = recoverSpill(spill, session, root, pass) && allSettled;
        }
        if (!allSettled)
            return;
        for (const QString& path : unreadable) {
            const QString aside = asideName(path);
            if (QFile::rename(path, aside))
                MarrowbeckLog::write(QStringLiteral("meeting: checkpoint recovery — an unreadable checkpoint set "
                                                    "aside as %1 once its meeting's audio was recovered")
                                         .arg(QFileInfo(aside).fileName()));
        }
    }

    // True when the spill is gone: made into a note, found saved, or empty.
    bool recoverSpill(
        const MeetingAudioSpill& spill, const QString& session, const std::optional<QString>& root, const Pass* pass)
    {
        const vaultcrypto::VaultLockState state = environment.lockState();
        if (state.kind() == vaultcrypto::VaultLockState::Case::locked)
            return false; // sealed audio waits for the unlock
        // When it was said: the spill's last write, less the audio it holds.
        QDateTime last;
        qint64 samples = 0;
        for (const AudioSource lane : {AudioSource::mic, AudioSource::system}) {
            const AudioSpillStore store = spill.lane(lane);
            const QFileInfo file(QDir(store.dir).filePath(session + QStringLiteral(".pcm")));
            if (file.exists()) {
                last = std::max(last, file.lastModified());
                samples = std::max<qint64>(samples, store.sampleCount(session));
            }
        }
        if (!last.isValid())
            last = QDateTime::currentDateTimeUtc();
        MeetingCheckpoint checkpoint;
        checkpoint.sessionID = session;
        checkpoint.sourceSlug = QStringLiteral("marrowbeck");
        checkpoint.meetingStartedAtISO
            = last.addMSecs(-samples * 1000 / MeetingAudioSpill::sampleRate).toUTC().toString(Qt::ISODate);
        checkpoint.lastUpdatedISO = last.toUTC().toString(Qt::ISODate);
        checkpoint.micSamplesCovered = 0;
        checkpoint.systemSamplesCovered = 0;
        checkpoint.transcript = spill.recoveredTranscript(checkpoint, environment.decodeSpill, state);
        checkpoint.micSamplesCovered.reset();
        checkpoint.systemSamplesCovered.reset();
        if (checkpoint.transcript.isEmpty()) {
            spill.remove(session);
            log("audio without a readable checkpoint was empty, discarded");
            return true;
        }
        if (!root) {
            log("no vault configured, keeping");
            return false;
        }
        const AlreadySaved& alreadySaved = pass && pass->alreadySaved ? pass->alreadySaved : environment.alreadySaved;
        if (alreadySaved(root, session)) {
            // The note may have been made from less (the live partial of a meeting killed mid-chunk): the audio's
            // words go into it before the audio goes.
            if (!fillNote(*root, session, checkpoint.transcript, {})) {
                log("audio without a readable checkpoint holds more than its note, which could not take it; keeping");
                return false;
            }
            spill.remove(session);
            log("audio without a readable checkpoint already saved, cleared");
            return true;
        }
        const Finalize& finalize = pass && pass->finalize ? pass->finalize : environment.finalize;
        if (finalize(checkpoint, *root)) {
            spill.remove(session);
            log("audio without a readable checkpoint recovered into a note");
            return true;
        }
        log("finalize failed, keeping for retry");
        return false;
    }

    // A saved note gets the stand-ins' words, and the whole `transcript` when that holds more words than the note's.
    // False when the note should have changed and could not.
    static bool fillNote(const QString& root, const QString& sessionID, const QString& transcript,
        const QList<MeetingStandInWords>& standIns)
    {
        const std::optional<QString> note = MeetingFinalizer::noteURL(root, sessionID);
        if (!note)
            return true; // saved as another kind of note, which holds the words its way
        bool fuller = false;
        const bool written = MeetingNoteRewrite::apply(*note, [&](const QString& text) -> std::optional<QString> {
            QString next = MeetingNoteRewrite::withStandIns(text, standIns).value_or(text);
            if (!transcript.isEmpty()
                && MeetingNoteRewrite::wordCount(transcript)
                    > MeetingNoteRewrite::wordCount(MeetingNoteRewrite::transcriptOf(next))) {
                fuller = true;
                next = MeetingNoteRewrite::withTranscript(next, transcript).value_or(next);
            }
            return next;
        });
        if (written)
            log(fuller ? "the note got the words its audio held" : "the note got the stand-ins' words");
        // Unwritten with nothing to change is fine; unwritten with a change due is not.
        if (written)
            return true;
        const auto read = vaultcrypto::VaultFileIO::readNoteString(*note, VaultCryptoSession::current());
        if (!read)
            return false;
        const bool due = MeetingNoteRewrite::withStandIns(*read, standIns).has_value()
            || (!transcript.isEmpty()
                && MeetingNoteRewrite::wordCount(transcript)
                    > MeetingNoteRewrite::wordCount(MeetingNoteRewrite::transcriptOf(*read)));
        return !due;
    }

    // A note whose summary was made from marks gets one made from its decoded words, as a running meeting's does once
    // its last decode ends: one attempt.
    void summarizeAgain(const QString& root, const QString& sessionID, const QString& written) const
    {
        const std::optional<QString> note = MeetingFinalizer::noteURL(root, sessionID);
        if (!note || !environment.structureAgain)
            return;
        const bool remade = MeetingNoteRewrite::withSummaryMadeAgain(*note, written,
            [&](const QString& transcript) { return environment.structureAgain(transcript, root); });
        log(remade ? "the note's summary made again from the decoded words" : "the note's summary kept as it was");
    }

    void recoverFile(
        const MeetingCheckpointStore& store, const QString& path, const std::optional<QString>& root, const Pass* pass)
    {
        const vaultcrypto::VaultLockState state = environment.lockState();
        std::optional<MeetingCheckpoint> checkpoint = MeetingCheckpointStore::read(path, state);
        if (!checkpoint)
            return; // missing, unreadable or sealed while locked: kept, nothing to say
        const QString running = environment.runningSession();
        if (!running.isEmpty() && checkpoint->sessionID == running)
            return;
        const MeetingAudioSpill spill = MeetingAudioSpill::besideCheckpoint(store.url);
        // Removes the file only while it still holds this session: the recorder may have moved it aside meanwhile.
        const auto removeOwn = [&] {
            if (const std::optional<QString> own = store.fileFor(checkpoint->sessionID))
                store.remove(*own);
            spill.remove(checkpoint->sessionID);
        };
        // The words of the chunks a Stop could not wait for, decoded again from the audio; and the audio past what
        // the checkpoint covers.
        QList<MeetingStandInWords> standIns;
        bool decodedMore = false;
        if (spill.exists(checkpoint->sessionID)) {
            standIns = spill.decodeStandIns(*checkpoint, environment.decodeSpill, state);
            for (const MeetingStandInWords& decoded : standIns) {
                checkpoint->transcript = decoded.appliedTo(checkpoint->transcript);
                checkpoint->standIns.removeIf([&](const MeetingStandIn& s) { return s.number == decoded.number; });
            }
            if (!standIns.isEmpty())
                log("the words standing in for the last decodes decoded from the audio");
            const QString before = checkpoint->transcript;
            checkpoint->transcript = spill.recoveredTranscript(*checkpoint, environment.decodeSpill, state);
            decodedMore = checkpoint->transcript != before;
            if (decodedMore)
                log("the meeting's spilled audio decoded");
            checkpoint->micSamplesCovered.reset();
            checkpoint->systemSamplesCovered.reset();
        }
        if (checkpoint->transcript.isEmpty()) {
            removeOwn();
            log("empty, discarded");
            if (pass && pass->discardedEmpty)
                pass->discardedEmpty(checkpoint->sessionID);
            return;
        }
        if (!root) {
            log("no vault configured, keeping");
            return;
        }
        const AlreadySaved& alreadySaved = pass && pass->alreadySaved ? pass->alreadySaved : environment.alreadySaved;
        if (alreadySaved(root, checkpoint->sessionID)) {
            // Its note was written with stand-ins, or from less than the audio holds: it gets the words first.
            if ((!standIns.isEmpty() || decodedMore)
                && !fillNote(*root, checkpoint->sessionID, decodedMore ? checkpoint->transcript : QString(), standIns)) {
                log("already saved, but its note could not take the decoded words; keeping for retry");
                return;
            }
            if (checkpoint->writtenSummary)
                summarizeAgain(*root, checkpoint->sessionID, *checkpoint->writtenSummary);
            removeOwn();
            log("already saved, cleared");
            return;
        }
        const Finalize& finalize = pass && pass->finalize ? pass->finalize : environment.finalize;
        if (finalize(*checkpoint, *root)) {
            removeOwn();
            log("recovered into a note");
            return;
        }
        log("finalize failed, keeping for retry");
    }
};

MeetingRecoveryQueue::MeetingRecoveryQueue(Environment environment, QObject* parent)
    : QObject(parent)
    , m_core(std::make_shared<Core>())
{
    if (!environment.isIdle)
        environment.isIdle = [] { return true; };
    if (!environment.runningSession)
        environment.runningSession = [] { return QString(); };
    if (!environment.vaultRoot)
        environment.vaultRoot = [] {
            return VaultLocation::root();
        };
    if (!environment.lockState)
        environment.lockState = [] { return VaultCryptoSession::current(); };
    if (!environment.alreadySaved)
        environment.alreadySaved = &MeetingFinalizer::sessionAlreadySaved;
    if (!environment.finalize)
        environment.finalize = [](const MeetingCheckpoint& checkpoint, const QString& root) {
            return MeetingCheckpointFinalize::attempt(checkpoint.transcript, checkpoint.sourceSlug,
                checkpoint.sessionID, root, checkpoint.templateID, !checkpoint.ended);
        };
    if (environment.checkpointURL.isEmpty())
        environment.checkpointURL = MeetingCheckpointStore::defaultURL();
    if (!environment.decodeSpill)
        environment.decodeSpill = &MeetingCheckpointFinalize::decodeSpill;
    m_core->environment = std::move(environment);
    m_core->owner = this;
    m_core->worker = std::thread([core = m_core] { core->run(); });
}

MeetingRecoveryQueue::~MeetingRecoveryQueue()
{
    {
        std::lock_guard lock(m_core->ownerMutex);
        m_core->owner = nullptr;
    }
    std::deque<std::function<void()>> dropped;
    std::unique_lock lock(m_core->mutex);
    m_core->stopping = true;
    m_core->cancelled = true;
    dropped.swap(m_core->items);
    m_core->wake.notify_all();
    const bool ended = m_core->idle.wait_for(lock, std::chrono::milliseconds(m_core->environment.shutdownWaitMs),
        [core = m_core.get()] { return core->exited; });
    lock.unlock();
    if (ended)
        m_core->worker.join();
    else
        m_core->worker.detach(); // still in a model call: it ends on its own, holding the shared state
    // Destroyed here, outside the lock: a job that never ran may release a waiter as it goes.
    dropped.clear();
}

MeetingRecoveryQueue::Handle MeetingRecoveryQueue::handle() const
{
    Handle handle;
    handle.m_core = m_core;
    return handle;
}

void MeetingRecoveryQueue::Handle::enqueue(std::function<void()> job) const
{
    if (const std::shared_ptr<Core> core = m_core.lock())
        core->enqueue(std::move(job));
}

void MeetingRecoveryQueue::Handle::recoverCheckpoints(bool requireIdle, const Pass& pass) const
{
    if (const std::shared_ptr<Core> core = m_core.lock())
        core->recoverCheckpoints(requireIdle, &pass);
}

bool MeetingRecoveryQueue::Handle::shutDown() const
{
    const std::shared_ptr<Core> core = m_core.lock();
    return !core || core->cancelled;
}

std::optional<MeetingCheckpoint> MeetingRecoveryQueue::Handle::checkpointOf(const QString& sessionID) const
{
    const std::shared_ptr<Core> core = m_core.lock();
    if (!core)
        return std::nullopt;
    const MeetingCheckpointStore store {core->environment.checkpointURL};
    const std::optional<QString> path = store.fileFor(sessionID);
    return path ? MeetingCheckpointStore::read(*path, core->environment.lockState()) : std::nullopt;
}

bool MeetingRecoveryQueue::Handle::keepsFilesOf(const QString& sessionID) const
{
    const std::shared_ptr<Core> core = m_core.lock();
    if (!core)
        return true; // shutting down: nothing is concluded
    const MeetingCheckpointStore store {core->environment.checkpointURL};
    return store.fileFor(sessionID).has_value() || keepsSpillOf(sessionID);
}

bool MeetingRecoveryQueue::Handle::keepsSpillOf(const QString& sessionID) const
{
    const std::shared_ptr<Core> core = m_core.lock();
    return core && MeetingAudioSpill::besideCheckpoint(core->environment.checkpointURL).exists(sessionID);
}

void MeetingRecoveryQueue::attemptIfIdle()
{
    if (!m_core->environment.isIdle())
        return;
    Core* core = m_core.get(); // jobs run on the worker, which keeps the state alive
    enqueue([core] {
        core->recoverCheckpoints(true, nullptr);
        core->finished();
    });
}

void MeetingRecoveryQueue::enqueue(std::function<void()> job)
{
    m_core->enqueue(std::move(job));
}

void MeetingRecoveryQueue::waitForDone()
{
    std::unique_lock lock(m_core->mutex);
    m_core->idle.wait(lock, [core = m_core.get()] { return core->exited || (core->items.empty() && !core->busy); });
}

void MeetingRecoveryQueue::recoverCheckpoints(bool requireIdle)
{
    m_core->recoverCheckpoints(requireIdle, nullptr);
}

void MeetingRecoveryQueue::recoverCheckpoints(bool requireIdle, const Pass& pass)
{
    m_core->recoverCheckpoints(requireIdle, &pass);
}

} // namespace tollvane
