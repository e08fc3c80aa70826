#include "vault/FrontmatterBlock.h"
#include "vault/VaultFrontmatter.h"

#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::VaultLibrary;

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(VaultFrontmatter, ReadsTheDialectKeyByKey)
{
    const Front f = parseFrontmatter(s("---\n"
                                       "title: Plan: the second\n"
                                       "tags: [alpha, \"beta gamma\", 'delta', , #q3]\n"
                                       "created: 2024-05-01\n"
                                       "type: \"note\"\n"
                                       "project: [[Apollo]]\n"
                                       "people: [[Ann]], [[Bob Ray]]\n"
                                       "id: 'abc'\n"
                                       "source: marrowbeck\n"
                                       "updated: 2024-05-02T10:00:00Z\n"
                                       "phone-id: P1\n"
                                       "icon: 🚀\n"
                                       "created_by: claude-code\n"
                                       "edited_by: Claude\n"
                                       "origin: phone\n"
                                       "Title: ignored, keys have case\n"
                                       "---\n"
                                       "Body"));
    EXPECT_EQ(f.title, s("Plan: the second"));
    EXPECT_EQ(f.tags, QStringList({s("alpha"), s("beta gamma"), s("delta"), s("#q3")}));
    EXPECT_EQ(f.created, s("2024-05-01"));
    EXPECT_EQ(f.type, s("note"));
    EXPECT_EQ(f.project, s("Apollo"));
    EXPECT_EQ(f.people, QStringList({s("Ann"), s("Bob Ray")}));
    EXPECT_EQ(f.id, s("abc"));
    EXPECT_EQ(f.source, s("marrowbeck"));
    EXPECT_EQ(f.updated, s("2024-05-02T10:00:00Z"));
    EXPECT_EQ(f.phoneID, s("P1"));
    EXPECT_EQ(f.icon, s("🚀"));
    EXPECT_EQ(f.createdBy, s("claude-code"));
    EXPECT_EQ(f.editedBy, std::nullopt); // upper case is no marker
    EXPECT_EQ(f.origin, s("phone"));
}

