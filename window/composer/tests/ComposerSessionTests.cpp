#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "testing/TestEnv.h"
#include "vault/VaultDoc.h"
#include "vault/VaultFrontmatter.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/tests/VaultFixture.h"
#include "window/composer/NewNoteComposerSession.h"
#include "window/composer/NewNoteFolders.h"
#include "window/composer/NotePageChrome.h"
#include "window/composer/views/NewNoteComposerPage.h"
#include "editor/textview/MarkdownTextView.h"

#include <QLineEdit>
#include <QTest>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

using namespace tollvane;
using Nav = NewNoteComposerSession::Nav;
using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultLockState;

namespace {

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A filing that waits to be let through, so a test can act while the save is in flight.
struct GatedSave {
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
    std::shared_ptr<std::optional<QString>> result = std::make_shared<std::optional<QString>>();
    NewNoteComposerSession::SaveOperation operation() const
    {
        return [gate = gate, result = result](const QString&, const QString&, const NewNoteDestination&) {
            gate->acquire();
            return *result;
        };
    }
    void release(std::optional<QString> url) const
    {
        *result = std::move(url);
        gate->release();
    }
};

class ComposerSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
        VaultCryptoSession::reset();
        session.setHooks({
            [this](const Nav& prior) { closedTo.append(prior); },
            [this](const QString& path) { navigatedTo.append(path); },
            [this] { ++reloads; },
            [this](const QString& line) { log.append(line); },
        });
    }
    void TearDown() override
    {
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
        VaultCryptoSession::reset();
    }
    QString draftPath() const { return session.draftStore().path(); }
    std::optional<NewNoteDraft> draftOnDisk() const
    {
        return NewNoteDraft::fromJson(readAll(draftPath()));
    }
    bool waitLanded() { return test::waitFor([&] { return !session.saving(); }, 20000); }

    test::FixtureVault vault;
    NewNoteComposerSession session;
    QList<Nav> closedTo;
    QStringList navigatedTo;
    int reloads = 0;
    QStringList log;
};

TEST_F(ComposerSession, ABurstOfTypingWritesTheDraftOnceAfterThePause)
{
    session.open(Nav::of(Nav::Case::all));
    for (const char* text : {"H", "He", "Hel", "Hell", "Hello"}) {
        session.setText(QString::fromLatin1(text));
        pump(60);
    }
    pump(250);
    EXPECT_FALSE(QFile::exists(draftPath())) << "written before the pause was over";
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(draftPath()); }, 2000));
    const auto kept = draftOnDisk();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->body, QStringLiteral("Hello"));
    EXPECT_EQ(kept->sessionID, session.sessionID());

    // Editing until nothing is worth keeping removes the file after the pause.
    session.setText(QStringLiteral("  \n "));
    ASSERT_TRUE(test::waitFor([&] { return !QFile::exists(draftPath()); }, 2000));
}

TEST_F(ComposerSession, WhatIsWorthKeepingOnDisk)
{
    struct Case {
        const char* name;
        QString body;
        QString title;
        QStringList tags;
        QString tagText;
        NewNoteDestination destination;
        bool written;
    };
    const QList<Case> cases {
        {"blank body only", QStringLiteral(" \n\t"), {}, {}, {}, {}, false},
        {"a folder with an empty body", {}, {}, {}, {}, NewNoteDestination::folder(QStringLiteral("Work")), true},
        {"a title of two spaces alone", {}, QStringLiteral("  "), {}, {}, {}, false},
        {"a tag", {}, {}, {QStringLiteral("idea")}, {}, {}, true},
        {"pending tag text", {}, {}, {}, QStringLiteral("ide"), {}, true},
        {"a body", QStringLiteral("x"), QStringLiteral("  "), {}, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.open(Nav::of(Nav::Case::all));
        session.setText(QStringLiteral("seed"));
        ASSERT_TRUE(test::waitFor([&] { return QFile::exists(draftPath()); }, 2000));
        session.setText(c.body);
        session.setTitle(c.title);
        session.setTags(c.tags);
        session.setTagText(c.tagText);
        session.setDestination(c.destination);
        pump(700);
        EXPECT_EQ(QFile::exists(draftPath()), c.written);
        if (c.written) {
            const auto kept = draftOnDisk();
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->title, c.title.isEmpty() ? std::nullopt : std::optional<QString>(c.title));
            EXPECT_EQ(kept->destination, c.destination);
        }
        session.cancel();
    }
}

