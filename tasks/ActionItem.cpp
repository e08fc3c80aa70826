#include "tasks/ActionItem.h"
#include "foundation/TextChars.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>

namespace tollvane {

namespace {

const QString kHigh = QStringLiteral("\u23EB");
const QString kMedium = QStringLiteral("\U0001F53C");
const QString kLow = QStringLiteral("\U0001F53D");
const QString kDueMark = QStringLiteral("\U0001F4C5 ");
const QString kDoneMark = QStringLiteral("\u2705 ");

// Unicode-aware classes, and "\z" where the grammar anchors at the very end of the text.
QRegularExpression rx(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression& linePattern()
{
    static const QRegularExpression re = rx(QStringLiteral("^\\s*- \\[( |x|X)\\] (.*)\\z"));
    return re;
}
// Stamps as read: the day is the first group. An emoji picker types U+FE0F after the mark.
const QRegularExpression& doneRe()
{
    static const QRegularExpression re = rx(QStringLiteral("\u2705\uFE0F? (\\d{4}-\\d{2}-\\d{2})"));
    return re;
}
const QRegularExpression& dueRe()
{
    static const QRegularExpression re = rx(QStringLiteral("\U0001F4C5\uFE0F? (\\d{4}-\\d{2}-\\d{2})"));
    return re;
}
const QRegularExpression& ownerRe()
{
    static const QRegularExpression re = rx(QStringLiteral("@\\S+\\s*\\z"));
    return re;
}
const QRegularExpression& dayRe()
{
    static const QRegularExpression re = rx(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\z"));
    return re;
}


// Cuts the first match out of `body` and returns the matched text, or its group `group`.
std::optional<QString> cutFirst(QString& body, const QRegularExpression& re, int group = 0)
{
    const auto m = re.match(body);
    if (!m.hasMatch())
        return std::nullopt;
    QString matched = m.captured(group);
    body.remove(m.capturedStart(0), m.capturedLength(0));
    return matched;
}

std::optional<QString> keepDay(std::optional<QString> value)
{
    if (value && !ActionItem::isDay(*value))
        return std::nullopt;
    return value;
}

std::optional<QString> jsonString(const QJsonObject& object, const char* key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

} // namespace

const QString ActionItem::doneDatePattern = QStringLiteral("\u2705\uFE0F? \\d{4}-\\d{2}-\\d{2}");
const QString ActionItem::cancelledDatePattern = QStringLiteral("\u274C\uFE0F? \\d{4}-\\d{2}-\\d{2}");
const QString ActionItem::unclearOwnerMarker = QStringLiteral("(owner unclear)");

QString toRaw(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::high:
        return QStringLiteral("high");
    case TaskPriority::medium:
        return QStringLiteral("medium");
    case TaskPriority::low:
        return QStringLiteral("low");
    case TaskPriority::normal:
        break;
    }
    return QStringLiteral("normal");
}

std::optional<TaskPriority> taskPriorityFromRaw(const QString& raw)
{
    for (auto p : {TaskPriority::high, TaskPriority::medium, TaskPriority::low, TaskPriority::normal})
        if (toRaw(p) == raw)
            return p;
    return std::nullopt;
}

QString toRaw(ActionItem::OwnerConfidence confidence)
{
    return confidence == ActionItem::OwnerConfidence::low ? QStringLiteral("low") : QStringLiteral("high");
}

QString TaskPriorityRules::mark(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::high:
        return kHigh;
    case TaskPriority::medium:
        return kMedium;
    case TaskPriority::low:
        return kLow;
    case TaskPriority::normal:
        break;
    }
    return {};
}

TaskPriority TaskPriorityRules::from(const std::optional<QString>& word)
{
    const QString w = word.value_or(QString()).trimmed().toLower();
    if (w == u"high")
        return TaskPriority::high;
    if (w == u"medium")
        return TaskPriority::medium;
    if (w == u"low")
        return TaskPriority::low;
    return TaskPriority::normal;
}

const QRegularExpression& TaskPriorityRules::marks()
{
    static const QRegularExpression re
        = rx(QStringLiteral("(?:") + kHigh + u'|' + kMedium + u'|' + kLow + QStringLiteral(")\uFE0F?"));
    return re;
}

TaskPriority TaskPriorityRules::fromLine(const QString& text)
{
    if (text.contains(kHigh))
        return TaskPriority::high;
    if (text.contains(kMedium))
        return TaskPriority::medium;
    if (text.contains(kLow))
        return TaskPriority::low;
    return TaskPriority::normal;
}

bool ActionItem::isDay(const QString& text)
{
    return dayRe().match(text).hasMatch();
}

bool ActionItem::isTagWord(const QString& word)
{
    if (word.isEmpty())
        return false;
    bool nonDigit = false;
    for (char32_t c : word.toUcs4()) {
        const bool digit = QChar::category(c) == QChar::Number_DecimalDigit;
        const bool ok = digit || QChar::isLetter(c) || c == U'-' || c == U'/' || c == U'_';
        if (!ok)
            return false;
        nonDigit = nonDigit || !digit;
    }
    return nonDigit;
}

QString ActionItem::renderLine(bool done) const
{
    QStringList parts {text};
    for (const QString& tag : tags)
        parts << QLatin1Char('#') + tag;
    if (priority != TaskPriority::normal)
        parts << TaskPriorityRules::mark(priority);
    if (due && isDay(*due))
        parts << kDueMark + *due;
    if (doneOn && isDay(*doneOn))
        parts << kDoneMark + *doneOn;
    if (ownerConfidence == OwnerConfidence::low)
        parts << unclearOwnerMarker;
    else if (owner && !owner->isEmpty())
        parts << QLatin1Char('@') + *owner;
    return QStringLiteral("- [") + (done ? QStringLiteral("x") : QStringLiteral(" ")) + QStringLiteral("] ")
        + parts.join(QLatin1Char(' '));
}

std::optional<std::pair<ActionItem, bool>> ActionItem::parseLine(const QString& line)
{
    const auto m = linePattern().match(line);
    if (!m.hasMatch() || m.capturedStart(1) < 0 || m.capturedStart(2) < 0)
        return std::nullopt;
    const bool done = m.captured(1).toLower() == u"x";
    QString body = m.captured(2);
    ActionItem item;

    if (auto day = cutFirst(body, doneRe(), 1))
        item.doneOn = day;

    const qsizetype unclear = body.lastIndexOf(unclearOwnerMarker);
    if (unclear >= 0 && trimSpacesAndTabs(body.mid(unclear + unclearOwnerMarker.size())).isEmpty()) {
        body.remove(unclear, unclearOwnerMarker.size());
        item.ownerConfidence = OwnerConfidence::low;
    }

    if (auto mention = cutFirst(body, ownerRe()))
        item.owner = trimSpacesAndTabs(*mention).mid(1);

    if (auto day = cutFirst(body, dueRe(), 1))
        item.due = day;

    item.priority = TaskPriorityRules::fromLine(body);
    body.remove(TaskPriorityRules::marks());

    QStringList words = body.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    while (words.size() > 1) {
        const QString& last = words.last();
        if (last.size() > 1 && last.startsWith(QLatin1Char('#')) && isTagWord(last.mid(1))) {
            item.tags.prepend(last.mid(1));
            words.removeLast();
        } else {
            break;
        }
    }
    item.text = words.join(QLatin1Char(' '));
    item.due = keepDay(item.due);
    item.doneOn = keepDay(item.doneOn);
    return std::make_pair(item, done);
}

QString ActionItem::completionDay(const QDateTime& date, const QTimeZone& timeZone)
{
    return QLocale::c().toString(date.toTimeZone(timeZone), QStringLiteral("yyyy-MM-dd"));
}

std::optional<ActionItem> ActionItem::fromJSONObject(const QJsonObject& object)
{
    const auto text = jsonString(object, "text");
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    ActionItem item;
    item.text = text->trimmed();
    if (auto owner = jsonString(object, "owner"); owner && !owner->trimmed().isEmpty())
        item.owner = owner->trimmed();
    if (auto due = jsonString(object, "due"))
        item.due = keepDay(due->trimmed());
    item.priority = TaskPriorityRules::from(jsonString(object, "priority"));
    item.ownerConfidence = parseOwnerConfidence(object.value(QLatin1String("owner_confidence")));
    return item;
}

std::vector<ActionItem> ActionItem::parseArray(const QJsonValue& value)
{
    std::vector<ActionItem> items;
    if (!value.isArray())
        return items;
    for (const QJsonValue& element : value.toArray()) {
        if (element.isString()) {
            const QString text = element.toString().trimmed();
            if (text.isEmpty())
                continue;
            ActionItem item;
            item.text = text;
            items.push_back(std::move(item));
        } else if (element.isObject()) {
            if (auto item = fromJSONObject(element.toObject()))
                items.push_back(std::move(*item));
        }
    }
    return items;
}

ActionItem::OwnerConfidence ActionItem::parseOwnerConfidence(const QJsonValue& value)
{
    if (value.isString() && value.toString().trimmed().toLower() == u"low")
        return OwnerConfidence::low;
    return OwnerConfidence::high;
}

ActionItemOwnership ActionItemOwnershipRules::classify(
    const std::optional<QString>& owner, bool micAttributed, ActionItem::OwnerConfidence ownerConfidence)
{
    if (ownerConfidence == ActionItem::OwnerConfidence::low)
        return ActionItemOwnership::others;
    if (owner) {
        const QString o = owner->trimmed().toLower();
        if (o == u"me")
            return ActionItemOwnership::mine;
        if (!o.isEmpty())
            return ActionItemOwnership::others;
    }
    return micAttributed ? ActionItemOwnership::mine : ActionItemOwnership::others;
}

} // namespace tollvane
