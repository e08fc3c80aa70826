#include "vault/notes/tests/NotesFixture.h"

#include "vault/VaultNote.h"
#include "vault/notes/VaultWriter.h"

#include <QThread>
#include <thread>
#include <vector>

using namespace tollvane;
using namespace tollvane::test;

class SpecialNotesTest : public ::testing::Test {
protected:
    NotesVault vault;
    ReportLog reports;
};

TEST_F(SpecialNotesTest, DailyNoteStartsWithItsHeaderAndKeepsEveryEntryInOrder)
{
    ASSERT_TRUE(VaultWriter::appendToDailyNote(vault.root, "2025-03-04", "09:15", "Plan: Q3/launch?", "kickoff"));
    ASSERT_TRUE(VaultWriter::appendToDailyNote(vault.root, "2025-03-04", "09:20", "Second", ""));
    EXPECT_EQ(vault.text("journal/2025-03-04.md"),
        "---\ntitle: \"2025-03-04\"\ntype: daily\nsource: marrowbeck\n---\n\n# 2025-03-04\n"
        "- 09:15 [[Plan Q3 launch]]: kickoff\n- 09:20 [[Second]]\n");
    // The link targets the same stem a note of that title is filed under.
    EXPECT_EQ(VaultWriter::safeFilename("Plan: Q3/launch?"), "Plan Q3 launch");
}

// Beside the user's "Journal" the writer made its own "journal", and a case-sensitive file system then held two
// folders of one name: the vault's folders are matched ignoring case, so the user's folder is used.
TEST_F(SpecialNotesTest, TheUsersFoldersInAnotherCaseAreUsedNotDoubled)
{
    vault.write("Journal/2025-03-04.md", "# mine\n");
    vault.write("Projects/Apollo.md", "# hub\n");
    vault.write("Dictations/Old.md", "old\n");
    ASSERT_TRUE(VaultWriter::appendToDailyNote(vault.root, "2025-03-04", "09:15", "T", ""));
    EXPECT_EQ(vault.text("Journal/2025-03-04.md"), "# mine\n- 09:15 [[T]]\n");
    EXPECT_FALSE(VaultWriter::ensureProjectNote(vault.root, "Apollo", "2025-03-04"));
    VaultNote note;
    note.title = "Filed";
    note.folder = "dictations";
    note.body = "text";
    const auto written = VaultWriter::writeLocal(note, vault.root, "2025-03-04T09:15:00Z", "091500");
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, vault.path("Dictations/Filed.md"));
    QStringList tops = QDir(vault.root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    tops.sort();
    EXPECT_EQ(tops, (QStringList {"Dictations", "Journal", "Projects"}));
}

TEST_F(SpecialNotesTest, DailyNoteWithoutAFinalLineFeedGetsOneBeforeTheEntry)
{
    vault.write("journal/2025-03-05.md", "# mine");
    ASSERT_TRUE(VaultWriter::appendToDailyNote(vault.root, "2025-03-05", "10:00", "T", ""));
    EXPECT_EQ(vault.text("journal/2025-03-05.md"), "# mine\n- 10:00 [[T]]\n");
}

TEST_F(SpecialNotesTest, ConcurrentFilingsNeverDropAnEntry)
{
    constexpr int threads = 8, each = 12;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                const QString title = QStringLiteral("n%1-%2").arg(t).arg(i);
                VaultWriter::appendToDailyNote(vault.root, "2025-03-06", "11:00", title, "");
                VaultNote note;
                note.title = title;
                note.body = "captured " + title;
                VaultWriter::appendToTopicNote(note, vault.root, "Alpha", "2025-03-06T11:00:00Z", "2025-03-06 11:00");
            }
        });
    }
    for (auto& w : workers)
        w.join();
    const QString daily = vault.text("journal/2025-03-06.md");
    const QString topic = vault.text("projects/Alpha.md");
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < each; ++i) {
            const QString title = QStringLiteral("n%1-%2").arg(t).arg(i);
            EXPECT_EQ(daily.count("[[" + title + "]]"), 1) << qPrintable(title);
            EXPECT_EQ(topic.count("captured " + title + "\n"), 1) << qPrintable(title);
        }
    }
    EXPECT_EQ(topic.count("# Alpha\n"), 1);
    EXPECT_TRUE(reports.codes().isEmpty());
}

