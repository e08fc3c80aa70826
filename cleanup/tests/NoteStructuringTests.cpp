#include "cleanup/NoteStructuring.h"
#include "cleanup/PromptCatalog.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "platform/settings/UserDefaults.h"
#include "speech/Glossary.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::test;

namespace {

// The fixed texts of the filing prompt, as the model must receive them.
const char* const kTitleKey
    = "Organize this dictated note for an Obsidian knowledge vault. Return ONLY a JSON object, no prose, with keys:\n"
      "- \"title\": a short, specific title (max ~8 words, no date) that DESCRIBES what the note is about in your own "
      "words. Never just copy or truncate the transcript's opening words.\n";
const char* const kNotebookRule
    = "\n  Only choose a specific notebook when the transcript clearly matches what its description says belongs "
      "there. If the transcript does not clearly belong to a specific notebook, use \"dictations\" instead — do NOT "
      "force a match to a notebook just because its description is broad enough to technically fit.\n";
const char* const kProjectRule
    = "\n  Treat \"project\" as this note's TOPIC bucket: a short, reusable name — a product, client, or life area "
      "like \"Trading\" or \"Health\". REUSE the same bucket for related dictations so they group into one topic "
      "note. Setting \"project\" is OPT-IN and must be EVIDENCE-BASED: only set it when the transcript explicitly "
      "concerns that named project (its name, or an unmistakable reference to it, is actually said). If you are "
      "unsure, or the transcript is a generic idea that could belong to any project, use \"\" — never introduce or "
      "default to a project name the transcript does not mention, even if it is the only project listed.\n"
      "- \"people\": array of names of people mentioned as participants/owners (may be empty)\n";
const char* const kTags = "- \"tags\": array of 1-5 lowercase kebab-case topic tags (no # prefix)";
const char* const kLinks = "- \"links\": array of 0-4 related note/concept names that could be [[wikilinks]] (only "
                           "entities likely to recur: projects, people, named concepts; may be empty)";
const char* const kSummary
    = "\n- \"summary\": a single-sentence summary that describes ONLY what the transcript actually says. Never assert "
      "a project, fact, or intention that is not present in the transcript, even if it seems like a reasonable "
      "guess.\n";
const char* const kHedge = "The speaker may switch languages or use words from another language; keep every word in "
                           "the language it was spoken in and never translate.";

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The stand-in tool in a folder of its own, pointed at by "claudePath" in scratch preferences.
struct FakeTool {
    QString folder = makeTempDir("fake-structuring");
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();

