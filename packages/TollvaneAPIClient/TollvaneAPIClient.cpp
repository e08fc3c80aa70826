#include "packages/TollvaneAPIClient/TollvaneAPIClient.h"

#include "packages/TollvaneAPIClient/CanonicalJson.h"
#include "packages/TollvaneAPIClient/TollvaneAPIConfig.h"
#include "packages/TollvaneAPIClient/TollvaneAPIRequest.h"
#include "platform/http/HttpClient.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <memory>

namespace apiclient {

using tollvane::HttpOutcome;

QString replyTooLargeMessage()
{
    return QStringLiteral("reply too large (over %1 MiB)").arg(maxReplyBytes / (1024 * 1024));
}

QString replyTooLargeCode()
{
    return QStringLiteral("reply_too_large");
}

bool replyEndedEarly(const tollvane::HttpReply& reply, const QByteArray& method)
{
    const tollvane::HttpResponse& response = reply.response;
    const int status = response.status;
    if (method.toUpper() == "HEAD" || status < 200 || status == 204 || status == 304)
        return false;
    // A decoded body has another length than the one sent, and no framing of its own to check.
    if (response.header("Content-Encoding").value_or("identity").trimmed().toLower() != "identity")
        return false;
    if (const auto length = response.header("Content-Length")) {
        bool ok = false;
        const qint64 declared = length->trimmed().toLongLong(&ok);
        return ok && reply.body.size() < declared;
    }
    if (!response.header("Transfer-Encoding").value_or(QByteArray()).toLower().contains("chunked")
        || reply.body.trimmed().isEmpty())
        return false;
    const QByteArray type = response.header("Content-Type").value_or(QByteArray()).toLower();
    if (type.contains("ndjson") || type.contains("event-stream"))
        return !reply.body.endsWith('\n') && !reply.body.endsWith('\r');
    if (type.contains("json")) {
        QJsonParseError error;
        const QByteArray body = reply.body.trimmed();
        QJsonDocument::fromJson(body, &error);
        // A document cut short fails at its very end; a malformed one fails where it goes wrong.
        return error.error != QJsonParseError::NoError && error.offset >= body.size();
    }
    return false;
}

QString replyEndedEarlyMessage()
{
    return QStringLiteral("the connection closed before the reply ended");
}

void cappedSend(tollvane::HttpClient& client, tollvane::HttpRequest request, std::function<void(HttpOutcome)> done)
{
    struct Pending {
        tollvane::HttpReply reply;
        bool tooLarge = false;
        std::shared_ptr<tollvane::HttpStream> stream;
        std::function<void(HttpOutcome)> done;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    tollvane::HttpClient::StreamHandlers handlers;
    handlers.onResponse = [pending](const tollvane::HttpResponse& response) { pending->reply.response = response; };
    handlers.onData = [pending](const QByteArray& bytes) {
        if (pending->tooLarge)
            return;
        if (pending->reply.body.size() + bytes.size() > maxReplyBytes) {
            pending->tooLarge = true;
            pending->reply.body.clear();
            if (pending->stream)
                pending->stream->cancel();
            return;
        }
        pending->reply.body += bytes;
    };
    const QByteArray method = request.method;
    handlers.onFinished = [pending, method](const std::optional<tollvane::HttpError>& error) {
        std::function<void(HttpOutcome)> finish = std::move(pending->done);
        pending->stream.reset();
        if (pending->tooLarge)
            finish(HttpOutcome::failure(tollvane::HttpError::other(replyTooLargeMessage())));
        else if (error)
            finish(HttpOutcome::failure(*error));
        else if (replyEndedEarly(pending->reply, method))
            finish(HttpOutcome::failure(
                tollvane::HttpError::urlLoading(tollvane::UrlError::networkConnectionLost, replyEndedEarlyMessage())));
        else
            finish(HttpOutcome::ok(std::move(pending->reply)));
    };
    // Callbacks never run inside this call, so the handle is in place before the first bytes.
    pending->stream = client.stream(std::move(request), std::move(handlers));
}

Transport httpTransport(tollvane::HttpClient& client)
{
    return [&client](const tollvane::HttpRequest& request, std::function<void(HttpOutcome)> completion) {
        cappedSend(client, request, std::move(completion));
    };
}

namespace {

std::optional<QString> reportHost(const QString& baseURL)
{
    const QString host = TollvaneAPIConfig::hostAsWritten(baseURL);
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

bool isUsableToken(const std::optional<QString>& token)
{
    return token && !token->trimmed().isEmpty();
}

// One call of send: its clock, attempt, current token and count of requests sent live here and nowhere else.
class SendCall : public std::enable_shared_from_this<SendCall> {
public:
    QElapsedTimer clock;
    QString baseURL;
    QUrl endpoint;
    QByteArray body;
    QString clientHeader;
    double timeout = TollvaneAPIRequest::requestTimeout;
    QString token;
    TokenRefresher refresher;
    Transport transport;
    TollvaneAPIClient::FailureCallback onFailure;
    TollvaneAPIClient::Completion completion;
    int attempt = 1;
    int sentSoFar = 0;

    void sendRequest()
    {
        auto self = shared_from_this();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        transport(TollvaneAPIRequest::make(endpoint, token, body, clientHeader, timeout),
            [self, answered](HttpOutcome outcome) {
                if (answered->exchange(true))
                    return; // a transport that answers twice is heard once
                self->onReply(std::move(outcome));
            });
    }

    void finishFailure(TollvaneAPIFailure failure, int status, int sent, const std::optional<QString>& receivedCode,
        const std::optional<int>& urlErrorCode)
    {
        const qint64 latency = clock.elapsed();
        if (onFailure)
            onFailure({failure, status, receivedCode, urlErrorCode, reportHost(baseURL), latency});
        TollvaneAPIClient::Result result;
        result.httpStatus = status;
        result.failure = failure;
        result.requestsSent = sent;
        result.latencyMs = latency;
        result.errorCode = TollvaneAPIResponse::sanitizedErrorCode(receivedCode);
        result.urlErrorCode = urlErrorCode;
        if (completion)
            completion(result);
    }

private:
    void onReply(HttpOutcome outcome)
    {
        const int sent = sentSoFar + 1;
        if (!outcome.isOk()) {
            // The log line names a reply cut at the cap; any other failure is the connection's.
            const bool tooLarge = outcome.error().message == replyTooLargeMessage();
            finishFailure(TollvaneAPIFailure::unreachable, 0, sent,
                tooLarge ? std::optional(replyTooLargeCode()) : std::nullopt, outcome.error().urlErrorCode);
            return;
        }
        const int status = outcome.value().response.status;
        const QByteArray& replyBody = outcome.value().body;
        const std::optional<QString> code = TollvaneAPIResponse::errorCode(replyBody);
        const TollvaneAPIDecision decision = TollvaneAPIDecision::decide(status, code, attempt);
        switch (decision.kind) {
        case TollvaneAPIDecision::Kind::use:
            if (const auto output = TollvaneAPIResponse::output(replyBody)) {
                TollvaneAPIClient::Result result;
                result.text = output;
                result.httpStatus = status;
                result.requestsSent = sent;
                result.latencyMs = clock.elapsed();
                if (completion)
                    completion(result);
            } else {
                finishFailure(TollvaneAPIFailure::unreachable, status, sent, std::nullopt, std::nullopt);
            }
            return;
        case TollvaneAPIDecision::Kind::fail:
            finishFailure(decision.failure, status, sent, code, std::nullopt);
            return;
        case TollvaneAPIDecision::Kind::retryAfterRefresh:
            if (attempt >= TollvaneAPIDecision::maxAttempts) {
                finishFailure(TollvaneAPIFailure::needsSignIn, status, sent, code, std::nullopt);
                return;
            }
            refresh(status, code);
            return;
        }
    }

    void refresh(int status, const std::optional<QString>& code)
    {
        if (!refresher) {
            finishFailure(TollvaneAPIFailure::needsSignIn, status, 1, code, std::nullopt);
            return;
        }
        auto self = shared_from_this();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        refresher([self, answered, status, code](std::optional<QString> fresh) {
            if (answered->exchange(true))
                return;
            if (!isUsableToken(fresh)) {
                self->finishFailure(TollvaneAPIFailure::needsSignIn, status, 1, code, std::nullopt);
                return;
            }
            self->attempt = 2;
            self->sentSoFar = 1;
            self->token = *fresh;
            self->sendRequest();
        });
    }
};

} // namespace

void TollvaneAPIClient::send(const QByteArray& body, const std::optional<QString>& token, TokenRefresher refreshedToken,
    const QString& baseURL, const QString& clientHeader, double timeout, Transport transport, FailureCallback onFailure,
    Completion completion)
{
    auto call = std::make_shared<SendCall>();
    call->clock.start();
    call->baseURL = baseURL;
    call->onFailure = std::move(onFailure);
    call->completion = std::move(completion);

    if (!isUsableToken(token)) {
        call->finishFailure(TollvaneAPIFailure::needsSignIn, 0, 0, std::nullopt, std::nullopt);
        return;
    }
    const std::optional<QUrl> endpoint = TollvaneAPIRequest::endpoint(baseURL);
    // The token goes only over https, or to this machine; any other address is as good as none.
    if (!endpoint || !TollvaneAPIConfig::acceptsBearerToken(*endpoint) || !transport) {
        call->finishFailure(TollvaneAPIFailure::unreachable, 0, 0, std::nullopt, std::nullopt);
        return;
    }
    // An empty body is what a failed encoding leaves; it is not the request and is not sent.
    if (body.isEmpty()) {
        call->finishFailure(TollvaneAPIFailure::invalidRequest, 0, 0, std::nullopt, std::nullopt);
        return;
    }
    call->endpoint = *endpoint;
    call->body = body;
    call->clientHeader = clientHeader;
    call->timeout = timeout;
    call->token = *token;
    call->refresher = std::move(refreshedToken);
    call->transport = std::move(transport);
    call->sendRequest();
}

void TollvaneAPIClient::complete(const QString& text, const QStringList& glossary, const std::optional<QString>& token,
    TokenRefresher refreshedToken, const QString& baseURL, const QString& clientHeader, double timeout,
    Transport transport, FailureCallback onFailure, Completion completion)
{
    if (const auto failure = TollvaneAPIRequest::preflightFailure(text)) {
        auto call = std::make_shared<SendCall>();
        call->clock.start();
        call->baseURL = baseURL;
        call->onFailure = std::move(onFailure);
        call->completion = std::move(completion);
        call->finishFailure(*failure, 0, 0, std::nullopt, std::nullopt);
        return;
    }
    send(TollvaneAPIRequest::body(text, glossary), token, std::move(refreshedToken), baseURL, clientHeader, timeout,
        std::move(transport), std::move(onFailure), std::move(completion));
}

void TollvaneAPIClient::clean(const QString& text, const QStringList& glossary, const std::optional<QString>& token,
    TokenRefresher refreshedToken, const QString& baseURL, const QString& clientHeader, double timeout,
    Transport transport, LogCallback log, Completion completion)
{
    FailureCallback onFailure = [log = std::move(log)](const FailureReport& report) {
        if (log)
            log(logLine(report));
    };
    complete(text, glossary, token, std::move(refreshedToken), baseURL, clientHeader, timeout, std::move(transport),
        std::move(onFailure), std::move(completion));
}

void TollvaneAPIClient::meeting(const QList<TollvaneMeeting::SpokenTurn>& turns,
    const std::optional<QList<TollvaneMeeting::TemplatePrompt>>& templatePrompts,
    const std::optional<QString>& meetingDate, const std::optional<QString>& token, TokenRefresher refreshedToken,
    const QString& baseURL, const QString& clientHeader, double timeout, Transport transport, FailureCallback onFailure,
    std::function<void(const MeetingResult&)> completion)
{
    const TollvaneMeeting::WireTurns wire = TollvaneMeeting::turns(turns);
    const TollvaneMeeting::Built built = TollvaneMeeting::build(wire.turns, wire.known, templatePrompts, meetingDate);
    if (const auto* refusal = std::get_if<TollvaneMeeting::Refusal>(&built)) {
        if (completion)
            completion({Refused {*refusal}, std::nullopt, 0, 0, 0});
        return;
    }
    const TollvaneMeeting::Request request = std::get<TollvaneMeeting::Request>(built);
    send(request.body, token, std::move(refreshedToken), baseURL, clientHeader, timeout, std::move(transport),
        std::move(onFailure), [request, completion = std::move(completion)](const Result& result) {
            MeetingOutcome outcome = Unusable {};
            if (result.failure) {
                outcome = Failed {*result.failure};
            } else if (result.text) {
                if (const auto object = CanonicalJson::parseObject(result.text->toUtf8())) {
                    if (auto answer = TollvaneMeeting::decode(*object))
                        outcome = Notes {std::move(*answer)};
                }
            }
            if (completion)
                completion({outcome, request, result.httpStatus, result.requestsSent, result.latencyMs});
        });
}

QString TollvaneAPIClient::logLine(const FailureReport& report)
{
    return logLine(
        report.failure, report.httpStatus, report.errorCode, report.urlErrorCode, report.host, report.latencyMs);
}

QString TollvaneAPIClient::logLine(TollvaneAPIFailure failure, int httpStatus, const std::optional<QString>& errorCode,
    const std::optional<int>& urlErrorCode, const std::optional<QString>& host, qint64 latencyMs)
{
    QString code = QStringLiteral("-");
    if (errorCode && errorCode->size() <= 40 && std::all_of(errorCode->begin(), errorCode->end(), [](QChar c) {
            return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_');
        }))
        code = *errorCode;
    // Concatenated, not arg()-formatted: a host or code holding "%1" must print as it is.
    return QStringLiteral("TollvaneAPI request failed: failure=") + toRaw(failure) + QStringLiteral(" status=")
        + QString::number(httpStatus) + QStringLiteral(" code=") + code + QStringLiteral(" urlError=")
        + (urlErrorCode ? QString::number(*urlErrorCode) : QStringLiteral("-")) + QStringLiteral(" host=")
        + (host ? *host : QStringLiteral("-")) + QStringLiteral(" latencyMs=") + QString::number(latencyMs);
}

} // namespace apiclient
