#pragma once
#include "meetings/attribution/TranscriptTurn.h"
#include "meetings/finalize/TollvaneMeetingNotes.h"
#include "packages/TollvaneAPIClient/TollvaneAsk.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

namespace tollvane {

// A question about the running meeting put to the cloud service, for the companion's Ask tab: the wire turns, the
// send, the answer's citations of transcript moments and the line a citation jumps to, and what a failure tells the
// user. Pure apart from ask(), whose `done` runs where the send answers (the main thread for the shared provider).
struct TollvaneCloudAsk {
    struct Citation {
        int sequence = 0;
        double seconds = 0;
        bool operator==(const Citation&) const = default;
    };
    enum class Failure {
        noTranscript,
        questionTooLong,
        callTooLong,
        serverNotUpdated,
        unavailable,
        busy,
        needsSignIn,
        timedOut,
        unreachable,
        serverError
    };
    static const QList<Failure>& allFailures();
    struct Answered {
        QString text;
        QList<Citation> citations;
        bool operator==(const Answered&) const = default;
    };
    struct NotInTranscript {
        bool operator==(const NotInTranscript&) const = default;
    };
    using Outcome = std::variant<Answered, NotInTranscript, Failure>;
    struct Line {
        QString key; // after "library.meeting_companion.ask_cloud."
        QString english;
    };
    using Send = std::function<void(
        const QByteArray& body, double timeout, std::function<void(TollvaneAPIProvider::Result)> done)>;

    static apiclient::TollvaneMeeting::WireTurns wireTurns(
        const QList<TranscriptTurn>& parsed, const QString& transcript, std::optional<int> recentTurns = std::nullopt);
    static Failure failure(const TollvaneAPIProvider::Result& result);
    static Failure failure(apiclient::TollvaneAsk::Refusal refusal);
    // Sequence number to the start second of the turn's first line that has one.
    static QMap<int, double> turnStartSeconds(
        const QList<TranscriptTurn>& turns, const QList<std::optional<double>>& lineStarts);
    static QList<Citation> citations(const QStringList& evidence, const apiclient::TollvaneMeeting::KnownTurns& known,
        const QList<TranscriptTurn>& turns, const QList<std::optional<double>>& lineStarts);
    static std::optional<int> jumpTarget(double seconds, const QList<int>& lineIDs,
        const QList<std::optional<double>>& lineStarts, const QList<int>& runIDs);

    static const QMap<Failure, Line>& failureLines();
    static QString failureText(Failure failure);

    // The question with the live transcript (and each line's start second) and the pad as the user's notes; a recap
    // sends only the last `recentTurns` turns.
    static void ask(const QString& question, const QString& transcript, const QList<std::optional<double>>& lineStarts,
        const QString& userNotes, const QString& today, const Send& send, std::function<void(const Outcome&)> done,
        std::optional<int> recentTurns = std::nullopt);
};

} // namespace tollvane
