#include "app/AppDelegate.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/recovery/PartialStore.h"
#include "dictation/recovery/Recovery.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/AppendQueues.h"
#include "services/CrashSentinel.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"
#include "app/tests/LocalModelPayload.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

using namespace tollvane;

namespace {

// Records the log lines, the queue waits and the exit, in the order they happen.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShellLog::install(
            [this](const QString& line) {
                std::lock_guard lock(m_mutex);
                m_events << QStringLiteral("log: ") + line;
            },
            [this] {
                std::lock_guard lock(m_mutex);
                m_events << QStringLiteral("log drained");
            });
        CrashSentinel::setErrorAreaRecognizer([](const QString& t) { return t == QLatin1String("vault"); });
        CrashSentinel(CrashSentinel::defaultDir()).clear();
    }
    void TearDown() override
    {
        ShellLog::install(nullptr, nullptr);
        AppDelegate::setLiveDraftFlush(nullptr);
        AppDelegate::setUpdateRelaunchPending(nullptr);
        CrashSentinel::setErrorAreaRecognizer(nullptr);
        CrashSentinel(CrashSentinel::defaultDir()).clear();
    }
    QStringList events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    QStringList crashLines() { return events().filter(QStringLiteral("crash sentinel")); }
    static QString markerPath() { return QDir(CrashSentinel::defaultDir()).filePath(QStringLiteral("crash-sentinel")); }

    std::mutex m_mutex;
    QStringList m_events;
};

} // namespace

TEST_F(AppDelegateTest, TerminationDrainsEveryAppendQueueThenLeavesForANormalExit)
{
    const QString path = test::makeTempDir() + QStringLiteral("/history.jsonl");
    SerialQueue queue(QStringLiteral("com.tollvane.test.history"));
    const auto token = AppendQueues::shared().add(queue.label(), [&] {
        queue.drain();
        std::lock_guard lock(m_mutex);
        m_events << QStringLiteral("history drained");
    });
    // Slow appends still in the queue when termination starts.
    for (int i = 0; i < 5; ++i)
        queue.async([path, i] {
            QThread::msleep(20);
            QFile f(path);
            f.open(QIODevice::Append);
            f.write(QByteArray::number(i) + '\n');
        });
    CrashSentinel(CrashSentinel::defaultDir()).consumeAndRearm();

    AppDelegate delegate;
    delegate.applicationWillTerminate();
    AppendQueues::shared().remove(token);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("0\n1\n2\n3\n4\n"));
    EXPECT_FALSE(QFile::exists(markerPath())); // a clean shutdown
    EXPECT_EQ(events(),
        (QStringList {QStringLiteral("history drained"),
            QStringLiteral("log: ") + QString::fromUtf8(AppDelegate::normalExitLine), QStringLiteral("log drained")}));
}

TEST_F(AppDelegateTest, TerminationMakesThePreferencesDurableBeforeExiting)
{
    struct Recording final : MemoryUserDefaults {
        std::function<void()> onSync;
        void synchronize() override { onSync(); }
    };
    auto defaults = std::make_shared<Recording>();
    defaults->onSync = [this] {
        std::lock_guard lock(m_mutex);
        m_events << QStringLiteral("defaults synced");
    };
    UserDefaults::setStandard(defaults);
    AppDelegate delegate;
    delegate.applicationWillTerminate();
    delegate.applicationWillTerminate(); // runs once
    UserDefaults::setStandard(nullptr);
    EXPECT_EQ(events().first(), QStringLiteral("defaults synced"));
    EXPECT_EQ(events().count(QStringLiteral("defaults synced")), 1);
}

TEST_F(AppDelegateTest, APendingUpdateRelaunchClearsTheMarkerAndSaysTheUpdaterRelaunches)
{
    CrashSentinel(CrashSentinel::defaultDir()).consumeAndRearm();
    AppDelegate::setUpdateRelaunchPending([] { return true; });
    AppDelegate delegate;
    delegate.applicationWillTerminate();
    EXPECT_FALSE(QFile::exists(markerPath()));
    EXPECT_EQ(events(),
        (QStringList {QStringLiteral("log: ") + QString::fromUtf8(AppDelegate::relaunchPendingLine),
            QStringLiteral("log drained")}));
}

TEST_F(AppDelegateTest, LaunchReportsAnUncleanPreviousRunWithItsLastNote)
{
    const CrashSentinel sentinel(CrashSentinel::defaultDir());
    sentinel.consumeAndRearm();
    sentinel.record(QStringLiteral("vault"));
    sentinel.recordBreadcrumb({QStringLiteral("Projects/Roadmap.md"), false});

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(crashLines(),
        (QStringList {
            QStringLiteral("log: crash sentinel: previous run did not shut down cleanly (last error area: vault)"),
            QStringLiteral("log: crash sentinel: last note opened before the crash: Projects/Roadmap.md [note]")}));
    QFile marker(markerPath());
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), QByteArray()); // armed for this run
    EXPECT_EQ(sentinel.consumeBreadcrumb(), std::nullopt);
}

TEST_F(AppDelegateTest, LaunchAfterACleanExitLogsNothingAndDropsAStaleBreadcrumb)
{
    const CrashSentinel sentinel(CrashSentinel::defaultDir());
    sentinel.recordBreadcrumb({QStringLiteral("Old.md"), false});
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(crashLines().isEmpty());
    EXPECT_EQ(sentinel.consumeBreadcrumb(), std::nullopt);
    EXPECT_TRUE(QFile::exists(markerPath()));
}

