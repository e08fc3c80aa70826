#include "vault/notes/tests/NotesFixture.h"

#include "vault/VaultFrontmatter.h"
#include "vault/folders/NoteStatusFrontmatter.h"
#include "vault/notes/NewNoteSaveCancelFlow.h"
#include "vault/notes/NoteEditPlan.h"
#include "vault/notes/NoteEditWrite.h"
#include "vault/notes/VaultWriter.h"

using namespace tollvane;
using namespace tollvane::test;
using Outcome = NoteEditWrite::Outcome;
using Refusal = NoteSaveResultPolicy::Refusal;

TEST(NoteSaveGuard, OriginDecisions)
{
    using D = NoteSaveGuard::OriginDecision;
    EXPECT_EQ(NoteSaveGuard::decideOrigin(QString("/v/a.md"), std::nullopt), D::noDestination);
    EXPECT_EQ(NoteSaveGuard::decideOrigin(std::nullopt, QString("/v/a.md")), D::missingOrigin);
    EXPECT_EQ(NoteSaveGuard::decideOrigin(QString("/v/a.md"), QString("/v/./a.md")), D::allowed);
    EXPECT_EQ(NoteSaveGuard::decideOrigin(QString("/v/x/../a.md"), QString("/v/a.md")), D::allowed);
    EXPECT_EQ(NoteSaveGuard::decideOrigin(QString("/v/a.md"), QString("/v/b.md")), D::mismatch);
}

TEST(NoteSaveGuard, ShrinkDecisionsCountTrimmedCharacters)
{
    using D = NoteSaveGuard::ShrinkDecision;
    const QString body200(200, u'x');
    EXPECT_EQ(NoteSaveGuard::decideShrink(QString(199, u'x'), ""), D::allowed);
    EXPECT_EQ(NoteSaveGuard::decideShrink(body200, QString(39, u'y')), D::refused);
    EXPECT_EQ(NoteSaveGuard::decideShrink(body200, QString(40, u'y')), D::allowed);
    EXPECT_EQ(NoteSaveGuard::decideShrink("\n\n" + QString(199, u'x') + "\n\n  ", ""), D::allowed);
    EXPECT_EQ(NoteSaveGuard::decideShrink(body200, "\n\n" + QString(39, u'y') + "\n\n\n\n"), D::refused);
    // Characters, not UTF-16 units: 200 emoji are 200 characters.
    QString emoji;
    for (int i = 0; i < 200; ++i)
        emoji += QString::fromUtf8("😀");
    EXPECT_EQ(NoteSaveGuard::decideShrink(emoji, QString(39, u'y')), D::refused);
}

class NoteEditWriteTest : public ::testing::Test {
protected:
    NotesVault vault;
    ReportLog reports;
    const QString front = "---\ntitle: \"Plan\"\ntags: [a]\ncreated: c\n---";

    QString note(const QString& body) { return vault.write("Plan.md", front + "\n\n" + body + "\n"); }
    QStringList versions() const { return QDir(vault.path(".tollvane/versions")).entryList(QDir::Files); }
};

