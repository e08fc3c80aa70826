// The Second Brain in the real program on a private X server: the sidebar's Second Brain sets the tree up; a text
// capture and a pending link capture compiled into wiki pages by a scripted model (a loopback server answering as
// Ollama, which also serves the linked page), logged, archived and linted, with the page's cards following; a
// second run that compiles nothing; a reply that names a path outside the wiki and writes nothing; a capture linked
// from outside the vault, refused unread and shown so; the backfill's log line; a paused compile; a quit while the
// model is asked; and an encrypted vault, unlocked at its card, whose pages land sealed. Runs are asked for with the
// page's Compile now; outcomes are read from the page, the vault's files and the log.
#include "app/tests/VaultRoadFixture.h"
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

constexpr char kSecondBrainPassword[] = "tide tables at noon";

class SecondBrainRoad : public VaultRoadFixture {
protected:
    void SetUp() override
    {
        startDesk();
        vault = test::makeTempDir(QStringLiteral("vault"));
    }

    void scaffold(const VaultLockState& state)
    {
        const auto plan = SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(vault));
        ASSERT_EQ(SecondBrainScaffolder::execute(plan, vault, state).kind, SecondBrainScaffolder::Result::Case::created);
    }

    void launch(bool useClaude = true)
    {
        const QJsonObject prefs {{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true},
            {"useClaude", useClaude}, {"cleanupProvider", "ollama"}, {"ollamaBaseURL", server.baseUrl()},
            {"ollamaModel", "wiki-model"}};
        launchWith(prefs);
    }

    static std::function<bool(const Shown&)> named(const char* object, const QString& text = {})
    {
        return [object, text](const Shown& s) {
            return s.kind == QLatin1String("widget") && s.object == QLatin1String(object) && (text.isEmpty() || s.text == text);
        };
    }
    static std::function<bool(const Shown&)> inboxStatus(const QString& file, const QString& status)
    {
        return [file, status](const Shown& s) {
            return s.object == QLatin1String("secondBrainInboxStatus") && s.name == file && s.text == status;
        };
    }
    bool click(const std::function<bool(const Shown&)>& match)
    {
        const auto shown = app->waitSettled(match, 20000);
        if (!shown)
            return false;
        desk->click(shown->center());
        return true;
    }

    // Steps the dashboard's scroll bar (the page's tallest) down with its arrow until `match` is inside it.
    void scrollIntoView(const std::function<bool(const Shown&)>& match)
    {
        for (int step = 0; step < 80; ++step) {
            std::optional<Shown> bar;
            for (const Shown& s : app->map().all([](const Shown& s) { return s.cls == QLatin1String("QScrollBar"); }))
                if (!bar || s.rect.height() > bar->rect.height())
                    bar = s;
            const auto target = app->map().first(match);
            ASSERT_TRUE(bar && target) << app->dump();
            if (target->rect.bottom() < bar->rect.bottom() - 4)
                return;
            desk->click(QPoint(bar->rect.center().x(), bar->rect.bottom() - 4));
            test::waitFor([&] { return app->map().first(match) && app->map().first(match)->rect != target->rect; }, 2000);
        }
    }

    // The sidebar's Second Brain brings the page to the front.
    bool openSecondBrain()
    {
        return click([](const Shown& s) { return s.kind == QLatin1String("item") && s.text == QLatin1String("Second Brain"); });
    }

    // Presses Compile now as a user would and waits until the run has ended.
    bool compileNow()
    {
        const qsizetype before = app->log().count(QStringLiteral("second-brain: compile run finished"));
        const auto enabled = [](const Shown& s) { return named("secondBrainCompileNow")(s) && !s.has(QStringLiteral("disabled")); };
        if (!click(enabled))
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

    test::FakeHttpServer server;
    QString vault;
};

