#include "vault/notes/tests/NotesFixture.h"

#include "vault/VaultFrontmatter.h"
#include "vault/VaultNote.h"
#include "vault/VaultScan.h"
#include "vault/notes/VaultWriter.h"

#include <QUuid>

using namespace tollvane;
using namespace tollvane::test;

namespace {

const QSet<QString> kAllowed {"dictations", "meetings", "projects/alpha"};
const QUuid kID("{0f8fad5b-d9cb-469f-a165-70867728950e}");

VaultNote sampleNote()
{
    VaultNote note;
    note.title = "Weekly \"sync\"";
    note.folder = "meetings";
    note.tags = {"team", "q3 plan"};
    note.links = {"Roadmap", "  ", "Budget"};
    note.summary = "We agreed";
    note.body = "\n\nBody text.\n\n";
    note.project = "Alpha";
    note.people = {"Ann", "Bo"};
    ActionItem item;
    item.text = "Send notes";
    note.actionItems = {item};
    return note;
}

} // namespace

TEST(StructuredNote, ParsesTheObjectOutOfTheReply)
{
    const QString reply = "Sure! ```json\n{\"title\": \"  Plan  \", \"folder\": \" Meetings \", \"tags\": [\" a \", 3, "
                          "\"\", \"b\"], \"links\": \"x\", \"summary\": \" s \", \"project\": 7, \"people\": [\"Ann\"],"
                          " \"action_items\": [], \"actionItems\": [\"Call Bo\"]}\n```";
    const auto note = VaultWriter::parseNoteJSON(reply, "the body", kAllowed);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title, "Plan");
    EXPECT_EQ(note->folder, "meetings");
    EXPECT_EQ(note->tags, (QStringList {"a", "b"}));
    EXPECT_TRUE(note->links.isEmpty());
    EXPECT_EQ(note->summary, "s");
    EXPECT_EQ(note->project, "");
    EXPECT_EQ(note->people, QStringList {"Ann"});
    EXPECT_TRUE(note->actionItems.empty()); // a present action_items wins, even empty
    EXPECT_EQ(note->body, "the body");
}

TEST(StructuredNote, RepliesWithoutAUsableObjectParseToNothing)
{
    for (const char* reply : {"no json here", "} backwards {", "{\"title\": \"a\"} and {\"title\": \"b\"}",
             "{\"title\": \"   \"}", "{\"title\": 5}", "{broken"})
        EXPECT_FALSE(VaultWriter::parseNoteJSON(reply, "", kAllowed)) << reply;
}

TEST(StructuredNote, FoldersOutsideTheAllowedSetFileAsDictations)
{
    EXPECT_EQ(
        VaultWriter::parseNoteJSON("{\"title\":\"t\",\"folder\":\"Secret\"}", "", kAllowed)->folder, "dictations");
    EXPECT_EQ(VaultWriter::parseNoteJSON("{\"title\":\"t\",\"folder\":\" Meetings \"}", "", {"dictations"})->folder,
        "dictations");
    EXPECT_EQ(VaultWriter::parseNoteJSON("{\"title\":\"t\"}", "", kAllowed)->folder, "dictations");
}

TEST(StructuredNote, MarkdownWritesTheFrontmatterInItsOrder)
{
    const QString text = VaultWriter::markdown(sampleNote(), "2025-03-04T16:05:09Z", kID, std::nullopt,
        QString("dictation"), QString("Ann's \"phone\""), QString("tollvane-cloud"), QString("  claude-code "));
    const QString expected = "---\n"
                             "title: \"Weekly 'sync'\"\n"
                             "type: meeting\n"
                             "id: 0F8FAD5B-D9CB-469F-A165-70867728950E\n"
                             "created: 2025-03-04T16:05:09Z\n"
                             "updated: 2025-03-04T16:05:09Z\n"
                             "source: marrowbeck\n"
                             "origin: dictation\n"
                             "device: \"Ann's 'phone'\"\n"
                             "cleaned_by: tollvane-cloud\n"
                             "created_by: claude-code\n"
                             "edited_by: claude-code\n"
                             "project: \"[[Alpha]]\"\n"
                             "people: [\"[[Ann]]\", \"[[Bo]]\"]\n"
                             "tags: [team, q3-plan]\n"
                             "summary: \"We agreed\"\n"
                             "---\n"
                             "\n"
                             "> We agreed\n"
                             "\n"
                             "Body text.\n"
                             "\n"
                             "## Action items\n"
                             "\n"
                             "- [ ] Send notes\n"
                             "\n"
                             "Related: [[Roadmap]] [[Budget]]\n";
    EXPECT_EQ(text, expected);
}

