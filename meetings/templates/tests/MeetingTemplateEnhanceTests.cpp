#include "meetings/templates/MeetingTemplateEnhance.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const MeetingTemplate sales {"s", "Sales sync", {{"Budget", "What budget?"}, {"Risks", ""}}};

} // namespace

TEST(MeetingTemplateEnhance, ContractListsRuleEightTheHeadersAndRulesNineToTwelve)
{
    const QStringList lines
        = MeetingTemplateEnhance::templateContract(*MeetingTemplateCatalog::resolve("builtin.one-on-one", {}))
              .split('\n');
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], "This reply is for a specific meeting template. Additional rules:");
    EXPECT_EQ(lines[1],
        "8. Your reply must consist of exactly these headers, in this exact order, each written as "
        "\"### <header>\" on its own line, with nothing before the first header and no other headers:");
    EXPECT_EQ(lines.mid(2, 8),
        QStringList({"### Wins", "Question: What went well since the last one to one?", "### Blockers",
            "Question: What is in their way, and what did they ask for?", "### Feedback",
            "Question: What feedback did each side give?", "### Next steps",
            "Question: What did both sides agree to do, and by when?"}));
    EXPECT_TRUE(lines[10].startsWith(
        "9. When neither the transcript nor the typed notes cover a header, write exactly the line \"Not discussed\""));
    EXPECT_TRUE(lines[13].startsWith("12. An action item is a commitment"));

    const QStringList bare = MeetingTemplateEnhance::templateContract({"x", "X", {}}).split('\n');
    ASSERT_EQ(bare.size(), 6);
    EXPECT_TRUE(bare[2].startsWith("9. "));
    const QString risks = MeetingTemplateEnhance::templateContract(sales);
    EXPECT_TRUE(risks.contains("### Risks\n9. ")) << "an empty question adds no line";
    EXPECT_FALSE(risks.endsWith('\n'));
}

TEST(MeetingTemplateEnhance, CutsTheReplyIntoTheTemplatesSections)
{
    struct Case {
        const char* name;
        std::optional<QString> reply;
        std::optional<QString> expected;
    };
    const QList<Case> cases {
        {"nothing", std::nullopt, std::nullopt},
        {"spaces", QString("   "), std::nullopt},
        {"line breaks", QString("\n\n"), std::nullopt},
        {"in order", QString("### Budget\n- 40k\n### Risks\n- churn"),
            QString("### Budget\n\n- 40k\n\n### Risks\n\n- churn")},
        {"other order, case, spaces, preamble", QString("Sure!\n###   risks  \n- churn\n\n  ### BUDGET\n- 40k\n\n"),
            QString("### Budget\n\n- 40k\n\n### Risks\n\n- churn")},
        {"blank header, unknown header dropped", QString("### Budget\n\n\n### Pricing\n- dropped\n"),
            QString("### Budget\n\nNot discussed\n\n### Risks\n\nNot discussed")},
        {"one missing", QString("### Budget\n- 40k"), QString("### Budget\n\n- 40k\n\n### Risks\n\nNot discussed")},
        {"blank body", QString("### Budget\n\n  \n### Risks\n- churn"),
            QString("### Budget\n\nNot discussed\n\n### Risks\n\n- churn")},
        {"repeated header, later wins; other levels are body",
            QString("### Budget\n- old\n### Budget\n- new\n## Sub\n#### deep\n###nospace"),
            QString("### Budget\n\n- new\n## Sub\n#### deep\n###nospace\n\n### Risks\n\nNot discussed")},
        {"em dash", QString("### Budget\n- 40k \u2014 maybe"),
            QString("### Budget\n\n- 40k, maybe\n\n### Risks\n\nNot discussed")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingTemplateEnhance::section(sales, c.reply), c.expected) << c.name;
    EXPECT_EQ(MeetingTemplateEnhance::section({"x", "X", {}}, QString("### Budget\n- 40k")), QString(""));
}

TEST(MeetingTemplateEnhance, AReplyWithNoneOfTheHeadersIsNoReply)
{
    // A refusal or an error text must not become "Not discussed" under every header.
    for (const QString& reply : {QString("I'm sorry, I can't help with that."), QString("Error: rate limited"),
             QString("## Budget\n- 40k"), QString("### Pricing\n- 10k")})
        EXPECT_EQ(MeetingTemplateEnhance::section(sales, reply), std::nullopt) << reply.toStdString();
}

TEST(TemplateSynthesisLint, MarkersAndNormalization)
{
    struct Case {
        QString line, stripped;
    };
    for (const Case& c : QList<Case> {{"- a", "a"}, {"* a", "a"}, {"+ a", "a"}, {"> a", "a"}, {"1. Ship it", "Ship it"},
             {"a) Ship it", "Ship it"}, {"iv.  Ship it", "Ship it"}, {"Done. yes", "yes"},
             {"1.5 release", "1.5 release"}, {"(a) x", "(a) x"}, {"1.", "1."}, {"word", "word"}, {"", ""}})
        EXPECT_EQ(TemplateSynthesisLint::stripLeadingMarker(c.line), c.stripped) << c.line.toStdString();
    EXPECT_EQ(TemplateSynthesisLint::normalize("- We agreed: ship Friday!"), "we agreed ship friday");
    EXPECT_EQ(TemplateSynthesisLint::normalize("  ...Hello,\n\n2) World  "), "hello world");
}

TEST(TemplateSynthesisLint, FlagsSectionsThatMostlyRepeatTranscriptLines)
{
    using Finding = TemplateSynthesisLint::Finding;
    const QString transcript
        = "Me: We will ship the release on Friday.\nThem: The budget is forty thousand.\nMe: ok abcdefgh";
    struct Case {
        const char* name;
        QString sections;
        QList<Finding> expected;
    };
    const QList<Case> cases {
        {"no headers", "- We will ship the release on Friday.", {}},
        {"not discussed only", "### A\n\nNot discussed\n", {}},
        {"marked quote", "### A\n> We will ship the release on Friday.", {}},
        {"one verbatim bullet", "### A\n- we will ship the release, on friday", {{"A", 1.0}}},
        {"eleven characters never count", "### A\n- ok abcdefgh", {}},
        {"half of four",
            "### A\n- We will ship the release on Friday\n- The budget is forty thousand\n- Plan\n- Risk is low",
            {{"A", 0.5}}},
        {"one of three", "### A\n- We will ship the release on Friday\n- Plan\n- Risk is low", {}},
        {"same header twice", "### A\n- The budget is forty thousand\n### A\n- The budget is forty thousand.",
            {{"A", 1.0}, {"A", 1.0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemplateSynthesisLint::quoteDumpSections(c.sections, transcript, 0.5), c.expected) << c.name;
    EXPECT_EQ(TemplateSynthesisLint::logLine({{"Budget", 0.5}, {"Risks", 2.0 / 3}}),
        "template-synthesis-lint: quote-dump sections: Budget (50%), Risks (67%)");
}
