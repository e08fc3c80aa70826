#pragma once
#include "packages/TollvaneAPIClient/TollvaneMeeting.h"

namespace apiclient {

// The ask task: one question about a meeting, answered from its newest turns that fit, the user's notes and
// the date; the reply is an answer citing turns, or the statement that the transcript does not hold it.
struct TollvaneAsk {
    static const QString task;
    static constexpr qsizetype maxQuestionBytes = 500;
    static constexpr qsizetype maxUserNotesBytes = 20000;
    static constexpr qsizetype maxMeetingBytes = 300000;
    static constexpr double requestTimeout = 45;

    enum class Refusal { noQuestion, questionTooLong, noTurns, tooManyTurns, invalidTurnID, bodyTooLarge };
    static QString toRaw(Refusal refusal);
    static std::optional<Refusal> refusalFromRaw(const QString& raw);

    struct Request {
        QList<TollvaneMeeting::Turn> turns; // the turns actually sent
        TollvaneMeeting::KnownTurns knownTurns; // only identifiers of the turns sent
        QByteArray body;
        bool operator==(const Request&) const = default;
    };
    using Built = std::variant<Request, Refusal>;

    struct Answered {
        QString text;
        QStringList evidence;
        bool operator==(const Answered&) const = default;
    };
    struct NotInTranscript {
        bool operator==(const NotInTranscript&) const = default;
    };
    using Answer = std::variant<Answered, NotInTranscript>;

    static Built build(const QString& question, const QList<TollvaneMeeting::Turn>& turns,
        const TollvaneMeeting::KnownTurns& known, const QString& userNotes, const std::optional<QString>& meetingDate);
    static QList<TollvaneMeeting::Turn> fit(
        const QList<TollvaneMeeting::Turn>& turns, const QString& question, const QString& userNotes);
    static QByteArray body(const QString& question, const QList<TollvaneMeeting::Turn>& turns, const QString& userNotes,
        const std::optional<QString>& meetingDate);
    static std::optional<Answer> decode(const QString& output);
    static std::optional<Answer> decode(const QJsonObject& object);
};

} // namespace apiclient
