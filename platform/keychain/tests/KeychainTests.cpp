#include "foundation/OffMainThread.h"
#include "foundation/SerialQueue.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "testing/PrivateSecretService.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace tollvane;

namespace {

const QString kService = QStringLiteral("com.omberlyn.tollvane.test");
// Set in the child that runs the tests of a session without a keyring.
const char* const kNoKeyring = "TOLLVANE_TEST_NO_KEYRING";

const test::PrivateSecretService& session()
{
    return test::PrivateSecretService::start(!qEnvironmentVariableIsSet(kNoKeyring));
}

QString freshAccount(const char* prefix)
{
    static int counter = 0;
    return QStringLiteral("%1-%2-%3").arg(prefix).arg(QDateTime::currentMSecsSinceEpoch()).arg(++counter);
}

void exerciseContract(Keychain& keychain)
{
    const QString account = freshAccount("contract");
    const auto absent = keychain.deleteItem(kService, account);
    ASSERT_TRUE(absent.isOk()); // absent counts as deleted
    EXPECT_FALSE(absent.value()); // and says there was nothing
    auto missing = keychain.loadData(kService, account);
    ASSERT_TRUE(missing.isOk()) << qPrintable(missing.error().describe());
    EXPECT_EQ(missing.value(), std::nullopt);

    const auto saved = keychain.saveData(QByteArray("first\0bytes", 11), kService, account);
    ASSERT_TRUE(saved.isOk()) << qPrintable(saved.error().describe());
    auto loaded = keychain.loadData(kService, account);
    ASSERT_TRUE(loaded.isOk());
    EXPECT_EQ(loaded.value(), QByteArray("first\0bytes", 11));
    ASSERT_TRUE(keychain.saveData(QByteArray("second"), kService, account).isOk()); // update in place
    loaded = keychain.loadData(kService, account);
    ASSERT_TRUE(loaded.isOk());
    EXPECT_EQ(loaded.value(), QByteArray("second"));
    EXPECT_EQ(keychain.loadData(kService + QStringLiteral(".other"), account).value(), std::nullopt);

    const auto deleted = keychain.deleteItem(kService, account);
    ASSERT_TRUE(deleted.isOk());
    EXPECT_TRUE(deleted.value());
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

// The real Secret Service (gnome-keyring on a private bus).
class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet(kNoKeyring))
            GTEST_SKIP() << "this run has no keyring";
        TOLLVANE_REQUIRE_SECRET_SERVICE(session());
    }
    SecretServiceKeychain keychain;
};

// Runs the test `name` alone in a child process that has `flag` set, and expects it passed there.
void runAloneInAChildWith(const char* flag, const char* name)
{
    const test::ChildTestRun run
        = test::runTestsInChild(QString::fromLatin1(name), {QString::fromLatin1(flag) + QStringLiteral("=1")});
    ASSERT_TRUE(run.notRun.isEmpty()) << qPrintable(run.notRun);
    test::expectChildPassed(run, 1);
}

} // namespace

TEST(MemoryKeychain, AddsUpdatesReadsAndDeletesItems)
{
    MemoryKeychain keychain;
    exerciseContract(keychain);
}

TEST_F(SecretServiceTest, AddsUpdatesReadsAndDeletesItems)
{
    EXPECT_TRUE(SecretServiceKeychain::isAvailable());
    exerciseContract(keychain);
}

TEST_F(SecretServiceTest, ACallOnTheMainThreadRunsNoTimerOrQueuedCallMeanwhile)
{
    const QString account = freshAccount("main");
    bool timerRan = false, queuedRan = false;
    // Both go with the test, also where an assertion ends it before they ran.
    QObject scope;
    QTimer::singleShot(0, &scope, [&] { timerRan = true; });
    QMetaObject::invokeMethod(
        &scope, [&] { queuedRan = true; }, Qt::QueuedConnection);

    ASSERT_TRUE(keychain.saveData("main-thread", kService, account).isOk());
    EXPECT_EQ(keychain.loadData(kService, account).value(), QByteArray("main-thread"));
    EXPECT_TRUE(keychain.deleteItem(kService, account).isOk());
    EXPECT_FALSE(timerRan);
    EXPECT_FALSE(queuedRan);
    EXPECT_TRUE(test::waitFor([&] { return timerRan && queuedRan; }));
}

