#include "diagnostics/ConsentEvidenceLog.h"
#include "diagnostics/EvalCaptureLog.h"
#include "diagnostics/MetricsLog.h"
#include "diagnostics/TraceLog.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/AppendQueues.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;

namespace {

RunRecord run(const QString& id)
{
    RunRecord r;
    r.id = id;
    r.startedAt = QStringLiteral("2025-03-04T16:05:09Z");
    r.kind = QStringLiteral("dictation");
    r.model = QStringLiteral("claude-sonnet");
    r.transcribeMs = 610;
    r.totalMs = 1900;
    r.rawChars = 42;
    r.authMode = QStringLiteral("claude-cli");
    return r;
}

QStringList idsIn(const QString& path)
{
    QStringList ids;
    for (const QByteArray& line : test::linesOf(path))
        ids << RunRecord::fromJson(line).value().id;
    return ids;
}

} // namespace

TEST(RunRecord, GoldenLinesOfADictationAndAMeeting)
{
    RunRecord d = run(QStringLiteral("ID-1"));
    d.promptVersions = {QStringLiteral("dictation@v3")};
    d.cleanMs = 800;
    d.cleanedChars = 40;
    d.cleanWindows = 1;
    d.chunkCount = 3;
    d.earlyWindows = 0;
    EXPECT_EQ(d.toJson(),
        QByteArray(R"({"id":"ID-1","startedAt":"2025-03-04T16:05:09Z","kind":"dictation","model":"claude-sonnet",)"
                   R"("promptVersions":["dictation@v3"],"transcribeMs":610,"cleanMs":800,"totalMs":1900,)"
                   R"("rawChars":42,"cleanedChars":40,"fellBack":false,"authMode":"claude-cli","cleanWindows":1,)"
                   R"("chunkCount":3,"earlyWindows":0})"));

    RunRecord m = run(QStringLiteral("ID-2"));
    m.kind = QStringLiteral("meeting");
    m.model = QStringLiteral("small.en");
    m.promptVersions = {QStringLiteral("meeting-structuring@v5"), QStringLiteral("meeting-map@v5"),
        QStringLiteral("meeting-reduce@v5"), QStringLiteral("action-items@v4")};
    m.loadMs = 20;
    m.structureMs = 5000;
    m.authMode = QStringLiteral("none");
    m.cleanupSkipReason = QStringLiteral("n/a");
    m.cleanLoadMs = 1;
    m.cleanPromptEvalMs = 2;
    m.cleanEvalMs = 3;
    EXPECT_EQ(m.toJson(),
        QByteArray(R"({"id":"ID-2","startedAt":"2025-03-04T16:05:09Z","kind":"meeting","model":"small.en",)"
                   R"("promptVersions":["meeting-structuring@v5","meeting-map@v5","meeting-reduce@v5",)"
                   R"("action-items@v4"],"loadMs":20,"transcribeMs":610,"structureMs":5000,"totalMs":1900,)"
                   R"("rawChars":42,"fellBack":false,"authMode":"none","cleanupSkipReason":"n\/a","cleanLoadMs":1,)"
                   R"("cleanPromptEvalMs":2,"cleanEvalMs":3})"));
    EXPECT_EQ(RunRecord::fromJson(m.toJson()), m);
    EXPECT_EQ(RunRecord::fromJson(d.toJson()), d);
}

TEST(RunRecord, RequiredKeysMustBePresent)
{
    QByteArray json = run(QStringLiteral("x")).toJson();
    json.replace(R"(,"authMode":"claude-cli")", "");
    ASSERT_FALSE(json.contains("authMode"));
    EXPECT_FALSE(RunRecord::fromJson(json));
}

TEST(MetricsLog, LivesInTheApplicationSupportFolderBehindItsQueue)
{
    EXPECT_EQ(MetricsLog::defaultDir(), AppPaths::applicationSupportDir());
    EXPECT_EQ(MetricsLog().path(), AppPaths::applicationSupportDir() + QStringLiteral("/metrics.jsonl"));
    EXPECT_EQ(MetricsLog::mutationQueue().label(), QStringLiteral("com.omberlyn.tollvane.metricsLog"));
}

TEST(JsonLinesStores, TerminationWaitsForEveryStoreQueue)
{
    (void)MetricsLog::mutationQueue();
    (void)EvalCaptureLog::mutationQueue();
    (void)ConsentEvidenceLog::mutationQueue();
    (void)TraceLog::mutationQueue();
    EXPECT_EQ(&MetricsLog::mutationQueue(), &MetricsLog::mutationQueue()); // one queue per store

    // a write still running when termination starts is finished before drainAll returns
    const QString dir = test::makeTempDir();
    std::atomic<bool> written {false};
    MetricsLog::mutationQueue().async([&] {
        QThread::msleep(50);
        MetricsLog(dir).append(run(QStringLiteral("late")));
        written = true;
    });
    const QStringList drained = AppendQueues::shared().drainAll();
    EXPECT_TRUE(written);
    for (const char* label :
        {MetricsLog::queueLabel, EvalCaptureLog::queueLabel, ConsentEvidenceLog::queueLabel, TraceLog::queueLabel})
        EXPECT_EQ(drained.count(QString::fromLatin1(label)), 1) << label;
}