TEST_F(SpecialNotesTest, AnUnreadableDailyNoteIsNeverReplaced)
{
    vault.write("journal/2025-03-07.md", QByteArray("\xff\xfe not text"));
    EXPECT_FALSE(VaultWriter::appendToDailyNote(vault.root, "2025-03-07", "12:00", "T", ""));
    EXPECT_EQ(vault.bytes("journal/2025-03-07.md"), QByteArray("\xff\xfe not text"));
    EXPECT_EQ(reports.codes(), QStringList {"daily_note_write_failed"});
    EXPECT_EQ(reports.messages().first(),
        "VaultWriter.appendToDailyNote(vaultRoot:dayStem:time:title:summary:) write failed: UnreadableNote");
}

TEST_F(SpecialNotesTest, HomeNoteIsWrittenOnceExactlyAsTheTemplate)
{
    ASSERT_TRUE(VaultWriter::ensureHomeNote(vault.root));
    const QString home = vault.text("Home.md");
    EXPECT_TRUE(home.startsWith("---\ntitle: Home\ntype: dashboard\nsource: marrowbeck\n---\n\n# 🏠 Home\n\n"));
    EXPECT_EQ(home, VaultWriter::homeNoteText());
    EXPECT_TRUE(home.contains(" Meetings\n\n```marrowbeck-notes\nfolder: meetings\nsort: newest\n```\n\n"));
    EXPECT_TRUE(home.endsWith("folder: projects\nsort: newest\n```"));
    vault.write("Home.md", "edited by the user");
    EXPECT_FALSE(VaultWriter::ensureHomeNote(vault.root));
    EXPECT_EQ(vault.text("Home.md"), "edited by the user");
}

TEST_F(SpecialNotesTest, HomeNoteThatExistsOnlySealedIsLeftAlone)
{
    vault.unlock();
    ASSERT_TRUE(VaultWriter::ensureHomeNote(vault.root));
    EXPECT_TRUE(vault.isSealedFile("Home.mdlock"));
    vault.lock();
    EXPECT_FALSE(VaultWriter::ensureHomeNote(vault.root));
    EXPECT_EQ(vault.files(), QStringList {"Home.mdlock"});
    EXPECT_TRUE(reports.codes().isEmpty());
}

TEST_F(SpecialNotesTest, ProjectHubIsMadeOnceAndNeverForABlankName)
{
    EXPECT_FALSE(VaultWriter::ensureProjectNote(vault.root, "   ", "c"));
    EXPECT_FALSE(VaultWriter::ensureProjectNote(vault.root, "note", "c"));
    ASSERT_TRUE(VaultWriter::ensureProjectNote(vault.root, "Big \"A\"", "2025-01-01T00:00:00Z"));
    EXPECT_FALSE(VaultWriter::ensureProjectNote(vault.root, "Big \"A\"", "later"));
    EXPECT_FALSE(VaultWriter::ensureProjectNote(vault.root, "big \"a\"", "later")); // the same name in another case
    EXPECT_EQ(vault.text("projects/Big A.md"),
        "---\ntitle: \"Big 'A'\"\ntype: project\ncreated: 2025-01-01T00:00:00Z\nsource: marrowbeck\nstatus: active\n"
        "---\n\n# Big \"A\"\n\n## 🔗 Project map\n\n```marrowbeck-map\n```\n\n"
        "Everything Tollvane files about this project links here. The map above is live.\n"
        "Open action items and linked notes update automatically. Write your own\nnotes below.");
    EXPECT_EQ(vault.files(), QStringList {"projects/Big A.md"});
}

