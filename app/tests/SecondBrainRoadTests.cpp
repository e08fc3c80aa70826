// The Second Brain's compile in the real program on a private X server: a text capture and a pending link
// capture compiled into wiki pages by a scripted model (a loopback server answering as Ollama, which also serves
// the linked page), logged, archived and linted; a second run that compiles nothing; a reply that names a path
// outside the wiki and writes nothing; a quit while the model is asked; and an encrypted vault, unlocked at its card, whose pages land sealed. Runs
// are asked for through the test-only trigger file; every outcome is read from the vault's files and the log.
#include "app/tests/WindowRoadDriver.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "secondbrain/SecondBrainTree.h"
#include "testing/FakeHttpServer.h"

#include <QDirIterator>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using namespace vaultcrypto;

namespace {

constexpr char kPassword[] = "tide tables at noon";

class SecondBrainRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = std::make_unique<test::PrivateXServer>(test::PrivateXServer::Options {.windowManager = true});
        TOLLVANE_START_PRIVATE_X(*x);
        desk = std::make_unique<Desk>(x->display());
        ASSERT_TRUE(desk->ready()) << desk->error().toStdString();
        home = test::makeTempDir(QStringLiteral("home"));
        vault = test::makeTempDir(QStringLiteral("vault"));
        trigger = home + QStringLiteral("/compile-now");
    }

    void scaffold(const VaultLockState& state)
    {
        const auto plan = SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(vault));
        ASSERT_EQ(SecondBrainScaffolder::execute(plan, vault, state).kind, SecondBrainScaffolder::Result::Case::created);
    }

    void launch()
    {
        const QJsonObject prefs {{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true},
            {"useClaude", true}, {"cleanupProvider", "ollama"}, {"ollamaBaseURL", server.baseUrl()},
            {"ollamaModel", "wiki-model"}};
        // The trigger's name reaches the program through the environment it inherits.
        qputenv("TOLLVANE_SECOND_BRAIN_COMPILE", trigger.toUtf8());
        app = std::make_unique<RoadApp>(home, x->display(), prefs);
        qunsetenv("TOLLVANE_SECOND_BRAIN_COMPILE");
        app->start();
    }

    // Asks the running program for one run and waits until it has ended.
    bool compileNow()
    {
        const qsizetype before = app->log().count(QStringLiteral("second-brain: compile run finished"));
        if (!writeText(trigger, "now"))
            return false;
        return test::waitFor(
            [&] { return app->log().count(QStringLiteral("second-brain: compile run finished")) > before; }, 60000);
    }

    void modelReplies(const QString& path, const QString& body)
    {
        const QJsonObject reply {{"message", QJsonObject {{"role", "assistant"},
                                                 {"content", QStringLiteral("@@PAGE ") + path + QLatin1Char('\n') + body + QStringLiteral("\n@@END\n")}}},
            {"done", true}};
        server.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(200, QJsonDocument(reply).toJson()));
    }

    QString file(const QString& relative) const { return readText(vault + QLatin1Char('/') + relative); }
    QString note(const QString& relative, const VaultLockState& state) const
    {
        return VaultFileIO::readNoteString(vault + QLatin1Char('/') + relative, state).value_or(QStringLiteral("<none>"));
    }
    void drop(const QString& name, const QByteArray& text) const
    {
        ASSERT_TRUE(writeText(vault + QStringLiteral("/second-brain/inbox/") + name, text));
    }

    std::unique_ptr<test::PrivateXServer> x;
    std::unique_ptr<Desk> desk;
    std::unique_ptr<RoadApp> app;
    test::FakeHttpServer server;
    QString home;
    QString vault;
    QString trigger;
};

