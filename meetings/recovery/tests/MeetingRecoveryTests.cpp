#include "meetings/recovery/MeetingLaunchRecovery.h"
#include "meetings/recovery/MeetingRecoveryPlan.h"
#include "meetings/recovery/MeetingRecoveryQueue.h"

#include "dictation/recovery/PartialStore.h"
#include "dictation/recovery/Recovery.h"
#include "meetings/recorder/MeetingAudioSpill.h"
#include "meetings/recorder/MeetingSessionMarker.h"

#include "diagnostics/MarrowbeckLog.h"
#include "meetings/finalize/MeetingFinalizer.h"
#include "meetings/hooks/MeetingHookRunner.h"
#include "meetings/recovery/RecoveredMeetingBanner.h"
#include "meetings/session/MeetingContinuation.h"
#include "meetings/session/MeetingNoteRewrite.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/audio/AudioFileFeed.h"
#include "platform/crypto/SecureBytes.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <future>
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
    QStringList recovery() { return matching(QStringLiteral("checkpoint recovery")); }
    QStringList matching(const QString& part)
    {
        MarrowbeckLog::flush();
        std::lock_guard lock(m_mutex);
        return m_lines.filter(part);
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
    std::atomic<int> spillDecodes = 0; // each answers with the words below
    QString spilledWords = QStringLiteral("and we test on monday");
    QStringList spilledSentences; // when set, one a decode, in turn, in place of the words above
    QList<DecodedSegment> spilledSegments; // when set, what every decode answers, in place of the above
    std::function<void()> beforeDecode; // each decode of the spill calls it first; set before the queue runs
    std::mutex stateMutex;
    VaultLockState state = VaultLockState::plaintext();
    // The structuring a saved note's summary is made again with; unset: none is installed. Set before the queue runs.
    std::function<std::optional<MeetingNote>(const QString& transcript, const QString& root)> structureAgain;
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
        environment.decodeSpill = [this](const std::vector<float>& window, MeetingAudioPath) {
            if (beforeDecode)
                beforeDecode();
            const int decode = spillDecodes++;
            if (!spilledSegments.isEmpty())
                return spilledSegments;
            const QString words = spilledSentences.isEmpty() ? spilledWords : spilledSentences.value(decode);
            return QList<DecodedSegment> {{words, 0, float(window.size()) / 16000, 0, 0}};
        };
        environment.structureAgain = [this](const QString& transcript, const QString& root) {
            return structureAgain ? structureAgain(transcript, root) : std::nullopt;
        };
        queue = std::make_unique<MeetingRecoveryQueue>(environment);
    }

    static bool writeNote(const QString& root, const QString& sessionID, const QString& transcript)
    {
        MeetingFinalizer finalizer;
        finalizer.vaultRoot = root;
        finalizer.structure
            = [](const QString&, const QStringList&, const QStringList&) { return std::optional<MeetingNote>(); };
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

// A kill while the checkpoint was being written tore it: the meeting's audio stayed beside it for good, about
// 115 MB a lane an hour. Its audio becomes the note, the spill goes, and the torn file is set aside.
TEST(MeetingRecoveryQueue, ATornCheckpointsMeetingIsRecoveredFromItsAudioAndTheSpillRemoved)
{
    RecoveryRig rig;
    LogLines log;
    QFile file(rig.store.url);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"meetingStartedAtISO\":\"2026-12-19T12:00:00Z\",\"sessionID\":\"1200");
    file.close();
    const QString session = QStringLiteral("120000-0000ABCD");
    const MeetingAudioSpill spill = MeetingAudioSpill::besideCheckpoint(rig.store.url);
    spill.begin(session);
    ASSERT_EQ(spill.lane(AudioSource::mic).append(session, QList<float>(3 * 16000, 0.2f), VaultLockState::plaintext()),
        3 * 16000);

    rig.queue->attemptIfIdle();
    rig.queue->waitForDone();
    ASSERT_EQ(rig.notes().size(), 1);
    EXPECT_FALSE(spill.exists(session)) << "the audio goes once the note is written";
    EXPECT_FALSE(QFile::exists(rig.store.url));
    EXPECT_TRUE(QFile::exists(rig.store.url + QStringLiteral(".unreadable")));
    EXPECT_EQ(log.matching(QStringLiteral("unreadable checkpoint set aside as meeting-checkpoint.json.unreadable"))
                  .size(),
        1);

    // A second pass finds nothing more to do; while a meeting runs, a torn checkpoint may be its own, and no
    // audio is taken.
    rig.queue->attemptIfIdle();
    rig.queue->waitForDone();
    EXPECT_EQ(rig.notes().size(), 1);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"sessionID\":\"13");
    file.close();
    spill.begin(QStringLiteral("130000-0000EFAB"));
    ASSERT_GT(spill.lane(AudioSource::mic).append(
                  QStringLiteral("130000-0000EFAB"), QList<float>(16000, 0.2f), VaultLockState::plaintext()),
        0);
    rig.idle = false;
    rig.queue->enqueue([&] { rig.queue->recoverCheckpoints(false); });
    rig.queue->waitForDone();
    EXPECT_TRUE(spill.exists(QStringLiteral("130000-0000EFAB")));
    EXPECT_TRUE(QFile::exists(rig.store.url));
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

