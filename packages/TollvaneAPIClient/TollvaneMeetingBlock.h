#pragma once
#include "packages/TollvaneAPIClient/TollvaneAPIClient.h"
#include "packages/TollvaneAPIClient/TollvaneMeeting.h"

namespace apiclient {

// The cloud answer carried at the end of a meeting note as an HTML comment, with the digest of the turns it was
// made from, so that its evidence is trusted only for the same transcript.
struct TollvaneMeetingBlock {
    static constexpr int version = 1;
    static const QString marker;
    static const QString closer;
    static const QString separator;
    static constexpr qsizetype maxPayloadBytes = 1000000;

    struct Payload {
        TollvaneMeeting::Answer answer;
        QString turnsSHA256;
        bool operator==(const Payload&) const = default;
    };

    struct Split {
        QString transcript;
        std::optional<Payload> payload;
        bool hadBlock = false;
        bool operator==(const Split&) const = default;
    };

    static std::optional<QString> encode(const Payload& payload);
    static QString appending(const QString& block, const QString& note);
    // Only for a notes answer whose request is known.
    static std::optional<Payload> payload(const TollvaneAPIClient::MeetingResult& result);
    static Split split(const QString& note);
    // Like split, and also cuts away damaged blocks.
    static Split splitFlagged(const QString& note);
    static QString digest(const QList<TollvaneMeeting::Turn>& turns);
    static QList<TollvaneMeeting::SpokenTurn> spokenTurns(const QString& phoneTranscript);
    static std::optional<QString> phoneSpeaker(const std::optional<QString>& name);
};

} // namespace apiclient
