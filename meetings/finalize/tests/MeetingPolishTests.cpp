#include "meetings/attribution/TranscriptTurns.h"
#include "meetings/finalize/MeetingPolishLabelGuard.h"
#include "meetings/finalize/MeetingTranscriptPolish.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Reason = MeetingPolishLabelGuard::Reason;
using Verdict = MeetingPolishLabelGuard::Verdict;

namespace {

QString words(int count, const QString& word = QStringLiteral("word"))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << word;
    return list.join(u' ');
}

// Polish with replies from a script, one per request in order; a missing entry is an unreachable provider.
struct PolishRun {
    QList<std::optional<QString>> replies;
    QStringList windowsSent;
    QStringList log;

    MeetingTranscriptPolish::Result run(const QString& transcript, const QString& provider = "ollama")
    {
        MeetingTranscriptPolish::Request request;
        request.transcript = transcript;
        request.provider = provider;
        request.log = [this](const QString& line) { log << line; };
        request.complete = [this](const QString& system, const QString& user) -> std::optional<QString> {
            EXPECT_EQ(system, MeetingTranscriptPolish::systemPrompt);
            windowsSent << user.mid(user.indexOf("\n\nTranscript portion:\n") + 22);
            const qsizetype at = windowsSent.size() - 1;
            return at < replies.size() ? replies[at] : std::nullopt;
        };
        return MeetingTranscriptPolish::polish(request);
    }
};

} // namespace