TEST_F(AppDelegateTest, TerminationFlushesTheLiveDraftBeforeTheQueuesDrain)
{
    AppDelegate::setLiveDraftFlush([this] {
        std::lock_guard lock(m_mutex);
        m_events << QStringLiteral("draft flushed");
    });
    AppDelegate delegate;
    delegate.applicationWillTerminate();
    EXPECT_EQ(events(),
        (QStringList {QStringLiteral("draft flushed"),
            QStringLiteral("log: ") + QString::fromUtf8(AppDelegate::normalExitLine), QStringLiteral("log drained")}));
}

TEST_F(AppDelegateTest, LaunchRewritesOnlyAStoredDictationLanguageOtherThanEnglish)
{
    const struct {
        std::optional<QString> stored;
        std::optional<QString> after;
        bool logged;
    } cases[] = {
        {QStringLiteral("de"), QStringLiteral("en"), true},
        {QStringLiteral(" en "), QStringLiteral(" en "), false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<unset>")).toStdString());
        auto defaults = std::make_shared<MemoryUserDefaults>();
        UserDefaults::setStandard(defaults);
        if (c.stored)
            defaults->set(QString::fromLatin1(PrefsKey::dictationLanguage), *c.stored);
        {
            std::lock_guard lock(m_mutex);
            m_events.clear();
        }
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.waitForBackgroundWork();
        const QVariant after = defaults->object(QString::fromLatin1(PrefsKey::dictationLanguage));
        EXPECT_EQ(after.isValid() ? std::optional(after.toString()) : std::nullopt, c.after);
        EXPECT_EQ(events().filter(QStringLiteral("dictation-language migration")).size(), c.logged ? 1 : 0);
        UserDefaults::setStandard(nullptr);
    }
}

TEST_F(AppDelegateTest, LaunchWritesTheFirstRunNoteOnceAndMigratesTheTaxonomyOnce)
{
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    defaults->set(QString::fromLatin1(PrefsKey::vaultFolderPath), vault);
    for (int launch = 0; launch < 2; ++launch) {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.waitForBackgroundWork();
    }
    EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/How to use Tollvane.md")));
    EXPECT_TRUE(Prefs::firstRunNoteWritten());
    EXPECT_TRUE(Prefs::vaultTaxonomyMigrated());
    EXPECT_EQ(events().filter(QStringLiteral("first-run note: wrote")).size(), 1);
    EXPECT_EQ(events().filter(QStringLiteral("vault taxonomy migration:")).size(), 1);
    // The crypto session learns the vault in use from the preference.
    EXPECT_EQ(vaultcrypto::VaultCryptoSession::activeRootProvider()(), std::optional(vault));
    UserDefaults::setStandard(nullptr);
}

// A dictation a crash cut off is in the vault's inbox after the next launch, and its checkpoint is gone. The main
// thread waits for the recovery here, as it does at a quit during launch: the recovery's notices must not wait
// for it in turn.
TEST_F(AppDelegateTest, LaunchFilesAnInterruptedDictationIntoTheInbox)
{
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    defaults->set(QString::fromLatin1(PrefsKey::vaultFolderPath), vault);
    const PartialStore store {PartialStore::defaultDir()};
    const QString session = QStringLiteral("091502-0A1B2C3D");
    store.writeHeader(session, QStringLiteral("2025-03-04T09:15:02Z"), QStringLiteral("marrowbeck"),
        QStringLiteral("dictation"), vaultcrypto::VaultLockState::plaintext());
    ASSERT_TRUE(store.appendLines(
        session, {QStringLiteral("the interrupted words")}, vaultcrypto::VaultLockState::plaintext()));
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.waitForBackgroundWork();
        QCoreApplication::processEvents();
        EXPECT_TRUE(MarrowbeckBar::shared().model().state().is(BarState::Kind::recovered));
    }
    const auto note = DictationRecoveryNote::savedNoteURL(vault, session);
    ASSERT_TRUE(note);
    QFile file(*note);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("the interrupted words")));
    EXPECT_TRUE(store.list().isEmpty());
    UserDefaults::setStandard(nullptr);
}

// The launch seeds the local model shipped with the program into the local model store, and a user of Ollama's
// default server on the built-in model moves to the built-in provider now that the model is there.
TEST_F(AppDelegateTest, LaunchSeedsTheShippedLocalModelAndMovesItsOllamaUserToTheBuiltInProvider)
{
    const QString resources = test::makeTempDir(QStringLiteral("resources"));
    const QString hex = approad::writeLocalModelPayload(resources + QStringLiteral("/Models/ollama"));
    ASSERT_FALSE(hex.isEmpty());
    const QString store = BundledLocalModel::defaultStoreRoot();
    QDir(store).removeRecursively();
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    defaults->set(QStringLiteral("cleanupProvider"), QStringLiteral("ollama"));
    defaults->set(QStringLiteral("ollamaModel"), QStringLiteral(" qwen3:4b-instruct-2507-q4_K_M "));
    {
        AppDelegate delegate;
        delegate.setResourcesDir(resources);
        delegate.applicationDidFinishLaunching();
        delegate.waitForBackgroundWork();
    }
    const std::optional<QString> model = BundledLocalModel::resolveBuiltinModel(store);
    ASSERT_TRUE(model);
    EXPECT_EQ(fileSha256Hex(*model), std::optional(hex));
    EXPECT_TRUE(events().contains(QStringLiteral("log: BundledLocalModel: seeded 2 file(s) into ") + store))
        << events().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(defaults->string(QStringLiteral("cleanupProvider")), std::optional<QString>(QStringLiteral("builtin")));
    EXPECT_TRUE(events().contains(QStringLiteral("log: BuiltinMigration: migrated stored provider \"ollama\" -> \"builtin\"")));
    QDir(store).removeRecursively();
    UserDefaults::setStandard(nullptr);
}
