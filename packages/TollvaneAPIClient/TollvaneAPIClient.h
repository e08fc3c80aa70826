#pragma once
#include "packages/TollvaneAPIClient/TollvaneAPIDecision.h"
#include "packages/TollvaneAPIClient/TollvaneMeeting.h"
#include "platform/http/HttpRequest.h"

#include <functional>

namespace tollvane {
class HttpClient;
}

namespace apiclient {

// The one way to the network for every cloud caller: one request in, the reply (body and response) or a
// failure out, through the completion, exactly once.
using Transport
    = std::function<void(const tollvane::HttpRequest& request, std::function<void(tollvane::HttpOutcome)> completion)>;
// Yields an access token, or nothing.
using TokenHook = std::function<void(std::function<void(std::optional<QString>)> completion)>;
// Yields a fresh access token, or nothing.
using TokenRefresher = TokenHook;

// The most any reply of a service may hold: beyond it the request stops and fails with replyTooLargeMessage(), so a
// service that streams without end cannot grow memory without bound.
constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;
QString replyTooLargeMessage();
// The error code a failure report carries for a reply over maxReplyBytes.
QString replyTooLargeCode();
// Whether a reply the client reported whole stopped before its end: Qt can report a body whose connection closed
// early as complete when it sees the close before it looks for the missing bytes. So the body is held to what it
// declares: its Content-Length (when it arrived unencoded); else, sent in chunks, a JSON document that stops at its
// last byte, or lines (NDJSON, event streams) whose last one has no line break.
bool replyEndedEarly(const tollvane::HttpReply& reply, const QByteArray& method);
QString replyEndedEarlyMessage();

// HttpClient::send with the body capped at maxReplyBytes, read as it arrives so memory stays bounded; a reply that
// ended early (replyEndedEarly) fails as a lost connection.
void cappedSend(
    tollvane::HttpClient& client, tollvane::HttpRequest request, std::function<void(tollvane::HttpOutcome)> done);

// A transport over an HTTP client, which must outlive every call made with it. Replies are capped (cappedSend).
Transport httpTransport(tollvane::HttpClient& client);

// The transport core of the cloud text service: checks the token, posts one body to the processing endpoint,
// applies the status decision, refreshes the token once when the service refuses it, reports each failure once,
// and returns a Result. The package keeps no state: everything a call needs comes in as arguments, and calls
// may run at the same time from any thread. The completion runs on the thread on which the transport or the
// refresher answered last; when nothing is sent it runs before the call returns.
struct TollvaneAPIClient {
    struct Result {
        std::optional<QString> text;
        int httpStatus = 0;
        std::optional<TollvaneAPIFailure> failure;
        int requestsSent = 0;
        qint64 latencyMs = 0;
        std::optional<QString> errorCode;
        std::optional<int> urlErrorCode;
        bool operator==(const Result&) const = default;
    };

    struct FailureReport {
        TollvaneAPIFailure failure = TollvaneAPIFailure::unreachable;
        int httpStatus = 0;
        std::optional<QString> errorCode; // as the reply carried it
        std::optional<int> urlErrorCode;
        std::optional<QString> host;
        qint64 latencyMs = 0;
        bool operator==(const FailureReport&) const = default;
    };

    using FailureCallback = std::function<void(const FailureReport&)>;
    using LogCallback = std::function<void(const QString&)>;
    using Completion = std::function<void(const Result&)>;

    struct Refused {
        TollvaneMeeting::Refusal refusal;
        bool operator==(const Refused&) const = default;
    };
    struct Failed {
        TollvaneAPIFailure failure;
        bool operator==(const Failed&) const = default;
    };
    struct Notes {
        TollvaneMeeting::Answer answer;
        bool operator==(const Notes&) const = default;
    };
    struct Unusable {
        bool operator==(const Unusable&) const = default;
    };
    using MeetingOutcome = std::variant<Refused, Failed, Notes, Unusable>;

    struct MeetingResult {
        MeetingOutcome outcome;
        std::optional<TollvaneMeeting::Request> request;
        int httpStatus = 0;
        int requestsSent = 0;
        qint64 latencyMs = 0;
        bool operator==(const MeetingResult&) const = default;
    };

    static void send(const QByteArray& body, const std::optional<QString>& token, TokenRefresher refreshedToken,
        const QString& baseURL, const QString& clientHeader, double timeout, Transport transport,
        FailureCallback onFailure, Completion completion);

    // Dictation cleanup, failures reported to `onFailure`.
    static void complete(const QString& text, const QStringList& glossary, const std::optional<QString>& token,
        TokenRefresher refreshedToken, const QString& baseURL, const QString& clientHeader, double timeout,
        Transport transport, FailureCallback onFailure, Completion completion);

    // Dictation cleanup, each failure written as one line to `log`.
    static void clean(const QString& text, const QStringList& glossary, const std::optional<QString>& token,
        TokenRefresher refreshedToken, const QString& baseURL, const QString& clientHeader, double timeout,
        Transport transport, LogCallback log, Completion completion);

    // Builds the meeting request, sends it and decodes the notes in one step.
    static void meeting(const QList<TollvaneMeeting::SpokenTurn>& turns,
        const std::optional<QList<TollvaneMeeting::TemplatePrompt>>& templatePrompts,
        const std::optional<QString>& meetingDate, const std::optional<QString>& token, TokenRefresher refreshedToken,
        const QString& baseURL, const QString& clientHeader, double timeout, Transport transport,
        FailureCallback onFailure, std::function<void(const MeetingResult&)> completion);

    static QString logLine(const FailureReport& report);
    static QString logLine(TollvaneAPIFailure failure, int httpStatus, const std::optional<QString>& errorCode,
        const std::optional<int>& urlErrorCode, const std::optional<QString>& host, qint64 latencyMs);
};

} // namespace apiclient
