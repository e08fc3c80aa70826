#include "platform/settings/UserDefaults.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"
#include "vault/FrontmatterBlock.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/tests/VaultFixture.h"
#include "window/notepage/NoteDraftSession.h"
#include "window/notepage/tests/VirtualClock.h"
#include "window/notepage/views/NotePageViews.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString bodyOnDisk(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString raw = QString::fromUtf8(f.readAll());
    const FrontmatterBlock block = FrontmatterBlock::locate(raw);
    return (block.present && block.closed ? raw.mid(block.bodyBegin) : raw).trimmed();
}

// The live draft of one note of a real vault, with no window: the browser model loads the note, the session
// saves it, the autosave's pause runs on a clock the test moves.
class NoteDraftSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
        note = vault.write("Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
        lib = std::make_unique<VaultBrowserModel>();
        lib->reload();
        ASSERT_TRUE(test::waitFor([&] { return lib->docs().size() == 1; }));
        lib->setSelectedID(note);
        if (!lib->bodyLoadPending() && lib->noteBody().origin != note)
            lib->loadBody();
        ASSERT_TRUE(test::waitFor([&] { return !lib->bodyLoadPending() && lib->noteBody().origin == note; }));
        session = std::make_unique<NoteDraftSession>(
            *lib, clock, recoveryDir, [root = vault.root] { return std::optional<QString>(root); });
    }
    void TearDown() override
    {
        session.reset();
        VaultBrowserModel::waitForFileWork();
        QCoreApplication::processEvents();
        lib.reset();
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    }

    // Seeds once the model holds the note's body: after an outside change or a refused save the model reads the
    // body again, and a seed asked while that runs is declined (the window seeds again when the body arrives).
    NoteDraftSession::Seeding seedOnceLoaded()
    {
        NoteDraftSession::Seeding seeding;
        EXPECT_TRUE(test::waitFor([&] {
            seeding = session->seed();
            return seeding.seeded;
        }));
        return seeding;
    }

    test::FixtureVault vault;
    test::VirtualClock clock;
    QString recoveryDir = test::makeTempDir(QStringLiteral("live-draft"));
    QString note;
    std::unique_ptr<VaultBrowserModel> lib;
    std::unique_ptr<NoteDraftSession> session;
};

} // namespace

TEST_F(NoteDraftSessionTest, SavesAnEditOnceTheUserPauses)
{
    ASSERT_TRUE(seedOnceLoaded().seeded);
    EXPECT_EQ(session->draft().text.trimmed(), QStringLiteral("The plan"));
    EXPECT_FALSE(session->seed().seeded); // once per note

    QSignalSpy planned(session.get(), &NoteDraftSession::savePlanned);
    ASSERT_TRUE(session->edited(QStringLiteral("The plan, revised\n")));
    EXPECT_EQ(planned.count(), 1);
    clock.advance(LiveDraftAutosave::debounceMs - 1);
    EXPECT_TRUE(session->savePending());
    clock.advance(1);
    ASSERT_TRUE(test::waitFor([&] { return bodyOnDisk(note) == QStringLiteral("The plan, revised"); }))
        << qPrintable(bodyOnDisk(note));
    ASSERT_TRUE(
        test::waitFor([&] { return session->lastSeenBody().trimmed() == QStringLiteral("The plan, revised"); }));
    EXPECT_TRUE(session->notices().notices().isEmpty());
    EXPECT_TRUE(session->unsaved().drafts().isEmpty());
}

TEST_F(NoteDraftSessionTest, AnOutsideChangeRefusesTheSaveAndTheDraftComesBackWithTheNote)
{
    ASSERT_TRUE(seedOnceLoaded().seeded);
    vault.write("Plan.md", "---\ntitle: Plan\n---\nChanged outside\n");
    session->edited(QStringLiteral("My edit\n"));
    clock.advance(LiveDraftAutosave::debounceMs);
    ASSERT_TRUE(test::waitFor([&] { return !session->notices().notices().isEmpty(); }));
    EXPECT_EQ(bodyOnDisk(note), QStringLiteral("Changed outside"));
    EXPECT_EQ(session->saveRefusal(), NoteSaveResultPolicy::Refusal::externalConflict);
    const auto kept = session->unsaved().find(note);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->body, QStringLiteral("My edit\n"));
    EXPECT_EQ(kept->baseBody.value_or(QString()).trimmed(), QStringLiteral("The plan"));

    // Leaving and coming back: the kept draft is the draft again, and its save is to be tried again.
    session->reset();
    const auto again = seedOnceLoaded();
    EXPECT_TRUE(again.seeded);
    EXPECT_TRUE(again.retry);
    EXPECT_EQ(session->draft().text, QStringLiteral("My edit\n"));
    EXPECT_EQ(session->lastSeenBody().trimmed(), QStringLiteral("The plan"));
}