namespace {

// The launch run over the rig: the partial sweep of the dictation side with the meeting side's note writer, then
// the checkpoint, the pad step and the marker on the queue. The note writer writes raw notes with the real
// finalizer and remembers the template it was asked for.
struct LaunchRig : RecoveryRig {
    PartialStore partials {QDir(folder).filePath(QStringLiteral("partials"))};
    QString marker = QDir(folder).filePath(QStringLiteral("meeting-session.marker"));
    std::mutex writeMutex;
    QList<std::optional<QString>> writtenTemplates;
    std::atomic<int> warnings = 0;
    QStringList notices; // "title: body", guarded by writeMutex
    bool cleanupOff = false;
    std::shared_ptr<MeetingLaunchRecovery> launch;

    explicit LaunchRig(bool withVault = true)
    {
        MeetingLaunchRecovery::Environment environment;
        if (withVault)
            environment.vaultRoot = vault;
        environment.write = [this](const QString& transcript, const QString&, const QString& sessionID,
                                const QString& root, const std::optional<QString>& templateID) {
            {
                std::lock_guard lock(writeMutex);
                writtenTemplates.append(templateID);
            }
            FinalizeResult result;
            if (writeNote(root, sessionID, transcript))
                result.url = MeetingFinalizer::noteURL(root, sessionID);
            return result;
        };
        environment.warn = [this](const QString& title, const QString& body) {
            {
                std::lock_guard lock(writeMutex);
                notices.append(title + QStringLiteral(": ") + body);
            }
            ++warnings;
        };
        environment.cleanupOff = [this] { return cleanupOff; };
        environment.markerURL = marker;
        environment.partialsDir = partials.dir;
        launch = std::make_shared<MeetingLaunchRecovery>(queue->handle(), environment);
    }

    void putPartial(const QString& session, const QStringList& lines) const
    {
        partials.writeHeader(session, QStringLiteral("2026-12-19T12:00:00Z"), QStringLiteral("zoom"),
            QStringLiteral("meeting"), VaultLockState::plaintext());
        ASSERT_TRUE(partials.appendLines(session, lines, VaultLockState::plaintext()));
    }

    // The whole run, as the launch starts it off the main thread, and waits for its last step.
    void run()
    {
        std::thread sweep([this] {
            Recovery recovery;
            recovery.store = partials;
            recovery.finalize
                = [this](const QString& transcript, const QString& source, const QString& sessionID,
                      const std::optional<QString>&) { return launch->finalizePartial(transcript, source, sessionID); };
            recovery.alreadySaved = [this](const QString& sessionID) { return launch->alreadySaved(sessionID); };
            recovery.run();
            launch->finish({});
        });
        sweep.join();
        queue->waitForDone();
    }
};

} // namespace

// A kill during Stop: the partial and the checkpoint hold the chunks before, the spill the last one's audio.
TEST(MeetingLaunchRecovery, AMeetingKilledDuringStopBecomesOneNoteWithTheWordsOfItsSpilledAudio)
{
    LaunchRig rig;
    LogLines log;
    const QString session = QStringLiteral("120000-0000ABCD");
    rig.putPartial(session, {QStringLiteral("Me: we ship on friday")});
    MeetingCheckpoint checkpoint = checkpointOf(session, QStringLiteral("Me: we ship on friday"));
    checkpoint.micSamplesCovered = 16000;
    checkpoint.systemSamplesCovered = 0;
    rig.put(checkpoint);
    const MeetingAudioSpill spill = MeetingAudioSpill::besideCheckpoint(rig.store.url);
    spill.begin(session);
    ASSERT_EQ(spill.lane(AudioSource::mic).append(session, QList<float>(3 * 16000, 0.2f), VaultLockState::plaintext()),
        3 * 16000);
    MeetingSessionMarker::write(session, checkpoint.meetingStartedAtISO, rig.marker);

    rig.run();

    ASSERT_EQ(rig.notes().size(), 1);
    QFile note(QDir(QDir(rig.vault).filePath(QString::fromLatin1(MeetingFinalizer::meetingsFolderName)))
                   .filePath(rig.notes().first()));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(note.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("we ship on friday"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("and we test on monday"))) << text.toStdString();
    EXPECT_EQ(rig.spillDecodes.load(), 1) << "the 2 s past what the checkpoint covers, the mic lane only";
    EXPECT_FALSE(spill.exists(session)) << "the audio goes once the note is written";
    EXPECT_FALSE(rig.store.fileFor(session));
    EXPECT_FALSE(QFile::exists(rig.marker));
    EXPECT_EQ(log.matching(QStringLiteral("could not be recovered")).size(), 0);
}