TEST_F(ComposerSession, ReopeningRestoresTheDraftAndAPresetWins)
{
    session.open(Nav::of(Nav::Case::home));
    session.setText(QStringLiteral("Body"));
    session.setTitle(QStringLiteral("Title"));
    session.setTags({QStringLiteral("one")});
    session.setTagText(QStringLiteral("tw"));
    session.setDestination(NewNoteDestination::folder(QStringLiteral("Work")));
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(draftPath()); }, 2000));
    const QUuid id = session.sessionID();

    NewNoteComposerSession relaunched;
    relaunched.open(Nav::of(Nav::Case::all));
    EXPECT_EQ(relaunched.text(), QStringLiteral("Body"));
    EXPECT_EQ(relaunched.title(), QStringLiteral("Title"));
    EXPECT_EQ(relaunched.tags(), QStringList {QStringLiteral("one")});
    EXPECT_EQ(relaunched.tagText(), QStringLiteral("tw"));
    EXPECT_EQ(relaunched.destination(), NewNoteDestination::folder(QStringLiteral("Work")));
    EXPECT_EQ(relaunched.sessionID(), id);

    relaunched.open(Nav::of(Nav::Case::all), NewNoteDestination::folder(QStringLiteral("Home")), QStringLiteral("Preset"));
    EXPECT_EQ(relaunched.destination(), NewNoteDestination::folder(QStringLiteral("Home")));
    EXPECT_EQ(relaunched.title(), QStringLiteral("Preset"));
    EXPECT_EQ(relaunched.text(), QStringLiteral("Body"));

    QFile::remove(draftPath());
    relaunched.open(Nav::of(Nav::Case::all));
    EXPECT_TRUE(relaunched.text().isEmpty());
    EXPECT_EQ(relaunched.destination(), NewNoteDestination::automatic());
    EXPECT_NE(relaunched.sessionID(), id);

    // A damaged file counts as absent.
    QDir().mkpath(session.draftStore().dir);
    QFile bad(draftPath());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("{not json");
    bad.close();
    relaunched.open(Nav::of(Nav::Case::all));
    EXPECT_TRUE(relaunched.text().isEmpty());
}

TEST_F(ComposerSession, EachVaultKeepsItsOwnDraft)
{
    session.open(Nav::of(Nav::Case::all));
    session.setText(QStringLiteral("for vault A"));
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(draftPath()); }, 2000));

    test::FixtureVault other;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), other.root);
    NewNoteComposerSession second;
    second.open(Nav::of(Nav::Case::all));
    EXPECT_TRUE(second.text().isEmpty()) << "a draft begun for another vault was offered";
    EXPECT_NE(second.draftStore().path(), draftPath());

    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    second.open(Nav::of(Nav::Case::all));
    EXPECT_EQ(second.text(), QStringLiteral("for vault A"));
}

TEST_F(ComposerSession, WhileTheVaultIsEncryptedTheDraftIsSealedOrNotWritten)
{
    const SecureBytes key = test::testKey();
    VaultLockState state = VaultLockState::unlocked(key);
    session.setLockState([&] { return state; });
    session.open(Nav::of(Nav::Case::all));
    session.setText(QStringLiteral("secret words"));
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(draftPath()); }, 2000));
    EXPECT_FALSE(readAll(draftPath()).contains("secret words"));
    EXPECT_FALSE(draftOnDisk()) << "plain JSON on disk";

    NewNoteComposerSession reopened;
    reopened.setLockState([&] { return state; });
    reopened.open(Nav::of(Nav::Case::all));
    EXPECT_EQ(reopened.text(), QStringLiteral("secret words"));

    state = VaultLockState::locked();
    reopened.open(Nav::of(Nav::Case::all));
    EXPECT_TRUE(reopened.text().isEmpty());
    const QByteArray sealed = readAll(draftPath());
    reopened.setText(QStringLiteral("typed while locked"));
    pump(700);
    EXPECT_EQ(readAll(draftPath()), sealed) << "written while locked";
    reopened.cancel();
    EXPECT_FALSE(QFile::exists(draftPath())) << "a clear deletes whatever the lock state";
}