TEST(MetricsLog, FirstAppendCreatesTheFolderAndAOneLineFile)
{
    const QString dir = test::makeTempDir() + QStringLiteral("/nested/support");
    MetricsLog log(dir);
    log.append(run(QStringLiteral("A")));
    EXPECT_EQ(test::readAll(log.path()), run(QStringLiteral("A")).toJson() + '\n');
}

TEST(MetricsLog, KeepsTheNewest5000)
{
    MetricsLog log(test::makeTempDir());
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.append(run(QString::number(i)).toJson()).append('\n');
    test::writeAll(log.path(), bytes);
    log.append(run(QStringLiteral("new")));
    const QStringList ids = idsIn(log.path());
    ASSERT_EQ(ids.size(), 5000);
    EXPECT_EQ(ids.first(), QStringLiteral("1"));
    EXPECT_EQ(ids.last(), QStringLiteral("new"));
}

TEST(MetricsLog, DamagedAndEmptyLinesDisappearAtTheNextAppend)
{
    MetricsLog log(test::makeTempDir());
    test::writeAll(log.path(),
        run(QStringLiteral("A")).toJson() + "\n\n{\"id\":\"broken\"\n" + run(QStringLiteral("B")).toJson() + '\n');
    log.append(run(QStringLiteral("C")));
    EXPECT_EQ(idsIn(log.path()), (QStringList {"A", "B", "C"}));
}

TEST(MetricsLog, ConcurrentAppendsLoseNothing)
{
    MetricsLog log(test::makeTempDir());
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i)
                log.append(run(QStringLiteral("%1-%2").arg(w).arg(i)));
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(idsIn(log.path()).size(), 100);
}

TEST(MetricsNoteCleanup, DeletesOnlyTheApplicationsOwnNote)
{
    EXPECT_FALSE(MetricsNoteCleanup::shouldDelete(std::nullopt));
    EXPECT_FALSE(MetricsNoteCleanup::shouldDelete(QStringLiteral("type: metrics")));
    EXPECT_FALSE(MetricsNoteCleanup::shouldDelete(QStringLiteral("source: marrowbeck")));
    EXPECT_FALSE(MetricsNoteCleanup::shouldDelete(QStringLiteral("Type: metrics\nsource: marrowbeck")));
    EXPECT_TRUE(MetricsNoteCleanup::shouldDelete(QStringLiteral("x source: marrowbeck y\n---type: metrics")));
}

namespace {

class MetricsRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vault = test::makeTempDir(QStringLiteral("vault"));
        UserDefaults::setStandard(defaults);
    }
    void TearDown() override
    {
        UserDefaults::setStandard(nullptr);
        vaultcrypto::VaultCryptoSession::reset();
    }
    QString vault;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    QString note() const { return vault + QStringLiteral("/Tollvane Metrics.md"); }
};

} // namespace

TEST_F(MetricsRecorderTest, RecordAppendsAndRemovesTheLeakedNote)
{
    test::writeAll(note(), "---\ntype: metrics\nsource: marrowbeck\n---\n");
    test::writeAll(vault + QStringLiteral("/Other.md"), "type: metrics source: marrowbeck");
    MetricsRecorder::record(run(QStringLiteral("R")), vault);
    EXPECT_FALSE(QFileInfo::exists(note()));
    EXPECT_TRUE(QFileInfo::exists(vault + QStringLiteral("/Other.md")));
    EXPECT_TRUE(idsIn(MetricsLog().path()).contains(QStringLiteral("R")));
}

TEST_F(MetricsRecorderTest, KeepsAUsersNoteAndDoesNothingWithoutAVault)
{
    test::writeAll(note(), "type: metrics\nmy own note");
    MetricsRecorder::cleanupLeakedVaultNote(vault);
    EXPECT_TRUE(QFileInfo::exists(note()));

    test::writeAll(note(), "type: metrics source: marrowbeck");
    MetricsRecorder::cleanupLeakedVaultNote(std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(note()));
}

TEST_F(MetricsRecorderTest, ASealedNoteIsKeptWhileLockedAndRemovedWhenOpen)
{
    const auto key = test::unlockedState();
    const QString sealed = vaultcrypto::VaultNoteFile::sealed(note());
    test::writeAll(sealed,
        vaultcrypto::VaultCryptoEnvelope::seal(QByteArray("type: metrics source: marrowbeck"), *key.key()).value());

    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked());
    MetricsRecorder::cleanupLeakedVaultNote(vault);
    EXPECT_TRUE(QFileInfo::exists(sealed));

    vaultcrypto::VaultCryptoSession::setCurrent(key);
    MetricsRecorder::cleanupLeakedVaultNote(vault);
    EXPECT_FALSE(QFileInfo::exists(sealed));
}

TEST(TimeSaved, Display)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "~0m"},
        {-5, "~0m"},
        {39, "~0m"},
        {40, "~1m"},
        {2399, "~59m"},
        {2400, "~1h"},
        {3000, "~1h"},
        {3600, "~2h"},
    };
    for (const auto& [words, text] : cases)
        EXPECT_EQ(TimeSaved::display(words), QString::fromLatin1(text)) << words;
}