// The user's hook runs for a recovered meeting's note as for any other, and the banner offers the note.
TEST(MeetingLaunchRecovery, TheHookAndTheBannerHearOfARecoveredMeetingsNote)
{
    RecoveredMeetingBannerModel::shared().dismiss();
    LaunchRig rig;
    const QString received = QDir(rig.folder).filePath(QStringLiteral("hook-received.json"));
    const QString hook = QDir(rig.folder).filePath(QStringLiteral("hook.sh"));
    {
        QFile script(hook);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncat > '" + received.toUtf8() + "'\n");
    }
    QFile::setPermissions(hook, QFile::permissions(hook) | QFileDevice::ExeOwner);
    Prefs::d().set(QString::fromLatin1(PrefsKey::meetingHookEnabled), true);
    Prefs::d().set(QString::fromLatin1(PrefsKey::meetingHookPath), hook);
    const QString session = QStringLiteral("120000-0000ABCD");
    rig.put(checkpointOf(session, QStringLiteral("Me: the budget is final")));
    rig.run();
    MeetingHookRunner::waitForRuns();
    Prefs::d().remove(QString::fromLatin1(PrefsKey::meetingHookEnabled));
    Prefs::d().remove(QString::fromLatin1(PrefsKey::meetingHookPath));
    ASSERT_EQ(rig.notes().size(), 1);
    QFile event(received);
    ASSERT_TRUE(event.open(QIODevice::ReadOnly)) << "the hook did not run";
    const QByteArray body = event.readAll();
    EXPECT_TRUE(body.contains(session.toUtf8())) << body.constData();
    EXPECT_TRUE(body.contains("the budget is final")) << body.constData();
    ASSERT_TRUE(test::waitFor([] { return RecoveredMeetingBannerModel::shared().pending().has_value(); }));
    EXPECT_EQ(RecoveredMeetingBannerModel::shared().pending()->sessionID, session);
    EXPECT_EQ(
        RecoveredMeetingBannerModel::shared().pending()->notePath, *MeetingFinalizer::noteURL(rig.vault, session));
    // Open Note opens that note and the banner goes.
    QStringList opened;
    RecoveredMeetingBannerModel::setOpenFileHook([&](const QString& path) { opened << path; });
    RecoveredMeetingBannerModel::shared().openNote();
    RecoveredMeetingBannerModel::setOpenFileHook({});
    EXPECT_EQ(opened, QStringList {*MeetingFinalizer::noteURL(rig.vault, session)});
    EXPECT_FALSE(RecoveredMeetingBannerModel::shared().pending());
}

TEST(MeetingLaunchRecovery, AMeetingPartialIsFinalizedWithTheTemplateItsSessionStartedWith)
{
    LaunchRig rig;
    LogLines log;
    const QString session = QStringLiteral("120000-0000ABCD");
    rig.putPartial(session, {QStringLiteral("Me: the budget is final")});
    MeetingCheckpoint checkpoint = checkpointOf(session, QStringLiteral("Me: the budget is final"));
    checkpoint.templateID = QStringLiteral("one-on-one");
    rig.put(checkpoint);
    MeetingSessionMarker::write(session, checkpoint.meetingStartedAtISO, rig.marker);

    rig.run();

    // One note, from the partial, with the checkpoint's template; the checkpoint is then already saved.
    EXPECT_EQ(rig.notes().size(), 1);
    EXPECT_EQ(rig.writtenTemplates, (QList<std::optional<QString>> {QStringLiteral("one-on-one")}));
    EXPECT_TRUE(rig.partials.list().isEmpty());
    EXPECT_FALSE(QFile::exists(rig.store.url));
    EXPECT_EQ(log.recovery(), QStringList {QStringLiteral("meeting: checkpoint recovery — already saved, cleared")});
    EXPECT_EQ(log.matching(QStringLiteral("recovery: meeting ")),
        QStringList {QStringLiteral("recovery: meeting 120000-0000ABCD saved RAW (no summary)")});
    EXPECT_EQ(rig.warnings.load(), 1);
    // Salvaged in this run, so its marker goes.
    EXPECT_EQ(rig.launch->salvaged(), QStringList {session});
    EXPECT_FALSE(QFile::exists(rig.marker));
    EXPECT_EQ(log.matching(QStringLiteral("session marker")),
        QStringList {QStringLiteral("recovery: cleared the meeting session marker")});
}

TEST(MeetingLaunchRecovery, ACheckpointAloneIsFinalizedByTheLaunchWithItsTemplateAndOutcomeLine)
{
    LaunchRig rig;
    LogLines log;
    MeetingCheckpoint checkpoint = checkpointOf(QStringLiteral("120000-0000abcd"), QStringLiteral("Me: hi"));
    checkpoint.templateID = QStringLiteral("standup");
    rig.put(checkpoint);
    rig.run();
    EXPECT_EQ(rig.notes().size(), 1);
    EXPECT_EQ(rig.writtenTemplates, (QList<std::optional<QString>> {QStringLiteral("standup")}));
    EXPECT_EQ(rig.finalizeCalls.load(), 0); // the launch's own note writer, not the vault session's
    EXPECT_EQ(log.matching(QStringLiteral("recover")),
        (QStringList {QStringLiteral("recovery: meeting 120000-0000abcd saved RAW (no summary)"),
            QStringLiteral("meeting: checkpoint recovery — recovered into a note")}));
    EXPECT_FALSE(QFile::exists(rig.store.url));
}

