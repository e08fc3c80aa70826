#include "speech/AppNameCorrection.h"
#include "speech/CustomWordMatcher.h"
#include "speech/VocabularyListEdit.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

bool haveSystemWordList()
{
    return QFileInfo::exists(QStringLiteral("/usr/share/dict/words"));
}

} // namespace

TEST(CustomWordMatcher, CorrectsWithTheSystemWordList)
{
    if (!haveSystemWordList())
        GTEST_SKIP() << "/usr/share/dict/words is missing (package wamerican)";
    const std::vector<std::tuple<QString, QStringList, QString>> cases = {
        {"we run kubernetis here", {"Kubernetes"}, "we run Kubernetes here"},
        {"push to git hub now", {"GitHub"}, "push to GitHub now"},
        {"git", {"GitHub"}, "git"},
        {"anna smith called", {"Anna Smith", "Anna"}, "Anna Smith called"},
        {"node j s and node js", {"Node.js"}, "node j s and Node js"},
        {"", {"Kubernetes"}, ""},
        {"kubernetis", {}, "kubernetis"},
        // A real word is never turned into a one-word term, however close.
        {"the cloud is up", {"Cloudy"}, "the cloud is up"},
        {"send the post", {"postgres"}, "send the post"},
    };
    for (const auto& [text, terms, expected] : cases)
        EXPECT_EQ(CustomWordMatcher::correct(text, terms), expected) << text.toStdString();
}

TEST(CustomWordMatcher, SystemDictionaryIsLowerCased)
{
    if (!haveSystemWordList())
        GTEST_SKIP() << "/usr/share/dict/words is missing (package wamerican)";
    const QSet<QString>& words = CustomWordMatcher::systemDictionary();
    EXPECT_GT(words.size(), 50000);
    EXPECT_TRUE(words.contains("apple"));
    EXPECT_FALSE(words.contains("Apple"));
}

TEST(CustomWordMatcher, UnreadableWordListDisablesOnlyTheGuard)
{
    const QString missing = test::makeTempDir("dict") + QStringLiteral("/words");
    testing::internal::CaptureStdout();
    const QSet<QString> words = CustomWordMatcher::readWordList(missing);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(words.isEmpty());
    EXPECT_EQ(printed, "CustomWordMatcher: " + missing.toStdString() + " unavailable — real-word guard disabled\n");

    // With an empty guard every heard word may become a term.
    const auto noGuard = [&](const QString& w) { return words.contains(w.toLower()); };
    EXPECT_EQ(CustomWordMatcher::correct("post it", {"postgres"}, noGuard), "postgres it");
}

TEST(CustomWordMatcher, ReadsWordListLinesTrimmedAndLowerCased)
{
    const QString path = test::makeTempDir("dict") + QStringLiteral("/words");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(" Apple\t\n\nbanana\r\n  \nÉclair\n");
    file.close();
    const QSet<QString> words = CustomWordMatcher::readWordList(path);
    // Only blanks and tabs are trimmed; a carriage return stays with its word.
    EXPECT_EQ(words, QSet<QString>({"apple", "banana\r", QString::fromUtf8("éclair")}));
}

TEST(AppNameCorrection, RepairsTheWholeWordOnly)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"TOLVANE rocks", "Tollvane rocks"},
        {"I use tolvane and Tolvane.", "I use Tollvane and Tollvane."},
        {"Tolvanes", "Tolvanes"},
        {"Tollvane", "Tollvane"},
        {"", ""},
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ(AppNameCorrection::correct(in), expected) << in.toStdString();
}

TEST(VocabularyListEdit, AddsParsedTermsWithoutCaseDuplicates)
{
    VocabularyListEdit edit {{"Kubernetes"}};
    edit.add("kubernetes");
    EXPECT_EQ(edit.terms, QStringList({"Kubernetes"}));
    edit.add("GitHub, github\n iPhone ,Kubernetes");
    EXPECT_EQ(edit.terms, QStringList({"Kubernetes", "GitHub", "iPhone"}));
    EXPECT_EQ(VocabularyListEdit::dedupedCaseInsensitively({"b", "A", "a", "B", "c"}), QStringList({"b", "A", "c"}));
}