// The table of outcomes: each way a save can end, what is reported, and what the disk holds afterwards.
TEST_F(NoteEditWriteTest, OutcomeTable)
{
    const QString longBody(300, u'w');
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::function<Outcome()> save;
        Outcome outcome;
        const char* code; // "" for none
        bool noteChanged;
        bool versionTaken;
    };
    const auto at = [&] { return std::optional<QString>(vault.path("Plan.md")); };
    const auto root = [&] { return std::optional<QString>(vault.root); };
    const Case cases[] = {
        {"written", [&] { note("old body"); },
            [&] { return NoteEditWrite::write("new body", "Plan", {"a"}, at(), at(), root(), QString("old body")); },
            Outcome::written, "", true, true},
        {"no note open", [&] { note("old body"); },
            [&] { return NoteEditWrite::write("x", "Plan", {}, at(), std::nullopt, root(), std::nullopt); },
            Outcome::noNoteOpen, "", false, false},
        {"no origin", [&] { note("old body"); },
            [&] { return NoteEditWrite::write("x", "Plan", {}, std::nullopt, at(), root(), std::nullopt); },
            Outcome::wrongNote, "note_edit_origin_mismatch", false, false},
        {"other note", [&] { note("old body"); },
            [&] {
                return NoteEditWrite::write(
                    "x", "Plan", {}, QString(vault.path("Other.md")), at(), root(), std::nullopt);
            },
            Outcome::wrongNote, "note_edit_origin_mismatch", false, false},
        {"not text", [&] { vault.write("Plan.md", QByteArray("\xff\xfe\xfd")); },
            [&] { return NoteEditWrite::write("x", "Plan", {}, at(), at(), root(), std::nullopt); },
            Outcome::unreadable, "note_edit_read_unreadable", false, false},
        {"sealed while locked",
            [&] {
                vault.unlock();
                vaultcrypto::VaultFileIO::writeNote("secret", vault.path("Plan.md"));
                vault.lock();
            },
            [&] { return NoteEditWrite::write("x", "Plan", {}, at(), at(), root(), std::nullopt); },
            Outcome::unreadable, "note_edit_read_unreadable", false, false},
        {"outside change", [&] { note("changed elsewhere"); },
            [&] { return NoteEditWrite::write("mine", "Plan", {}, at(), at(), root(), QString("as opened")); },
            Outcome::externalConflict, "note_edit_external_conflict", false, false},
        {"outside change equal to the save", [&] { note("mine"); },
            [&] { return NoteEditWrite::write("mine", "Plan", {}, at(), at(), root(), QString("as opened")); },
            Outcome::written, "", true, true},
        {"outside change of indentation alone", [&] { vault.write("Plan.md", "    indented, now code\n"); },
            [&] {
                return NoteEditWrite::write("mine", "Plan", {}, at(), at(), root(), QString("indented, now code\n"));
            },
            Outcome::externalConflict, "note_edit_external_conflict", false, false},
        {"outside change of trailing blank lines alone", [&] { vault.write("Plan.md", "text\n\n\n"); },
            [&] { return NoteEditWrite::write("mine", "Plan", {}, at(), at(), root(), QString("text\n")); },
            Outcome::externalConflict, "note_edit_external_conflict", false, false},
        {"deleted since opened", [] {},
            [&] { return NoteEditWrite::write("mine", "Plan", {}, at(), at(), root(), QString("as opened")); },
            Outcome::externalConflict, "note_edit_external_conflict", false, false},
        {"most of the note removed", [&] { note(longBody); },
            [&] { return NoteEditWrite::write("tiny", "Plan", {}, at(), at(), root(), QString(longBody)); },
            Outcome::tooMuchRemoved, "note_edit_shrink_refused", false, true},
        {"write fails",
            [&] {
                note("old body");
                vault.unlock();
                vault.lock();
            },
            [&] { return NoteEditWrite::write("new", "Plan", {}, at(), at(), std::nullopt, QString("old body")); },
            Outcome::writeFailed, "note_edit_write_failed", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::plaintext());
        QDir(vault.root).removeRecursively();
        QDir().mkpath(vault.root);
        c.setUp();
        const QStringList before = vault.files();
        const QByteArray bytes = vault.bytes("Plan.md");
        reports.clear();
        EXPECT_EQ(c.save(), c.outcome);
        const QStringList codes = reports.codes();
        EXPECT_EQ(codes, QString(c.code).isEmpty() ? QStringList() : QStringList {c.code});
        EXPECT_EQ(vault.bytes("Plan.md") != bytes, c.noteChanged);
        EXPECT_EQ(!versions().isEmpty(), c.versionTaken);
        if (!c.noteChanged && !c.versionTaken) {
            EXPECT_EQ(vault.files(), before);
        }
        const auto presented = NoteSaveResultPolicy::present(c.outcome);
        EXPECT_EQ(presented.saved, c.outcome == Outcome::written);
        EXPECT_EQ(presented.refusal.has_value(), c.outcome != Outcome::written);
    }
}

