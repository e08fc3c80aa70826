#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/LinkResolver.h"
#include "vault/TagVocabulary.h"
#include "vault/VaultIndex.h"
#include "vault/tests/VaultFixture.h"

#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {
QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}
} // namespace

TEST(VaultIndex, TitlesAreStemsWithOneSpellingEach)
{
    test::FixtureVault v;
    v.write(s("a/Plan.md"), "x");
    v.seal(s("b/plan.md"), s("sealed"), test::testKey());
    v.write(s("zeta.md"), "x");
    v.write(s("Alpha.MD"), "x");
    v.write(s(".hidden.md"), "x");
    v.write(s("notes.txt"), "x");
    EXPECT_EQ(VaultIndex::titles(v.root), QStringList({s("Alpha"), s("Plan"), s("zeta")}));
}

TEST(VaultIndex, TagsAndPeopleFromFrontmatterLists)
{
    test::FixtureVault v;
    v.write(s("one.md"), "---\ntags: [Plain, \"Quoted\", 'single']\npeople: Solo\n---\n");
    v.write(s("two.md"), "---\r\ntags:\r\n  - Block\r\npeople: [[[Ann]], [[Bob]\r\n---\r\n");
    v.write(s("three.md"), "---\npeople:\n- Ann\n- \"[[Cy]]\"\nTags: [Wrong case]\n---\n");
    v.write(s("meetings/call.md"), "---\npeople: [Dee]\n---\n");
    v.write(s("meetings.md"), "---\npeople: [Eve]\n---\n");
    v.write(s("nofront.md"), "tags: [x]\n");
    v.seal(s("locked.md"), s("---\ntags: [secret]\npeople: [Spy]\n---\n"), test::testKey());

    EXPECT_EQ(VaultIndex::tags(v.root, VaultLockState::locked()),
        QStringList({s("block"), s("plain"), s("quoted"), s("single")}));
    EXPECT_TRUE(VaultIndex::tags(v.root, VaultLockState::unlocked(test::testKey())).contains(s("secret")));
    EXPECT_EQ(VaultIndex::people(v.root, {s("meetings")}, VaultLockState::locked()),
        QStringList({s("[[Bob"), s("Ann"), s("Cy"), s("Eve")}));
    EXPECT_TRUE(VaultIndex::people(v.root, {}, VaultLockState::locked()).contains(s("Dee")));
}

TEST(VaultIndex, ReadsOneListKey)
{
    EXPECT_EQ(VaultIndex::frontmatterList(s("---\ntags: a\n---\n"), s("tags")), QStringList());
    EXPECT_EQ(
        VaultIndex::frontmatterList(s("---\ntags: [a]\ntags:\n - b\n---\n"), s("tags")), QStringList({s("a"), s("b")}));
    EXPECT_EQ(VaultIndex::frontmatterList(s("---\ntags: [a, , b]\n---\n"), s("tags")), QStringList({s("a"), s("b")}));
    EXPECT_EQ(VaultIndex::frontmatterList(s("x\n---\ntags: [a]\n---\n"), s("tags")), QStringList());
}

TEST(VaultIndex, ProjectsAreTheNotesOfTheProjectsFolder)
{
    test::FixtureVault v;
    v.write(s("projects/Beta.md"), "x");
    v.write(s("projects/alpha.md"), "x");
    v.write(s("projects/ALPHA.mdlock"), "x");
    v.write(s("projects/deeper/Gamma.md"), "x");
    v.write(s("projects/.hidden.md"), "x");
    EXPECT_EQ(VaultIndex::projects(v.root), QStringList({s("ALPHA"), s("Beta")}));
    EXPECT_EQ(VaultIndex::projects(v.path(s("none"))), QStringList());
}

TEST(TagVocabulary, TrimsFoldsAndDeduplicates)
{
    VaultDoc a, b;
    a.tags = {s(" Work"), s("q3"), s("  ")};
    b.tags = {s("work"), s("Alpha")};
    EXPECT_EQ(TagVocabulary::derive({a, b}), QStringList({s("alpha"), s("q3"), s("work")}));
}

// Kept up to date note by note, the vocabulary is the one derived from the whole: a tag stays while another note
// has it, a note that names a tag twice counts once.
TEST(TagVocabulary, CountedByTheNotesThatComeAndGoIsTheDerivedOne)
{
    const auto note = [](QStringList tags) {
        VaultDoc d;
        d.tags = std::move(tags);
        return d;
    };
    const VaultDoc a = note({s("Work"), s("work ")}), b = note({s("work"), s("q3")}), c = note({s("Alpha")});
    const VaultDoc bRetagged = note({s("q4")});
    TagVocabulary::Counted counted;
    counted.reset({a, b});
    EXPECT_EQ(counted.vocabulary(), TagVocabulary::derive({a, b}));
    counted.remove({a});
    EXPECT_EQ(counted.vocabulary(), TagVocabulary::derive({b})) << "b still has work";
    counted.add({c});
    counted.remove({b});
    counted.add({bRetagged});
    EXPECT_EQ(counted.vocabulary(), TagVocabulary::derive({c, bRetagged}));
    counted.remove({c, bRetagged});
    EXPECT_TRUE(counted.vocabulary().isEmpty());
}

TEST(LinkResolver, ResolvesByCaseThenByLettersAndDigits)
{
    const QStringList existing = {s("Project Apollo"), s("Q3 Review"), s("Café Notes")};
    EXPECT_EQ(LinkResolver::resolve(s("project apollo"), existing), s("Project Apollo"));
    EXPECT_EQ(LinkResolver::resolve(s("q3-review!"), existing), s("Q3 Review"));
    EXPECT_EQ(LinkResolver::resolve(s("café notes"), existing), s("Café Notes"));
    EXPECT_EQ(LinkResolver::resolve(s("--"), existing), std::nullopt);
    EXPECT_EQ(LinkResolver::normalize(s("Q3: Review (draft)")), s("q3reviewdraft"));

    EXPECT_EQ(LinkResolver::resolveAll(
                  {s("project apollo"), s("  New Idea "), s("PROJECT-APOLLO"), s("my note"), s("new idea"), s("")},
                  existing, s("My Note")),
        QStringList({s("Project Apollo"), s("New Idea")}));
    EXPECT_EQ(LinkResolver::resolveAll({s("!!"), s("x")}, existing, s("??")), QStringList({s("x")}));
}
