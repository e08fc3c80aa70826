#include "speech/TrailingFragmentFilter.h"
#include "speech/TranscriptArtifactFilter.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using tollvane::TrailingFragmentFilter;
using tollvane::TranscriptArtifactFilter;

TEST(TranscriptArtifactFilter, SplitSentencesKeepsEveryCharacter)
{
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"", {}},
        {"One. Two?! Three", {"One. ", "Two?! ", "Three"}},
        {"3.5", {"3.", "5"}},
        {"Wait... what", {"Wait... ", "what"}},
        {QString::fromUtf8("So\u2026 yes."), {QString::fromUtf8("So\u2026 "), "yes."}},
        {"End.\n\nNext", {"End.\n\n", "Next"}},
    };
    for (const auto& [text, expected] : cases) {
        const QStringList sentences = TranscriptArtifactFilter::splitSentences(text);
        EXPECT_EQ(sentences, expected) << text.toStdString();
        EXPECT_EQ(sentences.join(QString()), text);
    }
}

TEST(TranscriptArtifactFilter, StripsOutroSentencesTheSpeakerDidNotMean)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"Great talk today. Thanks for watching!", "Great talk today."},
        {"Subscribe to my channel. Thanks for watching.", "Subscribe to my channel. Thanks for watching."},
        {"I was watching TV.", "I was watching TV."},
        {"So, thanks for watching.", "So, thanks for watching."}, // alone: removal would leave nothing
        {"Done. So, thanks for watching.", "Done."},
        {"Done. Um thanks for watching.", "Done."},
        {QString::fromUtf8("Done. Don\u2019t forget to like and subscribe."), "Done."},
        {"Thanks for watching.", "Thanks for watching."},
        {"Intro.\n\nThanks for watching.\n\nOutro.", "Intro.\n\nOutro."},
        {"Intro.\nThanks for watching.\nOutro.", "Intro.\nOutro."},
        {"Hi. Please subscribe. Thanks for watching. Bye.", "Hi. Bye."},
        {"The next video is ours. See you in the next video.", "The next video is ours. See you in the next video."},
        {"No markers here at all.", "No markers here at all."},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(TranscriptArtifactFilter::stripArtifacts(input), expected) << input.toStdString();
}

TEST(TranscriptArtifactFilter, AudienceWindowSkipsCandidates)
{
    const QStringList s = {"a", "b", "c", "d"};
    EXPECT_EQ(TranscriptArtifactFilter::audienceWindow(1, s, {false, false, false, false}), QStringList({"a", "c"}));
    EXPECT_EQ(TranscriptArtifactFilter::audienceWindow(1, s, {true, true, true, false}), QStringList());
    EXPECT_EQ(TranscriptArtifactFilter::audienceWindow(0, s, {false, false, false, false}), QStringList({"b"}));
    EXPECT_EQ(TranscriptArtifactFilter::audienceWindow(3, s, {false, false, false, false}), QStringList({"c"}));
}

TEST(TrailingFragmentFilter, RemovesDanglingFragments)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"We should go. And the.", "We should go."},
        {"We should go. And then the meeting.", "We should go. And then the meeting."},
        {"We should go. And the?", "We should go. And the?"},
        {"Buy 2 of the.", "Buy 2 of the."},
        {"First line.\n- and the.", "First line.\n- and the."},
        {"Hello. The and.", "Hello."},
        {"Hello and the", "Hello and the"},
        {"A. Of the. To a. And the. Or the.", "A."},
        {"Hello. Of the. To a. And the. Or the. Or a.", "Hello. Of the."}, // four at most
        {"And the.", "And the."}, // nothing would be left
        {"Hello.\nAnd the.", "Hello."},
        {"Hello.\nAnd the.\n\n", "Hello."},
        {"Hello. And the..", "Hello. And the.."},
        {QString::fromUtf8("Hello. It\u2019s the."), "Hello. It\u2019s the."}, // "it's" is no function word
        {"Go on. Of the.  ", "Go on."},
        {"| a | b |\nAnd the.", "| a | b |\nAnd the."}, // the result would not end a sentence
        {"| a | and the.", "| a | and the."},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(TrailingFragmentFilter::strippingTrailingFragments(input), expected) << input.toStdString();
}

TEST(TrailingFragmentFilter, LeavesStructuralLastLinesAlone)
{
    for (const char* line :
        {"# and the.", "> and the.", "[and the.", "* and the.", "+ and the.", "3. and the.", "12) and the.", "-"}) {
        EXPECT_EQ(
            TrailingFragmentFilter::removingOneTrailingFragment(QStringLiteral("Hi.\n") + QString::fromUtf8(line)),
            std::nullopt)
            << line;
    }
    // Not list items or numbered items: a fragment on such a line is still removed.
    EXPECT_EQ(TrailingFragmentFilter::removingOneTrailingFragment("Hi. -foo. And the."), QString("Hi. -foo."));
    EXPECT_EQ(TrailingFragmentFilter::removingOneTrailingFragment("3.5 million. And the."), QString("3.5 million."));
    EXPECT_EQ(TrailingFragmentFilter::removingOneTrailingFragment("Got 2x. Of a."), QString("Got 2x."));
}
