#include "packages/KlavonKit/KlavonText/KlavonNumberRepair.h"

#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using klavon::KlavonNumberRepair;

TEST(KlavonNumberRepair, RepairsTheWorkedExamples)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"3 .5 kilos", "3.5 kilos"},
        {"3. 5 kilos", "3.5 kilos"},
        {"10: 30", "10:30"},
        {"10 :30", "10:30"},
        {"1, 000 people", "1,000 people"},
        {"the 21 st century", "the 21st century"},
        {"the 2 nd time", "the 2nd time"},
        {"3 rd", "3rd"},
        {"1 stone", "1 stone"},
        {"abc123", "abc 123"},
        {"version2", "version 2"},
        {"H2O", "H 2O"},
        {QString::fromUtf8("caf\u00e92"), QString::fromUtf8("caf\u00e92")}, // not an ASCII letter
        {"it was 5 .", "it was 5."},
        {"it was 5  .", "it was 5  ."},
        {"2024 ,", "2024,"},
        {"3 .  5", "3.  5"},
        {"12 , 5", "12, 5"},
        {"no digits here", "no digits here"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(KlavonNumberRepair::apply(input), expected) << input.toStdString();
}

TEST(KlavonNumberRepair, DigitsOfOtherScriptsCount)
{
    // Arabic-Indic digits are decimal digits too.
    EXPECT_EQ(KlavonNumberRepair::apply(QString::fromUtf8("\u0663 .\u0665")), QString::fromUtf8("\u0663.\u0665"));
}