TEST_F(ComposerSession, SaveIntoAFolderFilesTheNoteWithItsTagsAndClearsTheDraft)
{
    session.open(Nav::of(Nav::Case::home));
    session.setText(QStringLiteral("  The plan for Monday\n"));
    session.setTitle(QStringLiteral("Monday \"plan\""));
    session.setTags({QStringLiteral("work")});
    session.setTagText(QStringLiteral("Work "));
    session.setDestination(NewNoteDestination::folder(QStringLiteral("Projects")));
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(draftPath()); }, 2000));
    ASSERT_TRUE(session.canSave());
    session.save();
    EXPECT_TRUE(session.saving());
    EXPECT_FALSE(session.canSave());
    EXPECT_EQ(session.tags(), QStringList {QStringLiteral("work")}) << "a pending tag equal ignoring case is no new tag";
    EXPECT_TRUE(session.tagText().isEmpty());
    ASSERT_TRUE(waitLanded());

    ASSERT_EQ(navigatedTo.size(), 1);
    const QString path = navigatedTo.first();
    EXPECT_TRUE(path.startsWith(vault.path(QStringLiteral("Projects/")))) << qPrintable(path);
    const QString raw = QString::fromUtf8(readAll(path));
    EXPECT_TRUE(raw.contains(QStringLiteral("The plan for Monday"))) << qPrintable(raw);
    const auto fm = VaultLibrary::parseFrontmatter(raw);
    EXPECT_TRUE(fm.tags.contains(QStringLiteral("work"))) << qPrintable(raw);
    EXPECT_EQ(fm.tags.count(QStringLiteral("work")), 1) << qPrintable(raw);
    EXPECT_FALSE(QFile::exists(draftPath()));
    EXPECT_EQ(session.landed()->first, path);
    EXPECT_TRUE(log.contains(QStringLiteral("note-lifecycle save-cancel saving=false outcome=written cancel=false -> clearDraft")))
        << qPrintable(log.join(u'\n'));
}

TEST_F(ComposerSession, PendingTagTextBecomesATagAtSaveAndSpacesDoNot)
{
    GatedSave gated;
    session.setSaveOperation(gated.operation());
    session.open(Nav::of(Nav::Case::home));
    session.setText(QStringLiteral("text"));
    session.setTagText(QStringLiteral("   "));
    session.save();
    EXPECT_TRUE(session.tags().isEmpty());
    EXPECT_EQ(session.tagText(), QStringLiteral("   "));
    gated.release(std::nullopt);
    ASSERT_TRUE(waitLanded());

    session.setTagText(QStringLiteral("Idea"));
    session.retry();
    EXPECT_EQ(session.tags(), QStringList {QStringLiteral("Idea")});
    EXPECT_TRUE(session.tagText().isEmpty());
    gated.release(std::nullopt);
    ASSERT_TRUE(waitLanded());
}

TEST_F(ComposerSession, AutomaticFilingFilesTheNoteInTheVault)
{
    session.open(Nav::of(Nav::Case::home));
    session.setText(QStringLiteral("Remember to water the plants"));
    session.save();
    ASSERT_TRUE(waitLanded());
    ASSERT_EQ(navigatedTo.size(), 1) << qPrintable(log.join(u'\n'));
    EXPECT_TRUE(navigatedTo.first().startsWith(vault.root));
    EXPECT_TRUE(readAll(navigatedTo.first()).contains("Remember to water the plants"));
}

