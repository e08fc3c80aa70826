#include "cleanup/CleanupGuard.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using tollvane::CleanupGuard;

namespace {

QString words(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(QStringLiteral("w%1").arg(i));
    return list.join(QLatin1Char(' '));
}

struct GuardCase {
    const char* name;
    QString candidate;
    QString raw;
    QString text;
    bool rejected;
};

void PrintTo(const GuardCase& c, std::ostream* os)
{
    *os << c.name;
}

class CleanupGuardVerdict : public ::testing::TestWithParam<GuardCase> { };

TEST_P(CleanupGuardVerdict, AsTheWorkedExamplesSay)
{
    const GuardCase& c = GetParam();
    const CleanupGuard::Verdict v = CleanupGuard::verdict(c.candidate, c.raw);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.rejected, c.rejected);
}

const QString kRaw = "so um we ship it on friday";

INSTANTIATE_TEST_SUITE_P(Cases, CleanupGuardVerdict,
    ::testing::Values(GuardCase {"Accepted", " We ship it on Friday. \n", kRaw, "We ship it on Friday.", false},
        GuardCase {"LeadInRemoved", "  HERE IS the cleaned transcript:   We ship it on Friday.", kRaw,
            "We ship it on Friday.", false},
        GuardCase {"LeadInHeresVersion", "Here's the tidied version: We ship.", kRaw, "We ship.", false},
        GuardCase {"LeadInNotAtStart", "Sure. Here is the cleaned text: We ship.", kRaw,
            "Sure. Here is the cleaned text: We ship.", false},
        GuardCase {"LeadInNeedsWholeWord", "Here is the contextual note: We ship.", kRaw,
            "Here is the contextual note: We ship.", false},
        GuardCase {"FenceWithLanguageTag", "```text\nWe ship it on Friday.\n```", kRaw, "We ship it on Friday.", false},
        GuardCase {
            "FenceFirstLineWithBlankKept", "```We ship\nit on Friday.```", kRaw, "We ship\nit on Friday.", false},
        GuardCase {"FenceWithoutLineBreak", "```We ship it.```", kRaw, "We ship it.", false},
        GuardCase {"FenceEmptyFirstLine", "```\nWe ship it.\n```", kRaw, "We ship it.", false},
        GuardCase {"SixBackticksAreOneWord", "``````", kRaw, "``````", false},
        GuardCase {"LeadInThenFence", "Here is the cleaned text:\n```md\nWe ship.\n```", kRaw, "We ship.", false},
        GuardCase {"EmptyRejected", "   \n ", kRaw, kRaw, true},
        GuardCase {"OnlyLeadInRejected", "Here is the cleaned transcript:", kRaw, kRaw, true},
        GuardCase {"EmptyFenceRejected", "```json\n```", kRaw, kRaw, true},
        GuardCase {"RefusalRejected", "I can't help with that.", kRaw, kRaw, true},
        GuardCase {"TypographicRefusalRejected", QString::fromUtf8("I\u2019m sorry, but no."), kRaw, kRaw, true},
        GuardCase {"SpokenRefusalPasses", "I am sorry, I was late.", "i am sorry i was late", "I am sorry, I was late.",
            false},
        GuardCase {
            "SpokenOtherMarkerPasses", "I cannot come.", "well i won't and i cannot come", "I cannot come.", false},
        GuardCase {"RefusalInMiddleIgnored", "We ship. I can't wait.", kRaw, "We ship. I can't wait.", false},
        GuardCase {"TwoWordsAllowFive", "a b c d e", "one two", "a b c d e", false},
        GuardCase {"TwoWordsRejectSix", "a b c d e f", "one two", "one two", true},
        GuardCase {"TenWordsAllowFifteen", words(15), words(10), words(15), false},
        GuardCase {"HundredWordsAllowHundredFifty", words(150), words(100), words(150), false},
        GuardCase {"HundredWordsRejectHundredFiftyOne", words(151), words(100), words(100), true},
        GuardCase {"EmptyRawAllowsThree", "a b c", "", "a b c", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
