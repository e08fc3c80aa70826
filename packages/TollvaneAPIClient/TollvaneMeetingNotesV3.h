#pragma once
#include "packages/TollvaneAPIClient/TollvaneMeeting.h"

namespace apiclient {

// The third meeting-notes format: the user's own notes travel with the transcript, and every point of the
// answer says whether it came from those notes or from the call, and which turns back it.
struct TollvaneMeeting::NotesV3 {
    static const QString format;
    static constexpr qsizetype maxUserNotesBytes = 20000;
    static constexpr qsizetype maxTitleBytes = 200;
    static constexpr qsizetype maxParticipants = 50;
    static constexpr qsizetype maxParticipantBytes = 100;

    enum class Refusal {
        noTurns,
        tooManyTurns,
        invalidTurnID,
        turnsTooLarge,
        noUserNotes,
        userNotesTooLarge,
        bodyTooLarge
    };
    static QString toRaw(Refusal refusal);
    static std::optional<Refusal> refusalFromRaw(const QString& raw);

    enum class Source { user, call };
    static QString toRaw(Source source);
    static std::optional<Source> sourceFromRaw(const QString& raw);

    struct Request {
        QList<Turn> turns;
        KnownTurns knownTurns;
        QByteArray body;
        bool operator==(const Request&) const = default;
    };
    using Built = std::variant<Request, Refusal>;

    struct Child {
        QString text;
        Source source = Source::call;
        QStringList evidence;
        bool operator==(const Child&) const = default;
    };
    struct Bullet {
        QString text;
        Source source = Source::call;
        QStringList evidence;
        QList<Child> children;
        bool operator==(const Bullet&) const = default;
    };
    struct Topic {
        QString heading;
        Source source = Source::call;
        QList<Bullet> bullets;
        bool operator==(const Topic&) const = default;
    };
    struct Note {
        QList<Topic> topics;
        QList<Topic> sections;
        bool operator==(const Note&) const = default;
    };

    static Built build(const QList<Turn>& turns, const KnownTurns& known, const QString& userNotes,
        const std::optional<QString>& title, const QStringList& participants,
        const std::optional<QString>& meetingDate);
    static QByteArray body(const QList<Turn>& turns, const QString& userNotes, const std::optional<QString>& title,
        const QStringList& participants, const std::optional<QString>& meetingDate);
    // Strict: one malformed topic, bullet or child makes the whole note absent.
    static std::optional<Note> decode(const QString& output);
    static std::optional<Note> decode(const QJsonObject& object);
};

} // namespace apiclient
