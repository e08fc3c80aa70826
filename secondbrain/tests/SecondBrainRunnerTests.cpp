#include "secondbrain/SecondBrainMaintainerRunner.h"
#include "secondbrain/SecondBrainCompileService.h"

#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "platform/http/HttpClient.h"
#include "platform/settings/UserDefaults.h"
#include "secondbrain/SecondBrainPage.h"
#include "secondbrain/SecondBrainTree.h"
#include "services/Prefs.h"
#include "testing/FakeHttpServer.h"
#include "vault/tests/VaultFixture.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <thread>

namespace tollvane {
namespace {

using Case = SecondBrainMaintainer::CompileOutcome::Case;
using vaultcrypto::VaultLockState;

const QString date = QStringLiteral("2026-03-04");

QString pageBlock(const QString& path, const QString& body)
{
    return QStringLiteral("@@PAGE ") + path + QLatin1Char('\n') + body + QStringLiteral("\n@@END\n");
}

// A scaffolded vault and a loopback server answering as Ollama and as the web pages of link captures.
class SecondBrainRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto plan = SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(vault.root));
        ASSERT_EQ(SecondBrainScaffolder::execute(plan, vault.root, VaultLockState::plaintext()).kind,
            SecondBrainScaffolder::Result::Case::created);
        auto& prefs = UserDefaults::standard();
        prefs.set(QString::fromLatin1(PrefsKey::useClaude), true);
        prefs.set(QString::fromLatin1(PrefsKey::localOnlyAI), false);
        prefs.set(QString::fromLatin1(PrefsKey::cleanupProvider), QStringLiteral("ollama"));
        prefs.set(QString::fromLatin1(PrefsKey::ollamaBaseURL), server.baseUrl());
        prefs.set(QString::fromLatin1(PrefsKey::ollamaModel), QStringLiteral("wiki-model"));
        HttpClient::shared();
    }

    void modelReplies(const QString& text)
    {
        const QJsonObject body {{QStringLiteral("message"), QJsonObject {{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                   {QStringLiteral("content"), text}}},
            {QStringLiteral("done"), true}};
        server.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(200, QJsonDocument(body).toJson()));
    }

    SecondBrainMaintainerRunner::RunResult run(
        const VaultLockState& state = VaultLockState::plaintext(), SecondBrainMaintainerRunner::Hooks hooks = {})
    {
        std::optional<SecondBrainMaintainerRunner::RunResult> result;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            result = SecondBrainMaintainerRunner(hooks).compileInbox(vault.root, date, state);
            done = true;
        });
        const bool finished = test::waitFor([&] { return done.load(); }, test::scaledMs(30000));
        worker.join();
        EXPECT_TRUE(finished);
        return *result;
    }

    QString raw(const QString& relative) const
    {
        QFile f(vault.path(relative));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString note(const QString& relative, const VaultLockState& state = VaultLockState::plaintext()) const
    {
        return SecondBrainMaintainerRunner::readNote(relative, vault.root, state).value_or(QStringLiteral("<none>"));
    }
    int logCount(const QString& needle, const VaultLockState& state = VaultLockState::plaintext()) const
    {
        return int(note(SecondBrainPaths::log, state).count(needle));
    }

    test::FixtureVault vault;
    test::FakeHttpServer server;
};

