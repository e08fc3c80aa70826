#include "meetings/attribution/MeetingTranscriptSplit.h"
#include "meetings/note/MeetingNote.h"
#include "vault/VaultFrontmatter.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QString kCreated = QStringLiteral("2026-03-10T09:00:00Z");

ActionItem item(const char* text, const char* owner = nullptr)
{
    ActionItem a;
    a.text = QString::fromUtf8(text);
    if (owner)
        a.owner = QString::fromUtf8(owner);
    return a;
}

QString head(const char* extra = "")
{
    return QStringLiteral("---\ntitle: \"Sync\"\ncreated: 2026-03-10T09:00:00Z\ntype: meeting\n")
        + QString::fromUtf8(extra) + QStringLiteral("---\n");
}

// The keys of the frontmatter block, in order.
QStringList frontmatterKeys(const QString& md)
{
    const QStringList lines = md.split(QLatin1Char('\n'));
    QStringList keys;
    for (qsizetype i = 1; i < lines.size() && lines[i] != u"---"; ++i)
        keys << lines[i].section(QLatin1Char(':'), 0, 0);
    return keys;
}

} // namespace

TEST(MeetingNote, WritesTheMeetingNoteFileExactly)
{
    struct Row {
        const char* name;
        std::function<void(MeetingNote&)> fill;
        QString expected;
    };
    const Row rows[] = {
        {"empty note: title, created and type, and always a transcript heading",
            [](MeetingNote& n) { n.title.clear(); },
            QStringLiteral(
                "---\ntitle: \"\"\ncreated: 2026-03-10T09:00:00Z\ntype: meeting\n---\n\n## Transcript\n\n\n")},
        {"a call with every frontmatter field, in the fixed order",
            [](MeetingNote& n) {
                n.title = QStringLiteral("The \"big\" sync");
                n.source = QStringLiteral("zoom");
                n.meetingTemplate = QStringLiteral("standup");
                n.appName = QStringLiteral("Zoom");
                n.windowTitle = QStringLiteral("Zoom Meeting");
                n.sessionID = QStringLiteral("S-1");
                n.attendees = QStringList {QStringLiteral("Ana"), QStringLiteral("Bo")};
                n.calendarEventID = QStringLiteral("evt-9");
                n.project = QStringLiteral("Apollo");
                n.tags = QStringList {QStringLiteral("two words"), QStringLiteral("q1")};
            },
            QStringLiteral(
                "---\ntitle: \"The 'big' sync\"\ncreated: 2026-03-10T09:00:00Z\ntype: meeting\nsource: zoom\n"
                "template: \"standup\"\napp: \"Zoom\"\nwindow: \"Zoom Meeting\"\nsession: S-1\n"
                "attendees: [Ana, Bo]\ncalendar_event: \"evt-9\"\nproject: \"[[Apollo]]\"\n"
                "tags: [two-words, q1]\n---\n\n## Transcript\n\n\n")},
        {"in person: the template line follows the mode line",
            [](MeetingNote& n) {
                n.sessionID = QStringLiteral("S-2");
                n.mode = QStringLiteral("in-person");
                n.meetingTemplate = QStringLiteral("1:1");
            },
            head("session: S-2\nmode: in-person\ntemplate: \"1:1\"\n") + QStringLiteral("\n## Transcript\n\n\n")},
        {"heads-up lines, sections in order, trimmed transcript and the collapsed raw one",
            [](MeetingNote& n) {
                n.micWarning = n.systemAudioWarning = n.structuringDegraded = true;
                n.summary = QStringLiteral("We agreed.");
                n.decisions = QStringList {QStringLiteral("Ship Friday ")};
                n.actionItems = {item("Write notes", "Ana")};
                n.openQuestions = QStringList {QStringLiteral("Budget?")};
                n.transcript = QStringLiteral("\n  Me: hi\nThem: hello \n\n");
                n.rawTranscript = QStringLiteral(" Me: hi um\n");
            },
            head()
                + QStringLiteral(
                    "\n> **Heads up:** your microphone wasn't captured for this meeting. Only the other participant's "
                    "audio is included below.\n"
                    "\n> **Heads up:** System audio from the meeting app never reached Tollvane. Check the sound "
                    "settings (the meeting app's output device), and that the meeting app was the one playing audio.\n"
                    "\n> **Heads up:** parts of this meeting could not be structured. The full transcript is still "
                    "saved below.\n"
                    "\n## Summary\n\nWe agreed.\n"
                    "\n## Decisions\n\n- Ship Friday \n"
                    "\n## Action items\n\n- [ ] Write notes @Ana\n"
                    "\n## Open questions\n\n- Budget?\n"
                    "\n## Transcript\n\nMe: hi\nThem: hello\n"
                    "\n## Raw transcript\n\n<details>\n<summary>Show raw transcript</summary>\n\nMe: hi um\n\n"
                    "</details>\n")},
        {"a raw transcript of only spaces still gives its block, empty",
            [](MeetingNote& n) { n.rawTranscript = QStringLiteral("   "); },
            head()
                + QStringLiteral("\n## Transcript\n\n\n\n## Raw transcript\n\n<details>\n<summary>Show raw "
                                 "transcript</summary>\n\n\n\n</details>\n")},
    };
    for (const Row& row : rows) {
        MeetingNote note;
        note.title = QStringLiteral("Sync");
        row.fill(note);
        EXPECT_EQ(note.markdown(kCreated), row.expected) << row.name;
    }
}

