#include "packages/TollvaneAPIClient/TollvaneMeeting.h"

#include "packages/TollvaneAPIClient/CanonicalJson.h"
#include "packages/TollvaneAPIClient/Utf8Text.h"

#include <QJsonArray>
#include <QSet>
#include <algorithm>

namespace apiclient {

const QStringList TollvaneMeeting::defaultSections = {QStringLiteral("Summary"), QStringLiteral("Action items"),
    QStringLiteral("Decisions"), QStringLiteral("Open questions")};

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

std::optional<QString> cleanText(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = Utf8Text::joinedLines(value.toString());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QStringList evidence(const QJsonValue& value)
{
    return CanonicalJson::stringElements(value);
}

QList<TollvaneMeeting::Item> items(const QJsonValue& value)
{
    QList<TollvaneMeeting::Item> result;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        const auto text = cleanText(object.value(QStringLiteral("text")));
        if (!text)
            continue;
        result.append({*text, evidence(object.value(QStringLiteral("evidence")))});
    }
    return result;
}

QJsonObject itemObject(const TollvaneMeeting::Item& item)
{
    return {
        {QStringLiteral("text"), item.text}, {QStringLiteral("evidence"), QJsonArray::fromStringList(item.evidence)}};
}

QJsonArray itemArray(const QList<TollvaneMeeting::Item>& items)
{
    QJsonArray array;
    for (const auto& item : items)
        array.append(itemObject(item));
    return array;
}

QJsonValue optionalString(const std::optional<QString>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

QStringList TollvaneMeeting::Sections::headings() const
{
    if (const auto* plain = std::get_if<QStringList>(&value))
        return *plain;
    QStringList headings;
    for (const TemplateSection& section : std::get<QList<TemplateSection>>(value))
        headings.append(section.heading);
    return headings;
}

QString TollvaneMeeting::toRaw(Refusal refusal)
{
    switch (refusal) {
    case Refusal::noTurns:
        return QStringLiteral("noTurns");
    case Refusal::tooManyTurns:
        return QStringLiteral("tooManyTurns");
    case Refusal::invalidTurnID:
        return QStringLiteral("invalidTurnID");
    case Refusal::turnsTooLarge:
        return QStringLiteral("turnsTooLarge");
    case Refusal::bodyTooLarge:
        return QStringLiteral("bodyTooLarge");
    }
    return {};
}

std::optional<TollvaneMeeting::Refusal> TollvaneMeeting::refusalFromRaw(const QString& raw)
{
    for (const Refusal refusal : {Refusal::noTurns, Refusal::tooManyTurns, Refusal::invalidTurnID,
             Refusal::turnsTooLarge, Refusal::bodyTooLarge}) {
        if (toRaw(refusal) == raw)
            return refusal;
    }
    return std::nullopt;
}

bool TollvaneMeeting::Answer::isEmpty() const
{
    return summary.isEmpty() && decisions.isEmpty() && actionItems.isEmpty() && openQuestions.isEmpty()
        && std::all_of(sections.begin(), sections.end(), [](const Section& s) { return s.items.isEmpty(); });
}

TollvaneMeeting::WireTurns TollvaneMeeting::turns(const QList<SpokenTurn>& spoken)
{
    WireTurns wire;
    for (const SpokenTurn& turn : spoken) {
        const QString text = turn.text.trimmed();
        if (text.isEmpty())
            continue;
        const QString id = QStringLiteral("t%1").arg(wire.turns.size() + 1);
        std::optional<QString> speaker;
        if (turn.speaker)
            speaker = truncatedUTF8(*turn.speaker, maxSpeakerBytes);
        wire.turns.append({id, speaker, text});
        if (turn.sequence)
            wire.known.insert(id, *turn.sequence);
    }
    return wire;
}

QString TollvaneMeeting::truncatedUTF8(const QString& text, qsizetype maxBytes)
{
    return Utf8Text::truncated(text, maxBytes);
}

qsizetype TollvaneMeeting::turnBytes(const QList<Turn>& turns)
{
    qsizetype bytes = 0;
    for (const Turn& turn : turns)
        bytes += Utf8Text::length(turn.id) + (turn.speaker ? Utf8Text::length(*turn.speaker) : 0)
            + Utf8Text::length(turn.text);
    return bytes;
}

bool TollvaneMeeting::isValidTurnID(const QString& id)
{
    if (id.isEmpty() || id.size() > maxTurnIDLength)
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || isAsciiDigit(c) || c == QLatin1Char('_') || c == QLatin1Char('-');
    });
}

bool TollvaneMeeting::isValidDate(const std::optional<QString>& date)
{
    if (!date || date->size() != 10)
        return false;
    for (qsizetype i = 0; i < 10; ++i) {
        const QChar c = date->at(i);
        if ((i == 4 || i == 7) ? c != QLatin1Char('-') : !isAsciiDigit(c))
            return false;
    }
    return true;
}

bool TollvaneMeeting::hasValidUniqueIDs(const QList<Turn>& turns)
{
    QSet<QString> seen;
    for (const Turn& turn : turns) {
        if (!isValidTurnID(turn.id) || seen.contains(turn.id))
            return false;
        seen.insert(turn.id);
    }
    return true;
}

