#include "vault/notes/NoteEditPlan.h"
#include "vault/notes/NoteVersionStore.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(NoteEditPlan, SanitizedTagsCleanAndDeduplicate)
{
    EXPECT_EQ(NoteEditPlan::sanitizedTags({"#Work", " work ", "[draft]", "##", "Q3 plan", "a\"b,c"}),
        (QStringList {"Work", "draft", "Q3 plan", "abc"}));
}

TEST(NoteEditPlan, TitleAndTagPlans)
{
    const struct {
        const char* raw;
        const char* title;
        QStringList tags;
        std::optional<QString> out; // none: unchanged
    } cases[] = {
        {"no frontmatter", "T", {"a"}, QString("---\ntitle: \"T\"\ntags: [a]\n---\nno frontmatter")},
        {"no frontmatter", "", {"a b"}, QString("---\ntags: [a-b]\n---\nno frontmatter")},
        {"no frontmatter", "", {}, std::nullopt},
        {"---\ntitle: x\n", "T", {}, std::nullopt},
        {"---\ntitle: \"Old\"\n---\nbody", "Say \"hi\"", {}, QString("---\ntitle: \"Say 'hi'\"\n---\nbody")},
        {"---\ntitle: \"Old\"\n---\n", "two\n\nlines", {}, QString("---\ntitle: \"two lines\"\n---\n")},
        {"---\ntype: note\n---\n", "T", {}, QString("---\ntitle: \"T\"\ntype: note\n---\n")},
        {"---\ntitle: \"T\"\ntags:\n  - a\n  - b\npeople: [x]\n---\n", "", {"a", "B"},
            QString("---\ntitle: \"T\"\ntags: [a, B]\npeople: [x]\n---\n")},
        {"---\ntitle: \"T\"\ntags: [a]\n---\n", "", {}, QString("---\ntitle: \"T\"\n---\n")},
        {"---\ntitle: \"T\"\nsummary: \"s\"\n---\n", "", {"x y"},
            QString("---\ntitle: \"T\"\ntags: [x-y]\nsummary: \"s\"\n---\n")},
        {"---\ntitle: \"T\"\n---\n", "", {"Tag", "tag"}, QString("---\ntitle: \"T\"\ntags: [Tag]\n---\n")},
        {"---\ntitle: \"T\"\ntags: [a, b]\n---\n", "T", {"a", "b"}, std::nullopt},
        {"---\r\ntitle: \"Old\"\r\ntags: [a]\r\n---\r\nbody", "New", {"b"},
            QString("---\r\ntitle: \"New\"\ntags: [b]\n---\r\nbody")},
        {"\xEF\xBB\xBF---\ntitle: \"Old\"\n---\n", "New", {}, QString("\xEF\xBB\xBF---\ntitle: \"New\"\n---\n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoteEditPlan::plan(QString::fromUtf8(c.raw), QString::fromUtf8(c.title), c.tags).text, c.out)
            << c.raw;
}

TEST(NoteEditPlan, IconPlans)
{
    const QString fire = QString::fromUtf8("🔥");
    EXPECT_EQ(NoteEditPlan::planIcon("body", fire).text, "---\nicon: " + fire + "\n---\nbody");
    EXPECT_FALSE(NoteEditPlan::planIcon("body", std::nullopt).isChanged());
    EXPECT_FALSE(NoteEditPlan::planIcon("---\ntitle: x\n---\n", QString("not an icon")).isChanged());
    EXPECT_FALSE(NoteEditPlan::planIcon("---\ntitle: x\n", fire).isChanged());
    EXPECT_EQ(NoteEditPlan::planIcon("---\ntitle: x\n---\n", fire).text, "---\ntitle: x\nicon: " + fire + "\n---\n");
    EXPECT_EQ(NoteEditPlan::planIcon("---\r\ntitle: x\r\n---\r\n", fire).text,
        "---\r\ntitle: x\r\nicon: " + fire + "\r\n---\r\n");
    EXPECT_EQ(NoteEditPlan::planIcon("---\n icon : \"" + fire + "\"\n---\n", std::nullopt).text, QString("---\n---\n"));
    EXPECT_FALSE(NoteEditPlan::planIcon("---\nicon: broken\n---\n", std::nullopt).isChanged());
}

TEST(NoteVersionStore, FoldersStampsAndNames)
{
    EXPECT_EQ(NoteVersionStore::versionsDirectory("/v", ""), "/v/.tollvane/versions");
    EXPECT_EQ(NoteVersionStore::versionsDirectory("/v", "Projects/Alpha"), "/v/.tollvane/versions/Projects/Alpha");
    EXPECT_EQ(NoteVersionStore::relativeDirectory("/v/Projects/Alpha/Kickoff.md", "/v"), "Projects/Alpha");
    EXPECT_EQ(NoteVersionStore::relativeDirectory("/v/./Kickoff.md", "/v/"), "");
    EXPECT_EQ(NoteVersionStore::relativeDirectory("/elsewhere/Kickoff.md", "/v"), "");
    EXPECT_EQ(NoteVersionStore::relativeDirectory("/v", "/v"), "");

    const QDateTime moment(QDate(2024, 5, 1), QTime(15, 45, 2), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(NoteVersionStore::timestamp(moment), "20240501-134502");
    EXPECT_TRUE(NoteVersionStore::isVersionTimestamp("20240501-134502"));
    for (const QString& bad : {QString("20240501134502"), QString("2024050-1134502"), QString("20240501-13450x"),
             QString("20240501-13450\r\n"), QString::fromUtf8("2024０501-134502")})
        EXPECT_FALSE(NoteVersionStore::isVersionTimestamp(bad)) << qPrintable(bad);

    EXPECT_EQ(NoteVersionStore::versions(
                  {"Kickoff.20240501-134502.md", "Kickoff.20240601-000000.mdlock", "Kickoff 2.20240501-134502.md",
                      "Kickoff.2024-05-01.md", "Other.20240701-000000.md", "Kickoff.20240501-134502.txt"},
                  "Kickoff"),
        (QStringList {"Kickoff.20240601-000000.mdlock", "Kickoff.20240501-134502.md"}));
}
