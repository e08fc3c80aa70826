#include "cleanup/CleanupWindowing.h"
#include "packages/KlavonKit/KlavonText/TextCharacters.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>
#include <random>

using namespace tollvane;
using W = CleanupWindowing;

namespace {

qsizetype chars(const QString& s)
{
    return klavon::TextCharacters::countOf(s);
}

} // namespace

TEST(CleanupWindowing, SplitOnRegexKeepsSeparatorsAndNoEmptyLastPiece)
{
    EXPECT_EQ(W::splitOnRegex("a\n\nb\n\n", W::paragraphPattern()), QStringList({"a\n\n", "b\n\n"}));
    EXPECT_EQ(W::splitOnRegex("a\n\n\n\nb", W::paragraphPattern()), QStringList({"a\n\n\n\n", "b"}));
    EXPECT_EQ(W::splitOnRegex("a\nb", W::paragraphPattern()), QStringList({"a\nb"}));
    EXPECT_EQ(W::splitOnRegex("", W::paragraphPattern()), QStringList());
    EXPECT_EQ(W::splitOnRegex("One. Two! three", W::sentencePattern()), QStringList({"One. ", "Two! ", "three"}));
    EXPECT_EQ(W::splitOnRegex("One.Two", W::sentencePattern()), QStringList({"One.Two"}));
    EXPECT_EQ(W::splitOnRegex("One.\tTwo", W::sentencePattern()), QStringList({"One.\tTwo"})); // tabs do not count
    EXPECT_EQ(W::splitOnRegex("Why? \n Because.", W::sentencePattern()), QStringList({"Why? \n ", "Because."}));
}

TEST(CleanupWindowing, LastWhitespaceCutIndex)
{
    EXPECT_EQ(W::lastWhitespaceCutIndex("abc def", 5), 4);
    EXPECT_EQ(W::lastWhitespaceCutIndex("abc   def", 4), 6); // the run continues past the position
    EXPECT_EQ(W::lastWhitespaceCutIndex("abcdef", 4), std::nullopt);
    EXPECT_EQ(W::lastWhitespaceCutIndex(" abc", 0), std::nullopt);
    EXPECT_EQ(W::lastWhitespaceCutIndex("ab\ncd", 5), 3);
    EXPECT_EQ(W::lastWhitespaceCutIndex(QString::fromUtf8("e\u0301e\u0301 x"), 3), 3); // characters, not units
}

TEST(CleanupWindowing, HardCutsALongParagraphAtWhiteSpace)
{
    // 2,000 characters of nine-letter words and single blanks, no sentence ends.
    QString paragraph;
    while (paragraph.size() < 2000)
        paragraph += QStringLiteral("abcdefghi ");
    paragraph.truncate(2000);
    const QStringList pieces = W::splitOversizedParagraph(paragraph, 600, 750);
    ASSERT_GE(pieces.size(), 3);
    EXPECT_EQ(pieces.join(QString()), paragraph);
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        EXPECT_LE(chars(pieces.at(i)), 600);
        EXPECT_GT(chars(pieces.at(i)), 590); // cut at the last blank before the mark
        EXPECT_TRUE(pieces.at(i).endsWith(QLatin1Char(' ')));
    }
    EXPECT_LE(chars(pieces.last()), 750);
}

TEST(CleanupWindowing, WhiteSpaceRunStraddlingTheMarkStaysWithThePieceBefore)
{
    const QString text = QString(598, 'a') + QStringLiteral("     ") + QString(300, 'b');
    const QStringList pieces = W::hardCutIfNeeded(text, 600, 750);
    EXPECT_EQ(pieces, QStringList({QString(598, 'a') + QStringLiteral("     "), QString(300, 'b')}));
}

TEST(CleanupWindowing, HardCutStopsWithoutWhiteSpace)
{
    const QString word(2000, 'x');
    EXPECT_EQ(W::hardCutIfNeeded(word, 600, 750), QStringList({word}));
    const QString text = QString(700, 'x') + QLatin1Char(' ') + QString(100, 'y');
    EXPECT_EQ(W::hardCutIfNeeded(text, 600, 750), QStringList({text})); // no blank in the first 600
}

TEST(CleanupWindowing, SingleSentenceWithinHardCutStaysWhole)
{
    const QString paragraph = QString(699, 'a') + QLatin1Char('.');
    EXPECT_EQ(W::splitOversizedParagraph(paragraph, 600, 750), QStringList({paragraph}));
    const QString first = QString(100, 's') + QStringLiteral(".\n\n");
    const QString text = first + paragraph + QStringLiteral("\n\nEnd.");
    const QStringList windows = W::windows(text, 600, 750, 750);
    EXPECT_EQ(windows, QStringList({first, paragraph + QStringLiteral("\n\n"), "End."}));
}

TEST(CleanupWindowing, LongSentencesAreHardCutButShortOnesKeptWhole)
{
    const QString longSentence = QString(400, 'a') + QLatin1Char(' ') + QString(400, 'b') + QStringLiteral(". ");
    const QString shortSentence = QString(650, 'c') + QLatin1Char('.');
    const QStringList pieces = W::splitOversizedParagraph(longSentence + shortSentence, 600, 750);
    EXPECT_EQ(pieces, QStringList({QString(400, 'a') + QLatin1Char(' '), QString(400, 'b') + ". ", shortSentence}));
}

TEST(CleanupWindowing, GroupPacksGreedily)
{
    const QStringList pieces = {QString(400, 'a'), QString(150, 'b'), QString(100, 'c')};
    const QStringList windows = W::group(pieces, 600);
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(chars(windows.at(0)), 550);
    EXPECT_EQ(chars(windows.at(1)), 100);
    EXPECT_EQ(W::group({QString(900, 'a'), QString(10, 'b')}, 600).size(), 2); // an oversized piece stands alone
    EXPECT_EQ(W::group({}, 600), QStringList());
}