TEST_F(SecondBrainRoad, SetUpCompileAndSeeTheWikiOnThePage)
{
    const VaultLockState plain = VaultLockState::plaintext();
    ASSERT_TRUE(writeText(vault + QStringLiteral("/notes/Old idea.md"), "Written before the wiki.\n"));
    launch();
    ASSERT_TRUE(app->waitUntilShown()) << app->output().toStdString();
    ASSERT_TRUE(openSecondBrain()) << app->dump();
    ASSERT_TRUE(click(named("emptyStateAction", QStringLiteral("Set up Second Brain")))) << app->dump();
    ASSERT_TRUE(app->waitShown(named("secondBrainStatusPill", QStringLiteral("Compiles on Compile now · Ollama")), 20000)) << app->dump();
    EXPECT_TRUE(SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(vault)).isEmpty());
    // The cards come a moment after the pill: the map is rewritten as they lay out.
    EXPECT_TRUE(app->waitShown(named("secondBrainActivityEmpty"), 20000)) << app->dump();
    EXPECT_TRUE(app->waitShown(named("secondBrainHealthNotLinted"), 20000)) << app->dump();

    drop(QStringLiteral("Trip notes.md"), "Went to the coast.\n");
    drop(QStringLiteral("article.md"),
        QStringLiteral("---\norigin_url: %1/article\nlink_status: pending\n---\n\nRead this.\n").arg(server.baseUrl()).toUtf8());
    ASSERT_TRUE(writeText(vault + QStringLiteral("/second-brain/wiki/concepts/tides.md"), "See [[moon phases]].\n"));
    server.enqueue("GET", "/article",
        test::FakeHttpResponse::text(200, "<html><title>Tide tables</title><nav>menu</nav><p>High water at noon.</p></html>"));
    // Captures compile in code point order, "Trip notes.md" first; its reply waits a little, so the inbox card
    // shows it compiling.
    const QJsonObject slowReply {{"message", QJsonObject {{"role", "assistant"},
                                              {"content", QStringLiteral("@@PAGE second-brain/wiki/sources/trip-notes.md\n# Trip\n[[tides]]\n@@END\n")}}},
        {"done", true}};
    server.enqueue("POST", "/api/chat",
        test::FakeHttpResponse::json(200, QJsonDocument(slowReply).toJson()).after(test::scaledMs(1500)));
    modelReplies(QStringLiteral("second-brain/wiki/sources/article.md"), QStringLiteral("# Tide tables"));

    // The rescan that Lint now asks for lists the dropped captures as queued.
    ASSERT_TRUE(click(named("secondBrainLintNow")));
    ASSERT_TRUE(app->waitShown(inboxStatus(QStringLiteral("article.md"), QStringLiteral("queued")), 20000)) << app->dump();
    ASSERT_TRUE(app->waitShown(inboxStatus(QStringLiteral("Trip notes.md"), QStringLiteral("queued"))));
    EXPECT_TRUE(app->waitShown(named("secondBrainStat.inboxQueued", QStringLiteral("2")), 20000)) << app->dump();
    ASSERT_TRUE(click(named("secondBrainCompileNow")));
    EXPECT_TRUE(app->waitShown(inboxStatus(QStringLiteral("Trip notes.md"), QString::fromUtf8("compiling…")), 20000)) << app->dump();
    EXPECT_TRUE(app->waitShown([](const Shown& s) { return named("secondBrainCompileNow")(s) && s.has(QStringLiteral("disabled")); }));
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("second-brain: compile run finished")); }, 60000))
        << app->log().toStdString();

    // The page follows the run: compiled captures, counts, the new source pages, the broken link, the log lines.
    EXPECT_TRUE(app->waitShown(inboxStatus(QStringLiteral("Trip notes.md"), QStringLiteral("compiled just now")), 20000)) << app->dump();
    EXPECT_TRUE(app->waitShown(inboxStatus(QStringLiteral("article.md"), QStringLiteral("compiled just now"))));
    EXPECT_TRUE(app->waitShown(named("secondBrainStat.wikiPages", QStringLiteral("3")))) << app->dump();
    EXPECT_TRUE(app->waitShown(named("secondBrainStat.sourcesCompiled", QStringLiteral("2")), 20000)) << app->dump();
    EXPECT_TRUE(app->waitShown(named("secondBrainStat.inboxQueued", QStringLiteral("0")), 20000)) << app->dump();
    for (const char* page : {"second-brain/wiki/sources/trip-notes.md", "second-brain/wiki/sources/article.md"})
        EXPECT_TRUE(app->waitShown([page](const Shown& s) {
            return s.object == QLatin1String("secondBrainPill") && s.name == QLatin1String(page) && s.text == QLatin1String("NEW");
        }, 20000)) << page << app->dump();
    EXPECT_FALSE(app->map().first([](const Shown& s) {
        return s.object == QLatin1String("secondBrainPill") && s.name == QLatin1String("second-brain/wiki/concepts/tides.md");
    }));
    EXPECT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("secondBrainFinding")
            && s.name == QString::fromUtf8("second-brain/wiki/concepts/tides.md — unresolved [[moon phases]]");
    }, 20000)) << app->dump();
    EXPECT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("secondBrainActivityRow") && s.text.startsWith(QLatin1String("[lint] 2 findings"));
    }, 20000)) << app->dump();
    EXPECT_TRUE(app->waitShown(named("secondBrainGraphScene"), 20000)) << app->dump();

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

    // A reply naming a page outside the wiki is refused whole: no page, no log line, the capture stays. A capture
    // that is a link to a file outside the vault is refused unread, and its row says why rather than "queued".
    drop(QStringLiteral("plans.md"), "Next steps.\n");
    const QString outside = test::makeTempDir(QStringLiteral("elsewhere"));
    ASSERT_TRUE(writeText(outside + QStringLiteral("/diary.md"), "words from elsewhere\n"));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/diary.md"), vault + QStringLiteral("/second-brain/inbox/escape.md")));
    const QString schema = file(SecondBrainPaths::schema);
    modelReplies(QStringLiteral("second-brain/wiki/../schema.md"), QStringLiteral("rewritten rules"));
    ASSERT_TRUE(compileNow());
    EXPECT_TRUE(app->log().contains(QStringLiteral("second-brain: second-brain/inbox/plans.md compile failed to parse (pathOutsideWiki(")));
    EXPECT_EQ(file(SecondBrainPaths::schema), schema);
    EXPECT_FALSE(QFile::exists(vault + QStringLiteral("/second-brain/wiki/sources/plans.md")));
    EXPECT_EQ(note(SecondBrainPaths::log, plain).count(QStringLiteral("[src:")), 2);
    EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/second-brain/inbox/plans.md")));
    EXPECT_TRUE(app->waitShown(inboxStatus(QStringLiteral("plans.md"), QStringLiteral("Response did not parse")), 20000)) << app->dump();
    EXPECT_TRUE(app->waitShown(named("secondBrainActivityRow", QStringLiteral("Compile failed for plans.md: Response did not parse")), 20000)) << app->dump();
    EXPECT_TRUE(app->waitShown(inboxStatus(QStringLiteral("escape.md"), QStringLiteral("Refused: outside the vault")), 20000)) << app->dump();
    EXPECT_FALSE(app->map().first(inboxStatus(QStringLiteral("escape.md"), QStringLiteral("queued"))));
    EXPECT_TRUE(app->waitShown(named("secondBrainActivityRow",
        QStringLiteral("Compile failed for escape.md: Refused: its file lies outside the vault, behind a link")), 20000)) << app->dump();
    EXPECT_TRUE(app->log().contains(QStringLiteral("second-brain: second-brain/inbox/escape.md refused (its file lies outside the vault, behind a link)")));
    for (const auto& request : server.requests())
        EXPECT_FALSE(request.body.contains("words from elsewhere"));
    EXPECT_TRUE(QFileInfo(vault + QStringLiteral("/second-brain/inbox/escape.md")).isSymLink());

    // Sync existing notes walks the one note written before the wiki and says so in the log.
    scrollIntoView(named("wikiFeedBackfillButton"));
    ASSERT_TRUE(click(named("wikiFeedBackfillButton"))) << app->dump();
    EXPECT_TRUE(test::waitFor([&] { return file(SecondBrainPaths::log).contains(QStringLiteral("[wiki-feed-backfill] fed 0, skipped 1, of 1 notes\n")); },
        30000)) << file(SecondBrainPaths::log).toStdString();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

