#include "platform/keychain/MemoryKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "testing/TestEnv.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;

namespace {

const QString kService = QStringLiteral("com.omberlyn.tollvane.test");

void exerciseContract(Keychain& keychain)
{
    const QString account = QStringLiteral("contract-%1").arg(QDateTime::currentMSecsSinceEpoch());
    ASSERT_TRUE(keychain.deleteItem(kService, account).isOk()); // absent counts as deleted
    auto missing = keychain.loadData(kService, account);
    ASSERT_TRUE(missing.isOk());
    EXPECT_EQ(missing.value(), std::nullopt);

    ASSERT_TRUE(keychain.saveData(QByteArray("first\0bytes", 11), kService, account).isOk());
    ASSERT_TRUE(keychain.saveData(QByteArray("second"), kService, account).isOk()); // update in place
    auto loaded = keychain.loadData(kService, account);
    ASSERT_TRUE(loaded.isOk());
    EXPECT_EQ(loaded.value(), QByteArray("second"));
    EXPECT_EQ(keychain.loadData(kService + QStringLiteral(".other"), account).value(), std::nullopt);

    ASSERT_TRUE(keychain.deleteItem(kService, account).isOk());
    EXPECT_EQ(keychain.loadData(kService, account).value(), std::nullopt);
}

bool anyFileUnderHomeContains(const QByteArray& needle)
{
    QDirIterator it(test::testHome(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            return true;
    }
    return false;
}

} // namespace

TEST(MemoryKeychain, AddsUpdatesReadsAndDeletesItems)
{
    MemoryKeychain keychain;
    exerciseContract(keychain);
}

TEST(SecretServiceKeychain, AddsUpdatesReadsAndDeletesItemsWhenAServiceRuns)
{
    if (!SecretServiceKeychain::isAvailable())
        GTEST_SKIP() << "no Secret Service on the session bus";
    SecretServiceKeychain keychain;
    exerciseContract(keychain);
}

TEST(SecretServiceKeychain, WithoutAServiceFailsClearlyAndWritesNoPlainFile)
{
    if (SecretServiceKeychain::isAvailable())
        GTEST_SKIP() << "a Secret Service runs here";
    SecretServiceKeychain keychain;
    const QByteArray secret("sk-or-v1-never-on-disk-4711");
    Result<void, QString> saved = Result<void, QString>::ok();
    // From a worker thread, as background callers do: the job hops to the main loop and back.
    std::atomic<bool> done = false;
    std::thread worker([&] {
        saved = keychain.saveData(secret, kService, QStringLiteral("openRouterAPIKey"));
        done = true;
    });
    EXPECT_TRUE(test::waitFor([&] { return done.load(); }, 20000));
    worker.join();
    EXPECT_FALSE(saved.isOk());
    EXPECT_FALSE(saved.error().isEmpty());
    EXPECT_FALSE(anyFileUnderHomeContains(secret));
}

TEST(Keychain, SharedFallsBackToMemoryWithoutASecretService)
{
    Keychain::setShared(nullptr);
    const bool available = SecretServiceKeychain::isAvailable();
    EXPECT_EQ(
        Keychain::shared().backendName(), available ? QStringLiteral("secret-service") : QStringLiteral("memory"));
    auto memory = std::make_shared<MemoryKeychain>();
    Keychain::setShared(memory);
    EXPECT_EQ(&Keychain::shared(), memory.get());
    Keychain::setShared(nullptr);
}