std::pair<TollvaneMeeting::Sections, bool> TollvaneMeeting::sections(
    const std::optional<QList<TemplatePrompt>>& templatePrompts)
{
    QList<std::pair<QString, QString>> kept;
    QSet<QString> seen;
    for (const TemplatePrompt& prompt : templatePrompts.value_or(QList<TemplatePrompt> {})) {
        if (kept.size() == maxSections)
            break;
        const QString heading = truncatedUTF8(prompt.header.trimmed(), maxSectionBytes);
        if (heading.isEmpty() || seen.contains(heading))
            continue;
        seen.insert(heading);
        kept.append({heading, prompt.prompt.trimmed()});
    }
    if (kept.isEmpty())
        return {Sections::plain(defaultSections), false};
    const bool allEmpty = std::all_of(kept.begin(), kept.end(), [](const auto& pair) { return pair.second.isEmpty(); });
    if (allEmpty) {
        QStringList headings;
        for (const auto& pair : kept)
            headings.append(pair.first);
        return {Sections::plain(headings), true};
    }
    QList<TemplateSection> sections;
    for (const auto& [heading, prompt] : kept)
        sections.append({heading, truncatedUTF8(prompt.isEmpty() ? heading : prompt, maxSectionBytes)});
    return {Sections::fromTemplate(sections), true};
}

QJsonArray TollvaneMeeting::turnsJson(const QList<Turn>& turns)
{
    QJsonArray array;
    for (const Turn& turn : turns) {
        QJsonObject object {{QStringLiteral("id"), turn.id}, {QStringLiteral("text"), turn.text}};
        if (turn.speaker)
            object.insert(QStringLiteral("speaker"), *turn.speaker);
        array.append(object);
    }
    return array;
}

QByteArray TollvaneMeeting::body(
    const QList<Turn>& turns, const Sections& sections, const std::optional<QString>& meetingDate)
{
    QJsonObject object {
        {QStringLiteral("task"), QStringLiteral("meeting")}, {QStringLiteral("turns"), turnsJson(turns)}};
    if (const auto* plain = std::get_if<QStringList>(&sections.value)) {
        object.insert(QStringLiteral("sections"), QJsonArray::fromStringList(*plain));
    } else {
        QJsonArray array;
        for (const TemplateSection& section : std::get<QList<TemplateSection>>(sections.value))
            array.append(QJsonObject {
                {QStringLiteral("heading"), section.heading}, {QStringLiteral("question"), section.question}});
        object.insert(QStringLiteral("template_sections"), array);
    }
    if (meetingDate)
        object.insert(QStringLiteral("meeting_date"), *meetingDate);
    return CanonicalJson::encode(object).value_or(QByteArray());
}

TollvaneMeeting::Built TollvaneMeeting::build(const QList<Turn>& turns, const KnownTurns& known,
    const std::optional<QList<TemplatePrompt>>& templatePrompts, const std::optional<QString>& meetingDate)
{
    if (turns.isEmpty())
        return Refusal::noTurns;
    if (turns.size() > maxTurns)
        return Refusal::tooManyTurns;
    if (!hasValidUniqueIDs(turns))
        return Refusal::invalidTurnID;
    if (turnBytes(turns) > maxTurnBytes)
        return Refusal::turnsTooLarge;
    const auto [sections, templated] = TollvaneMeeting::sections(templatePrompts);
    const std::optional<QString> date = isValidDate(meetingDate) ? meetingDate : std::nullopt;
    QByteArray encoded = body(turns, sections, date);
    if (encoded.size() > maxBodyBytes)
        return Refusal::bodyTooLarge;
    return Request {turns, sections, templated, date, known, std::move(encoded)};
}

std::optional<TollvaneMeeting::Answer> TollvaneMeeting::decode(const QString& output)
{
    const auto object = CanonicalJson::parseObject(output.toUtf8());
    if (!object)
        return std::nullopt;
    return decode(*object);
}

std::optional<TollvaneMeeting::Answer> TollvaneMeeting::decode(const QJsonObject& object)
{
    Answer answer;
    for (const QJsonValue& element : object.value(QStringLiteral("sections")).toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject section = element.toObject();
        if (const auto heading = cleanText(section.value(QStringLiteral("heading"))))
            answer.sections.append({*heading, items(section.value(QStringLiteral("items")))});
    }
    for (const QJsonValue& element : object.value(QStringLiteral("action_items")).toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject action = element.toObject();
        const auto text = cleanText(action.value(QStringLiteral("text")));
        if (!text)
            continue;
        std::optional<QString> due;
        const QJsonValue dueValue = action.value(QStringLiteral("due"));
        if (dueValue.isString() && isValidDate(dueValue.toString().trimmed()))
            due = dueValue.toString().trimmed();
        answer.actionItems.append({*text, evidence(action.value(QStringLiteral("evidence"))),
            cleanText(action.value(QStringLiteral("owner"))), due});
    }
    answer.summary = items(object.value(QStringLiteral("summary")));
    answer.decisions = items(object.value(QStringLiteral("decisions")));
    answer.openQuestions = items(object.value(QStringLiteral("open_questions")));
    if (answer.isEmpty())
        return std::nullopt;
    return answer;
}

QJsonObject TollvaneMeeting::outputObject(const Answer& answer)
{
    QJsonArray actions;
    for (const Action& action : answer.actionItems)
        actions.append(QJsonObject {
            {QStringLiteral("text"), action.text},
            {QStringLiteral("evidence"), QJsonArray::fromStringList(action.evidence)},
            {QStringLiteral("owner"), optionalString(action.owner)},
            {QStringLiteral("due"), optionalString(action.due)},
        });
    QJsonArray sections;
    for (const Section& section : answer.sections)
        sections.append(QJsonObject {
            {QStringLiteral("heading"), section.heading}, {QStringLiteral("items"), itemArray(section.items)}});
    return {
        {QStringLiteral("summary"), itemArray(answer.summary)},
        {QStringLiteral("decisions"), itemArray(answer.decisions)},
        {QStringLiteral("action_items"), actions},
        {QStringLiteral("open_questions"), itemArray(answer.openQuestions)},
        {QStringLiteral("sections"), sections},
    };
}

} // namespace apiclient