TEST(VaultFrontmatter, ListsInlineAndInBlocks)
{
    struct Case {
        const char* text;
        QStringList tags;
    };
    const Case cases[] = {
        {"---\ntags: two words\n---\n", {s("two words")}},
        {"---\ntags:\n  - one\n  - 'two'\n\n  - after the blank\n---\n", {s("one"), s("two")}},
        {"---\ntags: [a]\ntags:\n- b\n---\n", {s("a"), s("b")}}, // block items join the inline ones
        {"---\ntags:\n- b\ntags: [a]\n---\n", {s("a")}}, // a later inline value replaces
        {"---\ntags:\n- \"\"\n---\n", {s("")}}, // an empty block item still counts
        {"---\ntags: [x]\ntitle: T\n- stray\n---\n", {s("x")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseFrontmatter(s(c.text)).tags, c.tags);
    }
    EXPECT_EQ(
        parseFrontmatter(s("---\npeople:\n- [[Ann]]\n- \"\"\n- Bo\n---\n")).people, QStringList({s("Ann"), s("Bo")}));
    // A note's other names, in either list form and under either key; the last key given wins.
    EXPECT_EQ(parseFrontmatter(s("---\naliases: [Dana, \"D. Smith\"]\n---\n")).aliases,
        QStringList({s("Dana"), s("D. Smith")}));
    EXPECT_EQ(parseFrontmatter(s("---\naliases:\n  - '[[Dana]]'\n  - \"\"\n  - Ann\n---\n")).aliases,
        QStringList({s("Dana"), s("Ann")}));
    EXPECT_EQ(parseFrontmatter(s("---\naliases: [a]\nalias: Bee\n---\n")).aliases, QStringList({s("Bee")}));
}

TEST(VaultFrontmatter, MarkersAndIconsAreCheckedAndTheLastValueWins)
{
    EXPECT_EQ(parseFrontmatter(s("---\ncreated_by: a-b-3\n---\n")).createdBy, s("a-b-3"));
    EXPECT_EQ(parseFrontmatter(s("---\ncreated_by: ") + QString(33, u'a') + s("\n---\n")).createdBy, std::nullopt);
    EXPECT_EQ(parseFrontmatter(s("---\ncreated_by: ") + QString(32, u'a') + s("\n---\n")).createdBy, QString(32, u'a'));
    EXPECT_EQ(parseFrontmatter(s("---\nicon: ab\n---\n")).icon, std::nullopt);
    EXPECT_EQ(parseFrontmatter(s("---\ntitle: A\ntitle: B\n---\n")).title, s("B"));
    EXPECT_EQ(parseFrontmatter(s("---\ntitle:\n---\n")).title, s(""));
    EXPECT_EQ(parseFrontmatter(s("no frontmatter\ntitle: X\n")), Front());
    EXPECT_EQ(parseFrontmatter(s("")), Front());
}

TEST(VaultFrontmatter, CarriageReturnsAndAByteOrderMarkReadLikeAnyNote)
{
    // Files saved on other systems: a note with CRLF line ends keeps its title and tags.
    const QString crlf = s("---\r\ntitle: Plan\r\ntags: [a, b]\r\nstatus: Draft\r\n---\r\nHello\r\n");
    EXPECT_EQ(parseFrontmatter(crlf).title, s("Plan"));
    EXPECT_EQ(parseFrontmatter(crlf).tags, QStringList({s("a"), s("b")}));
    EXPECT_EQ(frontmatterStatus(crlf), s("Draft"));
    EXPECT_EQ(body(crlf), s("Hello"));

    const QString bom = QChar(0xFEFF) + s("---\ntitle: Plan\n---\nHello");
    EXPECT_EQ(parseFrontmatter(bom).title, s("Plan"));
    EXPECT_EQ(body(bom), s("Hello"));

    // Only the opening line may carry the mark, and a delimiter holds nothing else.
    EXPECT_FALSE(FrontmatterBlock::locate(s("--- \ntitle: x\n---\n")).present);
    EXPECT_FALSE(FrontmatterBlock::locate(s(" ---\ntitle: x\n---\n")).present);
    EXPECT_FALSE(FrontmatterBlock::locate(s("---\ntitle: x\n") + QChar(0xFEFF) + s("---\n")).closed);
}

TEST(VaultFrontmatter, StatusIsReadLeniently)
{
    struct Case {
        const char* text;
        std::optional<QString> status;
    };
    const Case cases[] = {
        {"---\nstatus: Doing\n---\n", s("Doing")},
        {"---\nstatus : Doing\n---\n", s("Doing")},
        {"---\nstatus: \"say \\\"hi\\\"\"\n---\n", s("say \"hi\"")},
        {"---\nstatus: 'it''s done'\n---\n", s("it's done")},
        {"---\nstatus: \"\"\nstatus: Later\n---\n", std::nullopt}, // only the first status line counts
        {"---\n status: Indented\n---\n", std::nullopt},
        {"---\nstatuses: x\n---\n", std::nullopt},
        {"---\nstatus: Open\n", std::nullopt}, // never closes
        {"status: Open\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(frontmatterStatus(s(c.text)), c.status);
    }
    // The block has to close within the first 16,384 characters.
    const QString longNote = s("---\nstatus: Open\nsummary: ") + QString(16384, u'x') + s("\n---\n");
    EXPECT_EQ(frontmatterStatus(longNote), std::nullopt);
}

TEST(VaultFrontmatter, BodyAndBodyStartLine)
{
    const QString text = s("---\ntitle: T\n---\n\n\nHello\n");
    EXPECT_EQ(body(text), s("Hello"));
    EXPECT_EQ(bodyStartLine(text.split(u'\n')), 5);
    EXPECT_EQ(replacingBody(text, s("  Hi \n")), s("---\ntitle: T\n---\n\nHi\n"));

    const QString plain = s("  just text \n");
    EXPECT_EQ(body(plain), plain); // no frontmatter: unchanged, not trimmed
    EXPECT_EQ(bodyStartLine(plain.split(u'\n')), 0);
    EXPECT_EQ(replacingBody(plain, s("new")), s("new\n"));

    const QString open = s("---\ntitle: T\nstill frontmatter");
    EXPECT_EQ(body(open), s(""));
    EXPECT_EQ(bodyStartLine(open.split(u'\n')), 3);
}

TEST(VaultFrontmatter, ReplacingTheBodyOfAnUnclosedBlockKeepsEveryLine)
{
    const QString open = s("---\ntitle: T\nnotes: kept");
    const QString replaced = replacingBody(open, s("New body"));
    EXPECT_TRUE(replaced.startsWith(open));
    EXPECT_EQ(parseFrontmatter(replaced).title, s("T"));
    EXPECT_EQ(body(replaced), s("New body"));
    EXPECT_EQ(replacingBody(open, s("  ")), open);

    const QString crlf = s("---\r\ntitle: T\r\n---\r\nold\r\n");
    EXPECT_EQ(replacingBody(crlf, s("new")), s("---\r\ntitle: T\r\n---\r\n\nnew\n"));
}
