#include "cleanup/MeetingPrompts.h"
#include "cleanup/PromptCatalog.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(MeetingPrompts, ASpeakerSeparatedFarSideIsALineStartingWithSpeakerNumberColonSpace)
{
    struct Case {
        QString text;
        bool diarized;
    };
    const Case cases[] = {
        {"Me: hi\nSpeaker 2: yes", true},
        {"Speaker 12: yes", true},
        {"Speaker ٣: yes", true}, // any number character
        {"Speaker A: yes", false},
        {"Speaker 1:yes", false},
        {" Speaker 1: yes", false},
        {"speaker 1: yes", false},
        {"Them: Speaker 1: yes", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingPrompts::mentionsDiarizedSpeaker(c.text), c.diarized) << c.text.toStdString();
}

TEST(MeetingPrompts, LocalContextIsAThirdOfThePromptsPlus1024WithinItsBounds)
{
    EXPECT_EQ(MeetingPrompts::localContextTokens(3000, 300000), 102024);
    EXPECT_EQ(MeetingPrompts::localContextTokens(82, 500), 16384);
    EXPECT_EQ(MeetingPrompts::localContextTokens(300000, 300000), 131072);
}

TEST(MeetingPrompts, TheFarSideRuleFollowsTheTranscriptOrTheSummaries)
{
    const QString diarized = "Me: ship it?\nSpeaker 2: Friday.";
    const QString map = MeetingPrompts::mapWindowPrompt(diarized, "2025-03-04");
    EXPECT_TRUE(map.startsWith("Today is 2025-03-04. Resolve any relative due dates against it.\n\n"
                               "Summarize this PORTION of a meeting transcript. "));
    EXPECT_TRUE(map.endsWith("\n\nTranscript portion:\n" + diarized + "\n\n" + MeetingPrompts::farSideRule()));
    EXPECT_TRUE(map.contains(MeetingPrompts::actionItemsContractV4()));
    EXPECT_TRUE(map.contains(PromptCatalog::languageHedgeLine()));
    EXPECT_TRUE(MeetingPrompts::mapWindowPrompt("Me: hi", "2025-03-04").endsWith("\n\nTranscript portion:\nMe: hi"));

    const QString reduce = MeetingPrompts::reducePrompt(
        "{\"summary\": \"Speaker 2: said so\"}\n\nSpeaker 3: x", "2025-03-04", {"Atlas"}, {"Kubernetes"});
    EXPECT_TRUE(reduce.contains("only name a new project when none fit: Atlas\nSetting \"project\" is OPT-IN"));
    EXPECT_TRUE(reduce.contains("Kubernetes"));
    EXPECT_TRUE(reduce.endsWith("\n\nSection summaries:\n{\"summary\": \"Speaker 2: said so\"}\n\nSpeaker 3: x\n\n"
        + MeetingPrompts::farSideRule()));

    const QString polish = MeetingPrompts::meetingPolishPrompt(diarized);
    EXPECT_TRUE(polish.contains("Preserve every \"Speaker N:\" label byte for byte"));
    EXPECT_TRUE(polish.endsWith("\n\nTranscript portion:\n" + diarized));
    EXPECT_FALSE(MeetingPrompts::meetingPolishPrompt("Me: hi").contains("Speaker N:"));
}

TEST(MeetingPrompts, TheStructuringResourcesShipWithTheApplication)
{
    EXPECT_TRUE(MeetingPrompts::actionItemsContractV4().contains("\"action_items\""));
    EXPECT_TRUE(MeetingPrompts::actionItemsContractV4().contains("\"owner\""));
    EXPECT_FALSE(MeetingPrompts::meetingSystemPrompt().isEmpty());
    EXPECT_EQ(MeetingPrompts::genericSystemPrompt.size(), 82);
}
