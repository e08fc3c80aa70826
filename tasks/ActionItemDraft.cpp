#include "tasks/ActionItemDraft.h"

#include <QRegularExpression>

namespace tollvane {

namespace {

QString joinedWords(const QString& text, QChar separator)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.split(blanks, Qt::SkipEmptyParts).join(separator);
}

QString withoutLeading(QString text, QChar c)
{
    qsizetype at = 0;
    while (at < text.size() && text[at] == c)
        ++at;
    return text.mid(at);
}

QString linkTitle(const QString& note)
{
    QString kept = note;
    kept.remove(u'[').remove(u']').remove(u'|');
    return joinedWords(kept, u' ');
}

std::optional<QString> ownerToken(const QString& assignee)
{
    const QString token = joinedWords(withoutLeading(assignee.trimmed(), u'@'), u'-');
    return token.isEmpty() ? std::nullopt : std::optional<QString>(token);
}

QString escaped(const QString& text)
{
    if (!text.isEmpty() && ActionItemDraft::escapedStarts().contains(text.front()))
        return u'\\' + text;
    static const QRegularExpression numbered(QStringLiteral("^\\d+[.)]"));
    if (const auto m = numbered.match(text); m.hasMatch()) {
        QString out = text;
        out.insert(m.capturedEnd() - 1, u'\\');
        return out;
    }
    return text;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringList splitAtLineBreaks(const QString& text, bool atCommas)
{
    QStringList pieces;
    QString current;
    for (QChar c : text) {
        if (isLineBreak(c) || (atCommas && c == u',')) {
            pieces << current;
            current.clear();
        } else {
            current += c;
        }
    }
    pieces << current;
    return pieces;
}

} // namespace

ActionItemDraft ActionItemDraft::fromQuickAdd(const ActionItem& item)
{
    ActionItemDraft draft;
    draft.title = item.text;
    draft.priority = item.priority;
    draft.assignee = item.owner.value_or(QString());
    draft.due = item.due.value_or(QString());
    return draft;
}

QString ActionItemDraft::toRaw(Status status)
{
    return status == Status::done ? QStringLiteral("done") : QStringLiteral("open");
}

std::optional<ActionItemDraft::Status> ActionItemDraft::statusFromRaw(const QString& raw)
{
    if (raw == QLatin1String("open"))
        return Status::open;
    if (raw == QLatin1String("done"))
        return Status::done;
    return std::nullopt;
}

const QSet<QChar>& ActionItemDraft::escapedStarts()
{
    static const QSet<QChar> starts {u'-', u'*', u'+', u'#', u'>', u'`', u'~', u'=', u'_', u'|', u'\\'};
    return starts;
}

QString ActionItemDraft::cleanedTitle(const QString& title)
{
    static const QRegularExpression dueStamp(QStringLiteral("\U0001F4C5\\s*\\d{4}-\\d{2}-\\d{2}"));
    static const QRegularExpression doneStamp(QStringLiteral("\u2705\\s*\\d{4}-\\d{2}-\\d{2}"));
    QString text = title;
    text.replace(dueStamp, QStringLiteral(" "));
    text.replace(doneStamp, QStringLiteral(" "));
    for (const char16_t* sign : {u"\u23EB", u"\U0001F53C", u"\U0001F53D"})
        text.replace(QString::fromUtf16(sign), QStringLiteral(" "));
    return joinedWords(text, u' ');
}

QStringList ActionItemDraft::tagList(const QString& tags)
{
    QStringList out;
    QSet<QString> taken;
    for (const QString& piece : splitAtLineBreaks(tags, true)) {
        const QString joined = joinedWords(withoutLeading(piece.trimmed(), u'#'), u'-');
        QString tag;
        for (qsizetype i = 0; i < joined.size(); ++i) {
            const char32_t scalar = joined[i].isHighSurrogate() && i + 1 < joined.size()
                ? QChar::surrogateToUcs4(joined[i], joined[i + 1])
                : char32_t(joined[i].unicode());
            const qsizetype width = scalar > 0xFFFF ? 2 : 1;
            if (QChar::isLetter(scalar) || QChar::digitValue(scalar) >= 0 || scalar == U'-' || scalar == U'/'
                || scalar == U'_')
                tag += joined.mid(i, width);
            i += width - 1;
        }
        if (tag.isEmpty() || taken.contains(tag.toLower()))
            continue;
        taken.insert(tag.toLower());
        out << tag;
    }
    return out;
}

QStringList ActionItemDraft::descriptionLines(const QString& description)
{
    QStringList out;
    for (const QString& piece : splitAtLineBreaks(description, false)) {
        const QString text = joinedWords(piece, u' ');
        if (!text.isEmpty())
            out << QStringLiteral("  ") + escaped(text);
    }
    return out;
}

std::optional<QStringList> ActionItemDraft::lines(const ActionItemDraft& draft)
{
    QString text = cleanedTitle(draft.title);
    if (text.isEmpty())
        return std::nullopt;
    if (const QString link = linkTitle(draft.linkedNote); !link.isEmpty())
        text += QStringLiteral(" [[") + link + QStringLiteral("]]");
    ActionItem item;
    item.text = text;
    if (const QString day = draft.due.trimmed(); date(day, QTimeZone::systemTimeZone()))
        item.due = day;
    item.owner = ownerToken(draft.assignee);
    item.tags = tagList(draft.tags);
    item.priority = draft.priority;
    QStringList out {item.renderLine(draft.status == Status::done)};
    out << descriptionLines(draft.description);
    return out;
}

std::optional<QDateTime> ActionItemDraft::date(const QString& iso, const QTimeZone& zone)
{
    if (!ActionItem::isDay(iso))
        return std::nullopt;
    const QDate day(iso.left(4).toInt(), iso.mid(5, 2).toInt(), iso.mid(8, 2).toInt());
    if (!day.isValid())
        return std::nullopt;
    return day.startOfDay(zone);
}

QString ActionItemDraft::isoDay(const QDateTime& date, const QTimeZone& zone)
{
    const QDate day = date.toTimeZone(zone).date();
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

QString ActionItemDraft::quickPickDate(QuickPick pick, const QDateTime& today, const QTimeZone& zone)
{
    const int days = pick == QuickPick::today ? 0 : pick == QuickPick::tomorrow ? 1 : 7;
    const QDate base = today.toTimeZone(zone).date();
    const QDate picked = base.addDays(days);
    return isoDay((picked.isValid() ? picked : base).startOfDay(zone), zone);
}

} // namespace tollvane
