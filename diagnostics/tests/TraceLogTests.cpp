#include "diagnostics/TraceLog.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/AppendQueues.h"
#include "testing/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;
using vaultcrypto::VaultCryptoEnvelope;
using vaultcrypto::VaultLockState;

namespace {

TraceRecord record(const QString& id, int day = 1)
{
    TraceRecord r;
    r.id = id;
    r.startedAt = QStringLiteral("2025-03-%1T10:00:00Z").arg(day, 2, 10, QLatin1Char('0'));
    r.kind = QStringLiteral("dictation");
    r.stages = {{QStringLiteral("record"), 100}};
    r.provider = QStringLiteral("builtin");
    r.model = QStringLiteral("m");
    return r;
}

QStringList idsOf(const QList<TraceRecord>& records)
{
    QStringList ids;
    for (const TraceRecord& r : records)
        ids << r.id;
    return ids;
}

class TraceLogTest : public ::testing::Test {
protected:
    QString dir = QDir(test::makeTempDir(QStringLiteral("traces"))).filePath(QStringLiteral("traces"));
    TraceLog log {dir};
    const VaultLockState plain = VaultLockState::plaintext();
    const VaultLockState locked = VaultLockState::locked();
    const VaultLockState unlocked = test::unlockedState();
};

} // namespace

TEST(TraceLogPaths, DefaultFolderIsTracesInTheApplicationSupportFolder)
{
    EXPECT_EQ(TraceLog::defaultDir(), AppPaths::applicationSupportDir() + QStringLiteral("/traces"));
    EXPECT_TRUE(TraceLog::defaultDir().startsWith(test::testHome()));
    EXPECT_FALSE(QFileInfo::exists(TraceLog::defaultDir())); // computing it creates nothing
    EXPECT_EQ(TraceLog::mutationQueue().label(), QStringLiteral("com.omberlyn.tollvane.traceLog"));
}

TEST_F(TraceLogTest, FirstAppendCreatesTheFolderAndTheSecondAddsALine)
{
    EXPECT_FALSE(QFileInfo::exists(dir));
    log.append(record(QStringLiteral("A")), plain);
    ASSERT_TRUE(QFileInfo::exists(log.indexPath()));
    log.append(record(QStringLiteral("B")), plain);
    const QByteArray bytes = test::readAll(log.indexPath());
    EXPECT_EQ(bytes.count('\n'), 2);
    EXPECT_TRUE(bytes.endsWith('\n'));
    EXPECT_EQ(test::linesOf(log.indexPath()).first(), record(QStringLiteral("A")).toJson().value());
    EXPECT_EQ(idsOf(log.recent(10, plain)), (QStringList {"A", "B"}));
}

TEST_F(TraceLogTest, LockedAppendTouchesNothing)
{
    log.append(record(QStringLiteral("A")), locked);
    EXPECT_FALSE(QFileInfo::exists(dir));
}

