#include "platform/datadetect/PhraseDateDetector.h"

#include <QStringList>
#include <QTimeZone>

namespace tollvane {

namespace {

const QString kMonth = QStringLiteral(
    "(?<month>jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?"
    "|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\\.?");
const QString kWeekday = QStringLiteral("(?<weekday>monday|tuesday|wednesday|thursday|friday|saturday|sunday"
                                        "|mon|tues|tue|wed|thurs|thur|thu|fri|sat|sun)");
const QString kTime
    = QStringLiteral("(?:(?<h12>\\d{1,2})(?::(?<m12>[0-5]\\d))?\\s*(?<ap>a\\.?m\\.?|p\\.?m\\.?)(?![a-z])"
                     "|(?<h24>[01]?\\d|2[0-3]):(?<m24>[0-5]\\d)\\b|(?<word>noon|midnight)\\b)");
const QString kCount
    = QStringLiteral("(?<count>\\d{1,3}|an?|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve)");

QRegularExpression rx(const QString& pattern)
{
    return QRegularExpression(
        pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

QString group(const QRegularExpressionMatch& m, const char* name)
{
    return m.captured(QLatin1String(name)).toLower();
}

int monthNumber(const QString& name)
{
    static const QStringList months
        = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"), QStringLiteral("apr"),
            QStringLiteral("may"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("aug"),
            QStringLiteral("sep"), QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    return int(months.indexOf(name.left(3).toLower())) + 1;
}

int weekdayNumber(const QString& name)
{
    static const QStringList days = {QStringLiteral("mo"), QStringLiteral("tu"), QStringLiteral("we"),
        QStringLiteral("th"), QStringLiteral("fr"), QStringLiteral("sa"), QStringLiteral("su")};
    return int(days.indexOf(name.left(2).toLower())) + 1; // Qt: Monday is 1
}

int countValue(const QString& word)
{
    bool ok = false;
    const int n = word.toInt(&ok);
    if (ok)
        return n;
    static const QStringList words
        = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four"),
            QStringLiteral("five"), QStringLiteral("six"), QStringLiteral("seven"), QStringLiteral("eight"),
            QStringLiteral("nine"), QStringLiteral("ten"), QStringLiteral("eleven"), QStringLiteral("twelve")};
    if (word == u"a" || word == u"an")
        return 1;
    return int(words.indexOf(word)) + 1;
}

// A month and day without a year: this year's, or next year's when this year's has passed.
std::optional<QDate> upcoming(int month, int day, const QDate& today)
{
    QDate date(today.year(), month, day);
    if (!date.isValid()) // 29 February outside a leap year: the next leap year's
        date = QDate(today.year() + 1, month, day);
    if (date.isValid() && date < today)
        date = QDate(today.year() + 1, month, day);
    for (int y = today.year() + 1; !date.isValid() && y <= today.year() + 8; ++y)
        date = QDate(y, month, day);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QDate> dated(const QString& year, int month, int day, const QDate& today)
{
    if (year.isEmpty())
        return upcoming(month, day, today);
    int y = year.toInt();
    if (year.size() == 2)
        y += 2000;
    const QDate date(y, month, day);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QTime> timeOf(const QRegularExpressionMatch& m)
{
    const QString word = group(m, "word");
    if (word == u"noon")
        return QTime(12, 0);
    if (word == u"midnight")
        return QTime(0, 0);
    if (!m.captured(QLatin1String("h24")).isEmpty())
        return QTime(m.captured(QLatin1String("h24")).toInt(), m.captured(QLatin1String("m24")).toInt());
    if (m.captured(QLatin1String("h12")).isEmpty())
        return std::nullopt;
    const int hour = m.captured(QLatin1String("h12")).toInt();
    if (hour < 1 || hour > 12)
        return std::nullopt;
    const bool pm = group(m, "ap").startsWith(QLatin1Char('p'));
    return QTime((hour % 12) + (pm ? 12 : 0), m.captured(QLatin1String("m12")).toInt());
}

} // namespace

std::unique_ptr<DateDetector> DateDetector::create()
{
    return std::make_unique<PhraseDateDetector>();
}

PhraseDateDetector::PhraseDateDetector()
{
    m_patterns = {
        {Kind::iso, rx(QStringLiteral("\\b(?<y>\\d{4})-(?<m>\\d{2})-(?<d>\\d{2})\\b"))},
        {Kind::numeric, rx(QStringLiteral("\\b(?<m>\\d{1,2})/(?<d>\\d{1,2})(?:/(?<y>\\d{4}|\\d{2}))?\\b(?!/)"))},
        {Kind::monthDay,
            rx(QStringLiteral("\\b") + kMonth
                + QStringLiteral("\\s+(?<d>\\d{1,2})(?:st|nd|rd|th)?\\b(?:,?\\s+(?<y>\\d{4})\\b)?"))},
        {Kind::dayMonth,
            rx(QStringLiteral("\\b(?<d>\\d{1,2})(?:st|nd|rd|th)?\\s+(?:of\\s+)?") + kMonth
                + QStringLiteral("(?![a-z])(?:,?\\s+(?<y>\\d{4})\\b)?"))},
        {Kind::relativeWord,
            rx(QStringLiteral("\\b(?<rel>the\\s+day\\s+after\\s+tomorrow|day\\s+after\\s+tomorrow|today|tonight"
                              "|tomorrow|tmrw|yesterday)\\b"))},
        {Kind::weekday,
            rx(QStringLiteral("\\b(?:(?<q>next|this|last|on|by|due|until|before)\\s+)?") + kWeekday
                + QStringLiteral("\\b"))},
        {Kind::inUnits,
            rx(QStringLiteral("\\bin\\s+") + kCount + QStringLiteral("\\s+(?<unit>days?|weeks?|months?|years?)\\b"))},
        {Kind::nextUnit, rx(QStringLiteral("\\bnext\\s+(?<unit>week|month|year)\\b"))},
        {Kind::time, rx(QStringLiteral("(?<![\\w:/.-])(?:at\\s+)?") + kTime)},
    };
    m_prefilter = rx(QStringLiteral("\\d|today|tonight|tomorrow|tmrw|yesterday|mon|tue|wed|thu|fri|sat|sun|next"
                                    "|noon|midnight|\\bin\\s+(?:an?|one|two|three|four|five|six|seven|eight|nine"
                                    "|ten|eleven|twelve)\\b"));
    m_timeAfter = rx(QStringLiteral("\\s*,?\\s*(?:at\\s+|@\\s*)?") + kTime);
    m_dayAfter = rx(QStringLiteral("\\s*,?\\s*(?:on\\s+)?"));
    for (auto& p : m_patterns)
        p.re.optimize();
    m_prefilter.optimize();
    m_timeAfter.optimize();
}

std::optional<PhraseDateDetector::Found> PhraseDateDetector::interpret(
    Kind kind, const QRegularExpressionMatch& m, const QDate& today) const
{
    Found f;
    f.start = m.capturedStart(0);
    f.end = m.capturedEnd(0);
    const auto number = [&](const char* name) { return m.captured(QLatin1String(name)).toInt(); };
    switch (kind) {
    case Kind::iso: {
        const QDate d(number("y"), number("m"), number("d"));
        if (!d.isValid())
            return std::nullopt;
        f.day = d;
        break;
    }
    case Kind::numeric:
        f.day = dated(m.captured(QLatin1String("y")), number("m"), number("d"), today);
        break;
    case Kind::monthDay:
    case Kind::dayMonth:
        f.day = dated(m.captured(QLatin1String("y")), monthNumber(group(m, "month")), number("d"), today);
        break;
    case Kind::relativeWord: {
        const QString rel = group(m, "rel");
        if (rel.endsWith(QLatin1String("after tomorrow")))
            f.day = today.addDays(2);
        else if (rel == u"tomorrow" || rel == u"tmrw")
            f.day = today.addDays(1);
        else if (rel == u"yesterday")
            f.day = today.addDays(-1);
        else
            f.day = today;
        if (rel == u"tonight")
            f.time = QTime(20, 0);
        break;
    }
    case Kind::weekday: {
        const QString name = group(m, "weekday");
        const QString q = group(m, "q");
        const bool fullName = name.endsWith(QLatin1String("day"));
        if (!fullName && q.isEmpty())
            return std::nullopt;
        const int wanted = weekdayNumber(name);
        const int now = today.dayOfWeek();
        if (q == u"last") {
            int back = (now - wanted + 7) % 7;
            f.day = today.addDays(-(back == 0 ? 7 : back));
        } else {
            int ahead = (wanted - now + 7) % 7;
            if (q == u"next" && ahead == 0)
                ahead = 7;
            f.day = today.addDays(ahead);
        }
        break;
    }
    case Kind::inUnits:
    case Kind::nextUnit: {
        const int n = kind == Kind::nextUnit ? 1 : countValue(group(m, "count"));
        const QString unit = group(m, "unit");
        if (n <= 0)
            return std::nullopt;
        if (unit.startsWith(QLatin1String("day")))
            f.day = today.addDays(n);
        else if (unit.startsWith(QLatin1String("week")))
            f.day = today.addDays(7 * qint64(n));
        else if (unit.startsWith(QLatin1String("month")))
            f.day = today.addMonths(n);
        else
            f.day = today.addYears(n);
        break;
    }
    case Kind::time:
        f.time = timeOf(m);
        if (!f.time)
            return std::nullopt;
        break;
    }
    if (kind != Kind::time && (!f.day || !f.day->isValid()))
        return std::nullopt;
    return f;
}

std::optional<PhraseDateDetector::Found> PhraseDateDetector::earliest(
    const QString& text, qsizetype from, const QDate& today, bool timesToo) const
{
    std::optional<Found> best;
    for (const Pattern& p : m_patterns) {
        if (p.kind == Kind::time && !timesToo)
            continue;
        auto it = p.re.globalMatch(text, from);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (best && m.capturedStart(0) > best->start)
                break;
            const auto found = interpret(p.kind, m, today);
            if (!found)
                continue;
            if (!best || found->start < best->start || (found->start == best->start && found->end > best->end))
                best = found;
            break;
        }
    }
    return best;
}

std::optional<DetectedDate> PhraseDateDetector::firstMatch(const QString& text, const QDateTime& now) const
{
    if (text.isEmpty() || !m_prefilter.match(text).hasMatch())
        return std::nullopt;
    const QDate today = now.date();
    std::optional<Found> f = earliest(text, 0, today, true);
    if (!f)
        return std::nullopt;
    if (f->day && !f->time) {
        const auto t = m_timeAfter.match(
            text, f->end, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (t.hasMatch()) {
            if (const auto time = timeOf(t)) {
                f->time = time;
                f->end = t.capturedEnd(0);
            }
        }
    } else if (!f->day) {
        const auto gap = m_dayAfter.match(
            text, f->end, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        const qsizetype at = gap.hasMatch() ? gap.capturedEnd(0) : f->end;
        if (const auto day = earliest(text, at, today, false); day && day->start == at) {
            f->day = day->day;
            f->end = day->end;
        }
    }
    const QDate day = f->day.value_or(today);
    const QTime time = f->time.value_or(QTime(12, 0));
    // In local time when `now` is: a zone object made for each date is a copy of the system's zone per task.
    const QDateTime at = now.timeSpec() == Qt::LocalTime ? QDateTime(day, time, Qt::LocalTime)
                                                         : QDateTime(day, time, now.timeZone());
    return DetectedDate {at, f->start, f->end - f->start};
}

} // namespace tollvane
