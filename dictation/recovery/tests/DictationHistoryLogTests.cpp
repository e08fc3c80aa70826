#include "diagnostics/MarrowbeckDateFormat.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "dictation/recovery/tests/RecoveryTestFiles.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

using namespace tollvane;
using test::readAll;
using test::writeAll;
using vaultcrypto::VaultLockState;

namespace {

VaultLockState unlocked()
{
    return VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x33')));
}

QString isoDaysAgo(int days)
{
    return MarrowbeckDateFormat::isoString(QDateTime::currentDateTimeUtc().addDays(-days));
}

DictationHistoryRecord record(const QString& session, const QString& timestamp = isoDaysAgo(0))
{
    return {timestamp, session, QStringLiteral("raw ") + session, std::nullopt, QStringLiteral("none"), std::nullopt};
}

class HistoryLogTest : public ::testing::Test {
protected:
    void SetUp() override { Prefs::d().remove(QStringLiteral("dictationHistoryMaxAgeDays")); }
    void TearDown() override
    {
        Prefs::d().remove(QStringLiteral("dictationHistoryMaxAgeDays"));
        vaultcrypto::VaultCryptoSession::reset();
    }
    DictationHistoryLog log {test::makeTempDir(QStringLiteral("history")) + QStringLiteral("/nested")};
    VaultLockState plain = VaultLockState::plaintext();
};

} // namespace

TEST_F(HistoryLogTest, WritesOneCompactLinePerRecordInKeyOrderLeavingAbsentFieldsOut)
{
    DictationHistoryRecord full {QStringLiteral("2025-03-04T09:15:02Z"), QStringLiteral("091502-3F2A9C1B"),
        QStringLiteral("hello / world"), QStringLiteral("Hello, world."), QStringLiteral("claude"), true};
    // Old timestamps would be pruned at once.
    Prefs::d().set(QStringLiteral("dictationHistoryMaxAgeDays"), 100000);
    ASSERT_TRUE(log.append(full, plain));
    ASSERT_TRUE(log.append(record(QStringLiteral("s2"), QStringLiteral("2025-03-04T09:16:00Z")), plain));
    EXPECT_EQ(readAll(log.path()),
        QByteArray("{\"timestamp\":\"2025-03-04T09:15:02Z\",\"sessionID\":\"091502-3F2A9C1B\",\"rawTranscript\":"
                   "\"hello \\/ world\",\"cleanedText\":\"Hello, world.\",\"provider\":\"claude\",\"recovered\":true}\n"
                   "{\"timestamp\":\"2025-03-04T09:16:00Z\",\"sessionID\":\"s2\",\"rawTranscript\":\"raw s2\","
                   "\"provider\":\"none\"}\n"));
    EXPECT_EQ(log.allRecords(plain),
        (QList<DictationHistoryRecord> {full, record(QStringLiteral("s2"), QStringLiteral("2025-03-04T09:16:00Z"))}));
}

TEST_F(HistoryLogTest, ASecondAppendOfTheSameSessionSucceedsAndChangesNothing)
{
    ASSERT_TRUE(log.append(record(QStringLiteral("a")), plain));
    const QByteArray before = readAll(log.path());
    DictationHistoryRecord again = record(QStringLiteral("a"));
    again.rawTranscript = QStringLiteral("different");
    EXPECT_TRUE(log.append(again, plain));
    EXPECT_EQ(readAll(log.path()), before);
}

TEST_F(HistoryLogTest, KeepsTheLast200RecordsByFileOrder)
{
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += record(QStringLiteral("s%1").arg(i)).toJson() + '\n';
    QDir().mkpath(log.dir);
    writeAll(log.path(), lines);
    ASSERT_TRUE(log.append(record(QStringLiteral("new")), plain));
    const auto records = log.allRecords(plain);
    ASSERT_EQ(records.size(), 200);
    EXPECT_EQ(records.first().sessionID, QStringLiteral("s1"));
    EXPECT_EQ(records.last().sessionID, QStringLiteral("new"));
}

