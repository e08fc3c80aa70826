#include "meetings/templates/MeetingTemplate.h"
#include "meetings/templates/MeetingTemplateMarkdown.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QStringList names(const QList<MeetingTemplateCatalog::Entry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out.append(e.meetingTemplate.name);
    return out;
}

MeetingTemplate custom(const QString& id, const QString& name)
{
    return {id, name, {{"Topic", ""}}};
}

} // namespace

TEST(MeetingTemplateCatalog, BuiltinsAreTheFourTemplatesWithFixedIds)
{
    const auto& builtins = MeetingTemplateCatalog::builtins();
    ASSERT_EQ(builtins.size(), 4);
    EXPECT_EQ(builtins[2].id, "builtin.sales-call");
    EXPECT_EQ(builtins[2].sections, MeetingTemplate::starter().sections);
    EXPECT_EQ(MeetingTemplate::starter().id.size(), 36);
    EXPECT_EQ(MeetingTemplate::starter().id, MeetingTemplate::starter().id.toUpper());
    EXPECT_EQ(builtins[0].sections[3].prompt, builtins[1].sections[3].prompt);
}

TEST(MeetingTemplateCatalog, ResolvesCustomBeforeBuiltinAndFirstOfEqualIds)
{
    const auto standup = MeetingTemplateCatalog::resolve("builtin.standup", {});
    ASSERT_TRUE(standup);
    ASSERT_EQ(standup->sections.size(), 3);
    EXPECT_EQ(standup->sections[0].header, "Yesterday");
    EXPECT_EQ(standup->sections[2].header, "Blockers");

    const QList<MeetingTemplate> user {custom("builtin.standup", "Mine"), custom("X", "First"), custom("X", "Second")};
    EXPECT_EQ(MeetingTemplateCatalog::resolve("builtin.standup", user)->name, "Mine");
    EXPECT_EQ(MeetingTemplateCatalog::resolve("X", user)->name, "First");
    EXPECT_FALSE(MeetingTemplateCatalog::resolve("nobody", user));
    EXPECT_FALSE(MeetingTemplateCatalog::resolve("", {}));
    EXPECT_FALSE(MeetingTemplateCatalog::resolve("builtin.STANDUP", {}));
}

TEST(MeetingTemplateCatalog, MergeListsBuiltinsFirstEachPartByNameIgnoringCaseStably)
{
    EXPECT_TRUE(MeetingTemplateCatalog::merged({}, {}).isEmpty());
    const auto builtinsOnly = MeetingTemplateCatalog::merged(MeetingTemplateCatalog::builtins(), {});
    EXPECT_EQ(names(builtinsOnly), QStringList({"1:1", "Interview", "Sales call", "Standup"}));
    for (const auto& e : builtinsOnly)
        EXPECT_EQ(e.origin, MeetingTemplateCatalog::Origin::builtin);

    const QList<MeetingTemplate> user {
        custom("1", "beta"), custom("2", "Alpha"), custom("3", "9 o'clock"), custom("4", "ALPHA")};
    const auto all = MeetingTemplateCatalog::merged(MeetingTemplateCatalog::builtins(), user);
    EXPECT_EQ(
        names(all), QStringList({"1:1", "Interview", "Sales call", "Standup", "9 o'clock", "Alpha", "ALPHA", "beta"}));
    EXPECT_EQ(all[4].origin, MeetingTemplateCatalog::Origin::custom);
}

TEST(MeetingTemplate, SectionOrderDecidesEquality)
{
    const MeetingTemplate a {"id", "n", {{"A", ""}, {"B", ""}}};
    const MeetingTemplate b {"id", "n", {{"B", ""}, {"A", ""}}};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (MeetingTemplate {"id", "n", {{"A", ""}, {"B", ""}}}));
}