TEST_F(ComposerSession, ARefusedSaveShowsTheBannerKeepsTheWordsAndRetrySaves)
{
    struct Case {
        const char* name;
        QString folder;
        std::function<void()> refuse;
        QString mendedFolder;
        std::function<void()> mend;
        int bannerLines;
    };
    const QList<Case> cases {
        {"no vault folder", QStringLiteral("First"), [] { UserDefaults::standard().remove(QStringLiteral("vaultFolderPath")); },
            QStringLiteral("First"), [this] { UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root); }, 2},
        {"the folder's name is taken by a file", QStringLiteral("Blocked"),
            [this] { vault.write(QStringLiteral("Blocked"), "not a folder"); }, QStringLiteral("Blocked"),
            [this] { QFile::remove(vault.path(QStringLiteral("Blocked"))); }, 1},
        {"the folder leads out of the vault", QStringLiteral("../outside"), [] {}, QStringLiteral("Third"), [] {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        navigatedTo.clear();
        session.open(Nav::of(Nav::Case::home));
        session.setText(QStringLiteral("Words worth keeping"));
        session.setDestination(NewNoteDestination::folder(c.folder));
        c.refuse();
        session.save();
        ASSERT_TRUE(waitLanded());
        ASSERT_TRUE(session.banner());
        EXPECT_EQ(session.banner()->lines.size(), c.bannerLines);
        EXPECT_EQ(session.banner()->lines.first(),
            QStringLiteral("This note is not saved yet. Your words are kept on this page."));
        EXPECT_EQ(session.text(), QStringLiteral("Words worth keeping"));
        EXPECT_TRUE(navigatedTo.isEmpty());
        ASSERT_TRUE(draftOnDisk());
        EXPECT_EQ(draftOnDisk()->body, QStringLiteral("Words worth keeping"));

        c.mend();
        session.setDestination(NewNoteDestination::folder(c.mendedFolder));
        session.retry();
        EXPECT_FALSE(session.banner());
        ASSERT_TRUE(waitLanded());
        ASSERT_EQ(navigatedTo.size(), 1);
        EXPECT_TRUE(navigatedTo.first().startsWith(vault.path(c.mendedFolder + u'/'))) << qPrintable(navigatedTo.first());
        EXPECT_FALSE(QFile::exists(draftPath()));
    }
    EXPECT_FALSE(QFileInfo::exists(vault.path(QStringLiteral("../outside"))));
}

// Root's rights would write into the read-only folder: as root, the case runs as an ordinary user in a child.
TEST(ComposerSessionAsUser, ReadOnlyFolderRefusesAndRetryAfterItIsWritable)
{
    TOLLVANE_RUN_AS_ORDINARY_USER();
    test::FixtureVault vault;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    const QString folder = vault.mkdir(QStringLiteral("Shut"));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    NewNoteComposerSession session;
    QStringList navigated;
    session.setHooks({{}, [&](const QString& p) { navigated << p; }, {}, [](const QString&) {}});
    session.open(Nav::of(Nav::Case::home));
    session.setText(QStringLiteral("kept"));
    session.setDestination(NewNoteDestination::folder(QStringLiteral("Shut")));
    session.save();
    ASSERT_TRUE(test::waitFor([&] { return !session.saving(); }, 20000));
    ASSERT_TRUE(session.banner());
    EXPECT_EQ(session.banner()->lines.size(), 1);
    EXPECT_TRUE(navigated.isEmpty());
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    session.retry();
    ASSERT_TRUE(test::waitFor([&] { return !session.saving(); }, 20000));
    ASSERT_EQ(navigated.size(), 1);
    EXPECT_TRUE(navigated.first().startsWith(folder));
}

TEST_F(ComposerSession, TextTypedWhileTheSaveRunsIsWrittenToTheDraft)
{
    for (const bool lands : {true, false}) {
        SCOPED_TRACE(lands ? "the save lands" : "the save fails");
        navigatedTo.clear();
        GatedSave gated;
        session.setSaveOperation(gated.operation());
        session.open(Nav::of(Nav::Case::home));
        session.setText(QStringLiteral("First part"));
        ASSERT_TRUE(test::waitFor([&] { return QFile::exists(draftPath()); }, 2000));
        session.save();
        session.setText(QStringLiteral("First part and more typed during the save"));
        pump(700);
        EXPECT_EQ(draftOnDisk()->body, QStringLiteral("First part")) << "edits during a save schedule nothing";
        gated.release(lands ? std::optional<QString>(vault.write(QStringLiteral("Filed.md"), "First part")) : std::nullopt);
        ASSERT_TRUE(waitLanded());
        EXPECT_EQ(navigatedTo.size(), lands ? 1 : 0);
        ASSERT_TRUE(draftOnDisk());
        EXPECT_EQ(draftOnDisk()->body, QStringLiteral("First part and more typed during the save"));

        NewNoteComposerSession next;
        next.open(Nav::of(Nav::Case::all));
        EXPECT_EQ(next.text(), QStringLiteral("First part and more typed during the save"));
        session.cancel();
    }
}

TEST_F(ComposerSession, CancelDiscardsOrKeepsByWhetherASaveRuns)
{
    session.open(Nav::ofFolder(QStringLiteral("Work")));
    session.setText(QStringLiteral("throw away"));
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(draftPath()); }, 2000));
    session.cancel();
    EXPECT_FALSE(QFile::exists(draftPath()));
    ASSERT_EQ(closedTo.size(), 1);
    EXPECT_EQ(closedTo.first(), Nav::ofFolder(QStringLiteral("Work")));
    pump(600);
    EXPECT_FALSE(QFile::exists(draftPath())) << "a pending draft write ran after Cancel";

    GatedSave gated;
    session.setSaveOperation(gated.operation());
    session.open(Nav::of(Nav::Case::all));
    session.setText(QStringLiteral("saving"));
    session.save();
    session.setText(QStringLiteral("saving, then more"));
    session.cancel();
    EXPECT_EQ(closedTo.size(), 2) << "the page closes at once";
    ASSERT_TRUE(draftOnDisk());
    EXPECT_EQ(draftOnDisk()->body, QStringLiteral("saving, then more"));
    gated.release(vault.write(QStringLiteral("Saving.md"), "saving"));
    ASSERT_TRUE(waitLanded());
    EXPECT_TRUE(navigatedTo.isEmpty());
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(draftOnDisk()) << "the text typed after the save started is kept";
    EXPECT_FALSE(session.saveCancelState().cancelRequested);

    // Cancel during a save that then fails shows nothing.
    session.open(Nav::of(Nav::Case::all));
    session.save();
    session.cancel();
    gated.release(std::nullopt);
    ASSERT_TRUE(waitLanded());
    EXPECT_FALSE(session.banner());
    EXPECT_TRUE(log.contains(QStringLiteral("note-lifecycle save-cancel saving=true outcome=inFlight cancel=true -> deferClearUntilSaveConfirmed")));
}

