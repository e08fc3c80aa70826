#include "testing/QtPrinters.h"
#include "vault/GlossaryVocabulary.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(GlossaryVocabulary, DerivesPeopleProjectsAndTags)
{
    using Doc = GlossaryVocabulary::Document;
    const QList<Doc> docs = {
        {"conversations/Team", {"Zed"}, {"Standup"}, "call"},
        {"Projects", {}, {" roadmap "}, "Apollo.md"},
        {"projects", {}, {}, "apollo"},
        {"projects/sub", {}, {}, "Hermes"},
        {"", {"ann", " Bob\t", ""}, {"standup", ""}, "note"},
        {"notes", {"Ann", "bob", "Cy"}, {"Alpha"}, "other"},
    };
    const GlossaryVocabulary::Terms terms = GlossaryVocabulary::derive(docs, "/ignored");
    EXPECT_EQ(terms.people, QStringList({"ann", "Bob", "Cy"}));
    EXPECT_EQ(terms.projects, QStringList({"Apollo"}));
    EXPECT_EQ(terms.tags, QStringList({"alpha", "roadmap", "standup"}));
}

TEST(GlossaryVocabulary, SortsByLowerCaseThenExactText)
{
    const GlossaryVocabulary::Terms terms = GlossaryVocabulary::derive({{"", {"bea", "Al", "Ål", "ál"}, {}, "x"}}, "/");
    EXPECT_EQ(terms.people.first(), "Al");
    EXPECT_EQ(terms.people.at(1), "bea");
}

TEST(GlossaryVocabulary, NormalizedPaths)
{
    EXPECT_EQ(GlossaryVocabulary::normalized("/Users/a/Vault/"), "/Users/a/Vault");
    EXPECT_EQ(GlossaryVocabulary::normalized("/"), "/");
    EXPECT_EQ(GlossaryVocabulary::normalized("/Users/a/./b/../Vault"), "/Users/a/Vault");
    EXPECT_EQ(GlossaryVocabulary::normalized("rel"), QDir::cleanPath(QDir::currentPath() + "/rel"));
}

TEST(GlossaryVocabulary, HoldsTheDocumentsOfTheVaultPublishedLast)
{
    using Doc = GlossaryVocabulary::Document;
    GlossaryVocabulary::publish("/vaults/one/", {Doc {"", {"Ann"}, {}, "a"}});
    ASSERT_TRUE(GlossaryVocabulary::documents("/vaults/one").has_value());
    EXPECT_EQ(GlossaryVocabulary::documents("/vaults/one")->first().people, QStringList({"Ann"}));
    EXPECT_FALSE(GlossaryVocabulary::documents("/vaults/two").has_value());

    GlossaryVocabulary::publish("/vaults/two", {});
    EXPECT_FALSE(GlossaryVocabulary::documents("/vaults/one").has_value());
    EXPECT_TRUE(GlossaryVocabulary::documents("/vaults/two/")->isEmpty());

    GlossaryVocabulary::clear();
    EXPECT_FALSE(GlossaryVocabulary::documents("/vaults/two").has_value());
}

TEST(GlossaryVocabulary, ALazyPublishMakesItsDocumentsOnceAndOnlyWhenAsked)
{
    using Doc = GlossaryVocabulary::Document;
    int made = 0;
    const auto maker = [&made](QString person) {
        return [&made, person] {
            ++made;
            return QList<Doc> {Doc {"", {person}, {}, "a"}};
        };
    };
    (void)GlossaryVocabulary::publishLazily("/vaults/lazy", maker("Ann"));
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(GlossaryVocabulary::documents("/vaults/other").has_value());
    EXPECT_EQ(made, 0);
    EXPECT_EQ(GlossaryVocabulary::documents("/vaults/lazy")->first().people, QStringList({"Ann"}));
    EXPECT_EQ(GlossaryVocabulary::documents("/vaults/lazy")->first().people, QStringList({"Ann"}));
    EXPECT_EQ(made, 1);

    // A newer publish displaces a maker never asked for; a relock forgets one.
    (void)GlossaryVocabulary::publishLazily("/vaults/lazy", maker("Bea"));
    EXPECT_TRUE(GlossaryVocabulary::publishLazily("/vaults/lazy", maker("Cid")));
    EXPECT_EQ(GlossaryVocabulary::documents("/vaults/lazy")->first().people, QStringList({"Cid"}));
    EXPECT_EQ(made, 2);
    (void)GlossaryVocabulary::publishLazily("/vaults/lazy", maker("Dee"));
    GlossaryVocabulary::clear();
    EXPECT_FALSE(GlossaryVocabulary::documents("/vaults/lazy").has_value());
    EXPECT_EQ(made, 2);
}
