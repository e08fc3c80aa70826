#pragma once
#include "platform/datadetect/DateDetector.h"

#include <QRegularExpression>
#include <vector>

namespace tollvane {

// English date phrases as they appear in task lines, each optionally followed (or preceded) by a time of day:
//   today, tonight, tomorrow, tmrw, yesterday, the day after tomorrow;
//   weekdays ("Friday", "on Fri", "by Tue", "next Monday", "last Sunday");
//   "in 3 days", "in two weeks", "in a month", "next week", "next month", "next year";
//   "May 5", "May 5th, 2026", "5 May", "5th of May 2026", "2026-05-05", "5/12", "5/12/26";
//   times "3pm", "3:30 pm", "at 15:00", "noon", "midnight" (alone: that time today).
// A phrase without a time stands for noon of its day ("tonight": 20:00). Weekdays and "this" mean the next such day
// on or after today, "next <weekday>" the next one after today, "last <weekday>" the one before. A month and day
// without a year is the next such day on or after today. Abbreviated weekdays count only after a word such as "on"
// or "by", so "sat down" is no date; a month name counts only beside a day number, so "may" alone is none.
class PhraseDateDetector : public DateDetector {
public:
    PhraseDateDetector();
    std::optional<DetectedDate> firstMatch(const QString& text, const QDateTime& now) const override;

private:
    enum class Kind { iso, numeric, monthDay, dayMonth, relativeWord, weekday, inUnits, nextUnit, time };
    struct Pattern {
        Kind kind;
        QRegularExpression re;
    };
    struct Found {
        qsizetype start = -1;
        qsizetype end = -1;
        std::optional<QDate> day;
        std::optional<QTime> time;
    };

    std::optional<Found> interpret(Kind kind, const QRegularExpressionMatch& m, const QDate& today) const;
    std::optional<Found> earliest(const QString& text, qsizetype from, const QDate& today, bool timesToo) const;

    std::vector<Pattern> m_patterns;
    QRegularExpression m_prefilter;
    QRegularExpression m_timeAfter;
    QRegularExpression m_dayAfter;
};

} // namespace tollvane