TEST_F(ComposerSession, ASaveFromAnEarlierOpeningNeitherNavigatesNorTouchesTheDraft)
{
    GatedSave gated;
    session.setSaveOperation(gated.operation());
    session.open(Nav::of(Nav::Case::all));
    session.setText(QStringLiteral("old"));
    session.save();
    session.open(Nav::of(Nav::Case::home)); // generation 2
    session.setText(QStringLiteral("new opening"));
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(draftPath()); }, 2000));
    const QByteArray before = readAll(draftPath());
    gated.release(vault.write(QStringLiteral("Old.md"), "old"));
    ASSERT_TRUE(test::waitFor([&] {
        return log.join(u'\n').contains(QStringLiteral("note-lifecycle save-cancel orphaned outcome=written token=1 gen=2"));
    }));
    EXPECT_FALSE(session.saving());
    EXPECT_TRUE(navigatedTo.isEmpty());
    EXPECT_FALSE(session.banner());
    EXPECT_FALSE(session.landed());
    EXPECT_EQ(readAll(draftPath()), before);
}

// New note pressed while the last one is still being filed, its outcome delivered late (a loaded machine): the
// composer must not offer the words on their way into the vault, which a second Save would file twice.
TEST_F(ComposerSession, ANewNoteOpenedWhileTheLastIsFiledStartsEmptyAndTheLateOutcomeSettlesTheOldWords)
{
    struct Case {
        const char* name;
        bool written;
        QString typedDuringSave; // before the opening, into the note being filed
        QString typedAfterOpening; // into the new note, before the outcome
        QString shownAfter; // the composer's text once the outcome is in
        bool oldDraftKept;
    };
    const QString words = QStringLiteral("Tomatoes and basil");
    const QList<Case> cases {
        {"filed", true, {}, {}, {}, false},
        {"not filed, the empty composer takes the words back", false, {}, {}, words, true},
        {"not filed, a new note already typed", false, {}, QStringLiteral("Beans"), QStringLiteral("Beans"), false},
        {"typed during the save", true, words + QStringLiteral(" and thyme"), {}, words + QStringLiteral(" and thyme"),
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(draftPath());
        log.clear();
        navigatedTo.clear();
        GatedSave gated;
        session.setSaveOperation(gated.operation());
        session.open(Nav::of(Nav::Case::all));
        session.setTitle(QStringLiteral("Seed order"));
        session.setText(words.left(8));
        ASSERT_TRUE(test::waitFor([&] { return draftOnDisk().has_value(); }, 2000));
        session.setText(words); // saved before the pause wrote it: the draft on disk holds less
        const QUuid filed = session.sessionID();
        session.save();
        if (!c.typedDuringSave.isEmpty())
            session.setText(c.typedDuringSave);

        session.open(Nav::of(Nav::Case::all));
        if (c.typedDuringSave.isEmpty()) {
            EXPECT_TRUE(session.text().isEmpty()) << session.text().toStdString();
            EXPECT_TRUE(session.title().isEmpty()) << session.title().toStdString();
            EXPECT_NE(session.sessionID(), filed);
            EXPECT_FALSE(session.canSave());
        } else {
            EXPECT_EQ(session.text(), c.typedDuringSave);
            EXPECT_EQ(session.sessionID(), filed);
        }
        if (!c.typedAfterOpening.isEmpty()) {
            session.setText(c.typedAfterOpening);
            ASSERT_TRUE(test::waitFor([&] { return draftOnDisk() && draftOnDisk()->body == c.typedAfterOpening; }));
        }

        gated.release(c.written ? std::optional<QString>(vault.write(QStringLiteral("Seed order.md"), "x"))
                                : std::nullopt);
        const QString outcome = c.written ? QStringLiteral("written") : QStringLiteral("failed");
        ASSERT_TRUE(test::waitFor([&] {
            return log.join(u'\n').contains(QStringLiteral("orphaned outcome=") + outcome);
        })) << log.join(u'\n').toStdString();
        EXPECT_TRUE(navigatedTo.isEmpty());
        EXPECT_EQ(session.text(), c.shownAfter);
        EXPECT_EQ(session.banner().has_value(), !c.written && c.typedAfterOpening.isEmpty());
        const std::optional<NewNoteDraft> kept = draftOnDisk();
        EXPECT_EQ(kept && kept->sessionID == filed, c.oldDraftKept);
        if (!c.typedAfterOpening.isEmpty()) {
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->body, c.typedAfterOpening) << "the new note's draft was replaced";
        }

        // The next opening offers only what was not filed.
        session.open(Nav::of(Nav::Case::all));
        EXPECT_EQ(session.text(), c.shownAfter);
        session.cancel();
    }
}