TEST_F(TraceLogTest, SealedLineOpensWithTheKeyAndIsSkippedWithoutIt)
{
    log.append(record(QStringLiteral("S")), unlocked);
    const QList<QByteArray> lines = test::linesOf(log.indexPath());
    ASSERT_EQ(lines.size(), 1);
    const auto envelope = QByteArray::fromBase64Encoding(lines[0], QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(envelope);
    EXPECT_TRUE(envelope.decoded.startsWith(QByteArray(VaultCryptoEnvelope::magic, VaultCryptoEnvelope::magicLength)));
    EXPECT_EQ(
        VaultCryptoEnvelope::open(*envelope, *unlocked.key()).value(), record(QStringLiteral("S")).toJson().value());

    EXPECT_EQ(log.recent(10, unlocked), QList<TraceRecord> {record(QStringLiteral("S"))});
    EXPECT_TRUE(log.recent(10, plain).isEmpty());
    EXPECT_TRUE(log.recent(10, locked).isEmpty());
    EXPECT_TRUE(log.recent(10, test::unlockedState('z')).isEmpty()); // another key
}

TEST_F(TraceLogTest, MixedFileYieldsTheReadableRecordsInOrder)
{
    log.append(record(QStringLiteral("plain")), plain);
    log.append(record(QStringLiteral("sealed")), unlocked);
    QByteArray bytes = test::readAll(log.indexPath());
    bytes.append("\n\ngarbage line\n{\"id\":\"nokind\"}\n");
    test::writeAll(log.indexPath(), bytes);
    EXPECT_EQ(idsOf(log.recent(10, unlocked)), (QStringList {"plain", "sealed"}));
    EXPECT_EQ(idsOf(log.recent(10, plain)), QStringList {"plain"});
}

TEST_F(TraceLogTest, RecentGivesTheLastRecordsOldestFirst)
{
    for (int i = 1; i <= 5; ++i)
        log.append(record(QString::number(i)), plain);
    EXPECT_EQ(idsOf(log.recent(2, plain)), (QStringList {"4", "5"}));
    EXPECT_EQ(log.recent(0, plain).size(), 0);
    EXPECT_TRUE(TraceLog(dir + QStringLiteral("-none")).recent(5, plain).isEmpty());
}

TEST_F(TraceLogTest, AppendAfterACutShortLastLineStartsAFreshLine)
{
    log.append(record(QStringLiteral("A")), plain);
    QByteArray bytes = test::readAll(log.indexPath());
    bytes.chop(5); // a crash in the middle of the line
    test::writeAll(log.indexPath(), bytes);
    log.append(record(QStringLiteral("B")), plain);
    EXPECT_EQ(idsOf(log.recent(10, plain)), QStringList {"B"});
}

TEST_F(TraceLogTest, AudioAssetFollowsTheLockState)
{
    const QByteArray wav("RIFF....WAVEfmt fake pcm");
    EXPECT_EQ(log.writeAudioAsset(QStringLiteral("L"), wav, locked), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(dir));

    EXPECT_EQ(log.writeAudioAsset(QStringLiteral("P"), wav, plain), QStringLiteral("P/audio.wav"));
    EXPECT_EQ(test::readAll(dir + QStringLiteral("/P/audio.wav")), wav);

    EXPECT_EQ(log.writeAudioAsset(QStringLiteral("U"), wav, unlocked), QStringLiteral("U/audio.wav"));
    const QByteArray sealed = test::readAll(dir + QStringLiteral("/U/audio.wav"));
    EXPECT_TRUE(sealed.startsWith(VaultCryptoEnvelope::magic));
    EXPECT_EQ(VaultCryptoEnvelope::open(sealed, *unlocked.key()).value(), wav);
}

TEST_F(TraceLogTest, IdsThatAreNotPlainFolderNamesNeverReachTheDisk)
{
    const QString outside = QFileInfo(dir).absolutePath();
    test::writeAll(outside + QStringLiteral("/precious.txt"), "keep");
    for (const char* id : {"", ".", "..", "../x", "a/b", "a\\b"}) {
        EXPECT_FALSE(TraceLog::isFolderName(QString::fromLatin1(id))) << id;
        EXPECT_EQ(log.writeAudioAsset(QString::fromLatin1(id), "x", plain), std::nullopt) << id;
    }
    EXPECT_TRUE(TraceLog::isFolderName(QStringLiteral("0F6C3E2A-7B1D")));

    // a line naming ".." is pruned from the index, but the folder above the traces stays
    log.append(record(QStringLiteral(".."), 1), plain);
    log.append(record(QStringLiteral("new"), 2), plain);
    log.prune(1, plain);
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/precious.txt")));
    EXPECT_TRUE(QFileInfo::exists(dir));
}

namespace {

// Gives each trace a folder whose audio makes its size exactly `size` bytes.
void appendSized(TraceLog& log, const TraceRecord& r, qint64 size, const VaultLockState& state)
{
    log.append(r, state);
    const qint64 json = r.toJson().value().size();
    ASSERT_GT(size, json);
    test::writeAll(log.dir() + QLatin1Char('/') + r.id + QStringLiteral("/audio.wav"), QByteArray(size - json, 'a'));
}

} // namespace

TEST_F(TraceLogTest, PruneAtOrUnderTheCapChangesNothing)
{
    appendSized(log, record(QStringLiteral("A"), 1), 300, plain);
    appendSized(log, record(QStringLiteral("B"), 2), 300, plain);
    const QByteArray before = test::readAll(log.indexPath());
    const QDateTime modified = QFileInfo(log.indexPath()).lastModified();
    QThread::msleep(20);
    log.prune(600, plain);
    EXPECT_EQ(test::readAll(log.indexPath()), before);
    EXPECT_EQ(QFileInfo(log.indexPath()).lastModified(), modified);
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/A")));
}

TEST_F(TraceLogTest, PruneRemovesTheOldestWithItsFolderAndKeepsTheOrder)
{
    appendSized(log, record(QStringLiteral("B"), 2), 300, plain);
    appendSized(log, record(QStringLiteral("A"), 1), 300, plain);
    appendSized(log, record(QStringLiteral("C"), 3), 300, plain);
    log.prune(700, plain);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/A")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/B/audio.wav")));
    EXPECT_EQ(idsOf(log.recent(10, plain)), (QStringList {"B", "C"}));
}