TEST_F(SecondBrainRunnerTest, CompilesTextAndLinkCapturesThenLintsAndASecondRunCompilesNothing)
{
    vault.write(QStringLiteral("second-brain/inbox/Trip notes.md"), "Went to the coast.\n");
    vault.write(QStringLiteral("second-brain/inbox/article.md"),
        QStringLiteral("---\norigin_url: %1/article\nlink_status: pending\n---\n\nRead this.\n").arg(server.baseUrl()).toUtf8());
    vault.write(QStringLiteral("second-brain/wiki/concepts/tides.md"), "See [[moon phases]].\n");
    vault.write(QStringLiteral("second-brain/wiki/.drafts/hidden.md"), "[[nowhere]]\n");
    vault.write(QStringLiteral("second-brain/wiki/.hidden.md"), "[[nowhere]]\n");
    server.enqueue("GET", "/article",
        test::FakeHttpResponse::text(200, "<html><title>Tide tables</title><nav>menu</nav><p>High water at noon.</p></html>"));
    modelReplies(QStringLiteral("Here you go.\n") + pageBlock(QStringLiteral("second-brain/wiki/sources/trip-notes.md"), QStringLiteral("# Trip\n[[tides]]")));
    modelReplies(pageBlock(QStringLiteral("second-brain/wiki/sources/article.md"), QStringLiteral("# Tide tables"))
        + pageBlock(QStringLiteral("second-brain/wiki/entities/moon.md"), QStringLiteral("# Moon")));

    const auto first = run();
    EXPECT_EQ(first.plannedCount, 2);
    ASSERT_EQ(first.receipts.size(), 2);
    EXPECT_EQ(first.receipts[0].sourceRelativePath, QStringLiteral("second-brain/inbox/Trip notes.md"));
    EXPECT_EQ(first.receipts[0].outcome.kind, Case::compiled);
    EXPECT_EQ(first.receipts[1].outcome.pagesWritten, 2);
    EXPECT_EQ(first.receipts[1].writtenWikiPages,
        (QList<SecondBrainPagePill::CompiledPage> {{QStringLiteral("second-brain/wiki/sources/article.md"), false},
            {QStringLiteral("second-brain/wiki/entities/moon.md"), false}}));
    EXPECT_TRUE(first.receipts[1].completedAt);

    // The second prompt went through the provider and saw the page the first wrote, and the fetched page.
    const auto chats = server.requests();
    QList<QByteArray> prompts;
    for (const auto& request : chats)
        if (request.path == "/api/chat")
            prompts << request.body;
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_TRUE(prompts[1].contains("- second-brain/wiki/sources/trip-notes.md"));
    EXPECT_TRUE(prompts[1].contains("High water at noon."));
    EXPECT_TRUE(prompts[1].contains("\"model\":\"wiki-model\""));

    const QString tripID = SecondBrainSourceID::of(QStringLiteral("second-brain/inbox/Trip notes.md"));
    EXPECT_TRUE(raw(QStringLiteral("second-brain/wiki/sources/trip-notes.md"))
                    .endsWith(QStringLiteral("`second-brain/inbox/.processed/Trip notes.md` (`") + tripID
                        + QStringLiteral("`). Tollvane never rewrites or deletes a processed capture._")));
    EXPECT_EQ(raw(QStringLiteral("second-brain/wiki/entities/moon.md")), QStringLiteral("# Moon"));
    EXPECT_EQ(logCount(QStringLiteral("[src:")), 2);
    EXPECT_TRUE(note(SecondBrainPaths::log).contains(QStringLiteral("- 2026-03-04: [src:") + tripID + QStringLiteral("] \"Trip notes\"")));
    EXPECT_TRUE(note(SecondBrainPaths::log).endsWith(QStringLiteral("- 2026-03-04: [lint] 4 findings (broken links 1, orphan pages 1, index drift 2)\n")))
        << qPrintable(note(SecondBrainPaths::log));
    EXPECT_TRUE(note(SecondBrainPaths::index).contains(QStringLiteral("- [[trip-notes]] (second-brain/wiki/sources/trip-notes.md)")));

    EXPECT_FALSE(QFile::exists(vault.path(QStringLiteral("second-brain/inbox/Trip notes.md"))));
    const QString archivedLink = raw(QStringLiteral("second-brain/inbox/.processed/article.md"));
    EXPECT_TRUE(archivedLink.contains(QStringLiteral("link_status: fetched\nfetched_at: ")));
    EXPECT_TRUE(archivedLink.contains(QStringLiteral("Read this.\n\n## Tide tables\n\nTide tables\nHigh water at noon.")));
    EXPECT_FALSE(archivedLink.contains(QStringLiteral("menu")));
    EXPECT_TRUE(QFile::exists(vault.path(QStringLiteral("second-brain/inbox/.processed/Trip notes.md"))));

    // The same name dropped again counts as compiled: it stays, and nothing is written.
    vault.write(QStringLiteral("second-brain/inbox/Trip notes.md"), "Another trip.\n");
    const QString logBefore = note(SecondBrainPaths::log);
    const auto second = run();
    EXPECT_EQ(second.plannedCount, 0);
    EXPECT_TRUE(second.receipts.isEmpty());
    EXPECT_EQ(note(SecondBrainPaths::log), logBefore);
    EXPECT_TRUE(QFile::exists(vault.path(QStringLiteral("second-brain/inbox/Trip notes.md"))));
}