TEST(MeetingLaunchRecovery, OnlyTheLaunchCountsADictationRecoveryNoteAsAlreadySaved)
{
    for (const bool launchRun : {true, false}) {
        SCOPED_TRACE(launchRun ? "launch" : "vault session resolved");
        LaunchRig rig;
        LogLines log;
        const QString session = QStringLiteral("120000-0000abcd");
        const QString inbox = QDir(rig.vault).filePath(QStringLiteral("inbox"));
        QDir().mkpath(inbox);
        QFile note(QDir(inbox).filePath(QStringLiteral("Recovered dictation.md")));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(("Me: hi\n\n" + DictationRecoveryNote::marker(session) + "\n").toUtf8());
        note.close();
        rig.put(checkpointOf(session, QStringLiteral("Me: hi")));
        if (launchRun) {
            rig.run();
        } else {
            rig.queue->attemptIfIdle();
            rig.queue->waitForDone();
        }
        EXPECT_FALSE(QFile::exists(rig.store.url));
        EXPECT_EQ(rig.notes().size(), launchRun ? 0 : 1);
        EXPECT_EQ(log.recovery(),
            QStringList {QStringLiteral("meeting: checkpoint recovery — ")
                + (launchRun ? QStringLiteral("already saved, cleared") : QStringLiteral("recovered into a note"))});
        EXPECT_TRUE(rig.launch->salvaged().isEmpty());
    }
}

TEST(MeetingLaunchRecovery, ClearsTheMarkerOfASalvagedStaleOrLostSessionAndNoOther)
{
    const QString saved = QStringLiteral("120000-0000abcd");
    struct Row {
        const char* name;
        QByteArray marker; // empty: no marker file
        qint64 ageSeconds;
        bool otherKeepsAudio; // the marker's other session left its audio spill
        bool cleared;
        bool toldLost;
    };
    const Row rows[] = {
        {"the salvaged session", "session: 120000-0000abcd\nstarted: 2026-12-19T12:00:00Z\n", 0, false, true, false},
        {"another session that left nothing", "session: 130000-0000beef\nstarted: 2026-12-19T13:00:00Z\n", 0, false,
            true, true},
        {"another session that left its audio", "session: 130000-0000beef\nstarted: 2026-12-19T13:00:00Z\n", 0, true,
            false, false},
        {"no session line", "started: 2026-12-19T13:00:00Z\n", 0, false, false, false},
        {"another session, a day old", "session: 130000-0000beef\nstarted: 2026-12-18T13:00:00Z\n", 86400, true, true,
            false},
        {"no marker", QByteArray(), 0, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LaunchRig rig;
        LogLines log;
        rig.put(checkpointOf(saved, QStringLiteral("Me: hi")));
        if (row.otherKeepsAudio)
            MeetingAudioSpill::besideCheckpoint(rig.store.url).begin(QStringLiteral("130000-0000beef"));
        if (!row.marker.isEmpty()) {
            QFile file(rig.marker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.marker);
            file.close();
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.setFileTime(
                QDateTime::currentDateTimeUtc().addSecs(-row.ageSeconds), QFileDevice::FileModificationTime);
            file.close();
        }
        rig.run();
        EXPECT_EQ(QFile::exists(rig.marker), !row.marker.isEmpty() && !row.cleared);
        EXPECT_EQ(log.matching(QStringLiteral("session marker")).size(), row.cleared ? 1 : 0);
        EXPECT_EQ(log.matching(QStringLiteral("could not be recovered")).size(), row.toldLost ? 1 : 0);
        EXPECT_EQ(rig.warnings.load(), row.toldLost ? 2 : 1) << "the raw note's notice, and the lost meeting's";
    }
}

TEST(MeetingLaunchRecovery, WithoutAVaultKeepsThePartialAndTheCheckpoint)
{
    LaunchRig rig(false);
    LogLines log;
    const QString session = QStringLiteral("120000-0000abcd");
    rig.putPartial(session, {QStringLiteral("Me: hi")});
    rig.put(checkpointOf(session, QStringLiteral("Me: hi")));
    rig.run();
    EXPECT_EQ(rig.partials.list().size(), 1);
    EXPECT_TRUE(QFile::exists(rig.store.url));
    EXPECT_EQ(
        log.recovery(), QStringList {QStringLiteral("meeting: checkpoint recovery — no vault configured, keeping")});
    EXPECT_TRUE(rig.writtenTemplates.isEmpty());
}

TEST(MeetingRecoveryQueue, QuitIsNotHeldByAFinalizationInFlight)
{
    LogLines log;
    // The finalization waits on a gate that the test opens only after the queue is gone.
    auto gate = std::make_shared<QSemaphore>();
    auto ended = std::make_shared<std::promise<void>>();
    const QString folder = test::makeTempDir(QStringLiteral("meeting-recovery-quit"));
    MeetingCheckpointStore store {QDir(folder).filePath(QStringLiteral("meeting-checkpoint.json"))};
    ASSERT_TRUE(store.write(
        checkpointOf(QStringLiteral("120000-0000abcd"), QStringLiteral("Me: hi")), VaultLockState::plaintext()));
    MeetingRecoveryQueue::Environment environment;
    environment.vaultRoot = [folder] { return std::optional<QString>(folder); };
    environment.alreadySaved = [](const std::optional<QString>&, const QString&) { return false; };
    environment.checkpointURL = store.url;
    environment.shutdownWaitMs = 300;
    QSemaphore inFlight;
    environment.finalize = [gate, &inFlight](const MeetingCheckpoint&, const QString&) {
        inFlight.release();
        gate->acquire(); // a model call that takes its time
        return false;
    };
    auto queue = std::make_unique<MeetingRecoveryQueue>(environment);
    queue->attemptIfIdle();
    bool laterRan = false;
    queue->enqueue([&laterRan] { laterRan = true; });
    ASSERT_TRUE(inFlight.tryAcquire(1, 10000));

    // A launch run waiting for its turn behind the call is let go too.
    auto launch = std::make_shared<MeetingLaunchRecovery>(queue->handle(), MeetingLaunchRecovery::Environment {});
    auto waiter = std::async(std::launch::async, [launch] {
        return launch->finalizePartial(QStringLiteral("Me: hi"), QStringLiteral("zoom"), QStringLiteral("1"));
    });

    QElapsedTimer timer;
    timer.start();
    queue.reset();
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(waiter.get());
    EXPECT_FALSE(laterRan);
    gate->release(); // the detached worker ends on its own
    // Its last line is this test's: left on its way, it would land in the next test's log.
    EXPECT_TRUE(test::waitFor(
        [&] {
            return log.recovery().contains(
                QStringLiteral("meeting: checkpoint recovery — finalize failed, keeping for retry"));
        },
        10000));
}

namespace {

QString noteText(const RecoveryRig& rig)
{
    if (rig.notes().isEmpty())
        return {};
    QFile note(QDir(QDir(rig.vault).filePath(QString::fromLatin1(MeetingFinalizer::meetingsFolderName)))
                   .filePath(rig.notes().first()));
    return note.open(QIODevice::ReadOnly) ? QString::fromUtf8(note.readAll()) : QString();
}

} // namespace

// A kill while the second chunk decoded tore the checkpoint: the start makes the note from the live partial (the
// first sentence), then finds the audio, which holds all three. The note gets them before the audio goes.
TEST(MeetingLaunchRecovery, ATornCheckpointsAudioFillsTheNoteThePartialMadeBeforeItGoes)
{
    LaunchRig rig;
    const QString session = QStringLiteral("120000-0000ABCD");
    rig.putPartial(session, {QStringLiteral("Me: we ship on friday")});
    QFile file(rig.store.url);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"meetingStartedAtISO\":\"2026-12-19T12:00:00Z\",\"sessionID\":\"1200");
    file.close();
    const MeetingAudioSpill spill = MeetingAudioSpill::besideCheckpoint(rig.store.url);
    spill.begin(session);
    ASSERT_EQ(spill.lane(AudioSource::mic).append(session, QList<float>(60 * 16000, 0.2f), VaultLockState::plaintext()),
        60 * 16000);
    rig.spilledSentences = {QStringLiteral("we ship on friday"), QStringLiteral("the budget review moves to thursday"),
        QStringLiteral("and we test on monday")};

    rig.run();

    ASSERT_EQ(rig.notes().size(), 1);
    const QString text = noteText(rig);
    for (const QString& sentence : rig.spilledSentences)
        EXPECT_TRUE(text.contains(sentence)) << sentence.toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("we ship on friday")), 1) << text.toStdString();
    EXPECT_FALSE(spill.exists(session)) << "the audio goes once the note holds its words";
}