TEST_F(TraceLogTest, PruneWhileLockedTouchesNothing)
{
    appendSized(log, record(QStringLiteral("old"), 1), 300, plain);
    log.append(record(QStringLiteral("sealed"), 2), unlocked);
    const QByteArray before = test::readAll(log.indexPath());
    log.prune(1, locked);
    EXPECT_EQ(test::readAll(log.indexPath()), before);
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/old/audio.wav")));
    // the sealed line is still there for the key
    EXPECT_EQ(idsOf(log.recent(10, unlocked)), (QStringList {"old", "sealed"}));
}

TEST_F(TraceLogTest, PruneCarriesLinesItCannotReadThroughUnchanged)
{
    log.append(record(QStringLiteral("sealed"), 1), unlocked);
    appendSized(log, record(QStringLiteral("old"), 2), 300, plain);
    appendSized(log, record(QStringLiteral("new"), 3), 300, plain);
    QByteArray bytes = test::readAll(log.indexPath());
    bytes.append("damaged {\n");
    test::writeAll(log.indexPath(), bytes);
    const QList<QByteArray> before = test::linesOf(log.indexPath());

    log.prune(400, plain); // no key: the sealed and the damaged line are unreadable
    const QList<QByteArray> after = test::linesOf(log.indexPath());
    EXPECT_EQ(after, (QList<QByteArray> {before[0], before[2], before[3]}));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/old")));
    EXPECT_EQ(idsOf(log.recent(10, unlocked)), (QStringList {"sealed", "new"}));
}

TEST_F(TraceLogTest, PruneMovesLinesAlreadyInTheRightFormByteForByte)
{
    // a plain line from another writer: other key order, a key this version does not know
    const QByteArray foreign = R"({"kind":"chat","id":"foreign","startedAt":"2025-03-05T10:00:00Z","stages":[],)"
                               R"("provider":"p","model":"m","promptVersions":[],"fellBack":false,)"
                               R"("providerUnreachable":false,"futureField":1})";
    appendSized(log, record(QStringLiteral("old"), 1), 300, plain);
    test::writeAll(log.indexPath(), test::readAll(log.indexPath()) + foreign + '\n');
    log.prune(200, plain);
    EXPECT_EQ(test::linesOf(log.indexPath()), QList<QByteArray> {foreign});

    // sealed lines that stay are not sealed afresh
    log.append(record(QStringLiteral("s1"), 6), unlocked);
    appendSized(log, record(QStringLiteral("s2"), 7), 300, unlocked);
    const QByteArray sealed = test::linesOf(log.indexPath()).at(1);
    // room for the two sealed traces only: the foreign line of the 5th goes
    log.prune(record(QStringLiteral("s1"), 6).toJson()->size() + 300, unlocked);
    const QList<QByteArray> after = test::linesOf(log.indexPath());
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0], sealed);
    EXPECT_EQ(idsOf(log.recent(10, unlocked)), (QStringList {"s1", "s2"}));
}

TEST_F(TraceLogTest, PruneWhileUnlockedSealsThePlainLinesItKeeps)
{
    appendSized(log, record(QStringLiteral("old"), 1), 300, plain);
    appendSized(log, record(QStringLiteral("new"), 2), 300, plain);
    log.prune(400, unlocked);
    const QList<QByteArray> lines = test::linesOf(log.indexPath());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_FALSE(lines[0].startsWith('{'));
    EXPECT_TRUE(log.recent(10, plain).isEmpty());
    EXPECT_EQ(idsOf(log.recent(10, unlocked)), QStringList {"new"});
}