TEST_F(SecondBrainRunnerTest, RejectedRepliesAndFailedFetchesWriteNoPages)
{
    vault.write(QStringLiteral("second-brain/inbox/a.md"), "alpha\n");
    vault.write(QStringLiteral("second-brain/inbox/b.md"), "---\norigin_url: ftp://example.org/x\nlink_status: pending\n---\nbeta\n");
    vault.write(QStringLiteral("second-brain/inbox/c.md"), " \n\t\n");
    modelReplies(pageBlock(QStringLiteral("second-brain/wiki/sources/a.md"), QStringLiteral("ok"))
        + pageBlock(QStringLiteral("second-brain/wiki/../inbox/evil.md"), QStringLiteral("x")));
    modelReplies(pageBlock(QStringLiteral("second-brain/schema.md"), QStringLiteral("overwritten rules")));
    const QString schema = raw(SecondBrainPaths::schema);

    const auto result = run();
    ASSERT_EQ(result.receipts.size(), 3);
    EXPECT_EQ(result.receipts[0].outcome.kind, Case::parseFailed);
    EXPECT_EQ(result.receipts[0].outcome.parseFailure->kind, SecondBrainCompileResponse::Failure::Case::pathOutsideWiki);
    EXPECT_EQ(SecondBrainInboxLogLines::compileOutcome(QStringLiteral("second-brain/inbox/a.md"), result.receipts[0].outcome),
        QStringLiteral("second-brain: second-brain/inbox/a.md compile failed to parse (pathOutsideWiki(\"second-brain/wiki/../inbox/evil.md\"))"));
    EXPECT_EQ(result.receipts[1].outcome.kind, Case::parseFailed);
    EXPECT_EQ(result.receipts[2].outcome.kind, Case::skippedEmpty);
    EXPECT_FALSE(QFile::exists(vault.path(QStringLiteral("second-brain/wiki/sources/a.md"))));
    EXPECT_FALSE(QFile::exists(vault.path(QStringLiteral("second-brain/inbox/evil.md"))));
    EXPECT_EQ(raw(SecondBrainPaths::schema), schema);
    EXPECT_EQ(logCount(QStringLiteral("[src:")), 0);
    EXPECT_EQ(logCount(QStringLiteral("[lint] clean, 0 wiki pages")), 1);
    // The failed link is filed into the capture, which stays for the next run.
    EXPECT_TRUE(raw(QStringLiteral("second-brain/inbox/b.md"))
                    .endsWith(QStringLiteral("beta\n\n[Tollvane could not fetch this link: unsupported_scheme]")));
    EXPECT_TRUE(QFile::exists(vault.path(QStringLiteral("second-brain/inbox/a.md"))));
}

TEST_F(SecondBrainRunnerTest, AnEncryptedVaultGetsSealedPagesAndALockedOneNone)
{
    const SecureBytes key = test::testKey();
    const VaultLockState unlocked = VaultLockState::unlocked(key);
    for (const auto& seed : SecondBrainScaffold::files())
        QFile::remove(vault.path(seed.path));
    SecondBrainScaffolder::execute(SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(vault.root)), vault.root, unlocked);
    vault.seal(QStringLiteral("second-brain/inbox/secret.md"), QStringLiteral("private plans\n"), key);
    vault.write(QStringLiteral("second-brain/inbox/open.md"), "open text\n");
    for (int i = 0; i < 2; ++i)
        modelReplies(pageBlock(QStringLiteral("second-brain/wiki/sources/open.md"), QStringLiteral("# Open")));
    modelReplies(pageBlock(QStringLiteral("second-brain/wiki/sources/secret.md"), QStringLiteral("# Secret plans")));

    const auto locked = run(VaultLockState::locked());
    ASSERT_EQ(locked.receipts.size(), 1); // the sealed capture cannot be read at all
    EXPECT_EQ(locked.receipts[0].outcome.kind, Case::writeRefusedLocked);

    EXPECT_FALSE(QFile::exists(vault.path(QStringLiteral("second-brain/wiki/sources/open.md"))));

    const auto result = run(unlocked);
    ASSERT_EQ(result.receipts.size(), 2);
    EXPECT_EQ(result.receipts[1].sourceRelativePath, QStringLiteral("second-brain/inbox/secret.mdlock"));
    EXPECT_EQ(result.receipts[0].outcome.kind, Case::compiled);
    EXPECT_EQ(result.receipts[1].outcome.kind, Case::compiled);
    QStringList plain;
    for (QDirIterator walk(vault.path(SecondBrainPaths::root), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); walk.hasNext();)
        if (const QString file = walk.next(); file.endsWith(QLatin1String(".md")) && !file.contains(QLatin1String("/inbox/")))
            plain << file;
    EXPECT_EQ(plain.join(QLatin1Char(' ')), QString()) << "every note of the wiki is sealed";
    EXPECT_FALSE(raw(QStringLiteral("second-brain/wiki/sources/secret.mdlock")).contains(QStringLiteral("Secret")));
    EXPECT_TRUE(note(QStringLiteral("second-brain/wiki/sources/secret.md"), unlocked).startsWith(QStringLiteral("# Secret plans")));
    EXPECT_EQ(logCount(QStringLiteral("[src:"), unlocked), 2);
    EXPECT_TRUE(QFile::exists(vault.path(QStringLiteral("second-brain/inbox/.processed/secret.mdlock"))));
}

