#include "meetings/preview/SpeechPreviewLaneRules.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Decision = SpeechPreviewAvailability::Decision;
using Reason = SpeechPreviewAvailability::Reason;
constexpr auto analyzer = SpeechPreviewLaneKind::analyzer;
constexpr auto whisper = SpeechPreviewLaneKind::whisper;

TEST(SpeechPreviewAvailability, PicksTheStreamingLaneOnlyWithAMatchingInstalledModel)
{
    const struct {
        bool supported;
        QString code;
        QStringList installed;
        bool enabled;
        Decision expected;
    } cases[] = {
        {false, "en", {"en-US"}, true, {whisper, {}, Reason::os}},
        {true, "en", {"en-US"}, false, {whisper, {}, Reason::flag}},
        {false, "en", {"en-US"}, false, {whisper, {}, Reason::flag}},
        {true, "en", {}, true, {whisper, {}, Reason::locale}},
        {true, "en", {"fr-FR", "de"}, true, {whisper, {}, Reason::locale}},
        // the first prefix match in list order, as installed
        {true, "en", {"fr-FR", "en_GB", "en-US"}, true, {analyzer, "en_GB", Reason::locale}},
        // an exact match beats an earlier prefix match
        {true, "en", {"en-US", "en"}, true, {analyzer, "en", Reason::locale}},
        {true, "EN", {"en-US"}, true, {analyzer, "en-US", Reason::locale}},
        // the packaged model folder
        {true, "en", {"en-us"}, true, {analyzer, "en-us", Reason::locale}},
        {true, "-", {"-"}, true, {analyzer, "-", Reason::locale}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeechPreviewAvailability::decide(c.supported, c.code, c.installed, c.enabled), c.expected)
            << c.code.toStdString() << " " << c.installed.join(',').toStdString();
    EXPECT_EQ(SpeechPreviewAvailability::reasonName(Reason::locale), QStringLiteral("locale"));
}

TEST(SpeechPreviewFold, FinalsAccumulateAndTheLatestVolatileFollows)
{
    const struct {
        std::vector<PreviewResult> results;
        QString text;
    } cases[] = {
        {{{"hello", false, 0}, {"hello wor", false, 0}, {"hello world", true, 0}, {"how", false, 0}},
            "hello world how"},
        {{{"hello", false, 0}, {"hello world", true, 0}, {"how", false, 0}, {"", true, 0}}, "hello world how"},
        {{{"one", true, 1}, {"two", true, 1}}, "one two"},
        {{{"", false, 0}}, ""},
        {{{"a", false, 0}, {"", false, 0}}, "a"},
    };
    for (const auto& c : cases) {
        SpeechPreviewFold::State state;
        for (const auto& r : c.results)
            state = SpeechPreviewFold::apply(r, state);
        EXPECT_EQ(SpeechPreviewFold::text(state), c.text);
    }
}

TEST(SpeechPreviewGlossary, KeepsEachTermOnceInItsFirstSpellingAndAtMostTwoHundred)
{
    EXPECT_EQ(SpeechPreviewGlossary::terms(QStringLiteral("Acme, acme\nBeta,, Gamma ")),
        (QStringList {QStringLiteral("Acme"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    EXPECT_TRUE(SpeechPreviewGlossary::terms(QString()).isEmpty());
    EXPECT_TRUE(SpeechPreviewGlossary::terms(QStringLiteral(" ,\n , ")).isEmpty());
    QStringList many;
    for (int i = 0; i < 250; ++i)
        many.append(QStringLiteral("term%1").arg(i));
    const QStringList kept = SpeechPreviewGlossary::terms(many.join(QLatin1Char(',')));
    EXPECT_EQ(kept, many.mid(0, 200));
}

} // namespace
