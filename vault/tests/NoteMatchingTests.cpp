#include "vault/NoteMatching.h"
#include "vault/PaletteFold.h"

#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::VaultLibrary;

namespace {
QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}
} // namespace

TEST(NoteMatching, EveryTermIsFoundInSomeField)
{
    const QStringList tags = {s("work"), s("Quarterly")};
    EXPECT_TRUE(matches(s("   "), s("T"), tags, s(""), s("")));
    EXPECT_TRUE(matches(s("plan quart"), s("The Plan"), tags, s(""), s("")));
    EXPECT_FALSE(matches(s("plan missing"), s("The Plan"), tags, s("body"), s("")));
    EXPECT_TRUE(matches(s("cafe"), s("Le Café"), {}, s(""), s(""))); // diacritics ignored
    EXPECT_TRUE(matches(s("ÉCOLE"), s(""), {}, s("une école"), s("")));
    EXPECT_TRUE(matches(s("plan-2"), s(""), {}, s(""), s("plan-2")));
    EXPECT_FALSE(matches(s("x"), s(""), {}, s(""), s("")));
}

TEST(NoteMatching, ContextLineSaysWhereTheMatchIs)
{
    const QString longBody = QString(40, u'a') + s(" the needle here ") + QString(40, u'b');
    const auto excerpt = matchContext(s("needle"), s("T"), {}, longBody, s(""), 10);
    EXPECT_EQ(excerpt, s("…aaaaa the needle here bbbb…"));
    EXPECT_EQ(matchContext(s("needle"), s("T"), {}, s("a needle\nb"), s(""), 10), s("a needle b"));
    EXPECT_EQ(matchContext(s("plan"), s("The Plan"), {}, s("body"), s(""), 10), s("Match in title"));
    EXPECT_EQ(matchContext(s("zzz q3"), s("T"), {s("work"), s("q3")}, s("body"), s(""), 10), s("Tag: q3"));
    EXPECT_EQ(matchContext(s("file"), s("T"), {}, s("body"), s("my-file"), 10), s("Filename: my-file"));
    EXPECT_EQ(matchContext(s("   "), s("T"), {}, s("body"), s(""), 10), std::nullopt);
    EXPECT_EQ(matchContext(s("none"), s("T"), {}, s("body"), s(""), 10), std::nullopt);
}

TEST(NoteMatching, ExcerptStartsAtTheEarliestTermAndMapsFoldedText)
{
    // The earlier occurrence wins whatever the term order; the cut is taken from the original, accents and all.
    EXPECT_EQ(snippet(s("x Résumé then plan"), s("plan resume"), 2), s("x Résumé t…"));
    EXPECT_EQ(snippet(s("line one\r\nline two"), s("two"), 20), s("line one line two"));
    EXPECT_EQ(snippet(s("abc"), s("   "), 5), std::nullopt);
    EXPECT_EQ(snippet(s("abc"), 1, 1, 0), s("…b…"));
    EXPECT_EQ(snippet(s("abc"), 0, 3, 5), s("abc"));
}

TEST(PaletteFold, LowersAsciiAndKeepsPartsApart)
{
    const PaletteFold fold(s("Plan"), s("a b"), s("plan-2"));
    EXPECT_EQ(fold.all(), QByteArray("plan\0a b\0plan-2", 15));
    EXPECT_EQ(fold.tags(), QByteArrayView("a b"));
    EXPECT_FALSE(PaletteFold::contains(fold.all(), QByteArray("plan a")));
    EXPECT_TRUE(PaletteFold::contains(fold.all(), QByteArray("an-2")));
    EXPECT_FALSE(PaletteFold::contains(fold.all(), QByteArray()));
    EXPECT_FALSE(PaletteFold::contains(QByteArray("ab"), QByteArray("abc")));

    const PaletteFold accented(s("Café"), s("work"), s("cafe"));
    EXPECT_EQ(accented.title(), std::nullopt);
    EXPECT_TRUE(accented.all().isEmpty());
    EXPECT_EQ(accented.tags(), QByteArrayView("work"));
    EXPECT_EQ(accented.filename(), QByteArrayView("cafe"));
    // A part after one that is not ASCII, and an empty one before it.
    const PaletteFold middle(s(""), s("déjà"), s("Notes"));
    EXPECT_EQ(middle.title(), QByteArrayView(""));
    EXPECT_EQ(middle.tags(), std::nullopt);
    EXPECT_EQ(middle.filename(), QByteArrayView("notes"));
    EXPECT_EQ(PaletteFold::asciiLowered(s("")), QByteArray(""));
    EXPECT_EQ(PaletteFold::asciiLowered(s("AZaz09[]")), QByteArray("azaz09[]"));

    // Equal as their parts are, whether a copy shares the bytes or a fold made again holds its own.
    const PaletteFold copy = fold;
    EXPECT_EQ(copy, fold);
    EXPECT_EQ(PaletteFold(s("plan"), s("A B"), s("Plan-2")), fold);
    EXPECT_NE(PaletteFold(s("Plan"), s("a c"), s("plan-2")), fold);
    EXPECT_NE(PaletteFold(s("Plan a"), s(""), s("b plan-2")), fold) << "the same letters, parted elsewhere";
    EXPECT_NE(PaletteFold(s("Café"), s("work"), s("cafe")), PaletteFold(s("Cafe"), s("work"), s("cafe")));
}