TEST_F(TraceLogTest, ConcurrentAppendsAudioWritesAndPrunesLoseNothing)
{
    constexpr int writers = 4, perWriter = 40;
    std::atomic<bool> done {false};
    std::thread pruner([&] {
        while (!done)
            log.prune(TraceLog::defaultCapBytes, plain); // rewrites nothing at this cap, but reads constantly
    });
    std::thread shrinker([&] {
        int i = 0;
        while (!done) {
            // a real rewrite in between the appends: each pass drops only its own oversized trace
            const QString id = QStringLiteral("big-%1").arg(i++);
            TraceRecord big = record(id, 1);
            big.verbatimTranscript = QString(4000, QLatin1Char('x'));
            log.append(big, plain);
            log.writeAudioAsset(id, QByteArray(100, 'w'), plain);
            log.prune(qint64(writers * perWriter) * 400, plain);
        }
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i)
                log.append(record(QStringLiteral("w%1-%2").arg(w).arg(i), 20), plain);
        });
    }
    for (auto& t : threads)
        t.join();
    done = true;
    pruner.join();
    shrinker.join();

    QStringList ids = idsOf(log.recent(100000, plain));
    ids.removeIf([](const QString& id) { return id.startsWith(QLatin1String("big-")); });
    EXPECT_EQ(ids.size(), writers * perWriter);
    for (int w = 0; w < writers; ++w) {
        QStringList mine;
        for (const QString& id : ids)
            if (id.startsWith(QStringLiteral("w%1-").arg(w)))
                mine << id;
        ASSERT_EQ(mine.size(), perWriter);
        for (int i = 0; i < perWriter; ++i)
            EXPECT_EQ(mine[i], QStringLiteral("w%1-%2").arg(w).arg(i)); // each writer's order is kept
    }
}

TEST(TraceRecorder, WritesOnlyWithTracingOnAndUnderTheStateOfTheWrite)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    QDir(TraceLog::defaultDir()).removeRecursively();

    EXPECT_FALSE(TraceRecorder::record(record(QStringLiteral("off"))));
    EXPECT_FALSE(TraceRecorder::recordAudio(QStringLiteral("off"), "wav"));
    TraceRecorder::waitUntilWritten();
    EXPECT_FALSE(QFileInfo::exists(TraceLog::defaultDir()));

    defaults->set(QStringLiteral("tracingEnabled"), true);
    EXPECT_FALSE(TraceRecorder::recordAudio(QStringLiteral("A"), "wav")); // audio has its own switch
    vaultcrypto::VaultCryptoSession::setCurrent(VaultLockState::locked());
    EXPECT_TRUE(TraceRecorder::record(record(QStringLiteral("locked"))));
    TraceRecorder::waitUntilWritten();
    EXPECT_FALSE(QFileInfo::exists(TraceLog::defaultDir()));

    const auto key = test::unlockedState();
    vaultcrypto::VaultCryptoSession::setCurrent(key);
    defaults->set(QStringLiteral("tracingAudioEnabled"), true);
    EXPECT_TRUE(TraceRecorder::record(record(QStringLiteral("A"))));
    EXPECT_TRUE(TraceRecorder::recordAudio(QStringLiteral("A"), "wav"));
    EXPECT_TRUE(AppendQueues::shared().drainAll().contains(QStringLiteral("com.omberlyn.tollvane.traceLog")));
    EXPECT_EQ(idsOf(TraceLog().recent(10, key)), QStringList {"A"});
    EXPECT_TRUE(TraceLog().recent(10, VaultLockState::plaintext()).isEmpty());
    EXPECT_EQ(
        VaultCryptoEnvelope::open(test::readAll(TraceLog::defaultDir() + QStringLiteral("/A/audio.wav")), *key.key())
            .value(),
        QByteArray("wav"));

    vaultcrypto::VaultCryptoSession::reset();
    UserDefaults::setStandard(nullptr);
}
