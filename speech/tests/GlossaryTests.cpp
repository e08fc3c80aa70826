#include "speech/Glossary.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(Glossary, ParseCustomSplitsAtCommasAndLineFeeds)
{
    EXPECT_EQ(
        Glossary::parseCustom(" Kubernetes, GitHub\n\n  iPhone ,"), QStringList({"Kubernetes", "GitHub", "iPhone"}));
    EXPECT_EQ(Glossary::parseCustom("a,a"), QStringList({"a", "a"}));
    EXPECT_EQ(Glossary::parseCustom(""), QStringList());
    EXPECT_EQ(Glossary::parseCustom("Vanilla Bean\t"), QStringList({"Vanilla Bean"}));
}

TEST(Glossary, WhisperPromptFitsTheBudgetInReverse)
{
    EXPECT_EQ(Glossary::whisperPrompt({"Alpha", "Beta"}, 24), "Beta, Alpha.");
    EXPECT_EQ(Glossary::whisperPrompt({QString(200, 'x'), "a"}, 24), "");
    EXPECT_EQ(Glossary::whisperPrompt({}, 24), "");
    EXPECT_EQ(Glossary::whisperPrompt({"Alpha"}, 0), "");
    // "Kubernetes" costs 4, so six fit in 24 and the seventh is left out.
    QStringList many;
    for (int i = 0; i < 7; ++i)
        many.append(QStringLiteral("Kubernete%1").arg(i));
    EXPECT_EQ(Glossary::whisperPrompt(many, 24).count(QStringLiteral(", ")), 5);
    EXPECT_TRUE(Glossary::whisperPrompt(many, 24).endsWith("Kubernete0."));
    // Bytes, not characters: "é" is two bytes.
    EXPECT_EQ(Glossary::whisperPrompt({QString::fromUtf8("ééé"), "x"}, 3), QString::fromUtf8("ééé."));
    EXPECT_EQ(Glossary::whisperPrompt({"", "x"}, 1), ".");
}

TEST(Glossary, CorrectionInstruction)
{
    EXPECT_EQ(Glossary::correctionInstruction({}), "");
    const QString one = Glossary::correctionInstruction({"Tollvane"});
    EXPECT_EQ(one,
        QString::fromUtf8(
            "\nKnown correct spellings — if the transcript clearly contains a misspelling or mis-casing of one of "
            "these, correct it to the exact form shown; never force an unrelated word to match: Tollvane. Never "
            "introduce one of these terms unless it is already recognizably present in the transcript in some spoken "
            "form — for example, if the transcript reads \"I don't know.\" and \"Vanilla Bean\" is on this list, do "
            "NOT change it to \"I don't know, Vanilla Bean.\" because nothing in the transcript sounds like that "
            "term."));
    EXPECT_TRUE(Glossary::correctionInstruction({"A", "B"}).contains("to match: A, B. Never"));
}

TEST(Glossary, IsSpeakable)
{
    for (const char* term : {"Wi-Fi", "O'Brien", "Node.js", "TCP/IP", "#hashtag", "C++", "", "Zoë", "東京", "Ⅻ"})
        EXPECT_TRUE(Glossary::isSpeakable(QString::fromUtf8(term))) << term;
    for (const char* term : {"rocket 🚀", "a:b", "[x]", "(x)", "semi;colon", "tab\there", "a_b"})
        EXPECT_FALSE(Glossary::isSpeakable(QString::fromUtf8(term))) << term;
}

TEST(Glossary, BuiltinTechComesFromTheInstalledSourceOnce)
{
    Glossary::setBuiltinTermsSource(nullptr);
    EXPECT_TRUE(Glossary::builtinTech().isEmpty());
    int loads = 0;
    Glossary::setBuiltinTermsSource([&] {
        ++loads;
        return QStringList {"Kubernetes", "PostgreSQL"};
    });
    EXPECT_EQ(Glossary::builtinTech(), QStringList({"Kubernetes", "PostgreSQL"}));
    EXPECT_EQ(Glossary::builtinTech(), QStringList({"Kubernetes", "PostgreSQL"}));
    EXPECT_EQ(loads, 1);
    Glossary::setBuiltinTermsSource(nullptr);
}
