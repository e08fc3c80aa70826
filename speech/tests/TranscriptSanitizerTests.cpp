#include "speech/TranscriptSanitizer.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using tollvane::TranscriptSanitizer;

TEST(TranscriptSanitizer, CleansTheWorkedExamples)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"<|endoftext|> [MUSIC PLAYING]", ""},
        {"Hello [music", "Hello"},
        {"music] hello there", "hello there"},
        {"text|> Hello", "Hello"},
        {"Hello <|endoftext", "Hello"},
        {"Hello <|en| there", "Hello there"},
        {"We use a[0] and f(x).", "We use a[0] and f(x)."},
        {"Wait , what ?", "Wait, what?"},
        {QString::fromUtf8("♪ ... ♫ !"), ""},
        {"one two three four)", "one two"},
        {"costs [5", "costs [5"},
        {"", ""},
        {"   ", ""},
        {"Hello (applause) world", "Hello world"},
        {"Hello *laughs* world", "Hello world"},
        {"Hello **sound effect** world", "Hello world"},
        {"a * b", "a b"},
        {"[ music", ""}, // blanks are skipped before the words after an opener
        {"[ 5 apples", "5 apples"}, // no word after the opener: it goes alone
        {"so [cough", "so"}, // one word after the opener
        {"[rock-and roll later", "later"}, // two words, the hyphen kept inside the first
        {"it's fine) ok", "ok"}, // two words before an orphan closer
        {"ok ) next", "next"}, // one blank is stepped over before the words
        {"5 ) next", "5 next"}, // no word before the closer: it goes alone
        {") next", "next"},
        {"Hello\t\t world", "Hello world"},
        {"Line one.\n\nLine two.", "Line one.\n\nLine two."},
        {"<|startoftranscript|><|en|>Hi there.<|endoftext|>", "Hi there."},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(TranscriptSanitizer::clean(input), expected) << input.toStdString();
}

TEST(TranscriptSanitizer, KeepsTextOfOtherScripts)
{
    EXPECT_EQ(TranscriptSanitizer::clean(QString::fromUtf8("Привет [музыка")), QString::fromUtf8("Привет"));
    EXPECT_EQ(TranscriptSanitizer::clean(QString::fromUtf8("日本語です")), QString::fromUtf8("日本語です"));
    // A letter with a combining accent stays whole.
    EXPECT_EQ(TranscriptSanitizer::clean(QString::fromUtf8("cafe\u0301 [music")), QString::fromUtf8("cafe\u0301"));
}
