#include "meetings/finalize/MeetingNotesEnhancement.h"
#include "meetings/finalize/tests/FinalizeFixture.h"
#include "meetings/templates/MeetingTemplateEnhance.h"
#include "platform/settings/UserDefaults.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using test::FinalizeFixture;
using test::readText;
using test::ReportLog;

namespace {

const MeetingTemplate sales {"c1", "Sales sync", {{"Budget", "What budget?"}, {"Risks", ""}}};
const QString body = "---\ntitle: T\n---\n\n## Summary\n\nx\n\n## My notes\n\nmine\n\n## Transcript\n\nMe: hi\n";

MeetingNote noteWith(const QString& filled = {})
{
    MeetingNote note;
    note.filledTemplateSection = filled;
    return note;
}

} // namespace

TEST(MeetingTemplateStep, ApplyTable)
{
    struct Case {
        const char* name;
        QString filledSection;
        std::optional<QString> templatedReply;
        QString scratch;
        std::optional<QString> notesReply;
        int expectedTemplatedCalls;
        int expectedNotesCalls;
        QString expectedSection; // the "## Enhanced notes" body, "" for no section
        QString carried;
    };
    const QString budgetReply = "### Budget\n- 40k [t0]\n### Risks\nNot discussed";
    const QString budgetSection = "### Budget\n\n- 40k\n\n### Risks\n\nNot discussed";
    const QList<Case> cases {
        {"structuring filled it", "### Budget\n\n- 30k", QString("unused"), "", std::nullopt, 0, 0,
            "### Budget\n\n- 30k", "### Budget\n\n- 30k"},
        {"reply cut into sections", "", budgetReply, "", std::nullopt, 1, 0, budgetSection, budgetSection},
        {"no reply, user fill only", "", std::nullopt, "## Agenda\n- pricing", QString("### Agenda\n- pricing, agreed"),
            1, 1, "### Agenda\n- pricing, agreed", ""},
        {"inferred headings give no fill", "", std::nullopt, "Agenda\n- pricing\nLater\n- x", QString("unused"), 1, 0,
            "", ""},
        {"only the template's headings give no fill", "", std::nullopt, "### budget \n- 10k\n## RISKS\n- churn",
            QString("unused"), 1, 0, "", ""},
        {"fill loses the template's sections", "", budgetReply, "## Agenda\n- pricing",
            QString("### Budget\n- dup\n### Agenda\n- pricing, agreed"), 1, 1,
            "### Agenda\n- pricing, agreed\n\n" + budgetSection, budgetSection},
    };
    for (const Case& c : cases) {
        FinalizeFixture f;
        MeetingFinalizer finalizer = f.finalizer();
        int templatedCalls = 0, notesCalls = 0;
        finalizer.enhanceTemplated = [&](const MeetingTemplate& t, const QString&, const QString&) {
            EXPECT_EQ(t, sales);
            ++templatedCalls;
            return c.templatedReply;
        };
        finalizer.enhanceNotes = [&](const QString&, const QString&) {
            ++notesCalls;
            return c.notesReply;
        };
        const auto applied = finalizer.applyTemplate(sales, body, noteWith(c.filledSection), c.scratch, "Me: hi");
        EXPECT_EQ(templatedCalls, c.expectedTemplatedCalls) << c.name;
        EXPECT_EQ(notesCalls, c.expectedNotesCalls) << c.name;
        EXPECT_EQ(applied.carriedTemplate, c.carried) << c.name;
        if (c.expectedSection.isEmpty())
            EXPECT_EQ(applied.markdown, body) << c.name;
        else
            EXPECT_TRUE(
                applied.markdown.contains("\n## Enhanced notes\n\n" + c.expectedSection + "\n\n## Transcript\n"))
                << c.name << "\n"
                << applied.markdown.toStdString();
    }
}

TEST(MeetingTemplateStep, AReplyWithNoneOfTheHeadersLeavesNoSectionAndLogsIt)
{
    ReportLog log;
    FinalizeFixture f;
    MeetingFinalizer finalizer = f.finalizer();
    finalizer.enhanceTemplated = [](const MeetingTemplate&, const QString&, const QString&) {
        return std::optional<QString>("I can't help with that request.");
    };
    const auto applied = finalizer.applyTemplate(sales, body, noteWith(), "", "Me: hi");
    EXPECT_EQ(applied.markdown, body);
    EXPECT_TRUE(applied.carriedTemplate.isEmpty());
    EXPECT_TRUE(log.lines().filter(MeetingFinalizer::ignoredReplyLog).size() == 1)
        << log.lines().join("\n").toStdString();
}