TEST_F(NoteEditWriteTest, WrittenSaveKeepsFrontmatterRefreshesSyncFieldsAndVersionsTheOldText)
{
    note("old body");
    ASSERT_EQ(NoteEditWrite::write("new body", "New \"title\"", {"b", "B", "q3 plan"}, QString(vault.path("Plan.md")),
                  QString(vault.path("Plan.md")), QString(vault.root), QString("old body")),
        Outcome::written);
    const QString text = vault.text("Plan.md");
    EXPECT_TRUE(text.startsWith("---\ntitle: \"New 'title'\"\ntags: [b, q3-plan]\nid: ")) << qPrintable(text);
    EXPECT_TRUE(text.contains("\ncreated: c\nupdated: "));
    EXPECT_TRUE(text.endsWith("---\n\nnew body\n"));
    ASSERT_EQ(versions().size(), 1);
    EXPECT_EQ(vault.text(".tollvane/versions/" + versions().first()), front + "\n\nold body\n");
}

// Every property edit of a note that has no frontmatter, as the app's writers make it: the property must be read back
// from the file, under the words that were there, and an edit of the words alone must not add a block.
TEST_F(NoteEditWriteTest, PropertyEditsOfANoteWithoutFrontmatterAreSaved)
{
    const QString iso = "2027-01-02T10:00:00Z";
    const auto path = [&] { return vault.path("Plain.md"); };
    const auto save = [&](const QString& body, const QString& title, const QStringList& tags) {
        return NoteEditWrite::write(body, title, tags, path(), path(), QString(vault.root), QString("Just words\n"))
            == Outcome::written;
    };
    const auto metadata = [&](const std::optional<QString>& text) {
        return text && VaultWriter::executeMetadataEdit(NoteEditPlanResult::changed(*text), path(), iso);
    };
    const QString fire = QString::fromUtf8("🔥");
    const struct {
        const char* name;
        std::function<bool()> edit;
        std::function<bool(const QString& text)> holds;
    } cases[] = {
        {"tag added in the editor", [&] { return save("Just words", "Plain", {"idea", "two words"}); },
            [](const QString& t) { return VaultLibrary::parseFrontmatter(t).tags == QStringList({"idea", "two-words"}); }},
        {"title changed in the editor", [&] { return save("Just words", "Renamed", {}); },
            [](const QString& t) { return VaultLibrary::parseFrontmatter(t).title == QString("Renamed"); }},
        {"tag given to a new note", [&] { return NewNoteTags::applyToSavedNote(path(), {"inbox"}); },
            [](const QString& t) { return VaultLibrary::parseFrontmatter(t).tags == QStringList({"inbox"}); }},
        {"status set", [&] { return metadata(NoteStatusFrontmatter::withStatus(vault.text("Plain.md"), "Doing")); },
            [](const QString& t) { return VaultLibrary::frontmatterStatus(t) == QString("Doing"); }},
        {"icon set", [&] { return metadata(NoteEditPlan::planIcon(vault.text("Plain.md"), fire).text); },
            [&](const QString& t) { return VaultLibrary::parseFrontmatter(t).icon == fire; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vault.write("Plain.md", "Just words\n");
        ASSERT_TRUE(c.edit());
        const QString text = vault.text("Plain.md");
        EXPECT_TRUE(c.holds(text)) << qPrintable(text);
        EXPECT_EQ(VaultLibrary::body(text), "Just words");
    }

    vault.write("Plain.md", "Just words\n");
    ASSERT_TRUE(save("Just words, and more", "Plain", {}));
    EXPECT_EQ(vault.text("Plain.md"), "Just words, and more\n");
}

TEST_F(NoteEditWriteTest, TheTerminationFlushKeepsTheBaselineAndKeepsAConflictingDraftBeside)
{
    note("changed by another program");
    const auto result = LiveDraftFlush::performOnTerminate("my unsaved words", "Plan", {"a"},
        QString(vault.path("Plan.md")), QString(vault.path("Plan.md")), QString(vault.root), QString("as opened"));
    EXPECT_EQ(result.outcome, Outcome::externalConflict);
    ASSERT_TRUE(result.keptBeside);
    EXPECT_EQ(*result.keptBeside, vault.path("Plan (unsaved edits).md"));
    EXPECT_EQ(vault.text("Plan.md"), front + "\n\nchanged by another program\n");
    const QString kept = vault.text("Plan (unsaved edits).md");
    EXPECT_TRUE(kept.contains("title: \"Plan (unsaved edits)\""));
    EXPECT_TRUE(kept.endsWith("\nmy unsaved words\n"));

    // Without an outside change the flush writes as any save.
    note("as opened");
    const auto clean = LiveDraftFlush::performOnTerminate("final words", "Plan", {"a"}, QString(vault.path("Plan.md")),
        QString(vault.path("Plan.md")), QString(vault.root), QString("as opened"));
    EXPECT_EQ(clean.outcome, Outcome::written);
    EXPECT_FALSE(clean.keptBeside);
    EXPECT_TRUE(vault.text("Plan.md").endsWith("\nfinal words\n"));
}

// The composing trims the body it writes, so the next autosave's baseline is the body on disk, not the buffer:
// with the buffer, every save after one that ended in white space would be refused as an outside change.
TEST_F(NoteEditWriteTest, TheSavedBodyIsWhatTheDiskHoldsSoTheNextAutosaveIsNoConflict)
{
    const auto at = [&](const char* name) { return std::optional<QString>(vault.path(name)); };
    note("old body");
    vault.write("Bare.md", "old\n");
    for (const char* name : {"Plan.md", "Bare.md"}) {
        SCOPED_TRACE(name);
        const QString buffer = "\n  new body  \n\n";
        const QString before = VaultLibrary::body(vault.text(name));
        QString saved;
        ASSERT_EQ(NoteEditWrite::write(buffer, "Plan", {"a"}, at(name), at(name), QString(vault.root), before, &saved),
            Outcome::written);
        EXPECT_EQ(saved, VaultLibrary::body(vault.text(name)));
        EXPECT_NE(saved, buffer);
        EXPECT_EQ(
            NoteEditWrite::write("newer body", "Plan", {"a"}, at(name), at(name), QString(vault.root), buffer, nullptr),
            Outcome::externalConflict);
        EXPECT_EQ(
            NoteEditWrite::write("newer body", "Plan", {"a"}, at(name), at(name), QString(vault.root), saved, &saved),
            Outcome::written);
        EXPECT_TRUE(vault.text(name).endsWith("newer body\n"));
    }
}

TEST_F(NoteEditWriteTest, AMissingNoteWithoutBaselineIsWrittenAsNew)
{
    EXPECT_EQ(NoteEditWrite::write("fresh", "T", {}, QString(vault.path("New.md")), QString(vault.path("New.md")),
                  QString(vault.root), std::nullopt),
        Outcome::written);
    // The draft's title is not the file's name, so it is kept in a block of its own.
    EXPECT_TRUE(vault.text("New.md").startsWith("---\ntitle: \"T\"\n"));
    EXPECT_TRUE(vault.text("New.md").endsWith("---\n\nfresh\n"));
}

TEST(NoteSaveResultPolicy, TextsOfEveryRefusal)
{
    for (Refusal r : {Refusal::wrongNote, Refusal::tooMuchRemoved, Refusal::writeFailed, Refusal::noNoteOpen,
             Refusal::unreadable, Refusal::externalConflict}) {
        EXPECT_FALSE(NoteSaveResultPolicy::saveRefusedMessage(r).isEmpty());
        EXPECT_TRUE(
            NoteSaveResultPolicy::autoSaveRefusedNotice("Weekly plan", r).contains(QString::fromUtf8("“Weekly plan”")));
    }
    EXPECT_EQ(NoteSaveResultPolicy::saveRefusedMessage(Refusal::noNoteOpen), "There is no note open to save into.");
    EXPECT_EQ(NoteSaveResultPolicy::autoSaveRefusedNotice("W", Refusal::wrongNote),
        QString::fromUtf8("Your edits to “W” were not saved: they belonged to a different note."));
}

TEST(AutoSaveRefusalNotice, KeepsThreeDistinctNoticesOldestFirst)
{
    using Notice = AutoSaveRefusalNotice::Notice;
    const Notice a {"A", Refusal::unreadable}, b {"B", Refusal::unreadable}, c {"A", Refusal::writeFailed},
        d {"D", Refusal::wrongNote};
    EXPECT_EQ(a.id(), QString("unreadable") + QChar(1) + "A");
    QList<Notice> list = AutoSaveRefusalNotice::appending(a, {});
    list = AutoSaveRefusalNotice::appending(b, list);
    EXPECT_EQ(AutoSaveRefusalNotice::appending(a, list), list);
    list = AutoSaveRefusalNotice::appending(c, list);
    list = AutoSaveRefusalNotice::appending(d, list);
    EXPECT_EQ(list, (QList<Notice> {b, c, d}));
    EXPECT_EQ(AutoSaveRefusalNotice::removing(c.id(), list), (QList<Notice> {b, d}));
}

TEST(ExternalReseedPlan, KeepsTheCaretWhereTheTextStayed)
{
    using D = ExternalReseedPlan::Decision;
    using C = D::Case;
    EXPECT_EQ(ExternalReseedPlan::decide("same", "same", 1, 0, true), (D {C::keep, 0, 0}));
    EXPECT_EQ(ExternalReseedPlan::decide("a", "b", 0, 0, false), (D {C::reseed, 0, 0}));
    EXPECT_EQ(ExternalReseedPlan::decide("abc", "abXc", 3, 0, true), (D {C::reseedSelecting, 4, 0}));
    EXPECT_EQ(ExternalReseedPlan::decide("hello world", "hello", 8, 2, true), (D {C::reseedSelecting, 5, 0}));
    EXPECT_EQ(ExternalReseedPlan::decide("abcdef", "abcdXYZ", 1, 2, true), (D {C::reseedSelecting, 1, 2}));
    EXPECT_EQ(ExternalReseedPlan::decide("aaaa", "aa", 1, 3, true), (D {C::reseedSelecting, 2, 0}));
}

// An outside program that writes the note after the save wrote its new text beside it, but before the rename, once
// lost its change: the disk is compared just before the rename, and the outside text stays.
TEST_F(NoteEditWriteTest, AnOutsideWriteLandingDuringTheReplaceIsKept)
{
    note("as opened");
    const QString outside = front + "\n\nwritten by another program\n";
    bool asked = false;
    const auto outcome = VaultWriter::writeEditedNoteIfUnchanged(front + "\n\nmine\n", vault.path("Plan.md"),
        "note_edit_write_failed", [&] {
            asked = true;
            vault.write("Plan.md", outside);
            return vault.text("Plan.md") == front + "\n\nas opened\n";
        });
    EXPECT_TRUE(asked);
    EXPECT_EQ(outcome, VaultWriter::GuardedWrite::changedOnDisk);
    EXPECT_EQ(vault.text("Plan.md"), outside);
    EXPECT_TRUE(reports.all().empty());
    const QStringList left = QDir(vault.root).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList {"Plan.md"});

    EXPECT_EQ(VaultWriter::writeEditedNoteIfUnchanged(
                  front + "\n\nmine\n", vault.path("Plan.md"), "note_edit_write_failed", [] { return true; }),
        VaultWriter::GuardedWrite::written);
    EXPECT_EQ(vault.text("Plan.md"), front + "\n\nmine\n");
}