TEST_F(SecondBrainRunnerTest, ALogThatCannotBeReadIsNeverReplaced)
{
    const QByteArray damaged("# Log\n- 2026-01-01: [src:sb-1] \"old\"\n\xff\xfe broken\n");
    vault.write(SecondBrainPaths::log, damaged);
    vault.write(QStringLiteral("second-brain/inbox/a.md"), "alpha\n");
    modelReplies(pageBlock(QStringLiteral("second-brain/wiki/sources/a.md"), QStringLiteral("# A")));

    const auto result = run();
    ASSERT_EQ(result.receipts.size(), 1);
    EXPECT_EQ(result.receipts[0].outcome.kind, Case::writeFailed);
    EXPECT_EQ(result.receipts[0].outcome.writeFailure, SecondBrainMaintainerRunner::unreadableNoteFailure);
    QFile log(vault.path(SecondBrainPaths::log));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), damaged);
    EXPECT_TRUE(QFile::exists(vault.path(QStringLiteral("second-brain/inbox/a.md"))));
}

TEST_F(SecondBrainRunnerTest, ALineAnotherWriterAppendsDuringTheModelCallIsKept)
{
    vault.write(QStringLiteral("second-brain/inbox/a.md"), "alpha\n");
    SecondBrainMaintainerRunner::Hooks hooks;
    hooks.complete = [&](const QString&, const QString&) -> std::optional<QString> {
        QFile log(vault.path(SecondBrainPaths::log));
        EXPECT_TRUE(log.open(QIODevice::Append));
        log.write("- 2026-03-04: written meanwhile\n");
        return pageBlock(QStringLiteral("second-brain/wiki/sources/a.md"), QStringLiteral("# A"));
    };
    const auto result = run(VaultLockState::plaintext(), hooks);
    ASSERT_EQ(result.receipts.size(), 1);
    EXPECT_EQ(result.receipts[0].outcome.kind, Case::compiled);
    EXPECT_EQ(logCount(QStringLiteral("written meanwhile")), 1);
    EXPECT_EQ(logCount(QStringLiteral("[src:")), 1);
}

TEST_F(SecondBrainRunnerTest, NoProviderLeavesCapturesQueuedAndDeadLettersReviveOnChange)
{
    UserDefaults::standard().set(QString::fromLatin1(PrefsKey::cleanupProvider), QStringLiteral("tollvane"));
    vault.write(QStringLiteral("second-brain/inbox/a.md"), "alpha\n");
    const QString changed = SecondBrainSourceID::of(QStringLiteral("second-brain/inbox/changed.md"));
    const QString same = SecondBrainSourceID::of(QStringLiteral("second-brain/inbox/same.md"));
    vault.write(QStringLiteral("second-brain/inbox/changed.md"), "new text\n");
    vault.write(QStringLiteral("second-brain/inbox/same.md"), "kept text\n");
    vault.write(SecondBrainPaths::log,
        QStringLiteral("# Log\n- 2026-01-01: [src:%1] dead-lettered [fp:fp-1]\n- 2026-01-01: [src:%2] dead-lettered [fp:%3]\n")
            .arg(changed, same, SecondBrainDeadLetter::fingerprint(QStringLiteral("kept text\n")))
            .toUtf8());

    const auto result = run();
    QStringList paths;
    for (const auto& receipt : result.receipts) {
        paths << receipt.sourceRelativePath;
        EXPECT_EQ(receipt.outcome.kind, Case::providerUnavailable);
    }
    EXPECT_EQ(paths, (QStringList {QStringLiteral("second-brain/inbox/a.md"), QStringLiteral("second-brain/inbox/changed.md")}));
    EXPECT_EQ(logCount(QStringLiteral("[lint]")), 1);
    EXPECT_EQ(server.requestCount(), 0);

    UserDefaults::standard().set(QString::fromLatin1(PrefsKey::useClaude), false);
    EXPECT_EQ(run().receipts.size(), 2);
    EXPECT_EQ(server.requestCount(), 0);
}

