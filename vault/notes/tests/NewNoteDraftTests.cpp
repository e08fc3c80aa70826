#include "vault/notes/tests/NotesFixture.h"

#include "foundation/MainThread.h"
#include "platform/paths/AppNoteFiles.h"
#include "platform/paths/AppPaths.h"
#include "platform/paths/VaultIdentity.h"
#include "vault/notes/NewNoteDraft.h"
#include "vault/notes/NewNoteDraftScheduler.h"
#include "vault/notes/NewNoteSaveCancelFlow.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <future>

using namespace tollvane;
using namespace tollvane::test;
using vaultcrypto::VaultLockState;

namespace {

NewNoteDraft draft(const QString& body = "words")
{
    NewNoteDraft d;
    d.sessionID = QUuid::createUuid();
    d.body = body;
    return d;
}

} // namespace

TEST(NewNoteDraft, WhatIsWorthPersisting)
{
    NewNoteDraft blank = draft(" \n\t ");
    blank.title = QString("  ");
    blank.pendingTagText = "  ";
    EXPECT_FALSE(blank.isWorthPersisting());
    NewNoteDraft folderOnly = blank;
    folderOnly.destination = NewNoteDestination::folder("Projects");
    EXPECT_TRUE(folderOnly.isWorthPersisting());
    NewNoteDraft tagOnly = blank;
    tagOnly.tags = {"x"};
    EXPECT_TRUE(tagOnly.isWorthPersisting());
    NewNoteDraft pending = blank;
    pending.pendingTagText = "ta";
    EXPECT_TRUE(pending.isWorthPersisting());
    NewNoteDraft titled = blank;
    titled.title = QString("T");
    EXPECT_TRUE(titled.isWorthPersisting());
}

TEST(NewNoteDraft, JsonKeysAndDestinations)
{
    EXPECT_EQ(QJsonDocument(NewNoteDestination::automatic().toJson().toObject()).toJson(QJsonDocument::Compact),
        "{\"auto\":{}}");
    EXPECT_EQ(QJsonDocument(NewNoteDestination::folder("Projects").toJson().toObject()).toJson(QJsonDocument::Compact),
        "{\"folder\":{\"_0\":\"Projects\"}}");

    NewNoteDraft d = draft("body");
    d.tags = {"a", "b"};
    d.pendingTagText = "c";
    d.destination = NewNoteDestination::folder("Work/Sub");
    const QJsonObject untitled = QJsonDocument::fromJson(d.toJson()).object();
    EXPECT_FALSE(untitled.contains("title"));
    EXPECT_EQ(untitled.value("sessionID").toString(), d.sessionID.toString(QUuid::WithoutBraces).toUpper());
    d.title = QString("T");
    EXPECT_EQ(NewNoteDraft::fromJson(d.toJson()), d);

    QString error;
    const QByteArray both = "{\"sessionID\":\"" + d.sessionID.toString(QUuid::WithoutBraces).toUtf8()
        + "\",\"body\":\"\",\"tags\":[],\"pendingTagText\":\"\",\"destination\":{\"auto\":{},\"folder\":{\"_0\":\"x\"}}"
          "}";
    EXPECT_FALSE(NewNoteDraft::fromJson(both, &error));
    EXPECT_EQ(error, "Invalid number of keys found, expected one.");
    QByteArray none = both;
    none.replace("{\"auto\":{},\"folder\":{\"_0\":\"x\"}}", "{\"elsewhere\":{}}");
    EXPECT_FALSE(NewNoteDraft::fromJson(none, &error));
    EXPECT_EQ(error, "Invalid number of keys found, expected one.");
    EXPECT_FALSE(NewNoteDraft::fromJson("{\"body\":\"x\"}"));
}

class DraftStoreTest : public ::testing::Test {
protected:
    NewNoteDraftStore store {makeTempDir("support") + "/Marrowbeck"};
};

TEST_F(DraftStoreTest, SavesClearsAndRestores)
{
    EXPECT_EQ(NewNoteDraftStore::standard().dir, AppPaths::applicationSupportDir());
    const NewNoteDraft d = draft("typed");
    store.save(d, VaultLockState::plaintext());
    EXPECT_EQ(store.load(VaultLockState::plaintext()), d);
    store.clear();
    EXPECT_FALSE(QFileInfo::exists(store.path()));
    EXPECT_FALSE(store.load(VaultLockState::plaintext()));
    store.clear(); // a missing file is no error
}