TEST_F(SecretServiceTest, AWorkerCallsWhileTheMainThreadWaitsOnThatWorker)
{
    // The main thread blocks on the worker's queue (as a queue's sync or the drain at exit do) and runs no events.
    const QString account = freshAccount("worker");
    SerialQueue queue(QStringLiteral("com.omberlyn.tollvane.test.keychain"));
    std::promise<std::optional<QByteArray>> promise;
    std::future<std::optional<QByteArray>> loaded = promise.get_future();
    queue.async([&] {
        std::optional<QByteArray> data;
        if (keychain.saveData("from-a-worker", kService, account).isOk())
            data = keychain.loadData(kService, account).value();
        keychain.deleteItem(kService, account);
        promise.set_value(data);
    });
    const bool answered = loaded.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the worker's keychain call waited on the main thread";
    if (!answered) // let a call that needs the main loop finish, so the queue can drain
        test::waitFor([&] { return loaded.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
    queue.drain();
    EXPECT_EQ(loaded.get(), QByteArray("from-a-worker"));
}

TEST(SecretServiceKeychain, WithoutAServiceFailsClearlyAndWritesNoPlainFile)
{
    if (!qEnvironmentVariableIsSet(kNoKeyring)) {
        // This process's bus has a keyring for good: run in a child whose bus has none.
        runAloneInAChildWith(kNoKeyring, "SecretServiceKeychain.WithoutAServiceFailsClearlyAndWritesNoPlainFile");
        return;
    }
    const auto& bus = session();
    if (!bus.hasBus()) {
        if (test::requireServicesInCI())
            FAIL() << "no private bus: " << qPrintable(bus.keyringFailure());
        GTEST_SKIP() << "no private bus: " << qPrintable(bus.keyringFailure());
    }
    EXPECT_FALSE(SecretServiceKeychain::isAvailable());
    SecretServiceKeychain keychain;
    const QByteArray secret("sk-or-v1-never-on-disk-4711");
    Result<void, KeychainError> saved = Result<void, KeychainError>::ok();
    std::thread worker([&] { saved = keychain.saveData(secret, kService, QStringLiteral("openRouterAPIKey")); });
    worker.join();
    EXPECT_FALSE(saved.isOk());
    EXPECT_FALSE(saved.error().message.isEmpty());
    EXPECT_EQ(saved.error().code, KeychainError::Code::unavailable) << qPrintable(saved.error().describe());
    const auto loaded = keychain.loadData(kService, QStringLiteral("openRouterAPIKey"));
    ASSERT_FALSE(loaded.isOk());
    EXPECT_EQ(loaded.error().code, KeychainError::Code::unavailable);
    EXPECT_FALSE(anyFileUnderHomeContains(secret));
}

TEST(Keychain, SharedIsTheSecretServiceWhenOneRunsElseMemory)
{
    session();
    Keychain::setShared(nullptr);
    const bool available = SecretServiceKeychain::isAvailable();
    EXPECT_EQ(available, session().hasKeyring());
    EXPECT_EQ(
        Keychain::shared().backendName(), available ? QStringLiteral("secret-service") : QStringLiteral("memory"));
    auto memory = std::make_shared<MemoryKeychain>();
    Keychain::setShared(memory);
    EXPECT_EQ(&Keychain::shared(), memory.get());
    Keychain::setShared(nullptr);
}

namespace {
// Set in the child whose keyring the test locks (it stays locked for that process).
const char* const kLockedKeyring = "TOLLVANE_TEST_LOCKED_KEYRING";
} // namespace

// qtkeychain answers a read of an item in a locked collection "not found" and its deletion "done", and leaves the
// item where it was: a sign-out looked complete while the credential stayed. A locked item is reported locked.
TEST(SecretServiceKeychain, ALockedItemIsReportedLockedNeverMissingOrDeleted)
{
    if (!qEnvironmentVariableIsSet(kLockedKeyring)) {
        runAloneInAChildWith(kLockedKeyring, "SecretServiceKeychain.ALockedItemIsReportedLockedNeverMissingOrDeleted");
        return;
    }
    TOLLVANE_REQUIRE_SECRET_SERVICE(session());
    SecretServiceKeychain keychain;
    const QString account = freshAccount("locked");
    ASSERT_TRUE(keychain.saveDataWithoutPrompt("kept", kService, account).isOk());
    EXPECT_EQ(keychain.loadData(kService, account).value(), QByteArray("kept"));
    ASSERT_TRUE(session().lockDefaultCollection());
    using C = KeychainError::Code;
    // A save that may not prompt asks no unlock of the locked collection: refused as locked, nothing written.
    const auto quiet = keychain.saveDataWithoutPrompt("quiet", kService, freshAccount("quiet"));
    ASSERT_FALSE(quiet.isOk());
    EXPECT_EQ(quiet.error().code, C::locked) << qPrintable(quiet.error().describe());

    const auto read = keychain.loadData(kService, account);
    ASSERT_FALSE(read.isOk());
    EXPECT_EQ(read.error().code, C::locked) << qPrintable(read.error().describe());
    const auto deleted = keychain.deleteItem(kService, account);
    ASSERT_FALSE(deleted.isOk());
    EXPECT_EQ(deleted.error().code, C::locked);
    const auto saved = keychain.saveData("new", kService, freshAccount("new"));
    ASSERT_FALSE(saved.isOk());
    EXPECT_EQ(saved.error().code, C::locked) << qPrintable(saved.error().describe());
    // An item that was never there is missing, locked collection or not.
    const QString never = freshAccount("never");
    EXPECT_EQ(keychain.loadData(kService, never).value(), std::nullopt);
    const auto nothing = keychain.deleteItem(kService, never);
    ASSERT_TRUE(nothing.isOk());
    EXPECT_FALSE(nothing.value());
}

namespace {
// Set in the child whose session bus takes the connection and never answers.
const char* const kSilentBus = "TOLLVANE_TEST_SILENT_BUS";
} // namespace

// The first caller probes the session bus. A bus that is slow to answer used to hold the keychain's lock through the
// probe, so a test or a window putting its own keychain in place waited on a bus it never needed.
TEST(Keychain, APendingProbeDoesNotHoldBackSetShared)
{
    if (!qEnvironmentVariableIsSet(kSilentBus)) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString socketPath = dir.filePath(QStringLiteral("silent-bus"));
        const test::ChildTestRun run
            = test::runTestsInChild(QStringLiteral("Keychain.APendingProbeDoesNotHoldBackSetShared"),
                {QString::fromLatin1(kSilentBus) + QLatin1Char('=') + socketPath,
                    QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + socketPath});
        ASSERT_TRUE(run.notRun.isEmpty()) << qPrintable(run.notRun);
        test::expectChildPassed(run, 1);
        return;
    }
    const QByteArray path = qgetenv(kSilentBus);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), int(sizeof(address.sun_path)));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ::unlink(path.constData());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    Keychain::setShared(nullptr);
    std::promise<QString> probed;
    std::thread prober([&] { probed.set_value(Keychain::shared().backendName()); });
    // The prober's connection is taken and left unanswered.
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);

    auto memory = std::make_shared<MemoryKeychain>();
    auto installed = std::async(std::launch::async, [&] { Keychain::setShared(memory); });
    const bool promptly
        = installed.wait_for(std::chrono::milliseconds(test::scaledMs(5000))) == std::future_status::ready;
    EXPECT_TRUE(promptly) << "setShared waited on the probe's bus";
    // Hanging up ends the probe, whichever way the test went; the keychain put in place stays.
    ::close(accepted);
    ::close(listener);
    prober.join();
    installed.wait();
    EXPECT_EQ(&Keychain::shared(), memory.get());
    EXPECT_EQ(probed.get_future().get(), QStringLiteral("memory"));
    Keychain::setShared(nullptr);
}