TEST(CleanupWindowing, ThresholdDecidesWhetherToWindow)
{
    QString text;
    while (chars(text) < 750)
        text += QStringLiteral("Word. ");
    text.truncate(750);
    EXPECT_EQ(W::windows(text, 600, 750, 750), QStringList({text}));
    const QString longer = text + QLatin1Char('x');
    const QStringList windows = W::windows(longer, 600, 750, 750);
    EXPECT_EQ(windows.size(), 2);
    EXPECT_EQ(windows.join(QString()), longer);
    // Counts are in characters: 750 accented letters written with combining marks are one window.
    QString accented;
    for (int i = 0; i < 750; ++i)
        accented += QString::fromUtf8(i % 10 == 9 ? " " : "e\u0301");
    EXPECT_EQ(W::windows(accented, 600, 750, 750).size(), 1);
}

TEST(CleanupWindowing, SizesByProvider)
{
    EXPECT_EQ(W::sizes("ollama").target, 600);
    EXPECT_EQ(W::sizes("builtin").hardCutThreshold, 750);
    EXPECT_EQ(W::sizes("claude").threshold, 4000);
    EXPECT_EQ(W::sizes("Ollama").target, 1500);
    EXPECT_EQ(W::sizes("tollvane").hardCutThreshold, 3000);
}

TEST(CleanupWindowing, RejoinKeepsWindowSpacingAndFallsBack)
{
    const QStringList windows = {"first one. ", "second one."};
    const QList<W::WindowResult> ok = {W::Cleaned {"First one."}, W::Cleaned {"Second one."}};
    EXPECT_EQ(W::rejoin(windows, ok), (W::Rejoined {"First one. Second one.", false}));
    EXPECT_EQ(W::rejoinWithParagraphBreaks(windows, ok), (W::Rejoined {"First one.\n\nSecond one.", false}));

    const QList<W::WindowResult> partly = {W::Rejected {"first one. "}, W::Cleaned {"Second one."}};
    EXPECT_EQ(W::rejoin(windows, partly), (W::Rejoined {"first one. Second one.", true}));
    EXPECT_EQ(W::rejoinWithParagraphBreaks(windows, {W::Cleaned {"First."}, W::Unreachable {}}),
        (W::Rejoined {"First.\n\nsecond one.", true}));

    // A window without a result keeps its raw text and counts as fallen back; extra results are ignored.
    EXPECT_EQ(W::rejoin(windows, {W::Cleaned {"First one."}}), (W::Rejoined {"First one. second one.", true}));
    EXPECT_EQ(W::rejoinWithParagraphBreaks(windows, {}), (W::Rejoined {"first one. \n\nsecond one.", true}));
    EXPECT_EQ(W::rejoin({"a"}, {W::Cleaned {"A"}, W::Unreachable {}}), (W::Rejoined {"A", false}));
}

TEST(CleanupWindowing, WindowResultEquality)
{
    EXPECT_EQ(W::WindowResult(W::Cleaned {"x"}), W::WindowResult(W::Cleaned {"x"}));
    EXPECT_NE(W::WindowResult(W::Cleaned {"x"}), W::WindowResult(W::Rejected {"x"}));
    EXPECT_NE(W::WindowResult(W::Cleaned {"x"}), W::WindowResult(W::Cleaned {"y"}));
    EXPECT_EQ(W::WindowResult(W::Unreachable {}), W::WindowResult(W::Unreachable {}));
}

// Raw windows always join back to exactly the input, over random text with a fixed seed.
TEST(CleanupWindowing, RawWindowsJoinBackToTheInput)
{
    std::mt19937 rng(20240611u);
    const QStringList atoms
        = {"word", "dictation", "a", "I", "x", QString(200, 'z'), QString::fromUtf8("e\u0301te\u0301"),
            QString::fromUtf8("日本語"), QString::fromUtf8("\U0001F600"), "3.5", "Mr."};
    const QStringList separators = {" ", " ", " ", "  ", "\t", "\n", "\n\n", "\n\n\n\n", ". ", "! ", "? ", ".\n", ".",
        "\r\n", QString::fromUtf8("\u00a0"), ",", " \n "};
    const std::vector<W::Sizes> sizes = {W::localSizes, W::defaultSizes, W::claudeSizes, {50, 80, 80}, {10, 12, 12}};
    for (int round = 0; round < 200; ++round) {
        const int length = std::uniform_int_distribution<int>(0, 600)(rng);
        QString text;
        for (int i = 0; i < length; ++i) {
            text += atoms.at(std::uniform_int_distribution<qsizetype>(0, atoms.size() - 1)(rng));
            if (std::uniform_int_distribution<int>(0, 9)(rng) < 8)
                text += separators.at(std::uniform_int_distribution<qsizetype>(0, separators.size() - 1)(rng));
        }
        for (const W::Sizes& s : sizes) {
            const QStringList windows = W::windows(text, s.target, s.threshold, s.hardCutThreshold);
            ASSERT_EQ(windows.join(QString()), text) << "round " << round << " target " << s.target;
            if (!text.isEmpty()) {
                for (const QString& w : windows)
                    ASSERT_FALSE(w.isEmpty()) << "round " << round;
            }
            // Every window falling back gives the transcript back too.
            QList<W::WindowResult> failed;
            for (const QString& w : windows)
                failed.append(W::Rejected {w});
            ASSERT_EQ(W::rejoin(windows, failed).text, text);
        }
    }
}