TEST(MeetingPolishLabelGuard, RejectsEveryChangeOfLabelsTurnsOrSpeakers)
{
    struct Case {
        const char* name;
        QString raw;
        QString cleaned;
        QStringList expected;
        Verdict verdict;
    };
    const Case cases[] = {
        {"punctuation only", "Me: hello there\nThem: yes", "Me: Hello there.\nThem: Yes.", {}, Verdict::accept()},
        {"raw without turns", "just some words", "Just some words.", {}, Verdict::accept()},
        {"expected label dropped", "Dana: we ship", "Them: we ship", {"Dana"}, Verdict::reject(Reason::speakerLabel)},
        {"label doubled", "Them: yes", "Them: Them: yes", {}, Verdict::reject(Reason::labelDuplicated)},
        {"label of the other side glued on", "Me: yes", "Me: Them: yes", {}, Verdict::reject(Reason::labelDuplicated)},
        {"labels lost", "Me: hello\nThem: yes", "hello yes", {}, Verdict::reject(Reason::labelLost)},
        {"turn dropped", "Me: a\nThem: b\nMe: c", "Me: a\nThem: b", {}, Verdict::reject(Reason::turnCount)},
        {"turn split with a new speaker", "Me: one.\nMe: two.", "Me: one.\nThem: two.", {},
            Verdict::reject(Reason::turnOrder)},
        {"speakers swapped", "Me: a\nThem: b", "Them: a\nMe: b", {}, Verdict::reject(Reason::speakerSequence)},
        {"numbered speaker renamed", "Speaker 2: We ship on Friday.", "Them: We ship on Friday.", {},
            Verdict::reject(Reason::speakerIndex)},
        {"turn emptied", "Me: hello\nThem: yes", "Me: hello\nThem: ", {}, Verdict::reject(Reason::turnEmptied)},
        {"ten words to five", "Me: " + words(10), "Me: " + words(5), {}, Verdict::reject(Reason::turnTooShort)},
        {"ten words to six", "Me: " + words(10), "Me: " + words(6), {}, Verdict::accept()},
        {"seven words to one", "Me: " + words(7), "Me: word", {}, Verdict::accept()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingPolishLabelGuard::verdict(c.raw, c.cleaned, c.expected), c.verdict) << c.name;
    EXPECT_EQ(MeetingPolishLabelGuard::logName(Reason::speakerIndex), "speaker-index");
    EXPECT_EQ(MeetingPolishLabelGuard::logName(Reason::turnTooShort), "turn-too-short");
}

TEST(MeetingPolishLabelSplit, MovesALabelInTheMiddleOfALineOntoALineOfItsOwn)
{
    struct Case {
        QString text;
        QString split;
    };
    const Case cases[] = {
        {"Me: Sounds good. Them: Great, see you then.", "Me: Sounds good.\nThem: Great, see you then."},
        {"Me: a\nThem: b", "Me: a\nThem: b"},
        {"Me: ok  Speaker 12: right", "Me: ok\nSpeaker 12: right"},
        {"TellMe: nothing to split", "TellMe: nothing to split"},
        {"no labels here", "no labels here"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingPolishLabelSplit::splitMidLineLabels(c.text), c.split) << c.text.toStdString();
}

TEST(MeetingTranscriptPolish, WindowsFollowTheProvidersSizes)
{
    EXPECT_EQ(MeetingTranscriptPolish::windows("Me: " + QString(696, u'a'), "ollama").size(), 1);
    const QString paragraph = "Me: " + QString(394, u'a') + "\n\n";
    const QStringList two = MeetingTranscriptPolish::windows(paragraph + paragraph, "ollama");
    ASSERT_EQ(two.size(), 2);
    EXPECT_TRUE(two.front().endsWith("\n\n"));
    EXPECT_EQ(two.join(QString()), paragraph + paragraph);
    EXPECT_EQ(MeetingTranscriptPolish::windows(paragraph + paragraph, "claude").size(), 1);
}

TEST(MeetingTranscriptPolish, RepliesThatLoseTooMuchAreRejected)
{
    struct Case {
        int rawChars;
        int replyChars;
        bool applied;
    };
    // One-word turns, so only the lossiness test decides.
    const Case cases[] = {{119, 50, true}, {120, 59, false}, {120, 60, true}, {30, 0, false}};
    for (const Case& c : cases) {
        PolishRun run;
        const QString raw = "Me: " + QString(c.rawChars - 4, u'a');
        run.replies = {c.replyChars == 0 ? QString() : "Me: " + QString(c.replyChars - 4, u'b')};
        const auto result = run.run(raw);
        EXPECT_EQ(result.applied, c.applied) << c.rawChars << " " << c.replyChars;
        EXPECT_EQ(result.windowCount, 1);
        if (!c.applied) {
            EXPECT_TRUE(run.log.contains(QString("meeting: polish window rejected (too lossy): in=%1 out=%2 chars")
                                             .arg(c.rawChars)
                                             .arg(c.replyChars)))
                << run.log.join('\n').toStdString();
        }
    }
}

// A reply that grew 2.8 times over its window, repeating the prompt, once went into "## Transcript".
TEST(MeetingTranscriptPolish, RepliesThatGrowPastTheBoundOrRepeatThePromptAreRefused)
{
    const QString raw = QStringLiteral("Me: so we ship the release on friday and then we test on monday");
    struct Case {
        const char* name;
        QString reply;
        const char* line; // the rejection's log line, none: applied
    };
    const Case cases[] = {
        {"a clean-up", QStringLiteral("Me: So we ship the release on Friday, and then we test on Monday."), nullptr},
        {"grown 2.8 times",
            raw + QStringLiteral(" ") + QString(raw).remove(0, 4) + QStringLiteral(" ")
                + QString(raw).remove(0, 4).repeated(2).left(60),
            "grew past the bound"},
        {"the prompt repeated",
            QStringLiteral("Me: So we ship on Friday. Keep the same number of lines, in the same order, with the same "
                           "speakers."),
            "repeats the prompt"},
        {"the instructions' heading", QStringLiteral("Transcript portion:\nMe: So we ship the release on Friday."),
            "repeats the prompt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolishRun run;
        run.replies = {c.reply};
        const auto result = run.run(raw);
        EXPECT_EQ(result.applied, c.line == nullptr);
        if (c.line) {
            EXPECT_EQ(result.polishedTranscript, raw) << "the words as heard";
            EXPECT_TRUE(std::any_of(run.log.begin(), run.log.end(), [&](const QString& line) {
                return line.contains(QLatin1String(c.line));
            })) << run.log.join('\n').toStdString();
        }
    }
}

TEST(MeetingTranscriptPolish, AModelThatRunsTwoTurnsTogetherIsSplitBackAndAccepted)
{
    PolishRun run;
    run.replies = {QString("Me: Sounds good. Them: See you.")};
    const auto result = run.run("Me: sounds good\nThem: see you");
    EXPECT_TRUE(result.applied);
    EXPECT_EQ(result.polishedTranscript, "Me: Sounds good.\nThem: See you.");
    EXPECT_EQ(result.rawTranscript, "Me: sounds good\nThem: see you");
}

TEST(MeetingTranscriptPolish, PolishedWindowsRejoinedKeepTheirTrailingLineBreaks)
{
    // Models drop the blank line that ends a window; rejoined without it, the next window's first turn would run
    // onto the previous window's last line and parse as one turn with it.
    const QString first = "Them: " + QString(390, u'a') + "\n\n";
    const QString second = "Me: " + QString(390, u'b') + "\n\n";
    PolishRun run;
    run.replies = {"Them: " + QString(390, u'A'), "Me: " + QString(390, u'B')};
    const auto result = run.run(first + second);
    ASSERT_EQ(run.windowsSent.size(), 2);
    EXPECT_TRUE(result.applied);
    EXPECT_EQ(result.polishedTranscript, "Them: " + QString(390, u'A') + "\n\nMe: " + QString(390, u'B') + "\n\n");
    EXPECT_EQ(TranscriptTurns::parse(result.polishedTranscript).size(), 2);
}

TEST(MeetingTranscriptPolish, ACodeFenceAroundTheWholeReplyIsStripped)
{
    PolishRun run;
    run.replies = {QString("```text\nMe: Sounds good.\nThem: See you.\n```")};
    const auto result = run.run("Me: sounds good\nThem: see you\n");
    EXPECT_TRUE(result.applied);
    EXPECT_EQ(result.polishedTranscript, "Me: Sounds good.\nThem: See you.\n");
    // A fence inside the text is the speaker's, not the model's wrapping.
    EXPECT_EQ(MeetingTranscriptPolish::restoredReply("Me: use ```code``` here", "Me: x"), "Me: use ```code``` here");
}

TEST(MeetingTranscriptPolish, ThreeUnreachableWindowsInARowStopTheRestFromBeingSent)
{
    QString transcript;
    for (int i = 0; i < 10; ++i)
        transcript += "Me: " + QString(580, QChar(u'a' + i)) + "\n\n";
    PolishRun run;
    const auto result = run.run(transcript);
    EXPECT_EQ(run.windowsSent.size(), 3);
    EXPECT_EQ(result.windowCount, 10);
    EXPECT_FALSE(result.applied);
    EXPECT_EQ(result.polishedTranscript, transcript);
    EXPECT_TRUE(run.log.contains("meeting: polish stopped after 3 failures: sent=3 kept raw=7 windows=10"));

    // A reply with text closes the breaker again.
    PolishRun mixed;
    mixed.replies = {std::nullopt, std::nullopt, "Me: " + QString(580, u'C')};
    const auto partial = mixed.run(transcript);
    EXPECT_EQ(mixed.windowsSent.size(), 6); // after the reply, three more failures in a row
    EXPECT_TRUE(partial.applied);
    EXPECT_TRUE(partial.polishedTranscript.contains(QString(580, u'C') + "\n\nMe: "));
}

TEST(MeetingTranscriptPolish, NothingToPolishAndTheCloudWithoutARoute)
{
    PolishRun empty;
    EXPECT_EQ(empty.run(""), MeetingTranscriptPolish::Result {});
    EXPECT_TRUE(empty.log.isEmpty());

    PolishRun cloud;
    const auto skipped = cloud.run("Me: hi", "tollvane");
    EXPECT_EQ(skipped, (MeetingTranscriptPolish::Result {"Me: hi", "Me: hi", false, 0}));
    EXPECT_EQ(cloud.log, QStringList {"meeting: polish skipped, provider=tollvane does not polish transcripts"});
    EXPECT_TRUE(cloud.windowsSent.isEmpty());
}