namespace {

// Set in the child whose Secret Service takes every call and answers none, as a hung keyring daemon does.
const char* const kSilentService = "TOLLVANE_TEST_SILENT_SECRET_SERVICE";

// Starts `call` on a thread of its own; a call that never ends is left to its thread.
template<class T> std::future<T> onThread(std::function<T()> call)
{
    auto answer = std::make_shared<std::promise<T>>();
    std::future<T> future = answer->get_future();
    std::thread([answer, call = std::move(call)] { answer->set_value(call()); }).detach();
    return future;
}

// In the child of a case that needs it: this process's bus, with a Secret Service on it that never answers; none
// where no bus can run (the case then skipped, or failed in CI).
void serveSilently(test::SilentSecretService*& silent)
{
    const test::PrivateSecretService& bus = test::PrivateSecretService::start(false);
    if (!bus.hasBus()) {
        if (test::requireServicesInCI())
            FAIL() << "no private bus: " << qPrintable(bus.keyringFailure());
        GTEST_SKIP() << "no private bus: " << qPrintable(bus.keyringFailure());
    }
    static test::SilentSecretService service(bus.address()); // to the child's end
    ASSERT_TRUE(service.isUp());
    silent = &service;
}

} // namespace

// Every call ends within seconds as "unavailable", and a read still waiting on the pool when the process quits does
// not keep it from ending: the parent times the child's whole run, its quit included.
TEST(SecretServiceKeychain, AServiceThatNeverAnswersGivesUnavailableInSecondsAndHoldsNoQuit)
{
    if (!qEnvironmentVariableIsSet(kSilentService)) {
        QElapsedTimer timer;
        timer.start();
        runAloneInAChildWith(
            kSilentService, "SecretServiceKeychain.AServiceThatNeverAnswersGivesUnavailableInSecondsAndHoldsNoQuit");
        EXPECT_LT(timer.elapsed(), test::scaledMs(40000)) << "the child's quit waited on the keychain";
        return;
    }
    test::SilentSecretService* silent = nullptr;
    serveSilently(silent);
    if (!silent)
        return;

    SecretServiceKeychain keychain;
    const QString account = freshAccount("silent");
    using Code = KeychainError::Code;
    using Answer = std::optional<Code>;
    auto codeOf = [](const auto& result) { return result.isOk() ? Answer() : Answer(result.error().code); };
    struct Call {
        const char* what;
        std::future<Answer> answer;
    };
    Call calls[] = {
        {"read", onThread<Answer>([&] { return codeOf(keychain.loadData(kService, account)); })},
        {"save", onThread<Answer>([&] { return codeOf(keychain.saveData("secret", kService, account)); })},
        {"deletion", onThread<Answer>([&] { return codeOf(keychain.deleteItem(kService, account)); })},
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::scaledMs(15000));
    for (Call& call : calls) {
        ASSERT_EQ(call.answer.wait_until(deadline), std::future_status::ready)
            << "the " << call.what << " waited on the service";
        EXPECT_EQ(call.answer.get(), Code::unavailable) << call.what;
    }
    // Three reads left on the shared pool, which the application object's end waits for.
    for (int i = 0; i < 3; ++i)
        QThreadPool::globalInstance()->start([account] { SecretServiceKeychain().loadData(kService, account); });
}