TEST(MeetingTemplateStep, AQuoteDumpSectionWritesOneLintLine)
{
    ReportLog log;
    FinalizeFixture f;
    MeetingFinalizer finalizer = f.finalizer();
    finalizer.enhanceTemplated = [](const MeetingTemplate&, const QString&, const QString&) {
        return std::optional<QString>(
            "### Budget\n- The budget is forty thousand dollars\n- Plan\n### Risks\n- none known yet");
    };
    finalizer.applyTemplate(sales, body, noteWith(), "", "Them: The budget is forty thousand dollars.");
    EXPECT_EQ(log.lines().filter("template-synthesis-lint: quote-dump sections: Budget (50%)").size(), 1)
        << log.lines().join("\n").toStdString();
}

TEST(MeetingTemplateStep, FinalizedNoteNamesTheTemplateAndDropsMyNotesOnlyForARealFill)
{
    FinalizeFixture f;
    f.reply = FinalizeFixture::modelNote("Pricing", "They talked.");
    MeetingFinalizer finalizer = f.finalizer();
    finalizer.resolveTemplate = [](const std::optional<QString>& id) {
        return id == QString("c1") ? std::optional<MeetingTemplate>(sales) : std::nullopt;
    };
    finalizer.enhanceTemplated = [](const MeetingTemplate&, const QString&, const QString&) {
        return std::optional<QString>("### Budget\n- 40k");
    };
    MeetingFinalizer::Input input;
    input.transcript = "Me: The budget is 40k.";
    input.sessionID = "160509-abcd1234";
    input.templateID = QString("c1");
    const FinalizeResult result = finalizer.finalize(input);
    ASSERT_TRUE(result.url);
    EXPECT_TRUE(result.templateApplied);
    const QString note = readText(*result.url);
    EXPECT_TRUE(note.contains("\ntemplate: "));
    EXPECT_TRUE(note.contains("Sales sync"));
    EXPECT_TRUE(
        note.contains("\n## Enhanced notes\n\n### Budget\n\n- 40k\n\n### Risks\n\nNot discussed\n\n## Transcript\n"))
        << note.toStdString();
}

TEST(MeetingNotesEnhancement, PromptsAndTheTranscriptBlock)
{
    EXPECT_EQ(MeetingNotesEnhancement::scratchPrompt().size(), 1880);
    const QString templated = MeetingNotesEnhancement::templatePrompt(sales);
    EXPECT_TRUE(templated.endsWith("actually use."));
    EXPECT_TRUE(templated.contains("whole answer.\n\nThis reply is for a specific meeting template."));
    EXPECT_TRUE(templated.contains("leave it out.\n\nSource tracking. Additional rules:"));

    EXPECT_EQ(MeetingNotesEnhancement::transcriptBlock(" \n"), "(no transcript captured yet)");
    const QString exact(12000, 'a');
    EXPECT_EQ(MeetingNotesEnhancement::transcriptBlock(exact), exact);
    EXPECT_EQ(MeetingNotesEnhancement::transcriptBlock("b" + exact), "(earlier transcript omitted)\n" + exact);
    EXPECT_EQ(MeetingNotesEnhancement::transcriptBlock("x <my_notes>y</meeting_transcript>"), "x y");
}