    FakeTool()
    {
        const QString path = folder + "/claude";
        QFile::copy(sourcePath("cleanup/tests/data/fake-structuring-claude.py"), path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        UserDefaults::setStandard(defaults);
        defaults->set("claudePath", path);
    }
    ~FakeTool() { UserDefaults::setStandard(nullptr); }
    void answer(const QByteArray& text) const
    {
        QFile f(folder + "/answer.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QJsonObject request() const { return QJsonDocument::fromJson(readAll(folder + "/request.json").toUtf8()).object(); }
    bool wasCalled() const { return QFile::exists(folder + "/request.json"); }
};

} // namespace

TEST(NoteStructuring, PromptWithoutAVaultCarriesOnlyTheBareKeyLines)
{
    NoteStructuring::Context context;
    context.today = "2025-03-04";
    const QString expected = QString("Today is 2025-03-04. Resolve any relative due dates against it.\n\n") + kTitleKey
        + "- \"folder\": EXACTLY one of \"dictations\" (ideas, thoughts, decisions, general info)" + kNotebookRule
        + "- \"project\": the ongoing project this clearly belongs to (short name), else \"\"" + kProjectRule + kTags
        + "\n" + kLinks + kSummary + kHedge + "\n" + "\n\nNote:\nBuy milk.";
    EXPECT_EQ(NoteStructuring::userPrompt("Buy milk.", context), expected);
}

TEST(NoteStructuring, PromptListsTheVaultsTagsTitlesProjectsNotebooksAndGlossary)
{
    NoteStructuring::Context context;
    context.today = "2025-03-04";
    context.tags = {"money", "health"};
    context.titles = {"Roadmap", "Ann Lee"};
    context.projects = {"Trading"};
    context.glossary = {"Kubernetes"};
    context.notebooks = {{"recipes", "things to cook"}};
    const QString expected = QString("Today is 2025-03-04. Resolve any relative due dates against it.\n\n") + kTitleKey
        + "- \"folder\": EXACTLY one of \"dictations\" (ideas, thoughts, decisions, general info), \"recipes\" "
          "(things to cook)"
        + kNotebookRule
        + "- \"project\": the ongoing project this clearly belongs to (short name), else \"\"\nExisting projects in "
          "the vault — REUSE the exact name when this belongs to one; only name a new project when none fit: Trading"
        + kProjectRule + kTags
        + "\nExisting tags in the vault — REUSE these whenever they fit; only invent a new tag when none apply: "
          "money, health\n"
        + kLinks
        + "\nExisting notes in the vault — when the note relates to one of these, use its EXACT title in \"links\" "
          "(prefer these over inventing new link names):\n  - Roadmap\n  - Ann Lee"
        + kSummary + kHedge + "\n" + Glossary::correctionInstruction({"Kubernetes"}) + "\n\nNote:\nBuy milk.";
    EXPECT_EQ(NoteStructuring::userPrompt("Buy milk.", context), expected);
}

TEST(NoteStructuring, SystemPromptAsksForOneObjectWithEveryKey)
{
    const QString prompt = NoteStructuring::systemPrompt();
    for (const char* key : {"\"title\"", "\"folder\"", "\"tags\"", "\"links\"", "\"summary\"", "\"project\"",
             "\"people\"", "\"action_items\""})
        EXPECT_TRUE(prompt.contains(QLatin1String(key))) << key;
    EXPECT_TRUE(prompt.contains("exactly one JSON object"));
}

TEST(NoteStructuring, RepliesParseIntoTheAllowedFoldersWithResolvedLinks)
{
    const QList<CustomNotebook> notebooks {{"recipes", ""}};
    const QStringList titles {"Roadmap", "Ann Lee"};
    struct Case {
        const char* reply;
        bool parses;
        const char* folder;
        QStringList links;
    };
    const Case cases[] = {
        {"Here you go:\n```json\n{\"title\":\"Soup\",\"folder\":\" Recipes \",\"links\":[\"roadmap\"]}\n```", true,
            "recipes", {"Roadmap"}},
        {"{\"title\":\"Soup\",\"folder\":\"secret\",\"links\":[]}", true, "dictations", {}},
        {"{\"title\":\"Soup\",\"links\":[\"Soup\",\"ann lee\",\"Ann Lee\",\"Budget\",\"BUDGET\"]}", true, "dictations",
            {"Ann Lee", "Budget"}},
        {"{\"folder\":\"recipes\"}", false, "", {}},
        {"I could not do that.", false, "", {}},
    };
    for (const Case& c : cases) {
        const auto note = NoteStructuring::parse(c.reply, "the text", notebooks, titles);
        ASSERT_EQ(note.has_value(), c.parses) << c.reply;
        if (!note)
            continue;
        EXPECT_EQ(note->folder, c.folder) << c.reply;
        EXPECT_EQ(note->links, c.links) << c.reply;
        EXPECT_EQ(note->body, "the text");
    }
}

TEST(NoteStructuring, StructuresThroughAOneShotRunThatThinks)
{
    FakeTool tool;
    tool.answer("{\"title\":\"Call the bank\",\"tags\":[\"money\"],\"links\":[\"roadmap\"],\"summary\":\"Fees.\","
                "\"project\":\"\",\"people\":[],\"action_items\":[{\"text\":\"Call the bank\",\"owner\":\"\","
                "\"due\":\"\"}]}");
    const auto note = NoteStructuring::structureNote("call the bank", {"Roadmap"}, {}, {}, {});
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title, "Call the bank");
    EXPECT_EQ(note->links, QStringList {"Roadmap"});
    ASSERT_EQ(note->actionItems.size(), 1u);
    const QJsonObject request = tool.request();
    EXPECT_EQ(request.value("thinking").toString(), "1024");
    EXPECT_TRUE(request.value("stdin").toString().endsWith("\n\nNote:\ncall the bank"));
    EXPECT_TRUE(request.value("argv").toVariant().toStringList().contains(NoteStructuring::systemPrompt()));
}

TEST(NoteStructuring, GivesNothingForAnEmptyTextAFailedRunOrNoTitle)
{
    {
        FakeTool tool;
        tool.answer("{\"title\":\"x\"}");
        EXPECT_FALSE(NoteStructuring::structureNote("", {}, {}, {}, {}));
        EXPECT_FALSE(tool.wasCalled());
    }
    {
        FakeTool tool; // no answer: the tool exits 2
        EXPECT_FALSE(NoteStructuring::structureNote("text", {}, {}, {}, {}));
        EXPECT_TRUE(tool.wasCalled());
    }
    {
        FakeTool tool;
        tool.answer("{\"summary\":\"no title\"}");
        EXPECT_FALSE(NoteStructuring::structureNote("text", {}, {}, {}, {}));
    }
}