TEST_F(DraftStoreTest, EncryptedVaultSealsTheDraftAndALockedOneNeitherWritesNorRestores)
{
    const NewNoteDraft d = draft("private words");
    const VaultLockState unlocked = VaultLockState::unlocked(vaultKey());
    store.save(d, unlocked);
    QFile f(store.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("QUON"));
    EXPECT_FALSE(bytes.contains("private words"));
    EXPECT_EQ(store.load(unlocked), d);
    EXPECT_FALSE(store.load(VaultLockState::locked()));
    EXPECT_FALSE(store.load(VaultLockState::plaintext()));
    EXPECT_FALSE(store.load(VaultLockState::unlocked(vaultKey(3))));

    store.save(draft("while locked"), VaultLockState::locked());
    EXPECT_EQ(store.load(unlocked), d); // the locked save wrote nothing
}

TEST_F(DraftStoreTest, ADamagedDraftFileIsNoDraft)
{
    QDir().mkpath(store.dir);
    QFile f(store.path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    EXPECT_FALSE(store.load(VaultLockState::plaintext()));
}

TEST(NewNoteDraftScheduler, TenQuickChangesWriteOnceHalfASecondAfterTheLast)
{
    NewNoteDraftScheduler scheduler;
    QList<QString> saved;
    int cleared = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 lastChange = 0, writtenAt = 0;
    for (int i = 0; i < 10; ++i) {
        lastChange = clock.elapsed();
        scheduler.schedule(
            draft(QString::number(i)), false,
            [&](const NewNoteDraft& d) {
                saved << d.body;
                writtenAt = clock.elapsed();
            },
            [&] { ++cleared; });
        waitFor([] { return false; }, 40);
    }
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }, 2000));
    waitFor([] { return false; }, 700);
    EXPECT_EQ(saved, QList<QString> {"9"});
    EXPECT_EQ(cleared, 0);
    EXPECT_GE(writtenAt - lastChange, 480);
}

TEST(NewNoteDraftScheduler, AnEmptyDraftClearsAndASaveCancelsThePendingPersist)
{
    NewNoteDraftScheduler scheduler;
    int saved = 0, cleared = 0;
    const auto save = [&](const NewNoteDraft&) { ++saved; };
    const auto clear = [&] { ++cleared; };
    scheduler.schedule(draft("  "), false, save, clear);
    ASSERT_TRUE(waitFor([&] { return cleared == 1; }, 2000));
    scheduler.schedule(draft("text"), false, save, clear);
    scheduler.cancel(); // a save of the new note starts
    scheduler.schedule(draft("during the save"), true, save, clear);
    waitFor([] { return false; }, 800);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(cleared, 1);
}

namespace {

struct FlowRecorder {
    QStringList events;
    QStringList lines;
    NewNoteSaveCancelFlow::State state;

    NewNoteSaveCancelFlow flow()
    {
        NewNoteSaveCancelFlow f;
        f.state = state;
        f.writeDraft = [this](const NewNoteDraft& d) { events << "writeDraft:" + d.body; };
        f.clearDraft = [this] { events << "clearDraft"; };
        f.closeEditor = [this] { events << "closeEditor"; };
        f.navigateToSavedNote = [this](const QString& url) { events << "navigate:" + url; };
        f.reloadList = [this] { events << "reloadList"; };
        f.showSaveError = [this] { events << "showSaveError"; };
        f.log = [this](const QString& line) { lines << line; };
        return f;
    }
    void store(const NewNoteSaveCancelFlow& f) { state = f.state; }
};

} // namespace

TEST(NewNoteSaveCancelFlow, CancelWhileIdleClearsAndCloses)
{
    FlowRecorder r;
    auto f = r.flow();
    f.cancelRequested(draft("x"), false);
    r.store(f);
    EXPECT_EQ(r.events, (QStringList {"clearDraft", "closeEditor"}));
    EXPECT_EQ(
        r.lines, QStringList {"note-lifecycle save-cancel saving=false outcome=notStarted cancel=true -> clearDraft"});
}

TEST(NewNoteSaveCancelFlow, CancelDuringASaveKeepsTheDraftUntilTheSaveIsConfirmed)
{
    FlowRecorder r;
    r.state.generation = 4;
    const NewNoteDraft saved = draft("the text");
    auto f = r.flow();
    f.cancelRequested(saved, true);
    r.store(f);
    EXPECT_EQ(r.events, (QStringList {"writeDraft:the text", "closeEditor"}));
    EXPECT_TRUE(r.state.cancelRequested);
    EXPECT_EQ(r.lines.last(),
        "note-lifecycle save-cancel saving=true outcome=inFlight cancel=true -> deferClearUntilSaveConfirmed");

    r.events.clear();
    auto g = r.flow();
    g.saveSucceeded("/v/n.md", saved, saved, 4);
    r.store(g);
    EXPECT_EQ(r.events, (QStringList {"clearDraft", "reloadList"}));
    EXPECT_FALSE(r.state.cancelRequested);
    EXPECT_EQ(r.lines.last(), "note-lifecycle save-cancel saving=false outcome=written cancel=true -> clearDraft");
}