TEST(MeetingTemplateMarkdown, ParsesFilesAndRefusesWhatIsNoTemplate)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<MeetingTemplate> expected;
    };
    const QString head = "---\nid: T1\ntitle: Weekly\ntype: meeting-template\n---\n";
    const QList<Case> cases {
        {"plain", head + "## Wins\nWhat went well?\n\n## Risks\n",
            MeetingTemplate {"T1", "Weekly", {{"Wins", "What went well?"}, {"Risks", ""}}}},
        {"windows line ends", QString(head + "## Wins\nWhat went well?\n").replace("\n", "\r\n"),
            MeetingTemplate {"T1", "Weekly", {{"Wins", "What went well?"}}}},
        {"old mac line ends", QString(head + "## Wins\n").replace("\n", "\r"),
            MeetingTemplate {"T1", "Weekly", {{"Wins", ""}}}},
        {"title with colon", "---\nid: T1\ntitle: Sync: weekly\ntype: meeting-template\n---\n",
            MeetingTemplate {"T1", "Sync: weekly", {}}},
        {"later key wins, others ignored, blanks trimmed",
            "  ---  \nid: A\nid:  T2 \nnote\nfoo: bar\ntitle:\tX\ntype: meeting-template\n ---\n",
            MeetingTemplate {"T2", "X", {}}},
        {"lines before first section ignored, next header direct", head + "intro\n## A\n## B\nq\n",
            MeetingTemplate {"T1", "Weekly", {{"A", ""}, {"B", "q"}}}},
        {"prompt trimmed of outer empty lines and trailing blanks", head + "## A\n\nfirst\n  \nsecond  \n\n\n",
            MeetingTemplate {"T1", "Weekly", {{"A", "first\n\nsecond"}}}},
        {"only level two headings open sections", head + "## A  \n### sub\n#nospace\n  ## indented\n",
            MeetingTemplate {"T1", "Weekly", {{"A", "### sub\n#nospace\n  ## indented"}}}},
        {"no type", "---\nid: T1\ntitle: X\n---\n## A\n", std::nullopt},
        {"wrong type", "---\nid: T1\ntitle: X\ntype: note\n---\n", std::nullopt},
        {"empty id", "---\nid:\ntitle: X\ntype: meeting-template\n---\n", std::nullopt},
        {"empty title", "---\nid: T\ntitle:  \ntype: meeting-template\n---\n", std::nullopt},
        {"never closed", "---\nid: T\ntitle: X\ntype: meeting-template\n## A\n", std::nullopt},
        {"first line not a fence", "\n---\nid: T\ntitle: X\ntype: meeting-template\n---\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingTemplateMarkdown::parse(c.text), c.expected) << c.name;
}

TEST(MeetingTemplateMarkdown, SerializesTheFileFormatAndReadsItBack)
{
    EXPECT_EQ(MeetingTemplateMarkdown::serialize({"T", "Empty", {}}),
        "---\nid: T\ntitle: Empty\ntype: meeting-template\n---\n");
    const MeetingTemplate t {"T", "Weekly", {{"Wins", "What?\n\nAnd why?"}, {"Risks", ""}, {"Asks", "Who?"}}};
    EXPECT_EQ(MeetingTemplateMarkdown::serialize(t),
        "---\nid: T\ntitle: Weekly\ntype: meeting-template\n---\n## Wins\nWhat?\n\nAnd why?\n\n## Risks\n\n## "
        "Asks\nWho?\n");
    EXPECT_EQ(MeetingTemplateMarkdown::parse(MeetingTemplateMarkdown::serialize(t)), t);
    for (const MeetingTemplate& builtin : MeetingTemplateCatalog::builtins())
        EXPECT_EQ(MeetingTemplateMarkdown::parse(MeetingTemplateMarkdown::serialize(builtin)), builtin)
            << builtin.name.toStdString();
}

TEST(MeetingTemplateMarkdown, FrontMatterWritesLineBreaksInIdAndNameAsSpaces)
{
    // A raw break would close the front matter early or add a later "type:" key and hide the template.
    const MeetingTemplate t {"A\nB", "Sales\n---\ntype: note\r\nsync", {{"Budget", ""}}};
    const auto parsed = MeetingTemplateMarkdown::parse(MeetingTemplateMarkdown::serialize(t));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->id, "A B");
    EXPECT_EQ(parsed->name, "Sales --- type: note sync");
    EXPECT_EQ(parsed->sections, t.sections);
}

TEST(MeetingTemplateValidation, FirstFailingCheckWinsWithItsMessage)
{
    using Problem = MeetingTemplateValidation::Problem;
    using C = Problem::Case;
    const QList<MeetingTemplate> others {{"other", "  Weekly ", {{"A", ""}}}};
    struct Case {
        const char* name;
        MeetingTemplate meetingTemplate;
        std::optional<Problem> expected;
        QString message;
    };
    const QList<Case> cases {
        {"blank name before headers", {"x", " \n ", {}}, Problem {C::emptyName, {}}, "Give the template a name."},
        {"only blank headers", {"x", "N", {{"  ", "q"}}}, Problem {C::noHeaders, {}}, "Add at least one header."},
        {"name of another id", {"x", "weekly", {{"A", ""}}}, Problem {C::duplicateName, "weekly"},
            "A template named weekly already exists."},
        {"own name", {"other", "Weekly", {{"A", ""}}}, std::nullopt, {}},
        {"builtin name allowed", {"x", "Standup", {{"A", ""}}}, std::nullopt, {}},
        {"header twice", {"x", "N", {{"Risks", ""}, {" ", ""}, {"  risks ", ""}}},
            Problem {C::duplicateHeader, "risks"}, "The header risks is used more than once."},
    };
    for (const Case& c : cases) {
        const auto problem = MeetingTemplateValidation::check(c.meetingTemplate, others);
        EXPECT_EQ(problem, c.expected) << c.name;
        if (problem) {
            EXPECT_EQ(MeetingTemplateValidation::message(*problem), c.message) << c.name;
        }
    }
    EXPECT_EQ(MeetingTemplateValidation::message({C::storage, {}}), "The template could not be saved.");
}

TEST(MeetingTemplateCatalog, ApplyingFallsBackFromAGoneChoiceToTheDefault)
{
    const QList<MeetingTemplate> user {custom("c1", "Mine")};
    EXPECT_EQ(MeetingTemplateCatalog::applying(QString("c1"), QString("builtin.standup"), user)->name, "Mine");
    EXPECT_EQ(MeetingTemplateCatalog::applying(QString("deleted"), QString("builtin.standup"), user)->name, "Standup");
    EXPECT_EQ(MeetingTemplateCatalog::applying(std::nullopt, QString("c1"), user)->name, "Mine");
    EXPECT_FALSE(MeetingTemplateCatalog::applying(QString("deleted"), QString(""), user));
    EXPECT_FALSE(MeetingTemplateCatalog::applying(std::nullopt, std::nullopt, user));
}
