#include "tasks/ManualTaskEntry.h"

#include <QRegularExpression>

namespace tollvane {

QString ManualTaskEntry::insertingLine(
    const QString& line, const std::optional<QString>& existing, const QString& title, const QString& createdISO)
{
    if (existing && !existing->isEmpty()) {
        QString text = *existing;
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        return text + line + QLatin1Char('\n');
    }
    return QStringLiteral("---\ntitle: \"") + QString(title).replace(u'"', u'\'')
        + QStringLiteral("\"\ntype: task\ncreated: ") + createdISO + QStringLiteral("\nsource: marrowbeck\n---\n")
        + line + QLatin1Char('\n');
}

const QHash<QString, int>& QuickAddParse::weekdays()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        const std::pair<const char*, int> words[] = {{"sun", 1}, {"sunday", 1}, {"mon", 2}, {"monday", 2}, {"tue", 3},
            {"tues", 3}, {"tuesday", 3}, {"wed", 4}, {"wednesday", 4}, {"thu", 5}, {"thur", 5}, {"thurs", 5},
            {"thursday", 5}, {"fri", 6}, {"friday", 6}, {"sat", 7}, {"saturday", 7}};
        for (const auto& [word, day] : words)
            t.insert(QString::fromLatin1(word), day);
        return t;
    }();
    return table;
}

std::optional<QString> QuickAddParse::date(const QString& token, const QDateTime& today, const QTimeZone& zone)
{
    const QString word = token.toLower();
    const QDate base = today.toTimeZone(zone).date();
    std::optional<QDate> day;
    if (word == QLatin1String("today")) {
        day = base;
    } else if (word == QLatin1String("tomorrow")) {
        day = base.addDays(1);
    } else if (const auto it = weekdays().constFind(word); it != weekdays().constEnd()) {
        const int todayWeekday = base.dayOfWeek() % 7 + 1; // Qt counts Monday 1 .. Sunday 7
        int step = (*it - todayWeekday + 7) % 7;
        day = base.addDays(step == 0 ? 7 : step);
    } else if (ActionItem::isDay(word)) {
        const QDate built(word.left(4).toInt(), word.mid(5, 2).toInt(), word.mid(8, 2).toInt());
        if (built.isValid())
            day = built;
    }
    if (!day)
        return std::nullopt;
    return QString::asprintf("%04d-%02d-%02d", day->year(), day->month(), day->day());
}

std::optional<ActionItem> QuickAddParse::parse(const QString& text, const QDateTime& today, const QTimeZone& zone)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    std::optional<QString> owner;
    std::optional<QString> due;
    QStringList kept;
    for (const QString& word : text.split(blanks, Qt::SkipEmptyParts)) {
        if (!owner && word.startsWith(u'@') && word.size() > 1) {
            owner = word.mid(1).toLower();
            continue;
        }
        if (!due && word.startsWith(u'!') && word.size() > 1) {
            if (const auto day = date(word.mid(1), today, zone)) {
                due = day;
                continue;
            }
        }
        kept << word;
    }
    if (kept.isEmpty())
        return std::nullopt;
    ActionItem item;
    item.text = kept.join(u' ');
    item.owner = owner;
    if (due && ActionItem::isDay(*due))
        item.due = due;
    return item;
}

} // namespace tollvane