TEST(NewNoteSaveCancelFlow, TextTypedDuringTheSaveStaysInTheDraft)
{
    FlowRecorder r;
    r.state.generation = 2;
    const NewNoteDraft saved = draft("first");
    NewNoteDraft latest = saved;
    latest.body = "first and more";
    auto f = r.flow();
    f.saveSucceeded("/v/n.md", saved, latest, 2);
    EXPECT_EQ(r.events, QStringList {"navigate:/v/n.md"});
    EXPECT_EQ(r.lines.last(), "note-lifecycle save-cancel saving=false outcome=written cancel=false -> keepDraft");
}

TEST(NewNoteSaveCancelFlow, ResultsOfAnEarlierSessionOnlyLog)
{
    FlowRecorder r;
    r.state.generation = 7;
    auto f = r.flow();
    f.saveSucceeded("/v/n.md", draft(), draft(), 6);
    f.saveFailed(draft(), 5);
    EXPECT_TRUE(r.events.isEmpty());
    EXPECT_EQ(r.lines,
        (QStringList {"note-lifecycle save-cancel orphaned outcome=written token=6 gen=7",
            "note-lifecycle save-cancel orphaned outcome=failed token=5 gen=7"}));
}

TEST(NewNoteSaveCancelFlow, AFailedSaveKeepsTheDraftAndShowsTheBannerUnlessCancelled)
{
    FlowRecorder r;
    auto f = r.flow();
    f.saveFailed(draft(), 0);
    EXPECT_EQ(r.events, QStringList {"showSaveError"});
    EXPECT_EQ(r.lines.last(), "note-lifecycle save-cancel saving=false outcome=failed cancel=false -> keepDraft");
    r.events.clear();
    r.state.cancelRequested = true;
    auto g = r.flow();
    g.saveFailed(draft(), 0);
    EXPECT_TRUE(r.events.isEmpty());
    EXPECT_FALSE(g.state.cancelRequested);
}

TEST(NewNoteSavePolicies, CancelRetryBannerTitleAndDiffs)
{
    using P = NewNoteSaveCancelPolicy;
    EXPECT_EQ(P::decide(P::SaveOutcome::notStarted, true), P::Decision::clearDraft);
    EXPECT_EQ(P::decide(P::SaveOutcome::inFlight, false), P::Decision::deferClearUntilSaveConfirmed);
    EXPECT_EQ(P::decide(P::SaveOutcome::written, true), P::Decision::keepDraft);
    EXPECT_EQ(P::decide(P::SaveOutcome::written, false), P::Decision::clearDraft);
    EXPECT_EQ(P::decide(P::SaveOutcome::failed, false), P::Decision::keepDraft);

    using R = NewNoteSaveRetryPolicy;
    const NewNoteDraft d = draft();
    EXPECT_EQ(R::decide(true, std::make_pair(QString("/v/a.md"), d), "body").kind, R::Decision::Case::ignore);
    EXPECT_EQ(R::decide(false, std::make_pair(QString("/v/a.md"), d), "body"),
        (R::Decision {R::Decision::Case::adopt, {}, "/v/a.md"}));
    EXPECT_EQ(R::decide(false, std::nullopt, " body "), (R::Decision {R::Decision::Case::save, " body ", {}}));
    EXPECT_EQ(R::decide(false, std::nullopt, " \n").kind, R::Decision::Case::ignore);

    EXPECT_EQ(NewNoteSaveBanner::make(true).lines,
        QStringList {"This note is not saved yet. Your words are kept on this page."});
    EXPECT_EQ(NewNoteSaveBanner::make(false).lines,
        (QStringList {"This note is not saved yet. Your words are kept on this page.",
            "Couldn't save. Set your vault folder in Settings."}));
    EXPECT_EQ(NewNoteSaveBanner::make(false).retryTitle, "Retry");

    EXPECT_EQ(NewNoteTitle::resolve("  ", "Pipeline title"), "Pipeline title");
    EXPECT_EQ(NewNoteTitle::resolve(" Mine ", "Pipeline title"), "Mine");

    NewNoteDraft a = draft("x"), b = a;
    b.sessionID = QUuid::createUuid();
    b.pendingTagText = "typing";
    b.title = QString("");
    EXPECT_FALSE(NewNoteSaveCancelFlow::contentDiffers(a, b));
    b.destination = NewNoteDestination::folder("F");
    EXPECT_TRUE(NewNoteSaveCancelFlow::contentDiffers(a, b));
}