TEST_F(SecondBrainRoad, WithCleanupOffThePageSaysPausedAndCompileNowIsDisabled)
{
    scaffold(VaultLockState::plaintext());
    drop(QStringLiteral("waiting.md"), "Stays in the inbox.\n");
    launch(false);
    ASSERT_TRUE(app->waitUntilShown()) << app->output().toStdString();
    ASSERT_TRUE(openSecondBrain());
    ASSERT_TRUE(app->waitShown(named("secondBrainStatusPill", QStringLiteral("Paused: cleanup is off")), 20000)) << app->dump();
    const auto button = app->waitShown(named("secondBrainCompileNow"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->has(QStringLiteral("disabled")));
    desk->click(button->center());
    EXPECT_TRUE(app->waitShown(inboxStatus(QStringLiteral("waiting.md"), QStringLiteral("queued"))));
    EXPECT_FALSE(app->log().contains(QStringLiteral("second-brain: compiling")));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

TEST_F(SecondBrainRoad, AQuitWhileTheModelIsAskedEndsTheRunAndLeavesTheCaptureQueued)
{
    scaffold(VaultLockState::plaintext());
    drop(QStringLiteral("slow.md"), "A capture the model is slow on.\n");
    server.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(200, "{}").after(test::scaledMs(120000)));
    launch();
    ASSERT_TRUE(app->waitUntilShown()) << app->output().toStdString();
    ASSERT_TRUE(openSecondBrain());
    ASSERT_TRUE(click(named("secondBrainCompileNow"))) << app->dump();
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount() == 1; }, 30000)) << app->log().toStdString();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
    EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/second-brain/inbox/slow.md")));
    EXPECT_FALSE(note(SecondBrainPaths::log, VaultLockState::plaintext()).contains(QStringLiteral("[src:")));
}

TEST_F(SecondBrainRoad, AnUnlockedEncryptedVaultGetsSealedPages)
{
    const SecureBytes seed(QByteArray::fromHex("0f885d952ad362caeb4efe34a8e91bd2"));
    const SecureBytes key = VaultMasterKey::derive(seed).value();
    const auto blob = VaultMasterKey::wrap(
        key, QByteArrayView(kSecondBrainPassword), {}, VaultKDFParams::current(), VaultKDFFloor::production());
    ASSERT_TRUE(VaultKeyFile::write(blob.value(), vault));
    const VaultLockState unlocked = VaultLockState::unlocked(key);
    scaffold(unlocked);
    ASSERT_EQ(VaultFileIO::writeNote(QStringLiteral("Private plans.\n"), vault + QStringLiteral("/second-brain/inbox/secret.md"), unlocked).kind,
        VaultFileIO::WriteResult::Case::wrote);
    modelReplies(QStringLiteral("second-brain/wiki/sources/secret.md"), QStringLiteral("# Secret plans"));

    launch();
    unlockWith(QLatin1String(kSecondBrainPassword));
    ASSERT_TRUE(openSecondBrain());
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