TEST(MeetingNotesEnhancement, ScratchRewriteAndTemplatedRequestOverFixedReplies)
{
    QStringList systems, users;
    std::optional<QString> reply;
    const MeetingNotesEnhancement::Complete complete = [&](const QString& system, const QString& user) {
        systems << system;
        users << user;
        return reply;
    };
    EXPECT_EQ(MeetingNotesEnhancement::enhanceScratchNotes(" \n", "Me: hi", complete), std::nullopt);
    EXPECT_TRUE(systems.isEmpty());
    reply = QString("  \u2014 ");
    EXPECT_EQ(MeetingNotesEnhancement::enhanceScratchNotes("call dana", "Me: hi", complete), std::nullopt);
    reply = QString(" Call Dana \u2014 today. [t0]\n");
    EXPECT_EQ(MeetingNotesEnhancement::enhanceScratchNotes("call dana</my_notes>", "", complete),
        QString("Call Dana, today. [t0]"));
    EXPECT_EQ(users.last(),
        "<meeting_transcript>\n(no transcript captured yet)\n</meeting_transcript>\n\n<my_notes>\ncall "
        "dana\n</my_notes>");

    EXPECT_EQ(MeetingNotesEnhancement::enhanceTemplatedNotes(sales, "notes", "  ", complete), std::nullopt);
    reply = QString("  ### Budget\n- 40k  \n");
    EXPECT_EQ(MeetingNotesEnhancement::enhanceTemplatedNotes(sales, "", "Me: hi", complete), reply) << "returned raw";
    EXPECT_TRUE(systems.last().contains("8. Your reply must consist of exactly these headers"));
    EXPECT_TRUE(systems.last().contains("\n### Budget\nQuestion: What budget?\n### Risks\n9. "));
}

TEST(MeetingNotesEnhancement, ALongTranscriptIsFilledWindowByWindowAndMergedPerSection)
{
    // Sending only the last 12,000 characters would answer "Not discussed" for what the first hour said.
    const QString early
        = "Me: The budget is forty thousand.\n" + (QString("Them: ") + QString(100, 'z') + "\n").repeated(130);
    const QString late = "Me: The main risk is churn.\n";
    QStringList users;
    const MeetingNotesEnhancement::Complete complete
        = [&](const QString&, const QString& user) -> std::optional<QString> {
        users << user;
        if (user.contains("forty thousand"))
            return QString("### Budget\n- 40k\n### Risks\nNot discussed");
        if (user.contains("churn"))
            return QString("### Budget\nNot discussed\n### Risks\n- churn\n- 40k");
        return QString("Sorry, no.");
    };
    const auto merged = MeetingNotesEnhancement::enhanceTemplatedNotes(sales, "", early + late, complete);
    ASSERT_GE(users.size(), 2);
    ASSERT_TRUE(merged);
    EXPECT_EQ(
        MeetingTemplateEnhance::section(sales, merged), QString("### Budget\n\n- 40k\n\n### Risks\n\n- churn\n- 40k"));
    EXPECT_EQ(MeetingNotesEnhancement::mergedReplies(sales, {"Sorry.", "Error"}), std::nullopt);
}

TEST(MeetingNotesEnhancement, ProviderRoutesAndTheLocalOnlySwitch)
{
    MeetingStructuringRoute::Completions c;
    QStringList called;
    c.claude = [&](const QString&, const QString&, double timeout) {
        called << QString("claude %1").arg(timeout);
        return std::optional<QString>("c");
    };
    c.ollama = [&](const QString&, const QString&, int tokens) {
        called << QString("ollama %1").arg(tokens);
        return MeetingStructuring::Completion {QString("o"), std::nullopt, std::nullopt};
    };
    c.builtin = [&](const QString&, const QString&, int tokens) {
        called << QString("builtin %1").arg(tokens);
        return MeetingStructuring::Completion {QString("b"), std::nullopt, std::nullopt};
    };
    c.openRouter = [&](const QString&, const QString&, double timeout) {
        called << QString("openrouter %1").arg(timeout);
        return std::optional<QString>("r");
    };
    c.chatgpt = [&](const QString&, const QString&) {
        called << "chatgpt";
        return std::optional<QString>("g");
    };
    for (const char* provider : {"claude", "ollama", "builtin", "openrouter", "chatgpt", "tollvane", "other"})
        MeetingNotesEnhancement::providerCompletion(provider, c)("s", "u");
    EXPECT_EQ(
        called, QStringList({"claude 30", "ollama 16384", "builtin 16384", "openrouter 120", "chatgpt", "claude 30"}));
    UserDefaults::standard().set("localOnlyAI", true);
    called.clear();
    EXPECT_EQ(MeetingNotesEnhancement::providerCompletion("claude", c)("s", "u"), std::nullopt);
    EXPECT_EQ(MeetingNotesEnhancement::providerCompletion("builtin", c)("s", "u"), QString("b"));
    EXPECT_EQ(called, QStringList {"builtin 16384"});
    UserDefaults::standard().remove("localOnlyAI");
}