TEST(StructuredNote, AgentNamesOutsideTheSlugRuleWriteNoMarker)
{
    VaultNote note;
    note.title = "t";
    for (const QString& agent : {QString("Claude"), QString("two words"), QString(33, u'a')}) {
        const QString text = VaultWriter::markdown(note, "c", kID, std::nullopt, {}, {}, {}, agent);
        EXPECT_FALSE(text.contains("created_by")) << qPrintable(agent);
        EXPECT_FALSE(text.contains("edited_by")) << qPrintable(agent);
    }
    const QString empty = VaultWriter::markdown(note, "c", kID, QString("u"));
    EXPECT_TRUE(empty.contains("updated: u\n"));
    EXPECT_TRUE(empty.endsWith("---\n\n\n")); // an empty body still ends with a line feed
    EXPECT_FALSE(empty.contains("Related:"));
}

TEST(StructuredNote, ModelTagsAndNamesReadBackAsTheSameOneValue)
{
    VaultNote note;
    note.title = "Line\nbreak \"title\"";
    note.tags = {"a,b", "x]", "[y", "plain", "\"quoted\""};
    note.people = {"Smith, Ann", "Bo"};
    note.project = "P, \"Q\"";
    note.summary = "two\nlines";
    const QString text = VaultWriter::markdown(note, "2025-01-01T00:00:00Z", kID);
    const VaultLibrary::Front front = VaultLibrary::parseFrontmatter(text);
    EXPECT_EQ(front.tags, (QStringList {"a,b", "x]", "[y", "plain", "\"quoted\""}));
    EXPECT_EQ(front.people, (QStringList {"Smith, Ann", "Bo"}));
    EXPECT_EQ(front.project, QString("P, 'Q'"));
    EXPECT_EQ(front.title, QString("Line break 'title'"));
    EXPECT_EQ(VaultLibrary::body(text), "> two\nlines");

    // Without anything to protect, the lists keep the inline form.
    note.tags = {"a", "b c"};
    note.people = {"Ann"};
    const QString plain = VaultWriter::markdown(note, "c", kID);
    EXPECT_TRUE(plain.contains("\ntags: [a, b-c]\n"));
    EXPECT_TRUE(plain.contains("\npeople: [\"[[Ann]]\"]\n"));
}

class WriteLocalTest : public ::testing::Test {
protected:
    NotesVault vault;
    ReportLog reports;
    VaultNote note(const QString& title, const QString& folder = "dictations")
    {
        VaultNote n;
        n.title = title;
        n.folder = folder;
        n.body = "body of " + title;
        return n;
    }
};

TEST_F(WriteLocalTest, FilesANewNoteThatScansBackWithItsFields)
{
    VaultNote n = note("Plan: launch?", "projects/alpha");
    n.tags = {"a,b"};
    const auto path = VaultWriter::writeLocal(n, vault.root, "2025-03-04T16:05:09Z", "160509", QString("dictation"));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, vault.path("projects/alpha/Plan launch.md"));
    const auto doc = VaultLibrary::doc(*path, vault.root, {}, vaultcrypto::VaultLockState::plaintext());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->title, "Plan: launch?");
    EXPECT_EQ(doc->folder, "projects/alpha");
    EXPECT_EQ(doc->tags, QStringList {"a,b"});
    EXPECT_EQ(doc->origin, QString("dictation"));
}

TEST_F(WriteLocalTest, CollisionsCountOnAndNeverReplaceAnExistingNote)
{
    vault.write("dictations/Idea.md", "first");
    vault.write("dictations/idea 120000.MD", "second, other case");
    const auto a = VaultWriter::writeLocal(note("Idea"), vault.root, "c", "120000");
    const auto b = VaultWriter::writeLocal(note("Idea"), vault.root, "c", "120000");
    const auto c = VaultWriter::writeLocal(note("idea"), vault.root, "c", "120000");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(QFileInfo(*a).fileName(), "Idea 120000 2.md");
    EXPECT_EQ(QFileInfo(*b).fileName(), "Idea 120000 3.md");
    EXPECT_EQ(QFileInfo(*c).fileName(), "idea 120000 4.md");
    EXPECT_EQ(vault.text("dictations/Idea.md"), "first");
    EXPECT_EQ(vault.text("dictations/idea 120000.MD"), "second, other case");
    EXPECT_TRUE(reports.codes().isEmpty());
}

