#include "packages/TollvaneAPIClient/TollvaneAsk.h"

#include "packages/TollvaneAPIClient/CanonicalJson.h"
#include "packages/TollvaneAPIClient/Utf8Text.h"

#include <algorithm>

namespace apiclient {

const QString TollvaneAsk::task = QStringLiteral("ask");

QString TollvaneAsk::toRaw(Refusal refusal)
{
    switch (refusal) {
    case Refusal::noQuestion:
        return QStringLiteral("noQuestion");
    case Refusal::questionTooLong:
        return QStringLiteral("questionTooLong");
    case Refusal::noTurns:
        return QStringLiteral("noTurns");
    case Refusal::tooManyTurns:
        return QStringLiteral("tooManyTurns");
    case Refusal::invalidTurnID:
        return QStringLiteral("invalidTurnID");
    case Refusal::bodyTooLarge:
        return QStringLiteral("bodyTooLarge");
    }
    return {};
}

std::optional<TollvaneAsk::Refusal> TollvaneAsk::refusalFromRaw(const QString& raw)
{
    for (const Refusal refusal : {Refusal::noQuestion, Refusal::questionTooLong, Refusal::noTurns,
             Refusal::tooManyTurns, Refusal::invalidTurnID, Refusal::bodyTooLarge}) {
        if (toRaw(refusal) == raw)
            return refusal;
    }
    return std::nullopt;
}

QList<TollvaneMeeting::Turn> TollvaneAsk::fit(
    const QList<TollvaneMeeting::Turn>& turns, const QString& question, const QString& userNotes)
{
    const qsizetype budget = maxMeetingBytes - Utf8Text::length(question) - Utf8Text::length(userNotes);
    QList<TollvaneMeeting::Turn> taken;
    qsizetype total = 0;
    for (qsizetype i = turns.size() - 1; i >= 0 && taken.size() < TollvaneMeeting::maxTurns; --i) {
        total += TollvaneMeeting::turnBytes({turns[i]});
        if (total > budget)
            break;
        taken.append(turns[i]);
    }
    std::reverse(taken.begin(), taken.end());
    return taken;
}

QByteArray TollvaneAsk::body(const QString& question, const QList<TollvaneMeeting::Turn>& turns,
    const QString& userNotes, const std::optional<QString>& meetingDate)
{
    QJsonObject object {
        {QStringLiteral("task"), task},
        {QStringLiteral("question"), question},
        {QStringLiteral("turns"), TollvaneMeeting::turnsJson(turns)},
    };
    if (!userNotes.isEmpty())
        object.insert(QStringLiteral("user_notes"), userNotes);
    if (meetingDate)
        object.insert(QStringLiteral("meeting_date"), *meetingDate);
    return CanonicalJson::encode(object).value_or(QByteArray());
}

TollvaneAsk::Built TollvaneAsk::build(const QString& question, const QList<TollvaneMeeting::Turn>& turns,
    const TollvaneMeeting::KnownTurns& known, const QString& userNotes, const std::optional<QString>& meetingDate)
{
    const QString trimmedQuestion = question.trimmed();
    if (trimmedQuestion.isEmpty())
        return Refusal::noQuestion;
    if (Utf8Text::length(trimmedQuestion) > maxQuestionBytes)
        return Refusal::questionTooLong;
    if (turns.isEmpty())
        return Refusal::noTurns;
    if (!TollvaneMeeting::hasValidUniqueIDs(turns))
        return Refusal::invalidTurnID;
    const QString notes
        = userNotes.trimmed().isEmpty() ? QString() : TollvaneMeeting::truncatedUTF8(userNotes, maxUserNotesBytes);
    const QList<TollvaneMeeting::Turn> sent = fit(turns, trimmedQuestion, notes);
    if (sent.isEmpty())
        return Refusal::noTurns;
    if (sent.size() > TollvaneMeeting::maxTurns)
        return Refusal::tooManyTurns;
    const std::optional<QString> date = TollvaneMeeting::isValidDate(meetingDate) ? meetingDate : std::nullopt;
    QByteArray encoded = body(trimmedQuestion, sent, notes, date);
    if (encoded.size() > TollvaneMeeting::maxBodyBytes)
        return Refusal::bodyTooLarge;
    TollvaneMeeting::KnownTurns sentKnown;
    for (const TollvaneMeeting::Turn& turn : sent) {
        if (known.contains(turn.id))
            sentKnown.insert(turn.id, known.value(turn.id));
    }
    return Request {sent, sentKnown, std::move(encoded)};
}

std::optional<TollvaneAsk::Answer> TollvaneAsk::decode(const QString& output)
{
    const auto object = CanonicalJson::parseObject(output.toUtf8());
    if (!object)
        return std::nullopt;
    return decode(*object);
}

std::optional<TollvaneAsk::Answer> TollvaneAsk::decode(const QJsonObject& object)
{
    const QJsonValue answer = object.value(QStringLiteral("answer"));
    const QJsonValue notInTranscript = object.value(QStringLiteral("not_in_transcript"));
    const auto evidence = CanonicalJson::allStrings(object.value(QStringLiteral("evidence")));
    if (!answer.isString() || !notInTranscript.isBool() || !evidence)
        return std::nullopt;
    if (notInTranscript.toBool())
        return NotInTranscript {};
    const QString text = answer.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QStringList unique;
    for (const QString& id : *evidence) {
        if (!unique.contains(id))
            unique.append(id);
    }
    return Answered {text, unique};
}

} // namespace apiclient
