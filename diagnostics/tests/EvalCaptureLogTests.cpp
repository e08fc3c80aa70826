#include "diagnostics/EvalCaptureLog.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/TestEnv.h"

#include <QFileInfo>
#include <QMap>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;
using vaultcrypto::VaultCryptoEnvelope;
using vaultcrypto::VaultLockState;

namespace {

EvalCaptureRecord capture(const QString& id)
{
    EvalCaptureRecord r;
    r.id = id;
    r.capturedAt = QStringLiteral("2025-03-04T16:05:09Z");
    r.kind = QStringLiteral("dictation");
    r.model = QStringLiteral("qwen3:4b-instruct-2507-q4_K_M");
    r.rawTranscript = QStringLiteral("um send it");
    r.cleanedOutput = QStringLiteral("Send it.");
    r.transcribeMs = 610;
    r.totalMs = 1900;
    return r;
}

} // namespace

TEST(EvalCaptureRecord, GoldenLineAndRoundTrip)
{
    EvalCaptureRecord r = capture(QStringLiteral("ID"));
    EXPECT_EQ(r.toJson(),
        QByteArray(R"({"id":"ID","capturedAt":"2025-03-04T16:05:09Z","kind":"dictation",)"
                   R"("model":"qwen3:4b-instruct-2507-q4_K_M","promptVersions":[],"rawTranscript":"um send it",)"
                   R"("cleanedOutput":"Send it.","transcribeMs":610,"totalMs":1900,"fellBack":false})"));
    r.cleanMs = 700;
    r.promptVersions = {QStringLiteral("local@v2")};
    EXPECT_TRUE(r.toJson().contains(R"("transcribeMs":610,"cleanMs":700,"totalMs":1900)"));
    EXPECT_EQ(EvalCaptureRecord::fromJson(r.toJson()), r);
    EXPECT_FALSE(EvalCaptureRecord::fromJson(R"({"id":"x"})"));
}

TEST(EvalCapture, ShouldCaptureNeedsBothSwitchesAndWords)
{
    EXPECT_TRUE(EvalCapture::shouldCapture(true, QStringLiteral("hello"), true));
    EXPECT_FALSE(EvalCapture::shouldCapture(false, QStringLiteral("hello"), true));
    EXPECT_FALSE(EvalCapture::shouldCapture(true, QStringLiteral("hello"), false));
    EXPECT_FALSE(EvalCapture::shouldCapture(true, QStringLiteral(" \n\t \n"), true));
}

TEST(EvalCaptureLog, FollowsTheLockState)
{
    const QString dir = test::makeTempDir() + QStringLiteral("/support");
    EvalCaptureLog log(dir);
    log.append(capture(QStringLiteral("L")), VaultLockState::locked());
    EXPECT_FALSE(QFileInfo::exists(dir));

    log.append(capture(QStringLiteral("P")), VaultLockState::plaintext());
    EXPECT_EQ(test::readAll(log.path()), capture(QStringLiteral("P")).toJson() + '\n');

    const auto unlocked = test::unlockedState();
    log.append(capture(QStringLiteral("U")), unlocked);
    const QList<QByteArray> lines = test::linesOf(log.path());
    ASSERT_EQ(lines.size(), 2);
    const QByteArray envelope = QByteArray::fromBase64(lines[1]);
    EXPECT_TRUE(envelope.startsWith(VaultCryptoEnvelope::magic));
    EXPECT_EQ(VaultCryptoEnvelope::open(envelope, *unlocked.key()).value(), capture(QStringLiteral("U")).toJson());
}

TEST(EvalCaptureLog, KeepsTheNewestLinesSealedOrNotAsTheyStand)
{
    EvalCaptureLog log(test::makeTempDir());
    const auto unlocked = test::unlockedState();
    log.append(capture(QStringLiteral("sealed-0")), unlocked);
    QByteArray bytes = test::readAll(log.path());
    for (int i = 1; i < EvalCaptureLog::cap; ++i)
        bytes.append(capture(QString::number(i)).toJson()).append('\n');
    test::writeAll(log.path(), bytes);
    const QList<QByteArray> before = test::linesOf(log.path());
    ASSERT_EQ(before.size(), EvalCaptureLog::cap);

    // at the cap, in the plain state: the oldest line goes, every other line is moved byte for byte
    log.append(capture(QStringLiteral("new")), VaultLockState::plaintext());
    QList<QByteArray> after = test::linesOf(log.path());
    ASSERT_EQ(after.size(), EvalCaptureLog::cap);
    EXPECT_EQ(after.mid(0, after.size() - 1), before.mid(1));
    EXPECT_EQ(after.last(), capture(QStringLiteral("new")).toJson());

    // a sealed line in the middle survives a trim made without its key
    log.append(capture(QStringLiteral("s2")), unlocked);
    const QByteArray sealedLine = test::linesOf(log.path()).last();
    log.append(capture(QStringLiteral("p3")), VaultLockState::plaintext());
    after = test::linesOf(log.path());
    EXPECT_EQ(after.size(), EvalCaptureLog::cap);
    EXPECT_EQ(after[after.size() - 2], sealedLine);
}

TEST(EvalCaptureLog, ConcurrentAppendsLoseNothing)
{
    EvalCaptureLog log(test::makeTempDir());
    const auto unlocked = test::unlockedState();
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 30; ++i)
                log.append(
                    capture(QStringLiteral("%1-%2").arg(w).arg(i)), w % 2 ? unlocked : VaultLockState::plaintext());
        });
    for (auto& t : threads)
        t.join();
    int plain = 0, sealed = 0;
    for (const QByteArray& line : test::linesOf(log.path())) {
        if (EvalCaptureRecord::fromJson(line))
            ++plain;
        else if (EvalCaptureRecord::fromJson(
                     VaultCryptoEnvelope::open(QByteArray::fromBase64(line), *unlocked.key()).valueOr({})))
            ++sealed;
    }
    EXPECT_EQ(plain, 60);
    EXPECT_EQ(sealed, 60);
}

namespace {

class EvalCaptureRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(defaults);
        QFile::remove(EvalCaptureLog().path());
    }
    void TearDown() override
    {
        UserDefaults::setStandard(nullptr);
        vaultcrypto::VaultCryptoSession::reset();
    }
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
};

} // namespace

TEST_F(EvalCaptureRecorderTest, RecordsOnlyWhenBothSwitchesAreOnAndTheVaultIsNotLocked)
{
    EXPECT_EQ(EvalCaptureLog::defaultDir(), AppPaths::applicationSupportDir());
    defaults->set(QStringLiteral("evalCaptureEnabled"), true);
    EvalCaptureRecorder::record(capture(QStringLiteral("a")));
    EXPECT_FALSE(QFileInfo::exists(EvalCaptureLog().path()));

    defaults->set(QStringLiteral("evalCaptureDevUnlocked"), true);
    vaultcrypto::VaultCryptoSession::setCurrent(VaultLockState::locked());
    EvalCaptureRecorder::record(capture(QStringLiteral("b")));
    EXPECT_FALSE(QFileInfo::exists(EvalCaptureLog().path()));

    vaultcrypto::VaultCryptoSession::setCurrent(VaultLockState::plaintext());
    EvalCaptureRecorder::record(capture(QStringLiteral("c")));
    EXPECT_EQ(test::linesOf(EvalCaptureLog().path()), QList<QByteArray> {capture(QStringLiteral("c")).toJson()});
}