TEST_F(ComposerSession, AnOldSaveLandingDoesNotReleaseANewerOne)
{
    GatedSave first;
    session.setSaveOperation(first.operation());
    session.open(Nav::of(Nav::Case::all));
    session.setText(QStringLiteral("first"));
    session.save();
    GatedSave second;
    session.setSaveOperation(second.operation());
    session.open(Nav::of(Nav::Case::all));
    session.setText(QStringLiteral("second"));
    session.save();
    first.release(vault.write(QStringLiteral("First.md"), "first"));
    ASSERT_TRUE(test::waitFor([&] { return log.join(u'\n').contains(QStringLiteral("orphaned outcome=written")); }));
    EXPECT_TRUE(session.saving());
    EXPECT_FALSE(session.canSave()) << "a second save of the same note could start";
    second.release(vault.write(QStringLiteral("Second.md"), "second"));
    ASSERT_TRUE(waitLanded());
    EXPECT_EQ(navigatedTo, QStringList {vault.path(QStringLiteral("Second.md"))});
}

TEST_F(ComposerSession, SaveAndRetryRefuseWhatTheyMust)
{
    GatedSave gated;
    session.setSaveOperation(gated.operation());
    session.open(Nav::of(Nav::Case::all));
    for (const QString& body : {QString(), QStringLiteral(" \n ")}) {
        session.setText(body);
        session.setTitle(QStringLiteral("Only a title"));
        session.save();
        EXPECT_FALSE(session.saving());
        session.retry();
        EXPECT_FALSE(session.saving());
    }
    session.setText(QStringLiteral("body"));
    session.save();
    ASSERT_TRUE(session.saving());
    session.retry(); // ignored while a save runs
    gated.release(vault.write(QStringLiteral("Body.md"), "body"));
    ASSERT_TRUE(waitLanded());
    ASSERT_TRUE(session.landed());
    EXPECT_EQ(navigatedTo.size(), 1);

    // A landed note is adopted, not written a second time.
    session.retry();
    EXPECT_EQ(navigatedTo.size(), 2);
    EXPECT_EQ(navigatedTo[1], navigatedTo[0]);
    EXPECT_FALSE(session.saving());
}

// The application is killed right after the draft was written; the next launch offers it.
TEST_F(ComposerSession, TheDraftSurvivesAKillOfTheApplication)
{
    const QString dir = test::makeTempDir(QStringLiteral("kill-drafts"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLLVANE_COMPOSER_CHILD_DRAFTS"), dir);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ComposerChild.TypesThenWaitsToBeKilled")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    ASSERT_TRUE(test::waitFor([&] {
        child.waitForReadyRead(20);
        output += child.readAll();
        return output.contains("draft-written");
    }, 30000)) << output.constData();
    child.kill(); // SIGKILL: no handler runs
    child.waitForFinished();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    NewNoteComposerSession relaunched;
    relaunched.setDraftDirectory(dir);
    relaunched.open(Nav::of(Nav::Case::all));
    EXPECT_EQ(relaunched.text(), QStringLiteral("Typed before the kill"));
    EXPECT_EQ(relaunched.title(), QStringLiteral("Kept title"));
}

TEST(ComposerChild, TypesThenWaitsToBeKilled)
{
    const QString dir = qEnvironmentVariable("TOLLVANE_COMPOSER_CHILD_DRAFTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "runs in the child of TheDraftSurvivesAKillOfTheApplication";
    test::FixtureVault vault;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    VaultBrowserModel lib;
    NewNoteComposerSession session;
    session.setDraftDirectory(dir);
    session.open(Nav::of(Nav::Case::all));
    NewNoteComposerPage page(session, lib, ColorScheme::light);
    page.resize(900, 600);
    page.show();
    QTest::keyClicks(page.titleField(), QStringLiteral("Kept title"));
    page.editor()->textView().setFocus();
    QTest::keyClicks(&page.editor()->textView(), QStringLiteral("Typed before the kill"));
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(session.draftStore().path()); }, 5000));
    printf("draft-written\n");
    fflush(stdout);
    test::waitFor([] { return false; }, 60000);
}

