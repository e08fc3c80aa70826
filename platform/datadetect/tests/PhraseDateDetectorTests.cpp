#include "platform/datadetect/PhraseDateDetector.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// Wednesday 11 March 2026, 09:00 in a fixed zone so the cases do not depend on the machine.
const QTimeZone kZone("Europe/Berlin");
const QDateTime kNow(QDate(2026, 3, 11), QTime(9, 0), kZone);

QDateTime at(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), kZone);
}

} // namespace

TEST(PhraseDateDetector, ResolvesPhrasesAgainstNow)
{
    struct Case {
        const char* text;
        QDateTime date;
        const char* phrase;
    };
    const Case cases[] = {
        {"call Bob tomorrow", at(2026, 3, 12), "tomorrow"},
        {"Tomorrow", at(2026, 3, 12), "Tomorrow"},
        {"fix it today", at(2026, 3, 11), "today"},
        {"tonight: taxes", at(2026, 3, 11, 20), "tonight"},
        {"the day after tomorrow", at(2026, 3, 13), "the day after tomorrow"},
        {"send by Friday", at(2026, 3, 13), "by Friday"},
        {"Wednesday standup", at(2026, 3, 11), "Wednesday"},
        {"next Wednesday", at(2026, 3, 18), "next Wednesday"},
        {"since last Wednesday", at(2026, 3, 4), "last Wednesday"},
        {"review on Sat", at(2026, 3, 14), "on Sat"},
        {"in 3 days", at(2026, 3, 14), "in 3 days"},
        {"in two weeks", at(2026, 3, 25), "in two weeks"},
        {"in a month", at(2026, 4, 11), "in a month"},
        {"next week", at(2026, 3, 18), "next week"},
        {"May 5", at(2026, 5, 5), "May 5"},
        {"due March 1st", at(2027, 3, 1), "March 1st"}, // passed this year: next year's
        {"5th of May 2027", at(2027, 5, 5), "5th of May 2027"},
        {"12 Sept", at(2026, 9, 12), "12 Sept"},
        {"ship 2026-04-01", at(2026, 4, 1), "2026-04-01"},
        {"ship 4/1", at(2026, 4, 1), "4/1"},
        {"ship 12/31/27", at(2027, 12, 31), "12/31/27"},
        {"at 3pm", at(2026, 3, 11, 15), "at 3pm"},
        {"tomorrow at 3:30 pm", at(2026, 3, 12, 15, 30), "tomorrow at 3:30 pm"},
        {"at 3pm tomorrow", at(2026, 3, 12, 15), "at 3pm tomorrow"},
        {"Friday noon", at(2026, 3, 13, 12), "Friday noon"},
        {"Friday or Monday", at(2026, 3, 13), "Friday"}, // the first phrase wins
        {"June 3 at 17:45", at(2026, 6, 3, 17, 45), "June 3 at 17:45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const auto found = PhraseDateDetector().firstMatch(text, kNow);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->date, c.date);
        EXPECT_EQ(text.mid(found->start, found->length), QString::fromUtf8(c.phrase));
    }
}

TEST(PhraseDateDetector, FindsNothingInOrdinaryWords)
{
    for (const char* text : {"", "we may ship soon", "sat down with Ann", "the plan", "Feb 30", "13/45", "v1/2",
             "march on", "in time", "version 2.0", "ratio 3:2"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(PhraseDateDetector().firstMatch(QString::fromUtf8(text), kNow), std::nullopt);
    }
}