// A torn checkpoint's meeting: the sweep makes its note from the partial, then its audio decodes, which may take
// longer than the launch lasts. Its session marker goes before that decode, and a marker a launch so cut short left
// beside the note it wrote goes at the next.
TEST(MeetingLaunchRecovery, TheSessionMarkerOfATornCheckpointsMeetingGoesOnceItsNoteIsWritten)
{
    for (const bool noteFromAnEarlierLaunch : {false, true}) {
        SCOPED_TRACE(noteFromAnEarlierLaunch);
        LaunchRig rig;
        const QString session = QStringLiteral("120000-0000ABCD");
        if (noteFromAnEarlierLaunch)
            ASSERT_TRUE(RecoveryRig::writeNote(rig.vault, session, QStringLiteral("Me: we ship on friday")));
        else
            rig.putPartial(session, {QStringLiteral("Me: we ship on friday")});
        QFile file(rig.store.url);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"meetingStartedAtISO\":\"2026-12-19T12:00:00Z\",\"sessionID\":\"1200");
        file.close();
        const MeetingAudioSpill spill = MeetingAudioSpill::besideCheckpoint(rig.store.url);
        spill.begin(session);
        ASSERT_GT(
            spill.lane(AudioSource::mic).append(session, QList<float>(3 * 16000, 0.2f), VaultLockState::plaintext()), 0);
        MeetingSessionMarker::write(session, QStringLiteral("2026-12-19T12:00:00Z"), rig.marker);
        std::optional<bool> markedWhileDecoding;
        rig.beforeDecode = [&] {
            if (!markedWhileDecoding)
                markedWhileDecoding = QFile::exists(rig.marker);
        };

        rig.run();

        ASSERT_EQ(rig.notes().size(), 1);
        EXPECT_EQ(markedWhileDecoding, std::optional<bool>(false));
        EXPECT_FALSE(QFile::exists(rig.marker));
        EXPECT_FALSE(rig.notices.join(u'\n').contains(QStringLiteral("Meeting not recovered")));
    }
}