// --- the title, footer and destination models

TEST(TitleLineBreakGuard, LineBreaksBecomeOneSpace)
{
    struct Case {
        QString typed;
        std::optional<QString> result;
    };
    const QList<Case> cases {
        {QStringLiteral("Plain title"), std::nullopt},
        {QStringLiteral("two\nwords"), QStringLiteral("two words")},
        {QStringLiteral("two   \n   words"), QStringLiteral("two words")},
        {QStringLiteral("\n"), QStringLiteral(" ")},
        {QStringLiteral(" \r\n \t"), QStringLiteral(" ")},
        {QStringLiteral("a\u2028b\u2029c"), QStringLiteral("a b c")},
        {QStringLiteral("a\u0085b\u000Bc\u000Cd"), QStringLiteral("a b c d")},
        {QStringLiteral("\nlead and trail\n"), QStringLiteral("lead and trail")},
        {QStringLiteral("say \"hi\""), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TitleLineBreakGuard::afterEdit(c.typed), c.result) << qPrintable(c.typed);
        if (c.result) {
            EXPECT_EQ(TitleLineBreakGuard::afterEdit(*c.result), std::nullopt) << "the guard would fire again";
        }
    }
}

TEST(NoteTitleHeaderModel, LayoutIconAndDate)
{
    using L = NoteTitleHeaderModel::Layout;
    EXPECT_EQ(NoteTitleHeaderModel::layout(true, false), L::reading);
    EXPECT_EQ(NoteTitleHeaderModel::layout(true, true), L::editor);
    EXPECT_EQ(NoteTitleHeaderModel::layout(false, false), L::editor);

    VaultDoc doc;
    doc.path = QStringLiteral("/v/a.md");
    EXPECT_TRUE(NoteTitleHeaderModel::canSetIcon(doc));
    doc.isLocked = true;
    EXPECT_FALSE(NoteTitleHeaderModel::canSetIcon(doc));
    doc.isLocked = false;
    doc.isDamaged = true;
    EXPECT_FALSE(NoteTitleHeaderModel::canSetIcon(doc));
    EXPECT_EQ(NoteTitleHeaderModel::pickerTarget(doc),
        EmojiPickerTarget::page(QStringLiteral("/v/a.md"), EmojiPickerTarget::Anchor::title));

    EXPECT_FALSE(NoteTitleHeaderModel::dateLine(doc));
    doc.created = QStringLiteral("not a date");
    EXPECT_FALSE(NoteTitleHeaderModel::dateLine(doc));
    doc.created = QStringLiteral("2024-05-01T09:30:00Z");
    EXPECT_EQ(NoteTitleHeaderModel::dateLine(doc, QTimeZone::utc()), QStringLiteral("May 1, 2024"));
}

TEST(NoteFooterCaption, CountsAndTheirTexts)
{
    struct Case {
        QString text;
        int words;
        int characters;
    };
    const QList<Case> cases {
        {QString(), 0, 0},
        {QStringLiteral("a"), 1, 1},
        {QStringLiteral("  \n\n \t"), 0, 6},
        {QStringLiteral("a\n\nb"), 2, 4},
        {QStringLiteral("👩‍👩‍👧"), 1, 1},
        {QStringLiteral("[[Link]] **bold** ---"), 3, 21},
    };
    NoteFooterCaptionModel model([](int, std::function<void()>) {});
    for (const Case& c : cases) {
        model.recountNow(c.text);
        EXPECT_EQ(model.wordCount().words(), c.words) << qPrintable(c.text);
        EXPECT_EQ(model.wordCount().characters(), c.characters) << qPrintable(c.text);
    }
    const NoteFooterCaption one {1, 1, 1, 1};
    // A count of one was "1 backlinks": it reads in the singular.
    EXPECT_EQ(one.texts(), (QStringList {QStringLiteral("1 word"), QStringLiteral("1 character"),
                               QStringLiteral("1 backlink"), QStringLiteral("1 property")}));
    EXPECT_EQ((NoteFooterCaption {1234, 0, 2, 4}).texts().first(), QStringLiteral("1234 words"));
}

