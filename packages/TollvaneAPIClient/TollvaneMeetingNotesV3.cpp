#include "packages/TollvaneAPIClient/TollvaneMeetingNotesV3.h"

#include "packages/TollvaneAPIClient/CanonicalJson.h"
#include "packages/TollvaneAPIClient/Utf8Text.h"

namespace apiclient {

using NotesV3 = TollvaneMeeting::NotesV3;

const QString NotesV3::format = QStringLiteral("notes-v3");

QString NotesV3::toRaw(Refusal refusal)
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
    case Refusal::noUserNotes:
        return QStringLiteral("noUserNotes");
    case Refusal::userNotesTooLarge:
        return QStringLiteral("userNotesTooLarge");
    case Refusal::bodyTooLarge:
        return QStringLiteral("bodyTooLarge");
    }
    return {};
}

std::optional<NotesV3::Refusal> NotesV3::refusalFromRaw(const QString& raw)
{
    for (const Refusal refusal : {Refusal::noTurns, Refusal::tooManyTurns, Refusal::invalidTurnID,
             Refusal::turnsTooLarge, Refusal::noUserNotes, Refusal::userNotesTooLarge, Refusal::bodyTooLarge}) {
        if (toRaw(refusal) == raw)
            return refusal;
    }
    return std::nullopt;
}

QString NotesV3::toRaw(Source source)
{
    return source == Source::user ? QStringLiteral("user") : QStringLiteral("call");
}

std::optional<NotesV3::Source> NotesV3::sourceFromRaw(const QString& raw)
{
    if (raw == QLatin1String("user"))
        return Source::user;
    if (raw == QLatin1String("call"))
        return Source::call;
    return std::nullopt;
}

namespace {

std::optional<NotesV3::Source> sourceOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return NotesV3::sourceFromRaw(value.toString());
}

struct ItemParts {
    QString text; // one line, possibly empty
    NotesV3::Source source;
    QStringList evidence;
};

std::optional<ItemParts> item(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue text = object.value(QStringLiteral("text"));
    const auto source = sourceOf(object.value(QStringLiteral("source")));
    const auto evidence = CanonicalJson::allStrings(object.value(QStringLiteral("evidence")));
    if (!text.isString() || !source || !evidence)
        return std::nullopt;
    return ItemParts {Utf8Text::joinedLines(text.toString()), *source, *evidence};
}

std::optional<QList<NotesV3::Topic>> topics(const QJsonValue& value, bool sourceRequired)
{
    if (!value.isArray())
        return std::nullopt;
    QList<NotesV3::Topic> result;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue heading = object.value(QStringLiteral("heading"));
        const QJsonValue bullets = object.value(QStringLiteral("bullets"));
        if (!heading.isString() || !bullets.isArray())
            return std::nullopt;

        NotesV3::Topic topic;
        if (const auto source = sourceOf(object.value(QStringLiteral("source"))))
            topic.source = *source;
        else if (sourceRequired || object.contains(QStringLiteral("source")))
            return std::nullopt;
        else
            topic.source = NotesV3::Source::call;
        topic.heading = Utf8Text::joinedLines(heading.toString());

        for (const QJsonValue& bulletValue : bullets.toArray()) {
            const auto parts = item(bulletValue);
            if (!parts)
                return std::nullopt;
            NotesV3::Bullet bullet {parts->text, parts->source, parts->evidence, {}};
            const QJsonObject bulletObject = bulletValue.toObject();
            if (bulletObject.contains(QStringLiteral("children"))) {
                const QJsonValue children = bulletObject.value(QStringLiteral("children"));
                if (!children.isArray())
                    return std::nullopt;
                for (const QJsonValue& childValue : children.toArray()) {
                    const auto child = item(childValue);
                    if (!child)
                        return std::nullopt;
                    if (!child->text.isEmpty())
                        bullet.children.append({child->text, child->source, child->evidence});
                }
            }
            // Every child is checked first: an empty bullet drops its children, a malformed one the note.
            if (!bullet.text.isEmpty())
                topic.bullets.append(bullet);
        }
        result.append(topic);
    }
    return result;
}

} // namespace

NotesV3::Built NotesV3::build(const QList<Turn>& turns, const KnownTurns& known, const QString& userNotes,
    const std::optional<QString>& title, const QStringList& participants, const std::optional<QString>& meetingDate)
{
    if (turns.isEmpty())
        return Refusal::noTurns;
    if (turns.size() > TollvaneMeeting::maxTurns)
        return Refusal::tooManyTurns;
    if (!TollvaneMeeting::hasValidUniqueIDs(turns))
        return Refusal::invalidTurnID;
    if (TollvaneMeeting::turnBytes(turns) > TollvaneMeeting::maxTurnBytes)
        return Refusal::turnsTooLarge;
    if (userNotes.trimmed().isEmpty())
        return Refusal::noUserNotes;
    if (Utf8Text::length(userNotes) > maxUserNotesBytes)
        return Refusal::userNotesTooLarge;
    const std::optional<QString> date = TollvaneMeeting::isValidDate(meetingDate) ? meetingDate : std::nullopt;
    QByteArray encoded = body(turns, userNotes, title, participants, date);
    if (encoded.size() > TollvaneMeeting::maxBodyBytes)
        return Refusal::bodyTooLarge;
    return Request {turns, known, std::move(encoded)};
}

QByteArray NotesV3::body(const QList<Turn>& turns, const QString& userNotes, const std::optional<QString>& title,
    const QStringList& participants, const std::optional<QString>& meetingDate)
{
    QJsonObject object {
        {QStringLiteral("task"), QStringLiteral("meeting")},
        {QStringLiteral("format"), format},
        {QStringLiteral("keep_user_structure"), true},
        {QStringLiteral("user_notes"), userNotes},
        {QStringLiteral("turns"), TollvaneMeeting::turnsJson(turns)},
    };
    const QString trimmedTitle = title.value_or(QString()).trimmed();
    if (!trimmedTitle.isEmpty())
        object.insert(QStringLiteral("title"), TollvaneMeeting::truncatedUTF8(trimmedTitle, maxTitleBytes));
    QStringList names;
    for (const QString& participant : participants) {
        const QString name = participant.trimmed();
        if (name.isEmpty())
            continue;
        names.append(TollvaneMeeting::truncatedUTF8(name, maxParticipantBytes));
        if (names.size() == maxParticipants)
            break;
    }
    if (!names.isEmpty())
        object.insert(QStringLiteral("participants"), QJsonArray::fromStringList(names));
    if (meetingDate)
        object.insert(QStringLiteral("meeting_date"), *meetingDate);
    return CanonicalJson::encode(object).value_or(QByteArray());
}

std::optional<NotesV3::Note> NotesV3::decode(const QString& output)
{
    const auto object = CanonicalJson::parseObject(output.toUtf8());
    if (!object)
        return std::nullopt;
    return decode(*object);
}

std::optional<NotesV3::Note> NotesV3::decode(const QJsonObject& object)
{
    for (const char* key : {"summary", "topics", "decisions", "action_items", "open_questions", "sections"}) {
        if (!object.value(QLatin1String(key)).isArray())
            return std::nullopt;
    }
    auto topicList = topics(object.value(QStringLiteral("topics")), true);
    auto sectionList = topics(object.value(QStringLiteral("sections")), false);
    if (!topicList || !sectionList)
        return std::nullopt;
    return Note {std::move(*topicList), std::move(*sectionList)};
}

} // namespace apiclient