TEST(NewNoteTags, TypedTagsMergeAndKeepTheNotesSpelling)
{
    const QString raw = "---\ntitle: \"T\"\ntags: [Work]\n---\n\nbody\n";
    EXPECT_EQ(NewNoteTags::mergePlan(raw, {"work", "new one"}).text,
        QString("---\ntitle: \"T\"\ntags: [Work, new-one]\n---\n\nbody\n"));
    EXPECT_FALSE(NewNoteTags::mergePlan(raw, {}).isChanged());
}

TEST(NewNoteSaveRunner, ASaveThatWaitsForTheSharedPoolEndsWhenThatPoolHasOneThread)
{
    // As the vault's filing does: the save hands its work to the shared pool and waits for it.
    QThreadPool& shared = *QThreadPool::globalInstance();
    const int threads = shared.maxThreadCount();
    shared.setMaxThreadCount(1);
    std::optional<QString> result;
    NewNoteSaveRunner::run(
        []() -> std::optional<QString> {
            auto promise = std::make_shared<std::promise<QString>>();
            std::future<QString> filed = promise->get_future();
            QThreadPool::globalInstance()->start([promise] { promise->set_value(QStringLiteral("/v/filed.md")); });
            return filed.get();
        },
        [&](std::optional<QString> url) { result = url; });
    const bool ended = waitFor([&] { return result.has_value(); }, 5000);
    shared.setMaxThreadCount(threads);
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, QString("/v/filed.md"));
}

TEST(NewNoteSaveRunner, RunsOffTheMainThreadAndCompletesOnIt)
{
    std::optional<QString> result;
    bool completedOnMain = false, savedOffMain = false;
    bool done = false;
    NewNoteSaveRunner::run(
        [&]() -> std::optional<QString> {
            savedOffMain = !MainThread::isMain();
            return QString("/v/saved.md");
        },
        [&](std::optional<QString> url) {
            completedOnMain = MainThread::isMain();
            result = url;
            done = true;
        });
    ASSERT_TRUE(waitFor([&] { return done; }, 3000));
    EXPECT_TRUE(savedOffMain);
    EXPECT_TRUE(completedOnMain);
    EXPECT_EQ(result, QString("/v/saved.md"));
}

// A new note's draft was kept under the vault's place: renamed or moved, the vault came back with no draft. It
// follows the identity the vault keeps; a draft kept under the place before the vault had one is still found.
TEST(NewNoteDraftFolder, FollowsTheVaultWhenItMoves)
{
    const QString parent = makeTempDir(QStringLiteral("drafts-move"));
    const QString before = parent + QStringLiteral("/Notes");
    const QString after = parent + QStringLiteral("/Renamed");
    ASSERT_TRUE(QDir().mkpath(before));

    // Kept by its place while the vault keeps no identity yet.
    NewNoteDraftStore {AppNoteFiles::newNoteDraftDir(before)}.save(draft("begun before"), VaultLockState::plaintext());
    ASSERT_TRUE(VaultIdentity::ensure(before));
    const auto early = NewNoteDraftStore {AppNoteFiles::newNoteDraftDir(before)}.load(VaultLockState::plaintext());
    ASSERT_TRUE(early);
    EXPECT_EQ(early->body, QStringLiteral("begun before"));
    NewNoteDraftStore {AppNoteFiles::newNoteDraftDir(before)}.clear();

    NewNoteDraftStore {AppNoteFiles::newNoteDraftDir(before)}.save(draft("kept words"), VaultLockState::plaintext());
    ASSERT_TRUE(QDir().rename(before, after));
    const auto moved = NewNoteDraftStore {AppNoteFiles::newNoteDraftDir(after)}.load(VaultLockState::plaintext());
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->body, QStringLiteral("kept words"));

    // Another vault never sees it.
    const QString other = parent + QStringLiteral("/Other");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(VaultIdentity::ensure(other));
    EXPECT_FALSE(NewNoteDraftStore {AppNoteFiles::newNoteDraftDir(other)}.load(VaultLockState::plaintext()));
}