TEST_F(SecondBrainRoad, CapturesBecomeWikiPagesLoggedArchivedAndLinted)
{
    const VaultLockState plain = VaultLockState::plaintext();
    scaffold(plain);
    drop(QStringLiteral("Trip notes.md"), "Went to the coast.\n");
    drop(QStringLiteral("article.md"),
        QStringLiteral("---\norigin_url: %1/article\nlink_status: pending\n---\n\nRead this.\n").arg(server.baseUrl()).toUtf8());
    ASSERT_TRUE(writeText(vault + QStringLiteral("/second-brain/wiki/concepts/tides.md"), "See [[moon phases]].\n"));
    server.enqueue("GET", "/article",
        test::FakeHttpResponse::text(200, "<html><title>Tide tables</title><nav>menu</nav><p>High water at noon.</p></html>"));
    modelReplies(QStringLiteral("second-brain/wiki/sources/trip-notes.md"), QStringLiteral("# Trip\n[[tides]]"));
    modelReplies(QStringLiteral("second-brain/wiki/sources/article.md"), QStringLiteral("# Tide tables"));

    launch();
    ASSERT_TRUE(app->waitUntilShown()) << app->output().toStdString();
    ASSERT_TRUE(compileNow()) << app->log().toStdString();

    const QString trip = file(QStringLiteral("second-brain/wiki/sources/trip-notes.md"));
    EXPECT_TRUE(trip.startsWith(QStringLiteral("# Trip\n[[tides]]\n\n---\n_Sourced from the immutable capture "
                                               "`second-brain/inbox/.processed/Trip notes.md`")))
        << trip.toStdString();
    EXPECT_TRUE(file(QStringLiteral("second-brain/wiki/sources/article.md")).contains(QStringLiteral("article.md` (`sb-")));
    const QString log = note(SecondBrainPaths::log, plain);
    EXPECT_EQ(log.count(QStringLiteral("[src:")), 2) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[lint] ")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[lint] 2 findings (broken links 1, orphan pages 0, index drift 1)"))) << log.toStdString();
    const QString archived = file(QStringLiteral("second-brain/inbox/.processed/article.md"));
    EXPECT_TRUE(archived.contains(QStringLiteral("link_status: fetched")));
    EXPECT_TRUE(archived.contains(QStringLiteral("## Tide tables\n\nTide tables\nHigh water at noon."))) << archived.toStdString();
    EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/second-brain/inbox/.processed/Trip notes.md")));
    EXPECT_TRUE(QDir(vault + QStringLiteral("/second-brain/inbox")).entryList(QDir::Files).isEmpty());

    // A second run finds nothing to compile and writes nothing.
    ASSERT_TRUE(compileNow());
    EXPECT_TRUE(app->log().contains(QStringLiteral("second-brain: compile run finished, 0 planned")));
    EXPECT_EQ(note(SecondBrainPaths::log, plain), log);

    // A reply naming a page outside the wiki is refused whole: no page, no log line, the capture stays.
    drop(QStringLiteral("plans.md"), "Next steps.\n");
    const QString schema = file(SecondBrainPaths::schema);
    modelReplies(QStringLiteral("second-brain/wiki/../schema.md"), QStringLiteral("rewritten rules"));
    ASSERT_TRUE(compileNow());
    EXPECT_TRUE(app->log().contains(QStringLiteral("second-brain: second-brain/inbox/plans.md compile failed to parse (pathOutsideWiki(")));
    EXPECT_EQ(file(SecondBrainPaths::schema), schema);
    EXPECT_FALSE(QFile::exists(vault + QStringLiteral("/second-brain/wiki/sources/plans.md")));
    EXPECT_EQ(note(SecondBrainPaths::log, plain).count(QStringLiteral("[src:")), 2);
    EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/second-brain/inbox/plans.md")));
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

TEST_F(SecondBrainRoad, AQuitWhileTheModelIsAskedEndsTheRunAndLeavesTheCaptureQueued)
{
    scaffold(VaultLockState::plaintext());
    drop(QStringLiteral("slow.md"), "A capture the model is slow on.\n");
    server.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(200, "{}").after(test::scaledMs(120000)));
    launch();
    ASSERT_TRUE(app->waitUntilShown()) << app->output().toStdString();
    ASSERT_TRUE(writeText(trigger, "now"));
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount() == 1; }, 30000)) << app->log().toStdString();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
    EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/second-brain/inbox/slow.md")));
    EXPECT_FALSE(note(SecondBrainPaths::log, VaultLockState::plaintext()).contains(QStringLiteral("[src:")));
}

TEST_F(SecondBrainRoad, AnUnlockedEncryptedVaultGetsSealedPages)
{
    const SecureBytes seed(QByteArray::fromHex("0f885d952ad362caeb4efe34a8e91bd2"));
    const SecureBytes key = VaultMasterKey::derive(seed).value();
    const auto blob
        = VaultMasterKey::wrap(key, QByteArrayView(kPassword), {}, VaultKDFParams::current(), VaultKDFFloor::production());
    ASSERT_TRUE(VaultKeyFile::write(blob.value(), vault));
    const VaultLockState unlocked = VaultLockState::unlocked(key);
    scaffold(unlocked);
    ASSERT_EQ(VaultFileIO::writeNote(QStringLiteral("Private plans.\n"), vault + QStringLiteral("/second-brain/inbox/secret.md"), unlocked).kind,
        VaultFileIO::WriteResult::Case::wrote);
    modelReplies(QStringLiteral("second-brain/wiki/sources/secret.md"), QStringLiteral("# Secret plans"));

    launch();
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("main window: showing unlock")); }, 30000))
        << app->log().toStdString();
    const auto field = [](const Shown& s) { return s.kind == QLatin1String("widget") && s.object == QLatin1String("vaultPassword") && !s.rect.isEmpty(); };
    const auto focused = [&] { return app->map().first([&](const Shown& s) { return field(s) && s.has("focus"); }).has_value(); };
    for (int attempt = 0; attempt < 4 && !focused(); ++attempt) {
        const auto shown = app->waitSettled(field);
        ASSERT_TRUE(shown) << app->dump();
        desk->click(shown->center());
        test::waitFor(focused, 2500);
    }
    desk->type(QLatin1String(kPassword));
    desk->chord(Desk::kReturn);
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("main window: showing browser")); }, 30000));
    ASSERT_TRUE(compileNow()) << app->log().toStdString();

    EXPECT_TRUE(note(QStringLiteral("second-brain/wiki/sources/secret.md"), unlocked).startsWith(QStringLiteral("# Secret plans\n\n---\n")));
    QStringList plainFiles;
    for (QDirIterator walk(vault + QStringLiteral("/second-brain"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); walk.hasNext();)
        if (const QString path = walk.next(); !path.endsWith(QLatin1String(".mdlock")))
            plainFiles << path;
    EXPECT_EQ(plainFiles.join(QLatin1Char(' ')), QString()) << "every page, the log and the index are sealed";
    EXPECT_FALSE(file(QStringLiteral("second-brain/wiki/sources/secret.mdlock")).contains(QStringLiteral("Secret")));
    EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/second-brain/inbox/.processed/secret.mdlock")));
    EXPECT_EQ(note(SecondBrainPaths::log, unlocked).count(QStringLiteral("[src:")), 1);
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

} // namespace
