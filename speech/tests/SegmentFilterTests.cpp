#include "speech/DecodeLanguage.h"
#include "speech/MeetingHallucinationFilter.h"
#include "speech/MeetingSegmentChecks.h"
#include "speech/TranscriptDecode.h"
#include "testing/QtPrinters.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace tollvane;

namespace {

// Stands in for the meeting audio code, which is built with the meeting recorder: words split at
// blanks, a loop when every word is the same, and a fixed answer for audibility.
class FakeChecks : public MeetingSegmentChecks {
public:
    bool audible = false;
    mutable int audibleCalls = 0;

    QStringList repeatLoopTokens(const QString& text) const override
    {
        return text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    double maxRepeatCoverage(const QStringList& tokens) const override
    {
        if (tokens.isEmpty())
            return 0;
        return tokens.count(tokens.first()) == tokens.size() ? 1.0 : 0.0;
    }
    bool hasAudibleSpeech(std::span<const float>, double, double, double) const override
    {
        ++audibleCalls;
        return audible;
    }
};

DecodedSegment segment(const QString& text, float noSpeech = 0.1f, float logprob = -0.2f)
{
    return DecodedSegment {text, 0.0f, 1.0f, noSpeech, logprob};
}

QString repeated(const QString& word, int times)
{
    QStringList words;
    for (int i = 0; i < times; ++i)
        words.append(word);
    return words.join(QLatin1Char(' '));
}

} // namespace

TEST(TranscriptDecode, SanitizesTextsAndDropsEmptySegments)
{
    const QList<DecodedSegment> in = {
        {"Hello , there", 0.5f, 1.5f, 0.2f, -0.3f},
        {"[BLANK_AUDIO]", 1.5f, 2.0f, 0.9f, -2.0f},
        {"Bye", 2.0f, 2.5f, 0.1f, -0.1f},
    };
    const QList<DecodedSegment> expected = {
        {"Hello, there", 0.5f, 1.5f, 0.2f, -0.3f},
        {"Bye", 2.0f, 2.5f, 0.1f, -0.1f},
    };
    EXPECT_EQ(TranscriptDecode::sanitized(in), expected);
}

TEST(MeetingHallucinationFilter, LowConfidenceNeedsBothStrictBounds)
{
    FakeChecks checks;
    const QList<DecodedSegment> in = {segment("a", 0.61f, -1.01f), segment("b", 0.6f, -1.5f), segment("c", 0.9f, -1.0f),
        segment("d", NAN, -3.0f), segment("e", 0.9f, NAN)};
    const auto out = MeetingHallucinationFilter::apply(in, false, std::nullopt, 16000, checks);
    ASSERT_EQ(out.suppressed.size(), 1);
    EXPECT_EQ(out.suppressed.first().segment.text, "a");
    EXPECT_EQ(out.suppressed.first().rule, MeetingHallucinationFilter::Rule::lowConfidence);
    ASSERT_EQ(out.kept.size(), 4);
    EXPECT_EQ(out.kept.first().text, "b");
}

TEST(MeetingHallucinationFilter, RepetitionLoopNeedsTwelveTokens)
{
    FakeChecks checks;
    const auto out = MeetingHallucinationFilter::apply(
        {segment(repeated("go", 11)), segment(repeated("go", 12))}, false, std::nullopt, 16000, checks);
    ASSERT_EQ(out.kept.size(), 1);
    EXPECT_EQ(out.kept.first().text, repeated("go", 11));
    ASSERT_EQ(out.suppressed.size(), 1);
    EXPECT_EQ(out.suppressed.first().rule, MeetingHallucinationFilter::Rule::repetitionLoop);
}

TEST(MeetingHallucinationFilter, FillersOnlyMatterAtAHardCut)
{
    FakeChecks checks;
    const std::vector<float> samples(16000, 0.0f);
    auto out = MeetingHallucinationFilter::apply({segment("Thanks.")}, false, samples, 16000, checks);
    EXPECT_EQ(out.kept.size(), 1);
    EXPECT_TRUE(out.keptFillers.isEmpty());
    EXPECT_EQ(checks.audibleCalls, 0);

    out = MeetingHallucinationFilter::apply({segment("you"), segment("You are right")}, true, samples, 16000, checks);
    ASSERT_EQ(out.suppressed.size(), 1);
    EXPECT_EQ(out.suppressed.first().rule, MeetingHallucinationFilter::Rule::fillerAtHardCut);
    EXPECT_EQ(out.kept.size(), 1);

    checks.audible = true;
    out = MeetingHallucinationFilter::apply({segment("you")}, true, samples, 16000, checks);
    EXPECT_EQ(out.kept.size(), 1);
    ASSERT_EQ(out.keptFillers.size(), 1);
    EXPECT_EQ(out.keptFillers.first().text, "you");

    // Without samples a filler at a hard cut is never taken as audible.
    out = MeetingHallucinationFilter::apply({segment(" Thank you. ")}, true, std::nullopt, 16000, checks);
    EXPECT_EQ(out.suppressed.size(), 1);
    EXPECT_TRUE(out.kept.isEmpty());
}

TEST(MeetingHallucinationFilter, EmptyInputGivesEmptyLists)
{
    FakeChecks checks;
    const auto out = MeetingHallucinationFilter::apply({}, true, std::nullopt, 16000, checks);
    EXPECT_TRUE(out.kept.isEmpty());
    EXPECT_TRUE(out.suppressed.isEmpty());
    EXPECT_TRUE(out.keptFillers.isEmpty());
}

TEST(MeetingHallucinationFilter, RuleRawValues)
{
    using Rule = MeetingHallucinationFilter::Rule;
    for (Rule r : {Rule::lowConfidence, Rule::fillerAtHardCut, Rule::fillerKeptAudible, Rule::repetitionLoop})
        EXPECT_EQ(MeetingHallucinationFilter::ruleFromRaw(MeetingHallucinationFilter::toRaw(r)), r);
    EXPECT_EQ(MeetingHallucinationFilter::toRaw(Rule::fillerKeptAudible), "filler-kept-audible");
    EXPECT_EQ(MeetingHallucinationFilter::ruleFromRaw("Low-Confidence"), std::nullopt);
}

TEST(MeetingFillerKillList, Normalize)
{
    const std::vector<std::pair<QString, QString>> cases = {{"Thank you.", "thank you"}, {" thank you ", "thank you"},
        {".", "."}, {"OK. ", "ok"}, {"you. .", "you."}, {"", ""}};
    for (const auto& [in, expected] : cases)
        EXPECT_EQ(MeetingFillerKillList::normalize(in), expected) << in.toStdString();
    EXPECT_EQ(MeetingFillerKillList::phrases().size(), 6);
}

TEST(DecodeLanguage, BareISOCode)
{
    EXPECT_EQ(DecodeLanguage::bareISOCode("en-US"), "en");
    EXPECT_EQ(DecodeLanguage::bareISOCode("PT-br"), "pt");
    EXPECT_EQ(DecodeLanguage::bareISOCode("-de"), "de");
    EXPECT_EQ(DecodeLanguage::bareISOCode("---"), "---");
    EXPECT_EQ(DecodeLanguage::bareISOCode(""), "");
}
