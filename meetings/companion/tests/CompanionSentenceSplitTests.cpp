#include "meetings/companion/CompanionSentenceSplit.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(CompanionSentenceSplit, CutsAtSentenceEndsButNotAfterAbbreviationsOrInitialisms)
{
    struct Case {
        const char* text;
        QStringList sentences;
    };
    const std::vector<Case> cases = {
        {"Dr. Smith arrived. He sat down.", {"Dr. Smith arrived.", "He sat down."}},
        {"We met the U.S. team. Done!", {"We met the U.S. team.", "Done!"}},
        {"He said \u201Cstop.\u201D Then left.", {"He said \u201Cstop.\u201D", "Then left."}},
        {"Version 2.5 shipped", {"Version 2.5 shipped"}},
        {"Wait... what?", {"Wait...", "what?"}},
        {"Wait\u2026 what?", {"Wait\u2026 what?"}},
        {"Really?! Yes.", {"Really?!", "Yes."}},
        {"See (Dr. Who) now. Ok", {"See (Dr. Who) now.", "Ok"}},
        {"Meet at 9 a.m. sharp. Bye", {"Meet at 9 a.m. sharp.", "Bye"}},
        {"Plan A. Then B.", {"Plan A.", "Then B."}}, // "A." is no initialism
        {"wait...what", {"wait...what"}},
        {"", {}},
        {"   \n ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompanionSentenceSplit::sentences(QString::fromUtf8(c.text)), c.sentences) << c.text;
}

TEST(CompanionSentenceSplit, SentenceIdsNameTheParagraphAndPosition)
{
    const auto sentences = CompanionSentenceSplit::sentences(QStringLiteral("One. Two."), -1);
    ASSERT_EQ(sentences.size(), 2);
    EXPECT_EQ(sentences[0], (CompanionSentenceSplit::Sentence {QStringLiteral("-1#0"), QStringLiteral("One.")}));
    EXPECT_EQ(sentences[1].id, QStringLiteral("-1#1"));
    EXPECT_TRUE(CompanionSentenceSplit::isDottedInitialism(QStringLiteral("A.B.C.")));
    EXPECT_FALSE(CompanionSentenceSplit::isDottedInitialism(QStringLiteral("U.S")));
    EXPECT_FALSE(CompanionSentenceSplit::isDottedInitialism(QStringLiteral("A.")));
}