// A kill after the Stop wrote the note with a stand-in and before its decode ended: the checkpoint names the
// stand-in and where its audio lies; the next start decodes it there and puts it in the note. Where the checkpoint
// keeps the transcript's segments (and the stand-in its window's time) the decode's lines go each at its time among
// the other lane's; a checkpoint of an earlier version without them gets the words on the mark's line.
TEST(MeetingLaunchRecovery, AKillBeforeAStandInsDecodeEndedPutsItsWordsInTheNoteAtTheNextStart)
{
    for (const bool segmentsKept : {false, true}) {
        SCOPED_TRACE(segmentsKept);
        LaunchRig rig;
        const QString session = QStringLiteral("120000-0000ABCD");
        const QString mark = QStringLiteral("[still decoding #1: and wii test on mundane]");
        const QString transcript = QStringLiteral("Me: we ship on friday\nThem: ") + mark + QStringLiteral("\nMe: great");
        ASSERT_TRUE(RecoveryRig::writeNote(rig.vault, session, transcript));
        MeetingCheckpoint checkpoint = checkpointOf(session, transcript);
        checkpoint.micSamplesCovered = 5 * 16000;
        checkpoint.systemSamplesCovered = 5 * 16000;
        checkpoint.standIns = {{1, true, 16000, 5 * 16000, 16000}};
        if (segmentsKept) {
            checkpoint.standIns[0].windowStart = 2.0;
            checkpoint.segments = {{AudioSource::mic, 0.5, 3, QStringLiteral("we ship on friday"), {}, {}},
                {AudioSource::system, 6, 10, mark, {}, {}}, {AudioSource::mic, 7, 8, QStringLiteral("great"), {}, {}}};
            // The far side spoke before the user's "great" and after it.
            rig.spilledSegments = {{QStringLiteral("and we test"), 2, 4, 0, 0}, {QStringLiteral("on monday"), 7, 8, 0, 0}};
        }
        rig.put(checkpoint);
        const MeetingAudioSpill spill = MeetingAudioSpill::besideCheckpoint(rig.store.url);
        spill.begin(session);
        // No voice in the far side's audio, so its lines keep no number: this is about where they go.
        for (const AudioSource lane : {AudioSource::mic, AudioSource::system})
            ASSERT_GT(spill.lane(lane).append(session, QList<float>(5 * 16000, lane == AudioSource::mic ? 0.2f : 0.0f),
                          VaultLockState::plaintext()),
                0);

        rig.run();

        ASSERT_EQ(rig.notes().size(), 1);
        const QString text = noteText(rig);
        EXPECT_TRUE(text.contains(segmentsKept
                ? QStringLiteral("Me: we ship on friday\nThem: and we test\nMe: great\nThem: on monday\n")
                : QStringLiteral("Me: we ship on friday\nThem: and we test on monday\nMe: great\n")))
            << text.toStdString();
        EXPECT_FALSE(MeetingStandIn::anyIn(text)) << text.toStdString();
        EXPECT_EQ(rig.spillDecodes.load(), 1) << "only the stand-in's window";
        EXPECT_FALSE(spill.exists(session));
        EXPECT_FALSE(rig.store.fileFor(session));
    }
}

// A meeting that ended on a full disk kept its transcript in the checkpoint and its partial; a clean quit, then a
// start with room again: the note is filed, and the banner does not say Tollvane quit during the meeting.
TEST(MeetingLaunchRecovery, AMeetingWhoseSaveFailedIsFiledWithoutSayingTollvaneQuitDuringIt)
{
    for (const bool ended : {true, false}) {
        SCOPED_TRACE(ended);
        RecoveredMeetingBannerModel::shared().dismiss();
        LaunchRig rig;
        const QString session = QStringLiteral("120000-0000ABCD");
        rig.putPartial(session, {QStringLiteral("Me: the budget is final")});
        MeetingCheckpoint checkpoint
            = checkpointOf(session, QStringLiteral("Me: the budget is final\nMe: and the plan too"));
        checkpoint.ended = ended;
        rig.put(checkpoint);
        rig.run();
        ASSERT_EQ(rig.notes().size(), 1);
        ASSERT_TRUE(test::waitFor([] { return RecoveredMeetingBannerModel::shared().pending().has_value(); }));
        EXPECT_EQ(RecoveredMeetingBannerModel::shared().pending()->quitDuringMeeting, !ended);
        if (ended) {
            EXPECT_TRUE(noteText(rig).contains(QStringLiteral("and the plan too"))) << noteText(rig).toStdString();
        }
        // The notice of the note saved without a summary says what the banner says.
        EXPECT_EQ(rig.notices,
            QStringList {ended ? QStringLiteral("Meeting saved without a summary: A meeting's note couldn't be written "
                                                "when it ended. It has been saved now, but Tollvane couldn't summarize "
                                                "it. The full transcript was saved to your vault.")
                               : QStringLiteral("Recovered meeting saved without a summary: Tollvane recovered a meeting "
                                                "that was interrupted, but could not summarize it. The full transcript "
                                                "was saved to your vault.")});
        EXPECT_FALSE(QFile::exists(rig.store.url));
        EXPECT_TRUE(rig.partials.list().isEmpty());
    }
    RecoveredMeetingBannerModel::shared().dismiss();
}