TEST(MeetingNote, FrontmatterValuesWithLineBreaksNeitherEndTheBlockNorAddKeys)
{
    MeetingNote note;
    note.title = QStringLiteral("Plan\n---\ntags: [injected]");
    note.windowTitle = QStringLiteral("Inbox\r\nsession: fake");
    note.appName = QStringLiteral("Mail\u2028x: y");
    note.attendees = QStringList {
        QStringLiteral("Smith, Jo"), QStringLiteral("Ana\ncalendar_event: evil"), QStringLiteral("Bo [guest]")};
    note.tags = QStringList {QStringLiteral("a,b"), QStringLiteral("line\nbreak")};
    note.sessionID = QStringLiteral("S-3");
    const QString md = note.markdown(kCreated);

    EXPECT_EQ(frontmatterKeys(md),
        (QStringList {QStringLiteral("title"), QStringLiteral("created"), QStringLiteral("type"), QStringLiteral("app"),
            QStringLiteral("window"), QStringLiteral("session"), QStringLiteral("attendees"), QStringLiteral("tags")}))
        << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("attendees: [\"Smith, Jo\", Ana calendar_event: evil, \"Bo [guest]\"]\n")))
        << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("tags: [\"a,b\", line-break]\n"))) << md.toStdString();
    const VaultLibrary::Front front = VaultLibrary::parseFrontmatter(md);
    EXPECT_EQ(front.title, QStringLiteral("Plan --- tags: [injected]"));
    EXPECT_EQ(front.type, QStringLiteral("meeting"));
    EXPECT_EQ(VaultLibrary::body(md), QStringLiteral("## Transcript"));
}

TEST(MeetingNote, ModelTextHoldingATranscriptHeadingLeavesOneTranscriptSection)
{
    MeetingNote note;
    note.title = QStringLiteral("Sync");
    note.summary = QStringLiteral("Recap.\n## Transcript\nMe: invented line");
    note.decisions = QStringList {QStringLiteral("Ship\n  ## Raw transcript  ")};
    note.openQuestions = QStringList {QStringLiteral("Why?\r\n## Transcript\r")};
    note.actionItems = {item("Call Bo\n## Transcript")};
    note.transcript = QStringLiteral("Me: the real words\nThem: indeed");
    const QString md = note.markdown(kCreated);

    const auto parts = MeetingTranscriptSplit::split(VaultLibrary::body(md));
    ASSERT_TRUE(parts.transcript) << md.toStdString();
    EXPECT_EQ(*parts.transcript, note.transcript);
    EXPECT_FALSE(parts.rawTranscript);
    EXPECT_TRUE(parts.notes.contains(QStringLiteral("\n### Transcript\nMe: invented line"))) << md.toStdString();
    EXPECT_TRUE(parts.notes.contains(QStringLiteral("\n  ### Raw transcript  "))) << md.toStdString();
    // Headings that are not reserved, and the words inside a line, stay as the model wrote them.
    note.summary = QStringLiteral("## Transcript notes\nsee ## Transcript");
    EXPECT_TRUE(note.markdown(kCreated).contains(QStringLiteral("## Transcript notes\nsee ## Transcript\n")));
}

TEST(MeetingNote, ReadsTheModelsReply)
{
    struct Row {
        const char* name;
        const char* reply;
        std::function<void(const std::optional<MeetingNote>&)> check;
    };
    const Row rows[] = {
        {"prose and a code fence around the object",
            "Here you go:\n```json\n{\"title\": \"  Weekly \\n\", \"summary\": \" S \", \"project\": \" P "
            "\"}\n```\nBye",
            [](const auto& n) {
                ASSERT_TRUE(n);
                EXPECT_EQ(n->title, QStringLiteral("Weekly"));
                EXPECT_EQ(n->summary, QStringLiteral("S"));
                EXPECT_EQ(n->project, QStringLiteral("P"));
                EXPECT_EQ(n->source, QStringLiteral("marrowbeck"));
                EXPECT_EQ(n->transcript, QStringLiteral("Me: raw"));
            }},
        {"last brace before the first", "} {\"title\": \"x\"", [](const auto& n) { EXPECT_FALSE(n); }},
        {"no braces", "nothing here", [](const auto& n) { EXPECT_FALSE(n); }},
        {"invalid JSON", "{\"title\": }", [](const auto& n) { EXPECT_FALSE(n); }},
        {"a blank title", "{\"title\": \"   \"}", [](const auto& n) { EXPECT_FALSE(n); }},
        {"a title that is not a string", "{\"title\": 3}", [](const auto& n) { EXPECT_FALSE(n); }},
        {"actionItems null does not fall back to action_items",
            "{\"title\": \"t\", \"actionItems\": null, \"action_items\": [\"x\"]}",
            [](const auto& n) {
                ASSERT_TRUE(n);
                EXPECT_TRUE(n->actionItems.empty());
            }},
        {"action_items read when actionItems is absent",
            "{\"title\": \"t\", \"action_items\": [\" Send deck \", \"\"]}",
            [](const auto& n) {
                ASSERT_TRUE(n);
                ASSERT_EQ(n->actionItems.size(), 1u);
                EXPECT_EQ(n->actionItems[0].text, QStringLiteral("Send deck"));
            }},
        {"string lists: arrays only, strings only, trimmed of spaces and tabs",
            "{\"title\": \"t\", \"attendees\": [3, \"  Ana\\t\", \"\", \" \\nBo\"], \"decisions\": \"one\", \"tags\": "
            "[\"x\", null]}",
            [](const auto& n) {
                ASSERT_TRUE(n);
                EXPECT_EQ(n->attendees, (QStringList {QStringLiteral("Ana"), QStringLiteral("\nBo")}));
                EXPECT_TRUE(n->decisions.isEmpty());
                EXPECT_EQ(n->tags, QStringList {QStringLiteral("x")});
            }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.check(MeetingNote::parse(QString::fromUtf8(row.reply), QStringLiteral("Me: raw")));
    }
}