TEST(NoteFooterCaption, FiguresComeFromCachesAndTheRecountWaitsForThePause)
{
    test::FixtureVault vault;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    vault.write(QStringLiteral("Plan.md"), "---\ntitle: Plan\ntags: [a]\nstatus: open\n---\nThe plan\n");
    vault.write(QStringLiteral("Other.md"), "---\ntitle: Other\n---\nsee [[Plan]]\n");
    VaultBrowserModel lib;
    lib.reload();
    ASSERT_TRUE(test::waitFor([&] { return lib.docs().size() == 2; }));
    const VaultDoc plan = *std::find_if(lib.docs().begin(), lib.docs().end(), [](const VaultDoc& d) { return d.title == QStringLiteral("Plan"); });
    lib.setSelectedID(plan.path);
    lib.loadBody();
    ASSERT_TRUE(test::waitFor([&] { return lib.noteBody().raw.contains(QStringLiteral("The plan")); }));

    QList<std::function<void()>> pending;
    NoteFooterCaptionModel model([&](int delay, std::function<void()> work) {
        EXPECT_EQ(delay, 400);
        pending.append(std::move(work));
    });
    model.recountNow(lib.noteBody().text);
    const NoteFooterCaption first = model.caption(plan, lib);
    EXPECT_EQ(first, (NoteFooterCaption {2, 8, 1, 3})) << qPrintable(lib.noteBody().text);
    model.caption(plan, lib);
    EXPECT_EQ(model.backlinkCache().scanCount(), 1) << "the same note and generation counted again";
    EXPECT_EQ(model.propertiesMemo().computeCount(), 1);

    // Five edits in a burst: only the last recount writes; a seed in between voids them all.
    QString live = QStringLiteral("one");
    int redraws = 0;
    for (int i = 0; i < 5; ++i)
        model.scheduleRecount([&] { return live; }, [&] { ++redraws; });
    for (auto& work : pending)
        work();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(model.caption(plan, lib).words, 1);
    pending.clear();
    model.scheduleRecount([&] { return QStringLiteral("a b c d"); }, [&] { ++redraws; });
    model.recountNow(QStringLiteral("seeded other note"));
    for (auto& work : pending)
        work();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(model.caption(plan, lib).words, 3);
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
}

TEST(NewNoteFolders, TreeTitlesAndFoldersMadeInPlace)
{
    const auto nodes = NewNoteFolders::tree({QStringLiteral("Work/Plans"), QStringLiteral("home")}, {QStringLiteral("Ideas")});
    QStringList rows;
    for (const auto& node : nodes)
        rows << QString(node.depth, u'-') + (node.destination ? node.identity : QStringLiteral("(auto)"));
    EXPECT_EQ(rows, (QStringList {QStringLiteral("(auto)"), QStringLiteral("home"), QStringLiteral("Ideas"),
                        QStringLiteral("Work"), QStringLiteral("-Work/Plans")}));

    EXPECT_EQ(NewNoteFolders::buttonTitle(NewNoteDestination::automatic()), QStringLiteral("Tollvane decides"));
    EXPECT_EQ(NewNoteFolders::buttonTitle(NewNoteDestination::folder(QStringLiteral("Work/Plans"))), QStringLiteral("Plans"));

    CustomNotebookStore& store = CustomNotebookStore::shared();
    store.save({});
    int refreshed = 0;
    struct Case {
        std::optional<QString> parent;
        QString name;
        QString refusal;
    };
    const QList<Case> refused {
        {std::nullopt, QStringLiteral("a/b:c?"), QStringLiteral("That name doesn't work for a folder. Try letters, numbers, or spaces.")},
        {std::nullopt, QStringLiteral("   "), QStringLiteral("That name doesn't work for a folder. Try letters, numbers, or spaces.")},
        {QStringLiteral("Manual"), QStringLiteral("Sub"), QStringLiteral("That folder can't hold other folders.")},
        {QStringLiteral("a/b/c/d/e/f/g/h"), QStringLiteral("i"), QStringLiteral("Folders can only be nested one level deep.")},
    };
    for (const Case& c : refused) {
        const auto created = NewNoteFolders::createInline(c.parent, c.name, store, [&] { ++refreshed; });
        EXPECT_EQ(created.refusal, c.refusal) << qPrintable(c.name);
    }
    EXPECT_EQ(refreshed, 0);
    EXPECT_TRUE(store.load().isEmpty());

    const auto made = NewNoteFolders::createInline(QStringLiteral("Work"), QStringLiteral("Drafts"), store, [&] { ++refreshed; });
    EXPECT_FALSE(made.refusal);
    EXPECT_EQ(made.identity, QStringLiteral("Work/Drafts"));
    EXPECT_EQ(refreshed, 1);
    QStringList names;
    for (const auto& nb : store.load())
        names << nb.name;
    EXPECT_TRUE(names.contains(QStringLiteral("Work/Drafts"))) << qPrintable(names.join(u','));
    const auto after = NewNoteFolders::tree({QStringLiteral("Work/Plans")}, names);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const auto& n) { return n.identity == QStringLiteral("Work/Drafts") && n.depth == 1; }));
    store.save({});
}

} // namespace