// A kill before the note was written, the far side's last lines (two voices) still only in the spill: the next start
// numbers them from their voices, among the voices the checkpoint's own far lines kept beside them, or from the
// first number where the checkpoint holds none.
TEST(MeetingLaunchRecovery, FarLinesOfTwoVoicesRecoveredAfterAKillAreNumbered)
{
    for (const char* voice : {"slt", "awb"}) {
        QString why;
        if (!test::canSpeak(QString::fromLatin1(voice), &why))
            GTEST_SKIP() << why.toStdString();
    }
    // The far side's audio: four sentences, the voices in turn, half a second apart.
    const QList<std::pair<QString, QString>> said {{QStringLiteral("slt"), QStringLiteral("we can ship the release on friday")},
        {QStringLiteral("awb"), QStringLiteral("the budget review moves to thursday")},
        {QStringLiteral("slt"), QStringLiteral("then we test everything on monday")},
        {QStringLiteral("awb"), QStringLiteral("and the report goes out on tuesday")}};
    QTemporaryDir dir;
    std::vector<float> audio;
    QList<std::pair<double, double>> spans;
    for (const auto& [voice, text] : said) {
        const QString wav = dir.filePath(QStringLiteral("s%1.wav").arg(spans.size()));
        QString error;
        ASSERT_TRUE(test::speak(text, voice, wav, &error)) << error.toStdString();
        const auto samples = AudioFileFeed::readWav(wav);
        ASSERT_TRUE(bool(samples));
        const double start = double(audio.size()) / 16000;
        audio.insert(audio.end(), samples.value().begin(), samples.value().end());
        spans.append({start, double(audio.size()) / 16000});
        audio.insert(audio.end(), 8000, 0.0f);
    }
    ASSERT_LT(audio.size(), size_t(MeetingAudioSpill::windowSeconds * 16000)) << "one decode window";
    const struct {
        const char* name;
        int keptLines; // the far lines the checkpoint holds, numbered as they were heard
        const char* expected;
    } cases[] = {
        {"the checkpoint holds no far line", 0,
            "Me: hello everyone\nSpeaker 1: we can ship the release on friday\n"
            "Speaker 2: the budget review moves to thursday\nSpeaker 1: then we test everything on monday\n"
            "Speaker 2: and the report goes out on tuesday\n"},
        {"the checkpoint holds two far lines numbered the other way round", 2,
            "Me: hello everyone\nSpeaker 2: we can ship the release on friday\n"
            "Speaker 1: the budget review moves to thursday\nSpeaker 2: then we test everything on monday\n"
            "Speaker 1: and the report goes out on tuesday\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryRig rig;
        const QString session = QStringLiteral("120000-0000ABCD");
        MeetingCheckpoint checkpoint = checkpointOf(session, QStringLiteral("Me: hello everyone"));
        checkpoint.segments = {{AudioSource::mic, 0, 0.4, QStringLiteral("hello everyone"), {}, {}}};
        for (int i = 0; i < c.keptLines; ++i) {
            const TranscriptSegment far {
                AudioSource::system, spans[i].first, spans[i].second, said[i].second, i == 0 ? 2 : 1, {}};
            checkpoint.segments.append(far);
            const std::optional<MeetingFarVoice> voice = MeetingAudioSpill::farVoiceOf(far, audio, 0);
            ASSERT_TRUE(voice.has_value());
            checkpoint.farVoices.append(*voice);
            checkpoint.transcript += (i == 0 ? QStringLiteral("\nSpeaker 2: ") : QStringLiteral("\nSpeaker 1: ")) + far.text;
        }
        // What the kill left: the checkpoint of the lines before, the audio of all.
        const qint64 covered = c.keptLines ? qint64(spans[c.keptLines - 1].second * 16000) : 0;
        checkpoint.micSamplesCovered = 0;
        checkpoint.systemSamplesCovered = covered;
        rig.put(checkpoint);
        const MeetingAudioSpill spill = MeetingAudioSpill::besideCheckpoint(rig.store.url);
        spill.begin(session);
        ASSERT_GT(spill.lane(AudioSource::system)
                      .append(session, QList<float>(audio.begin(), audio.end()), VaultLockState::plaintext()),
            0);
        const double tailStart = double(covered) / 16000;
        for (qsizetype i = c.keptLines; i < said.size(); ++i)
            rig.spilledSegments.append({said[i].second, float(spans[i].first - tailStart),
                float(spans[i].second - tailStart), 0, 0});

        rig.queue->attemptIfIdle();
        rig.queue->waitForDone();

        ASSERT_EQ(rig.notes().size(), 1);
        const QString text = noteText(rig);
        EXPECT_TRUE(text.contains(QLatin1String(c.expected))) << text.toStdString();
    }
}

// A kill after the Stop wrote a note whose last chunk stood in, before the decode ended: the note's summary was made
// from the mark. The next start decodes the chunk into the note and asks the structuring again with the decoded
// words, never a mark; the summary becomes the new one unless the user rewrote it meanwhile. So too after a kill
// once the decode was in the note, while the summary was being made again. With cleanup turned off since, or from a
// checkpoint of the version that kept no summary, no model is asked.
TEST(MeetingLaunchRecovery, ASummaryMadeFromAStandInsMarkIsMadeAgainOnceTheNextStartDecodesIt)
{
    const struct {
        const char* name;
        bool cleanupOn;
        bool userRewritesSummary;
        bool summaryKept; // the checkpoint keeps the summary as written
        bool decodedBeforeTheKill;
        const char* summary; // the note's at the end
    } cases[] = {
        {"untouched", true, false, true, false, "The release ships on Friday."},
        {"the user's summary", true, true, true, false, "My own summary."},
        {"killed while it was made again", true, false, true, true, "The release ships on Friday."},
        {"cleanup off", false, false, true, false, "Something is still said."},
        {"a checkpoint of the version before", true, false, false, false, "Something is still said."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchRig rig;
        const QString session = QStringLiteral("120000-0000ABCD");
        std::mutex mutex;
        QStringList asked; // the transcripts the structuring was given
        const MeetingFinalizer::Structure structure = [&](const QString& transcript, const QStringList&,
                                                          const QStringList&) -> std::optional<MeetingNote> {
            std::lock_guard lock(mutex);
            asked << transcript;
            MeetingNote made;
            made.summary = transcript.contains(QStringLiteral("friday")) ? QStringLiteral("The release ships on Friday.")
                                                                         : QStringLiteral("Something is still said.");
            return made;
        };
        // The note the Stop wrote, structured from the mark.
        const QString transcript = QStringLiteral("Me: hello everyone\nMe: [still decoding #1: we sip the]");
        MeetingFinalizer finalizer;
        finalizer.vaultRoot = rig.vault;
        finalizer.structure = structure;
        MeetingFinalizer::Input input;
        input.transcript = transcript;
        input.source = QStringLiteral("zoom");
        input.sessionID = session;
        const std::optional<QString> path = finalizer.finalize(input).url;
        ASSERT_TRUE(path);
        const auto read = [&] {
            QFile file(*path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QString first = read();
        ASSERT_TRUE(first.contains(QStringLiteral("Something is still said."))) << first.toStdString();
        MeetingCheckpoint checkpoint = checkpointOf(session, transcript);
        checkpoint.micSamplesCovered = 5 * 16000;
        checkpoint.systemSamplesCovered = 0;
        checkpoint.standIns = {{1, false, 16000, 5 * 16000, 16000}};
        if (c.summaryKept)
            checkpoint.writtenSummary = MeetingContinuation::summarySections(first);
        if (c.decodedBeforeTheKill) {
            const MeetingStandInWords decoded {1, QStringLiteral("we ship the release on friday morning"), {}, {}};
            ASSERT_TRUE(MeetingNoteRewrite::apply(
                *path, [&](const QString& note) { return MeetingNoteRewrite::withStandIns(note, {decoded}); }));
            checkpoint.transcript = decoded.appliedTo(checkpoint.transcript);
            checkpoint.standIns.clear();
        }
        rig.put(checkpoint);
        const MeetingAudioSpill spill = MeetingAudioSpill::besideCheckpoint(rig.store.url);
        spill.begin(session);
        ASSERT_GT(spill.lane(AudioSource::mic).append(session, QList<float>(5 * 16000, 0.2f), VaultLockState::plaintext()),
            0);
        rig.spilledWords = QStringLiteral("we ship the release on friday morning");
        if (c.userRewritesSummary) {
            QString edited = first;
            edited.replace(QStringLiteral("Something is still said."), QStringLiteral("My own summary."));
            QFile file(*path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(edited.toUtf8());
        }
        {
            std::lock_guard lock(mutex);
            asked.clear();
        }
        rig.structureAgain = [&](const QString& decoded, const QString& root) {
            MeetingFinalizer again;
            again.vaultRoot = root;
            again.structure = structure;
            again.cleanupOff = !c.cleanupOn;
            return again.structureAgain(decoded);
        };

        rig.run();

        ASSERT_EQ(rig.notes().size(), 1);
        const QString last = read();
        EXPECT_TRUE(last.contains(QStringLiteral("Me: we ship the release on friday morning"))) << last.toStdString();
        EXPECT_FALSE(MeetingStandIn::anyIn(last)) << last.toStdString();
        EXPECT_TRUE(last.contains(QStringLiteral("## Summary\n\n") + QString::fromLatin1(c.summary) + u'\n'))
            << last.toStdString();
        EXPECT_FALSE(rig.store.fileFor(session));
        EXPECT_FALSE(spill.exists(session));
        std::lock_guard lock(mutex);
        if (!c.cleanupOn || !c.summaryKept) {
            EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
            continue;
        }
        ASSERT_FALSE(asked.isEmpty());
        for (const QString& given : asked) {
            EXPECT_TRUE(given.contains(QStringLiteral("we ship the release on friday morning"))) << given.toStdString();
            EXPECT_FALSE(MeetingStandIn::anyIn(given)) << given.toStdString();
        }
    }
}