// A capture that is a link to a file outside the vault is never read nor sent: its receipt says why it stays, so
// the inbox does not list it as queued; the capture after it compiles.
TEST_F(SecondBrainRunnerTest, ACaptureLinkedFromOutsideTheVaultIsRefusedWithAReceipt)
{
    const QString outside = test::makeTempDir(QStringLiteral("elsewhere"));
    QFile diary(outside + QStringLiteral("/diary.md"));
    ASSERT_TRUE(diary.open(QIODevice::WriteOnly) && diary.write("not this vault's words\n") > 0);
    diary.close();
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/diary.md"), vault.path(QStringLiteral("second-brain/inbox/escape.md"))));
    vault.write(QStringLiteral("second-brain/inbox/kept.md"), "kept text\n");
    modelReplies(pageBlock(QStringLiteral("second-brain/wiki/sources/kept.md"), QStringLiteral("# Kept")));

    const auto result = run();
    ASSERT_EQ(result.receipts.size(), 2);
    EXPECT_EQ(result.receipts[0].sourceRelativePath, QStringLiteral("second-brain/inbox/escape.md"));
    EXPECT_EQ(result.receipts[0].outcome.kind, Case::refusedOutsideVault);
    EXPECT_FALSE(result.receipts[0].completedAt);
    EXPECT_EQ(result.receipts[1].outcome.kind, Case::compiled);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(server.requests().front().body.contains("not this vault's"));
    EXPECT_EQ(SecondBrainInboxFailures::byFilename(result.receipts),
        (QHash<QString, SecondBrainCompileFailure> {{QStringLiteral("escape.md"), SecondBrainCompileFailure::outsideVault}}));
    EXPECT_TRUE(QFileInfo(vault.path(QStringLiteral("second-brain/inbox/escape.md"))).isSymLink());
    EXPECT_FALSE(QFile::exists(vault.path(QStringLiteral("second-brain/inbox/.processed/escape.md"))));
    EXPECT_EQ(logCount(QStringLiteral("[src:")), 1);
}

TEST_F(SecondBrainRunnerTest, TheServiceRunsOneRunAtATimeAndRecordsItsReceipts)
{
    vault.write(QStringLiteral("second-brain/inbox/a.md"), "alpha\n");
    std::atomic<bool> release = false;
    SecondBrainMaintainerRunner::Hooks hooks;
    hooks.complete = [&](const QString&, const QString&) -> std::optional<QString> {
        while (!release)
            std::this_thread::yield();
        return pageBlock(QStringLiteral("second-brain/wiki/sources/a.md"), QStringLiteral("# A"));
    };
    SecondBrainCompileService service;
    std::optional<std::pair<int, int>> finished;
    QObject::connect(&service, &SecondBrainCompileService::runFinished,
        [&](int planned, int receipts) { finished = std::pair {planned, receipts}; });
    const qsizetype before = SecondBrainReceiptStore::shared().receipts().size();
    ASSERT_TRUE(service.start(vault.root, hooks));
    EXPECT_FALSE(service.start(vault.root, hooks));
    release = true;
    ASSERT_TRUE(test::waitFor([&] { return finished.has_value(); }, test::scaledMs(20000)));
    EXPECT_EQ(*finished, (std::pair {1, 1}));
    EXPECT_FALSE(service.isRunning());
    ASSERT_EQ(SecondBrainReceiptStore::shared().receipts().size(), before + 1);
    EXPECT_EQ(SecondBrainReceiptStore::shared().receipts().last().outcome.kind, Case::compiled);
}

TEST(SecondBrainRouteTest, TheTimeLimitGrowsWithThePrompt)
{
    EXPECT_DOUBLE_EQ(SecondBrainMaintainerRunner::timeLimitSeconds(100000), 180);
    EXPECT_DOUBLE_EQ(SecondBrainMaintainerRunner::timeLimitSeconds(60000), 156);
    EXPECT_DOUBLE_EQ(SecondBrainMaintainerRunner::timeLimitSeconds(10000), 120);
}

} // namespace
} // namespace tollvane