// The refusal came back with the kept draft at reopening and stayed on the page after the retried save wrote it.
TEST_F(NoteDraftSessionTest, ARefusalNoticeGoesOnceALaterSaveOfTheNoteSucceeds)
{
    ASSERT_TRUE(seedOnceLoaded().seeded);
    vault.write("Plan.md", "---\ntitle: Plan\n---\nChanged outside\n");
    session->edited(QStringLiteral("My edit\n"));
    clock.advance(LiveDraftAutosave::debounceMs);
    ASSERT_TRUE(test::waitFor([&] { return !session->notices().notices().isEmpty(); }));

    // The outside change is undone; reopening brings the draft and its refusal back, and the retry writes it.
    vault.write("Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    session->reset();
    ASSERT_TRUE(seedOnceLoaded().retry);
    ASSERT_EQ(session->notices().notices().size(), 1);
    std::optional<NoteSaveResultPolicy::Presentation> result;
    session->save(NoteDraftSession::SaveKind::autosave, [&](auto r) { result = r; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->saved);
    EXPECT_EQ(bodyOnDisk(note), QStringLiteral("My edit"));
    EXPECT_TRUE(session->notices().notices().isEmpty());
    EXPECT_FALSE(session->unsaved().find(note).has_value());
    EXPECT_FALSE(session->saveRefusal().has_value());
}

TEST_F(NoteDraftSessionTest, TheQuitFlushWritesAtOnceOrKeepsTheDraftBesideAnOutsideChange)
{
    ASSERT_TRUE(seedOnceLoaded().seeded);
    session->edited(QStringLiteral("Written at quit\n"));
    session->flushOnTerminate();
    EXPECT_FALSE(session->savePending());
    EXPECT_EQ(bodyOnDisk(note), QStringLiteral("Written at quit"));

    vault.write("Plan.md", "---\ntitle: Plan\n---\nChanged outside\n");
    session->edited(QStringLiteral("Second edit\n"));
    session->flushOnTerminate();
    EXPECT_EQ(bodyOnDisk(note), QStringLiteral("Changed outside"));
    EXPECT_EQ(bodyOnDisk(vault.path(QStringLiteral("Plan (unsaved edits).md"))), QStringLiteral("Second edit"));
    EXPECT_FALSE(QFile::exists(QDir(recoveryDir).filePath(QString::fromLatin1(LiveDraftRecovery::fileName))));
}

// An autosave written just before the quit, its answer not yet back on the main loop: the quit's write is no
// outside change, and nothing is kept beside the note.
TEST_F(NoteDraftSessionTest, TheQuitFlushRightAfterAnAutosaveWritesOverItInsteadOfKeepingACopy)
{
    ASSERT_TRUE(seedOnceLoaded().seeded);
    session->edited(QStringLiteral("Typed\n"));
    clock.advance(LiveDraftAutosave::debounceMs);
    VaultBrowserModel::waitForFileWork(); // written; its answer still queued
    ASSERT_EQ(bodyOnDisk(note), QStringLiteral("Typed"));
    session->edited(QStringLiteral("The plan\n")); // undone
    session->flushOnTerminate();
    EXPECT_EQ(bodyOnDisk(note), QStringLiteral("The plan"));
    EXPECT_FALSE(QFile::exists(vault.path(QStringLiteral("Plan (unsaved edits).md"))));
    EXPECT_FALSE(QFile::exists(QDir(recoveryDir).filePath(QString::fromLatin1(LiveDraftRecovery::fileName))));

    // The late answer of that autosave does not make the next save see its own quit write as an outside change.
    QCoreApplication::processEvents();
    std::optional<NoteSaveResultPolicy::Presentation> result;
    session->edited(QStringLiteral("After\n"));
    session->save(NoteDraftSession::SaveKind::autosave, [&](auto r) { result = r; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->saved);
    EXPECT_EQ(bodyOnDisk(note), QStringLiteral("After"));
}

TEST_F(NoteDraftSessionTest, ARecoveryRecordIsOfferedUntilRestoredIntoTheNotesDraftOrDiscarded)
{
    const LiveDraftRecovery::Record record {
        note, QStringLiteral("Plan"), {}, QStringLiteral("Kept at the last quit\n")};
    const QString file = QDir(recoveryDir).filePath(QString::fromLatin1(LiveDraftRecovery::fileName));
    for (const bool restore : {true, false}) {
        ASSERT_TRUE(LiveDraftRecovery::write(recoveryDir, record));
        ASSERT_TRUE(session->takeOfferedRecovery());
        EXPECT_EQ(session->offeredRecovery(), record);
        EXPECT_TRUE(QFile::exists(file)); // until the user decides
        if (restore) {
            EXPECT_EQ(session->restoreRecovery(), record);
            session->reset();
            ASSERT_TRUE(seedOnceLoaded().seeded);
            EXPECT_EQ(session->draft().text, record.body);
        } else {
            session->discardRecovery();
        }
        EXPECT_FALSE(session->offeredRecovery().has_value());
        EXPECT_FALSE(QFile::exists(file)) << restore;
    }
}

// A meeting note: the draft holds its notes, a save joins the transcript back byte for byte, and a transcript
// changed on disk since the note opened is never overwritten by the tail the draft set apart.
TEST_F(NoteDraftSessionTest, AMeetingNotesDraftHoldsItsNotesAndNeverWritesAnOlderTranscript)
{
    const QString tail = QStringLiteral("\n\n## Transcript\n\nMe: we ship\r\nThem: on Friday\n");
    vault.write("Plan.md", ("---\ntitle: Plan\n---\nSummary" + tail).toUtf8());
    lib->loadBody();
    ASSERT_TRUE(test::waitFor([&] { return lib->noteBody().text.contains(QStringLiteral("## Transcript")); }));
    ASSERT_TRUE(seedOnceLoaded().seeded);
    EXPECT_EQ(session->draft().text, QStringLiteral("Summary"));
    EXPECT_EQ(session->draft().transcriptTail, tail.chopped(1)); // the body as read ends without the file's line end
    EXPECT_EQ(session->writeDecision(), LiveDraftGate::WriteDecision::notDirty);

    // Blank lines the editor leaves after the notes are not kept; the transcript is.
    session->edited(QStringLiteral("Summary, edited\n\n\n"));
    clock.advance(LiveDraftAutosave::debounceMs);
    const auto raw = [&] {
        QFile f(note);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    ASSERT_TRUE(test::waitFor([&] { return raw().contains(QStringLiteral("Summary, edited")); })) << qPrintable(raw());
    EXPECT_TRUE(raw().endsWith(QStringLiteral("Summary, edited") + tail)) << qPrintable(raw());
    ASSERT_TRUE(test::waitFor([&] { return session->lastSeenBody().contains(QStringLiteral("Summary, edited")); }));

    // The transcript polished on disk meanwhile: the next save is refused and the polish stays.
    const QString polished = raw().replace(QStringLiteral("we ship"), QStringLiteral("we ship it"));
    vault.write("Plan.md", polished.toUtf8());
    session->edited(QStringLiteral("Summary, edited twice"));
    clock.advance(LiveDraftAutosave::debounceMs);
    ASSERT_TRUE(test::waitFor([&] { return !session->notices().notices().isEmpty(); }));
    EXPECT_EQ(session->saveRefusal(), NoteSaveResultPolicy::Refusal::externalConflict);
    EXPECT_EQ(raw(), polished);
}

// An autosave still on its way when the note is left (a pop-out, another note): the leaving save found the
// autosave's own write on disk and refused it as an outside change, keeping the user's text beside the note.
TEST_F(NoteDraftSessionTest, ASaveMadeWhileAnEarlierOneIsOnItsWayIsNotRefusedAsAnOutsideChange)
{
    ASSERT_TRUE(seedOnceLoaded().seeded);
    session->edited(QStringLiteral("The plan, bef\n"));
    clock.advance(LiveDraftAutosave::debounceMs); // the autosave goes out; its answer waits for the event loop
    session->edited(QStringLiteral("The plan, before\n"));
    std::optional<NoteSaveResultPolicy::Presentation> leaving;
    ASSERT_TRUE(session->flushLeaving([&](auto r) { leaving = r; }));
    ASSERT_TRUE(test::waitFor([&] { return leaving.has_value(); }));
    EXPECT_TRUE(leaving->saved);
    EXPECT_EQ(leaving->refusal, std::nullopt);
    EXPECT_EQ(bodyOnDisk(note), QStringLiteral("The plan, before"));
    EXPECT_TRUE(session->notices().notices().isEmpty());
    EXPECT_TRUE(session->unsaved().drafts().isEmpty());
    EXPECT_FALSE(QFile::exists(vault.root + QStringLiteral("/Plan (unsaved edits).md")));
}

// The notice named the note the edits were kept in by its file name, where the list shows its title.
TEST_F(NoteDraftSessionTest, TheNoticeNamesTheNoteTheEditsWereKeptInAsTheListShowsIt)
{
    ASSERT_TRUE(seedOnceLoaded().seeded);
    session->setEditTitle(QStringLiteral("Weekly plan"));
    session->edited(QStringLiteral("My edit\n"));
    vault.write("Plan.md", "---\ntitle: Plan\n---\nChanged outside\n");
    std::optional<NoteSaveResultPolicy::Presentation> leaving;
    ASSERT_TRUE(session->flushLeaving([&](auto r) { leaving = r; }));
    ASSERT_TRUE(test::waitFor([&] { return leaving.has_value(); }));
    ASSERT_EQ(session->notices().notices().size(), 1);
    const auto notice = session->notices().notices().front();
    ASSERT_TRUE(notice.keptAs.has_value());
    EXPECT_EQ(QFileInfo(*notice.keptAs).fileName(), QStringLiteral("Plan (unsaved edits).md"));
    lib->reload();
    ASSERT_TRUE(test::waitFor([&] {
        return std::any_of(lib->docs().begin(), lib->docs().end(),
            [](const VaultDoc& d) { return d.title == QStringLiteral("Weekly plan (unsaved edits)"); });
    }));
    AutoSaveNoticeStackView stack;
    stack.setNotices(session->notices().notices());
    ASSERT_EQ(stack.texts().size(), 1);
    EXPECT_TRUE(stack.texts().front().contains(QStringLiteral("“Weekly plan (unsaved edits)”")))
        << qPrintable(stack.texts().front());
}

// In a lagging window a refused save raced a second save of the same draft, and each refusal wrote its own copy:
// two identical "(unsaved edits)" notes. One refused draft is kept once, whichever save or flush refuses it.
TEST_F(NoteDraftSessionTest, ARefusedDraftIsKeptBesideTheNoteOnceWhateverTheTiming)
{
    const auto copies = [&] {
        return QDir(vault.root).entryList({QStringLiteral("Plan (unsaved edits)*.md")}, QDir::Files);
    };
    struct Race {
        const char* what;
        std::function<void()> second; // made while the first leaving save is on its way
    };
    const Race races[] = {
        {"a second leaving save", [&] { session->flushLeaving(); }},
        {"the quit's flush", [&] { session->flushOnTerminate(); }},
        {"a flush before a file change", [&] { session->flushBeforeFileChange(note); }},
    };
    for (const Race& race : races) {
        for (const QString& copy : copies())
            QFile::remove(vault.path(copy));
        session->reset();
        vault.write("Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
        lib->reload();
        ASSERT_TRUE(test::waitFor([&] { return lib->reloadsInFlight() == 0 && !lib->bodyLoadPending(); }));
        ASSERT_TRUE(seedOnceLoaded().seeded) << race.what;
        session->edited(QString::fromLatin1(race.what) + QStringLiteral(" edit\n"));
        vault.write("Plan.md", "---\ntitle: Plan\n---\nChanged outside\n");
        std::optional<NoteSaveResultPolicy::Presentation> first;
        ASSERT_TRUE(session->flushLeaving([&](auto r) { first = r; })) << race.what;
        VaultBrowserModel::waitForFileWork(); // refused; its answer still queued
        race.second();
        ASSERT_TRUE(test::waitFor([&] { return first.has_value(); })) << race.what;
        VaultBrowserModel::waitForFileWork();
        QCoreApplication::processEvents();
        EXPECT_EQ(copies(), QStringList {QStringLiteral("Plan (unsaved edits).md")}) << race.what;
        EXPECT_EQ(bodyOnDisk(vault.path(QStringLiteral("Plan (unsaved edits).md"))),
            QString::fromLatin1(race.what) + QStringLiteral(" edit"))
            << race.what;
        EXPECT_EQ(bodyOnDisk(note), QStringLiteral("Changed outside")) << race.what;
    }
}