TEST_F(SpecialNotesTest, TopicSectionsAppendToTheProjectHub)
{
    VaultNote note;
    note.title = "Pricing";
    note.summary = "cheaper";
    note.body = "  Details.  ";
    ActionItem item;
    item.text = "Ask finance";
    note.actionItems = {item};
    note.links = {"Budget", " "};
    EXPECT_EQ(VaultWriter::topicSection(note, "2025-03-04 09:00"),
        "\n---\n\n### 2025-03-04 09:00: Pricing\n\n> cheaper\n\nDetails.\n\n**Action items**\n\n- [ ] Ask finance\n"
        "\nRelated: [[Budget]]\n");
    const auto url = VaultWriter::appendToTopicNote(note, vault.root, "Alpha", "c", "2025-03-04 09:00");
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, vault.path("projects/Alpha.md"));
    EXPECT_TRUE(vault.text("projects/Alpha.md")
                    .endsWith("notes below.\n" + VaultWriter::topicSection(note, "2025-03-04 09:00")));
    EXPECT_FALSE(VaultWriter::appendToTopicNote(note, vault.root, " \t", "c", "w"));
    EXPECT_FALSE(VaultWriter::appendToTopicNote(note, vault.root, "note", "c", "w"));
}

TEST_F(SpecialNotesTest, LockedVaultWritesNoSpecialNoteAndSaysSo)
{
    vault.unlock();
    vault.lock();
    VaultNote note;
    note.title = "t";
    EXPECT_FALSE(VaultWriter::appendToDailyNote(vault.root, "2025-03-04", "09:00", "t", ""));
    EXPECT_FALSE(VaultWriter::ensureHomeNote(vault.root));
    EXPECT_FALSE(VaultWriter::ensureProjectNote(vault.root, "P", "c"));
    EXPECT_FALSE(VaultWriter::appendToTopicNote(note, vault.root, "Q", "c", "w"));
    EXPECT_FALSE(VaultWriter::ensureFirstRunNote(vault.root, false, "c"));
    EXPECT_TRUE(vault.files().isEmpty());
    EXPECT_EQ(reports.codes(),
        (QStringList {"daily_note_write_failed", "home_note_write_failed", "project_note_write_failed",
            "project_note_write_failed", "topic_note_write_failed", "first_run_note_write_failed"}));
    for (const QString& message : reports.messages())
        EXPECT_TRUE(message.endsWith(" refused a write into a locked vault")) << qPrintable(message);
}

TEST_F(SpecialNotesTest, FirstRunNoteIsWrittenOnceWithLinuxKeys)
{
    EXPECT_FALSE(VaultWriter::ensureFirstRunNote(vault.root, true, "c"));
    EXPECT_FALSE(vault.exists("How to use Tollvane.md"));
    ASSERT_TRUE(VaultWriter::ensureFirstRunNote(vault.root, false, "2025-01-01T00:00:00Z"));
    const QString text = vault.text("How to use Tollvane.md");
    EXPECT_TRUE(text.startsWith("---\ntitle: How to use Tollvane\ntype: note\ncreated: 2025-01-01T00:00:00Z\n"
                                "source: marrowbeck\n---\n\n# How to use Tollvane\n\nA few things"));
    EXPECT_TRUE(text.contains("Hold Right Alt and speak"));
    EXPECT_TRUE(text.contains("Press Ctrl+Alt+Y to start and stop instead."));
    // Where the desktop keeps the keys from applications, the commands to bind, each shortcut's own.
    EXPECT_TRUE(text.contains(
        "bind `tollvane --dictation toggle`, `tollvane --meeting toggle` and `tollvane --capture`"));
    EXPECT_TRUE(text.endsWith("Delete this note whenever you are ready. It will not come back."));
    EXPECT_FALSE(VaultWriter::ensureFirstRunNote(vault.root, false, "later"));
}

// Where the session's ways are known, the note says those in place of keys the desktop may not pass on.
TEST_F(SpecialNotesTest, FirstRunNoteSaysTheSessionsOwnWaysToDictate)
{
    const QString ways = QStringLiteral("Bind `tollvane --dictation toggle` in your desktop's keyboard settings.");
    ASSERT_TRUE(VaultWriter::ensureFirstRunNote(vault.root, false, "2025-01-01T00:00:00Z", ways));
    const QString text = vault.text("How to use Tollvane.md");
    EXPECT_TRUE(text.contains(QStringLiteral("## Dictate anywhere\n\n") + ways + QStringLiteral("\n\n## Teach it")))
        << text.toStdString();
    EXPECT_FALSE(text.contains("Right Alt"));
    EXPECT_FALSE(text.contains("Ctrl+Alt+Y"));
}