TEST_F(HistoryLogTest, DropsRecordsPastTheAgeLimitAtTheNextAppend)
{
    struct Case {
        std::optional<int> preference;
        bool oldKept;
    };
    for (const Case& c : {Case {std::nullopt, false}, Case {0, false}, Case {-3, false}, Case {90, true}}) {
        SCOPED_TRACE(c.preference.value_or(-999));
        if (c.preference)
            Prefs::d().set(QStringLiteral("dictationHistoryMaxAgeDays"), *c.preference);
        else
            Prefs::d().remove(QStringLiteral("dictationHistoryMaxAgeDays"));
        ASSERT_TRUE(log.clear());
        QDir().mkpath(log.dir);
        writeAll(log.path(),
            record(QStringLiteral("old"), isoDaysAgo(31)).toJson() + '\n'
                + record(QStringLiteral("undated"), QStringLiteral("yesterday")).toJson() + '\n');
        ASSERT_TRUE(log.append(record(QStringLiteral("new")), plain));
        QStringList ids;
        for (const auto& r : log.allRecords(plain))
            ids.append(r.sessionID);
        EXPECT_EQ(ids, c.oldKept ? QStringList({"old", "undated", "new"}) : QStringList({"undated", "new"}));
    }
}

TEST_F(HistoryLogTest, PruneKeepsTheCutoffItselfAndAnEmptyLimitKeepsNothing)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    const auto atCutoff = record(QStringLiteral("edge"), MarrowbeckDateFormat::isoString(now.addDays(-30)));
    const auto past = record(QStringLiteral("past"), MarrowbeckDateFormat::isoString(now.addDays(-30).addSecs(-1)));
    EXPECT_EQ(HistoryRetention::prune({past, atCutoff}, 200, 30, now), QList<DictationHistoryRecord> {atCutoff});
    EXPECT_EQ(HistoryRetention::prune({past, atCutoff}, 200, 0, now).size(), 2);
    EXPECT_TRUE(HistoryRetention::prune({atCutoff}, 0, 30, now).isEmpty());
}

TEST_F(HistoryLogTest, LockedRefusesTheAppendButClearStillWritesAnEmptyFile)
{
    ASSERT_TRUE(log.append(record(QStringLiteral("a")), plain));
    const QByteArray before = readAll(log.path());
    EXPECT_FALSE(log.append(record(QStringLiteral("b")), VaultLockState::locked()));
    EXPECT_EQ(readAll(log.path()), before);
    EXPECT_TRUE(log.clear());
    EXPECT_TRUE(QFile::exists(log.path()));
    EXPECT_TRUE(readAll(log.path()).isEmpty());
}

TEST_F(HistoryLogTest, AnUnlockedAppendSealsTheWholeFileReadableOnlyWithTheKey)
{
    ASSERT_TRUE(log.append(record(QStringLiteral("a")), plain));
    ASSERT_TRUE(log.append(record(QStringLiteral("b")), unlocked()));
    const QByteArray bytes = readAll(log.path());
    EXPECT_TRUE(bytes.startsWith("QUON"));
    EXPECT_FALSE(bytes.contains("raw a"));
    EXPECT_EQ(log.allRecords(unlocked()).size(), 2);
    EXPECT_TRUE(log.allRecords(plain).isEmpty());
    EXPECT_TRUE(log.allRecords(VaultLockState::locked()).isEmpty());

    NewestDictationRecordProvider provider;
    vaultcrypto::VaultCryptoSession::setCurrent(plain);
    EXPECT_EQ(provider.newest(log), std::nullopt);
    vaultcrypto::VaultCryptoSession::setCurrent(unlocked());
    ASSERT_TRUE(provider.newest(log).has_value()); // the lock state alone changes the key
    EXPECT_EQ(provider.newest(log)->sessionID, QStringLiteral("b"));
}

