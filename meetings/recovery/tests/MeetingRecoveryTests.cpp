#include "meetings/recovery/MeetingRecoveryPlan.h"
#include "meetings/recovery/MeetingRecoveryQueue.h"

#include "diagnostics/MarrowbeckLog.h"
#include "meetings/finalize/MeetingFinalizer.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <atomic>
#include <mutex>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

// The lines that reach the application log while it lives.
class LogLines {
public:
    LogLines()
    {
        MarrowbeckLog::flush(); // an earlier test's lines still on their way are not this one's
        MarrowbeckLog::setSystemLogEcho([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    ~LogLines() { MarrowbeckLog::setSystemLogEcho({}); }
    QStringList recovery()
    {
        MarrowbeckLog::flush();
        std::lock_guard lock(m_mutex);
        return m_lines.filter(QStringLiteral("checkpoint recovery"));
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

MeetingCheckpoint checkpointOf(const QString& session, const QString& transcript)
{
    return {QStringLiteral("2026-12-19T12:00:00Z"), QStringLiteral("2026-12-19T12:20:00Z"), transcript,
        QStringLiteral("zoom"), session, std::nullopt};
}

// A real temporary vault, a checkpoint location beside it and a queue whose finalization writes raw notes into
// the vault with the real finalizer.
struct RecoveryRig {
    QString folder = test::makeTempDir(QStringLiteral("meeting-recovery"));
    QString vault = QDir(folder).filePath(QStringLiteral("vault"));
    MeetingCheckpointStore store {QDir(folder).filePath(QStringLiteral("meeting-checkpoint.json"))};
    std::atomic<bool> idle = true;
    std::atomic<bool> vaultSet = true;
    std::atomic<bool> finalizeSucceeds = true;
    std::atomic<int> finalizeCalls = 0;
    QString running; // set before the queue runs
    std::mutex stateMutex;
    VaultLockState state = VaultLockState::plaintext();
    std::unique_ptr<MeetingRecoveryQueue> queue;

    RecoveryRig()
    {
        QDir().mkpath(vault);
        MeetingRecoveryQueue::Environment environment;
        environment.isIdle = [this] { return idle.load(); };
        environment.runningSession = [this] { return running; };
        environment.vaultRoot = [this] { return vaultSet ? std::optional<QString>(vault) : std::nullopt; };
        environment.lockState = [this] {
            std::lock_guard lock(stateMutex);
            return state;
        };
        environment.finalize = [this](const MeetingCheckpoint& checkpoint, const QString& root) {
            ++finalizeCalls;
            return finalizeSucceeds && writeNote(root, checkpoint.sessionID, checkpoint.transcript);
        };
        environment.checkpointURL = store.url;
        queue = std::make_unique<MeetingRecoveryQueue>(environment);
    }

    static bool writeNote(const QString& root, const QString& sessionID, const QString& transcript)
    {
        MeetingFinalizer finalizer;
        finalizer.vaultRoot = root;
        finalizer.structure = [](const QString&, const QStringList&, const QStringList&) {
            return std::optional<MeetingNote>();
        };
        MeetingFinalizer::Input input;
        input.transcript = transcript;
        input.source = QStringLiteral("zoom");
        input.recovered = true;
        input.sessionID = sessionID;
        return finalizer.finalize(input).url.has_value();
    }

    QStringList notes() const
    {
        return QDir(QDir(vault).filePath(QString::fromLatin1(MeetingFinalizer::meetingsFolderName)))
            .entryList({QStringLiteral("*.md")}, QDir::Files);
    }
    void put(const MeetingCheckpoint& checkpoint) const
    {
        ASSERT_TRUE(store.write(checkpoint, VaultLockState::plaintext()));
    }
};

} // namespace

TEST(MeetingRecoveryQueue, DecidesEachCheckpointByTheFirstMatchingRow)
{
    struct Row {
        const char* name;
        QString transcript;
        bool vaultSet;
        bool savedBefore;
        bool finalizeSucceeds;
        bool kept;
        int finalizeCalls;
        const char* line;
    };
    const Row rows[] = {
        {"empty, even without a vault", QString(), false, false, true, false, 0, "empty, discarded"},
        {"spaces are not empty", QStringLiteral("   "), true, false, true, false, 1, "recovered into a note"},
        {"no vault", QStringLiteral("Me: hi"), false, false, true, true, 0, "no vault configured, keeping"},
        {"already saved", QStringLiteral("Me: hi"), true, true, true, false, 0, "already saved, cleared"},
        {"recovered", QStringLiteral("Me: hi"), true, false, true, false, 1, "recovered into a note"},
        {"finalize fails", QStringLiteral("Me: hi"), true, false, false, true, 1, "finalize failed, keeping for retry"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecoveryRig rig;
        LogLines log;
        rig.vaultSet = row.vaultSet;
        rig.finalizeSucceeds = row.finalizeSucceeds;
        const QString session = QStringLiteral("120000-0000abcd");
        if (row.savedBefore) {
            ASSERT_TRUE(RecoveryRig::writeNote(rig.vault, session, QStringLiteral("Me: hi")));
        }
        rig.put(checkpointOf(session, row.transcript));
        rig.queue->attemptIfIdle();
        rig.queue->waitForDone();
        EXPECT_EQ(QFile::exists(rig.store.url), row.kept);
        EXPECT_EQ(rig.finalizeCalls.load(), row.finalizeCalls);
        EXPECT_EQ(log.recovery(), QStringList {QStringLiteral("meeting: checkpoint recovery — ") + row.line});
        EXPECT_EQ(rig.notes().size(), (row.savedBefore || row.finalizeCalls) && row.finalizeSucceeds ? 1 : 0);
    }
}

TEST(MeetingRecoveryQueue, LeavesMissingAndUndecodableFilesAloneWithoutALogLine)
{
    RecoveryRig rig;
    LogLines log;
    rig.queue->attemptIfIdle();
    rig.queue->waitForDone();
    QFile file(rig.store.url);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"sessionID\": 3");
    file.close();
    rig.queue->attemptIfIdle();
    rig.queue->waitForDone();
    EXPECT_TRUE(QFile::exists(rig.store.url));
    EXPECT_TRUE(log.recovery().isEmpty());
    EXPECT_EQ(rig.finalizeCalls.load(), 0);
}

TEST(MeetingRecoveryQueue, TwoResolutionsAndTheLaunchRunWriteOneNoteForOneCheckpoint)
{
    RecoveryRig rig;
    rig.put(checkpointOf(QStringLiteral("120000-0000abcd"), QStringLiteral("Me: the budget is final")));
    rig.queue->enqueue([&] { rig.queue->recoverCheckpoints(false); });
    rig.queue->attemptIfIdle();
    rig.queue->attemptIfIdle();
    rig.queue->waitForDone();
    EXPECT_EQ(rig.notes().size(), 1);
    EXPECT_EQ(rig.finalizeCalls.load(), 1);
    EXPECT_FALSE(QFile::exists(rig.store.url));
}

TEST(MeetingRecoveryQueue, AMeetingStartedWhileAnAttemptWaitedKeepsItsCheckpoint)
{
    for (const bool launchRun : {false, true}) {
        SCOPED_TRACE(launchRun ? "launch run" : "vault session resolved");
        RecoveryRig rig;
        const QString live = QStringLiteral("130000-0000beef");
        rig.put(checkpointOf(live, QStringLiteral("Me: still talking")));
        QSemaphore gate;
        rig.queue->enqueue([&] { gate.acquire(); });
        if (launchRun)
            rig.queue->enqueue([&] { rig.queue->recoverCheckpoints(false); });
        else
            rig.queue->attemptIfIdle();
        // The meeting starts after the attempt was asked for, before its turn.
        rig.running = live;
        rig.idle = false;
        gate.release();
        rig.queue->waitForDone();
        EXPECT_EQ(MeetingCheckpointStore::sessionOfFile(rig.store.url), live);
        EXPECT_EQ(rig.finalizeCalls.load(), 0);
        EXPECT_TRUE(rig.notes().isEmpty());
    }
}

TEST(MeetingRecoveryQueue, RecoversCheckpointsKeptAsideAndSparesTheRunningOne)
{
    RecoveryRig rig;
    const QString earlier = QStringLiteral("110000-0000aaaa");
    const QString live = QStringLiteral("130000-0000beef");
    rig.put(checkpointOf(earlier, QStringLiteral("Me: the earlier meeting")));
    rig.put(checkpointOf(live, QStringLiteral("Me: the live meeting")));
    ASSERT_EQ(rig.store.asideFiles().size(), 1);
    rig.running = live; // recording, and the launch run asks no idleness
    rig.queue->enqueue([&] { rig.queue->recoverCheckpoints(false); });
    rig.queue->waitForDone();
    EXPECT_EQ(rig.notes().size(), 1);
    EXPECT_TRUE(MeetingFinalizer::sessionAlreadySaved(rig.vault, earlier));
    EXPECT_TRUE(rig.store.asideFiles().isEmpty());
    EXPECT_EQ(MeetingCheckpointStore::sessionOfFile(rig.store.url), live);
}

TEST(MeetingRecoveryQueue, KeepsASealedCheckpointWhileLockedAndRecoversItOnceUnlocked)
{
    RecoveryRig rig;
    LogLines log;
    const auto key = VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x21')));
    ASSERT_TRUE(rig.store.write(checkpointOf(QStringLiteral("120000-0000abcd"), QStringLiteral("Me: sealed")), key));
    rig.state = VaultLockState::locked();
    rig.queue->attemptIfIdle();
    rig.queue->waitForDone();
    EXPECT_TRUE(QFile::exists(rig.store.url));
    EXPECT_TRUE(log.recovery().isEmpty());
    EXPECT_EQ(rig.finalizeCalls.load(), 0);
    rig.state = key;
    rig.queue->attemptIfIdle();
    rig.queue->waitForDone();
    EXPECT_FALSE(QFile::exists(rig.store.url));
    EXPECT_EQ(rig.notes().size(), 1);
}

TEST(MeetingRecoveryPlan, ClearsTheMarkerOnlyWhenStaleOrSalvaged)
{
    using Case = MeetingSessionMarker::State::Case;
    using MeetingRecoveryPlan::MarkerAction;
    const QStringList salvaged {QStringLiteral("s1"), QString()};
    struct Row {
        Case kind;
        const char* id;
        MarkerAction action;
    };
    for (const Row& row : {Row {Case::absent, "", MarkerAction::keep}, Row {Case::stale, "other", MarkerAction::clear},
             Row {Case::present, "s1", MarkerAction::clear}, Row {Case::present, "", MarkerAction::keep},
             Row {Case::present, "s2", MarkerAction::keep}}) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(MeetingRecoveryPlan::markerAction({row.kind, QString::fromLatin1(row.id)}, salvaged), row.action);
    }
    EXPECT_EQ(MeetingRecoveryPlan::markerAction({Case::stale, {}}, {}), MarkerAction::clear);
}

TEST(MeetingRecoveryPlan, PutsTheSessionBetweenPrefixAndOutcome)
{
    using MeetingRecoveryPlan::Outcome;
    EXPECT_EQ(MeetingRecoveryPlan::logLine(Outcome::savedStructured, QStringLiteral("s1")),
        QStringLiteral("recovery: meeting s1 saved STRUCTURED"));
    EXPECT_EQ(MeetingRecoveryPlan::logLine(Outcome::savedRaw, QStringLiteral("s1")),
        QStringLiteral("recovery: meeting s1 saved RAW (no summary)"));
    EXPECT_EQ(MeetingRecoveryPlan::logLine(Outcome::notSaved, QString()),
        QStringLiteral("recovery: meeting  not saved, keeping partial for retry"));
}