TEST_F(WriteLocalTest, AnEmptyTitleFilesAsNoteAndAnExistingNoteStays)
{
    vault.write("dictations/note.md", "kept");
    const auto path = VaultWriter::writeLocal(note(""), vault.root, "c", "090000");
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).fileName(), "note 090000.md");
    EXPECT_EQ(vault.text("dictations/note.md"), "kept");
}

TEST_F(WriteLocalTest, ATitleOfTenThousandCharactersFilesUnderACutNameAndKeepsItsTitle)
{
    const QString title = QString(10000, u'T');
    vault.write("dictations/" + QString(80, u'T') + ".md", "an older note of that name");
    const auto path = VaultWriter::writeLocal(note(title), vault.root, "c", "101010");
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).fileName(), QString(80, u'T') + " 101010.md");
    EXPECT_EQ(vault.text("dictations/" + QString(80, u'T') + ".md"), "an older note of that name");
    const auto doc = VaultLibrary::doc(*path, vault.root, {}, vaultcrypto::VaultLockState::plaintext());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->title, title);
    EXPECT_TRUE(reports.codes().isEmpty());
}

TEST_F(WriteLocalTest, EncryptedVaultGetsTheSealedTwinAndALockedOneNothing)
{
    vault.unlock();
    vault.write("dictations/Idea.md", "plain twin of an older note");
    const auto path = VaultWriter::writeLocal(note("Idea"), vault.root, "c", "101010");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, vault.path("dictations/Idea 101010.mdlock"));
    EXPECT_TRUE(vault.opened("dictations/Idea 101010.mdlock").contains("body of Idea"));
    EXPECT_EQ(vault.text("dictations/Idea.md"), "plain twin of an older note");

    vault.lock();
    const QStringList before = vault.files();
    EXPECT_FALSE(VaultWriter::writeLocal(note("Other"), vault.root, "c", "101011"));
    EXPECT_EQ(vault.files(), before);
    EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.writeLocal refused a write into a locked vault"});
}

TEST(SyncFields, RefreshUpdatesAddsAnIdAndDropsTheAgentMarker)
{
    const QUuid id = kID;
    const struct {
        const char* in;
        std::optional<QString> editedBy;
        const char* out;
    } cases[] = {
        {"no frontmatter", std::nullopt, "no frontmatter"},
        {"---\ntitle: x\nnever closed", std::nullopt, "---\ntitle: x\nnever closed"},
        {"---\ntitle: t\ncreated: c\nedited_by: claude\n---\nbody", std::nullopt,
            "---\ntitle: t\nid: 0F8FAD5B-D9CB-469F-A165-70867728950E\ncreated: c\nupdated: U\n---\nbody"},
        {"---\ntitle: t\ntype: note\nid: KEEP\nupdated: old\n---\n", QString("agent"),
            "---\ntitle: t\ntype: note\nid: KEEP\nupdated: U\nedited_by: agent\n---\n"},
        {"---\ntitle: t\ntype: note\n---\n", std::nullopt,
            "---\ntitle: t\ntype: note\nid: 0F8FAD5B-D9CB-469F-A165-70867728950E\nupdated: U\n---\n"},
        {"---\nkey: v\n---\n", std::nullopt,
            "---\nid: 0F8FAD5B-D9CB-469F-A165-70867728950E\nkey: v\nupdated: U\n---\n"},
        {"---\r\ntitle: t\r\nid: 1\r\nupdated: old\r\n---\r\nbody", std::nullopt,
            "---\r\ntitle: t\r\nid: 1\r\nupdated: U\r\n---\r\nbody"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VaultWriter::withRefreshedSyncFields(c.in, "U", id, c.editedBy), QString(c.out)) << c.in;
}

TEST(SyncFields, TypeFollowsTheFolder)
{
    EXPECT_EQ(VaultWriter::withFrontmatterType("---\ntitle: a\n  type: note\n---\n", "journal"),
        "---\ntitle: a\ntype: daily\n---\n");
    EXPECT_EQ(VaultWriter::withFrontmatterType("---\ntype: meeting\n---\n", "Custom"), "---\ntype: note\n---\n");
    EXPECT_EQ(
        VaultWriter::withFrontmatterType("---\ntitle: a\n---\ntype: x\n", "journal"), "---\ntitle: a\n---\ntype: x\n");
    EXPECT_EQ(VaultWriter::withFrontmatterType("type: x", "journal"), "type: x");
    for (const auto& [folder, type] : std::vector<std::pair<QString, QString>> {{"meetings", "meeting"},
             {"projects", "project"}, {"people", "person"}, {"journal", "daily"}, {"Meetings", "note"}, {"", "note"}})
        EXPECT_EQ(VaultWriter::noteType(folder), type) << qPrintable(folder);
}
