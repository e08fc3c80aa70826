#include "cleanup/MeetingPrompts.h"
#include "cleanup/PromptCatalog.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "meetings/finalize/TracePromptSnapshot.h"
#include "speech/Glossary.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(TracePromptSnapshot, SystemPromptByProvider)
{
    EXPECT_EQ(TracePromptSnapshot::meetingStructuring("claude", "Me: hi", "2025-03-04", {}).first,
        MeetingPrompts::meetingSystemPrompt());
    EXPECT_EQ(TracePromptSnapshot::meetingStructuring("ollama", "Me: hi", "2025-03-04", {}).first,
        QStringLiteral("You organize meeting transcripts into structured JSON notes for an Obsidian vault."));
}

TEST(TracePromptSnapshot, UserPromptPiecesInOrder)
{
    const QString user = TracePromptSnapshot::meetingStructuring("ollama", "Me: hi\nThem: yo", "2025-03-04", {}).second;
    EXPECT_TRUE(user.startsWith(QStringLiteral("Today is 2025-03-04. Resolve any relative due dates against it.\n\n"
                                               "Summarize this meeting transcript. Each line is one speaker's turn: "
                                               "\"Me:\" marks the user's own words and \"Them:\" marks everyone "
                                               "else's.\nVoice: write every piece of prose")));
    // the fixed texts have the lengths the request uses (the evidence clause holds two em dashes)
    const qsizetype voice = user.indexOf(QStringLiteral("Voice: "));
    const qsizetype returnOnly = user.indexOf(QStringLiteral("\nReturn ONLY a JSON object"));
    EXPECT_EQ(returnOnly - voice, 1290);
    const qsizetype evidence = user.indexOf(QStringLiteral("Setting \"project\" is OPT-IN"));
    const qsizetype decisions = user.indexOf(QStringLiteral("\n- \"decisions\""));
    EXPECT_EQ(user.mid(evidence, decisions - evidence).toUtf8().size(), 723);

    const QString hedge = PromptCatalog::languageHedgeLine();
    const QStringList order {QStringLiteral("- \"attendees\""), QStringLiteral("\n- \"summary\""),
        ClaudeCleaner::projectRule({}) + QStringLiteral("\nSetting \"project\""),
        QStringLiteral("(may be empty)\n") + MeetingPrompts::actionItemsContractV4()
            + QStringLiteral("\nFor action items"),
        QStringLiteral("omit it rather than guess.\n- \"tags\": array of 1-5 lowercase topic tags\n") + hedge + u'\n',
        QStringLiteral("\n\nTranscript:\nMe: hi\nThem: yo")};
    qsizetype at = returnOnly;
    for (const QString& piece : order) {
        const qsizetype next = user.indexOf(piece, at);
        EXPECT_GT(next, at) << piece.toStdString();
        at = next;
    }
    // an empty glossary goes straight from the hedge line to the transcript
    EXPECT_TRUE(user.endsWith(hedge + QStringLiteral("\n\n\nTranscript:\nMe: hi\nThem: yo")));
    const QStringList glossary {"Quon", "Ada"};
    const QString withGlossary = TracePromptSnapshot::meetingStructuring("ollama", "x", "d", glossary).second;
    EXPECT_TRUE(withGlossary.endsWith(
        hedge + u'\n' + Glossary::correctionInstruction(glossary) + QStringLiteral("\n\nTranscript:\nx")));
}

TEST(TracePromptSnapshot, SpeakerSeparationParagraphOnlyForNumberedSpeakers)
{
    const QString paragraph = QStringLiteral(
        "\n\nThe far side of this call is speaker-separated: \"Speaker 1\", \"Speaker 2\" and so on are DIFFERENT "
        "people, not one speaker and not the user. Keep them distinct, and attribute a decision or an action item to "
        "the specific Speaker N who said it. Never merge two Speaker N labels into one person, and never rename one "
        "to \"Them\".");
    const std::pair<const char*, bool> cases[] = {
        {"Me: hi\nSpeaker 2: hello", true},
        {"Speaker 12: hello", true},
        {"Me: hi\nSpeaker two: hello", false},
        {"Speaker : hello", false},
        {"Speaker 2 hello", false},
        {" Speaker 2: hello", false},
    };
    for (const auto& [transcript, separated] : cases) {
        EXPECT_EQ(MeetingPrompts::mentionsDiarizedSpeaker(QString::fromLatin1(transcript)), separated) << transcript;
        const QString user
            = TracePromptSnapshot::meetingStructuring("claude", QString::fromLatin1(transcript), "d", {}).second;
        EXPECT_EQ(user.endsWith(paragraph), separated) << transcript;
        if (separated) {
            EXPECT_TRUE(user.endsWith(QString::fromLatin1(transcript) + paragraph));
        }
    }
}