// Encryption turned off leaves a sealed history the plain state cannot open: appending must not replace it.
TEST_F(HistoryLogTest, RefusesToAppendOverAHistoryItCannotOpen)
{
    ASSERT_TRUE(log.append(record(QStringLiteral("a")), unlocked()));
    const QByteArray sealed = readAll(log.path());
    EXPECT_FALSE(log.append(record(QStringLiteral("b")), plain));
    EXPECT_EQ(readAll(log.path()), sealed);
    const VaultLockState otherKey = VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x44')));
    EXPECT_FALSE(log.append(record(QStringLiteral("b")), otherKey));
    EXPECT_EQ(readAll(log.path()), sealed);
    EXPECT_TRUE(log.append(record(QStringLiteral("b")), unlocked()));
    EXPECT_EQ(log.allRecords(unlocked()).size(), 2);
}

TEST_F(HistoryLogTest, ReadsOnlyTheValidLinesAndCarriesTheOthersThroughAnAppend)
{
    QDir().mkpath(log.dir);
    const QByteArray first = record(QStringLiteral("a")).toJson();
    const QByteArray noProvider
        = "{\"timestamp\":\"2025-01-01T00:00:00Z\",\"sessionID\":\"x\",\"rawTranscript\":\"r\"}";
    const QByteArray wrongType = "{\"timestamp\":1,\"sessionID\":\"y\",\"rawTranscript\":\"r\",\"provider\":\"none\"}";
    const QByteArray last = record(QStringLiteral("b")).toJson();
    writeAll(log.path(), first + "\n\n{not json\n" + noProvider + '\n' + wrongType + '\n' + last + '\n');
    QStringList ids;
    for (const auto& r : log.allRecords(plain))
        ids.append(r.sessionID);
    EXPECT_EQ(ids, QStringList({"a", "b"}));

    ASSERT_TRUE(log.append(record(QStringLiteral("c")), plain));
    const QByteArray after = readAll(log.path());
    EXPECT_TRUE(after.contains("{not json\n"));
    EXPECT_TRUE(after.contains(noProvider));
    EXPECT_TRUE(after.contains(wrongType));
    EXPECT_EQ(log.allRecords(plain).size(), 3);
}

TEST_F(HistoryLogTest, AMissingOrEmptyFileHasNoRecordsAndEmptiesTheCache)
{
    NewestDictationRecordProvider provider;
    EXPECT_TRUE(log.allRecords(plain).isEmpty());
    EXPECT_EQ(log.fileKey(plain), std::nullopt);
    EXPECT_EQ(provider.newest(log), std::nullopt);
    ASSERT_TRUE(log.clear());
    EXPECT_EQ(provider.newest(log), std::nullopt);
}

TEST(NewestRecordCache, LoadsOnlyWhenTheKeyChanges)
{
    NewestRecordCache cache;
    int loads = 0;
    const auto load = [&]() -> std::optional<DictationHistoryRecord> {
        ++loads;
        return record(QStringLiteral("s%1").arg(loads));
    };
    const NewestRecordCache::FileKey key {10, QDateTime::currentDateTimeUtc(), QStringLiteral("plaintext")};
    EXPECT_EQ(cache.newest(key, load)->sessionID, QStringLiteral("s1"));
    EXPECT_EQ(cache.newest(key, load)->sessionID, QStringLiteral("s1"));
    EXPECT_EQ(loads, 1);
    NewestRecordCache::FileKey grown = key;
    grown.size = 11;
    EXPECT_EQ(cache.newest(grown, load)->sessionID, QStringLiteral("s2"));
    EXPECT_EQ(cache.newest(std::nullopt, load), std::nullopt);
    EXPECT_EQ(cache.cachedKey, std::nullopt);
    EXPECT_EQ(loads, 2);
}

TEST_F(HistoryLogTest, TheProviderGivesTheAppendedRecordAfterTheFileChanges)
{
    NewestDictationRecordProvider provider;
    ASSERT_TRUE(log.append(record(QStringLiteral("a")), plain));
    EXPECT_EQ(provider.newest(log)->sessionID, QStringLiteral("a"));
    ASSERT_TRUE(log.append(record(QStringLiteral("bb")), plain));
    EXPECT_EQ(provider.newest(log)->sessionID, QStringLiteral("bb"));
}
