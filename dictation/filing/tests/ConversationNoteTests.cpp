#include "dictation/filing/ConversationKey.h"
#include "dictation/filing/ConversationNote.h"
#include "dictation/filing/tests/FilingTestSupport.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::test;

namespace {

ActionItem item(const QString& text, std::optional<QString> owner = {})
{
    ActionItem a;
    a.text = text;
    a.owner = std::move(owner);
    return a;
}

} // namespace

TEST(ConversationKey, ThreadsAndPeopleComeFromTheWindowTitle)
{
    struct Case {
        std::optional<QString> title;
        std::optional<QString> slack;
    };
    const Case slack[] = {
        {"#general (Channel) - Acme - Slack", "general"},
        {"Jane Doe - Acme - Slack", "jane-doe"},
        {"Slack", std::nullopt},
        {"  ", std::nullopt},
        {std::nullopt, std::nullopt},
        {"## - Slack", std::nullopt},
    };
    for (const Case& c : slack)
        EXPECT_EQ(ConversationKey::parseSlack(c.title), c.slack) << c.title.value_or("<none>").toStdString();

    const auto pair = ConversationKey::parseMessages(QString("Jane Doe, John Smith"));
    EXPECT_EQ(pair.thread, "jane-doe-john-smith");
    EXPECT_EQ(pair.people, (QStringList {"Jane Doe", "John Smith"}));
    EXPECT_FALSE(ConversationKey::parseMessages(QString("Messages")).thread);
    EXPECT_EQ(ConversationKey::slug("Jane Doe & Co."), "jane-doe-co");

    const ConversationStore store {"/v/dictations"};
    EXPECT_EQ(store.path("slack", QString("general")), "/v/dictations/slack/general.md");
    EXPECT_EQ(store.path("slack", std::nullopt), "/v/dictations/slack/_slack.md");
    EXPECT_EQ(ConversationKey::appKey("com.tinyspeck.slackmacgap"), "slack");
    EXPECT_FALSE(ConversationKey::appKey("org.mozilla.firefox"));
}

TEST(ConversationNote, ANewNoteHasItsFrontmatterHeaderAndLog)
{
    const QString note = ConversationNote::newNote(
        "messages", QString("jane-doe-john-smith"), {"Jane Doe", "John Smith"}, "2025-03-04T14:05:00Z");
    EXPECT_EQ(note,
        "---\ntitle: \"messages: jane-doe-john-smith\"\ntype: conversation\norigin: dictation\napp: messages\n"
        "thread: jane-doe-john-smith\npeople: [Jane Doe, John Smith]\nproject: \"\"\ntags: []\n"
        "created: 2025-03-04T14:05:00Z\nupdated: 2025-03-04T14:05:00Z\n---\n\n## Summary\n\n## Open decisions\n\n"
        "## Action items\n\n<!--marrowbeck:log-->\n## Log\n");
    const QString noThread = ConversationNote::newNote("slack", std::nullopt, {}, "t");
    EXPECT_TRUE(noThread.contains("title: \"slack\"\n"));
    EXPECT_FALSE(noThread.contains("thread:"));
    EXPECT_FALSE(noThread.contains("people:"));
}

TEST(ConversationNote, EntriesAppendAndTheUpdatedLineIsReplaced)
{
    QString note = ConversationNote::newNote("slack", QString("general"), {}, "2025-03-04T14:05:00Z");
    note = ConversationNote::appendEntry(
        ConversationNote::setUpdated(note, "2025-03-04T15:00:00Z"), "14:05", "2025-03-04", "Ship it today.");
    EXPECT_TRUE(note.endsWith("## Log\n\n### 14:05: 2025-03-04\n\nShip it today.\n"));
    EXPECT_TRUE(note.contains("\nupdated: 2025-03-04T15:00:00Z\n"));
    EXPECT_TRUE(note.contains("\ncreated: 2025-03-04T14:05:00Z\n"));
    EXPECT_EQ(ConversationNote::logText(note), "### 14:05: 2025-03-04\n\nShip it today.");
}

TEST(ConversationNote, CheckedItemsStayCheckedWhenTheModelReturnsThemAgain)
{
    QString note = ConversationNote::newNote("slack", QString("general"), {}, "t");
    note = ConversationNote::replaceHeader(
        note, "We plan.", {"Pick a date"}, {item("Send invites", "Ann"), item("Book room")});
    note.replace("- [ ] Send invites", "- [x] Send invites");
    note = ConversationNote::appendEntry(note, "10:00", "2025-03-04", "log stays");
    const QString next = ConversationNote::replaceHeader(
        note, "Later.", {}, {item("Send invites", "Ann"), item("Book a bigger room")});
    EXPECT_TRUE(next.contains("## Summary\n\nLater.\n\n## Open decisions\n\n## Action items\n\n"));
    EXPECT_TRUE(next.contains("- [x] Send invites"));
    EXPECT_TRUE(next.contains("- [ ] Book a bigger room"));
    EXPECT_FALSE(next.contains("Pick a date"));
    EXPECT_TRUE(next.endsWith("\n\nlog stays\n"));
}

TEST(ConversationNote, ANoteWithoutFrontmatterOnlyGetsItsEntry)
{
    const QString hand = "my own notes\n";
    EXPECT_EQ(ConversationNote::setTags(hand, {"a"}), hand);
    EXPECT_EQ(ConversationNote::setProject(hand, "P"), hand);
    EXPECT_EQ(ConversationNote::setUpdated(hand, "t"), hand);
    EXPECT_EQ(ConversationNote::replaceHeader(hand, "s", {}, {}), hand);
    EXPECT_EQ(ConversationNote::appendEntry("my own notes", "10:00", "2025-03-04", "x"),
        "my own notes\n\n### 10:00: 2025-03-04\n\nx\n");
}

TEST(ConversationNote, TagsAreHyphenatedAndAnEmptyProjectIsAnEmptyQuotedValue)
{
    QString note = ConversationNote::newNote("slack", QString("general"), {}, "t");
    note = ConversationNote::setProject(ConversationNote::setTags(note, {"q3 plan", "team"}), "");
    EXPECT_TRUE(note.contains("\ntags: [q3-plan, team]\n"));
    EXPECT_TRUE(note.contains("\nproject: \"\"\n"));
    note = ConversationNote::setProject(note, "Alpha");
    EXPECT_TRUE(note.contains("\nproject: \"[[Alpha]]\"\n"));
}
