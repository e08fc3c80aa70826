#include "meetings/companion/CompanionTranscriptRowParse.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Parse = CompanionTranscriptRowParse;
using RowRun = Parse::Run;
using Paragraph = Parse::Paragraph;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(CompanionTranscriptRowParse, GroupsLinesIntoRunsOfOneLabel)
{
    const auto runs = Parse::group({s("Me: a"), s("Me: b"), s("Them: c"), s("x"), s("Them: d")});
    EXPECT_EQ(runs,
        QList<RowRun>({{s("Me"), {{0, s("a b")}}}, {s("Them"), {{2, s("c")}}}, {std::nullopt, {{3, s("x")}}},
            {s("Them"), {{4, s("d")}}}}));
    EXPECT_TRUE(Parse::group({}).isEmpty());
    EXPECT_EQ(runs[1].id(), 2);
    EXPECT_EQ(RowRun {}.id(), -1);
}

TEST(CompanionTranscriptRowParse, LabelsAreMeThemOrANumberedSpeaker)
{
    struct Case {
        const char* line;
        std::optional<QString> chip;
        const char* text;
    };
    const std::vector<Case> cases = {
        {": hi", std::nullopt, ": hi"},
        {"Speaker : hi", std::nullopt, "Speaker : hi"},
        {"Speaker 12: hi", s("Speaker 12"), "hi"},
        {"Speaker ٣: hi", s("Speaker ٣"), "hi"}, // digits of any script
        {"Speaker 2b: hi", std::nullopt, "Speaker 2b: hi"},
        {"speaker 2: hi", std::nullopt, "speaker 2: hi"},
        {"Me:  hi", s("Me"), " hi"},
        {"Note: buy milk", std::nullopt, "Note: buy milk"},
    };
    for (const Case& c : cases) {
        const auto runs = Parse::group({s(c.line)});
        ASSERT_EQ(runs.size(), 1) << c.line;
        EXPECT_EQ(runs[0].chip, c.chip) << c.line;
        EXPECT_EQ(runs[0].paragraphs[0].text, s(c.text)) << c.line;
    }
}

TEST(CompanionTranscriptRowParse, ParagraphsCloseAtASentenceEndPast160Characters)
{
    const QString long200 = QString(199, u'a') + u'.';
    auto runs = Parse::group({s("Me: ") + long200, s("Me: next"), s("Me: more")});
    ASSERT_EQ(runs[0].paragraphs.size(), 2);
    EXPECT_EQ(runs[0].paragraphs[1], (Paragraph {1, s("next more")}));
    runs = Parse::group({s("Me: ") + long200.chopped(1), s("Me: next")});
    EXPECT_EQ(runs[0].paragraphs.size(), 1);
    const QString exactly159 = QString(158, u'a') + u'.';
    EXPECT_EQ(Parse::group({s("Me: ") + exactly159, s("Me: next")})[0].paragraphs.size(), 1);
    // Joined lines lose their double spaces; a single line keeps its own.
    EXPECT_EQ(Parse::group({s("Me: a  "), s("Me:  b")})[0].paragraphs[0].text, s("a b"));
    EXPECT_EQ(Parse::group({s("Me: a   b")})[0].paragraphs[0].text, s("a   b"));
}

TEST(CompanionTranscriptRowParse, TerminalPunctuationSkipsOneClosingQuote)
{
    for (const char* yes : {"Done.", "Done.   ", "Really?\u201D", "Wait\u2026", "Ok!' "})
        EXPECT_TRUE(Parse::endsWithTerminalPunctuation(s(yes))) << yes;
    for (const char* no : {"Done.\u201D\u201D", "Done", "", "   ", "\u201D"})
        EXPECT_FALSE(Parse::endsWithTerminalPunctuation(s(no))) << no;
}

TEST(CompanionTranscriptRowParse, IdsApplyOnlyWhenTheyCountTheLines)
{
    EXPECT_EQ(Parse::group({s("Me: a"), s("Them: b"), s("Me: c")}, {5, 9})[2].id(), 2);
    EXPECT_EQ(Parse::group({s("Me: a"), s("Them: b")}, {5, 9})[1].id(), 9);
}

TEST(CompanionTranscriptRowParse, RenderModelSetsTheProvisionalTailApart)
{
    using Model = Parse::RenderModel;
    EXPECT_EQ(Parse::renderModel({s("Me: hello there how are")}, {}, s("how are")),
        (Model {{{s("Me"), {{0, s("hello there")}}}}, s("how are")}));
    EXPECT_EQ(Parse::renderModel({s("Me: hello there how are")}, {}, s("you")),
        (Model {{{s("Me"), {{0, s("hello there how are")}}}}, std::nullopt}));
    EXPECT_EQ(
        Parse::renderModel({s("Me: hello")}, {}, s("   ")), (Model {{{s("Me"), {{0, s("hello")}}}}, std::nullopt}));
    EXPECT_EQ(Parse::renderModel({}, {}, s("hi")), (Model {{}, s("hi")}));
    // A last unlabelled line of ellipses only vanishes when the preview is not found.
    EXPECT_EQ(Parse::renderModel({s("Me: a"), s("\u2026 \u2026")}, {}, s("zzz")),
        (Model {{{s("Me"), {{0, s("a")}}}}, std::nullopt}));
    EXPECT_EQ(Parse::strippingMarkers(s("  so \u2026 we\u2026  go ")), s("so we\u2026 go"));
}

TEST(CompanionTranscriptRowParse, RunStartsComeFromTheFirstLineOfEachRun)
{
    const auto runs = Parse::group({s("Me: a"), s("Them: b")});
    EXPECT_EQ(Parse::runStartSeconds(runs, {}, {}), (QList<std::optional<double>>({std::nullopt, std::nullopt})));
    EXPECT_EQ(Parse::runStartSeconds(runs, {}, {1.5, 2.5}), (QList<std::optional<double>>({1.5, 2.5})));
    const auto three = Parse::group({s("Me: a")}, {3});
    EXPECT_EQ(Parse::runStartSeconds(three, {3, 3}, {1.0, 2.0}), (QList<std::optional<double>> {1.0}));
}