// The end of the process has come: a read still waiting on a store that never answers gives up at once rather than
// hold the end for its five seconds, and a read asked for afterwards answers at once without reaching the bus.
TEST(SecretServiceKeychain, AtTheEndAReadWaitingOnTheServiceGivesUpAndNoNewOneReachesIt)
{
    if (!qEnvironmentVariableIsSet(kSilentService)) {
        runAloneInAChildWith(
            kSilentService, "SecretServiceKeychain.AtTheEndAReadWaitingOnTheServiceGivesUpAndNoNewOneReachesIt");
        return;
    }
    test::SilentSecretService* silent = nullptr;
    serveSilently(silent);
    if (!silent)
        return;
    SecretServiceKeychain keychain;
    using Code = KeychainError::Code;
    const auto codeOf = [](const auto& result) {
        return result.isOk() ? std::optional<Code>() : std::optional<Code>(result.error().code);
    };
    std::promise<std::optional<Code>> answer;
    std::future<std::optional<Code>> read = answer.get_future();
    std::thread([&] { answer.set_value(codeOf(keychain.loadData(kService, QStringLiteral("waiting")))); }).detach();
    ASSERT_TRUE(test::waitFor([&] { return silent->callsTaken() == 1; }));
    QElapsedTimer sinceTheEnd;
    sinceTheEnd.start();
    OffMainThread::tellTheEnd();
    ASSERT_EQ(read.wait_for(std::chrono::milliseconds(test::scaledMs(2000))), std::future_status::ready)
        << "the read held the end";
    EXPECT_EQ(read.get(), Code::unavailable);
    EXPECT_LT(sinceTheEnd.elapsed(), test::scaledMs(1000));

    EXPECT_EQ(codeOf(keychain.loadData(kService, QStringLiteral("after"))), Code::unavailable);
    EXPECT_FALSE(SecretServiceKeychain::isAvailable());
    EXPECT_EQ(silent->callsTaken(), 1);
}
