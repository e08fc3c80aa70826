#include "providers/CodexProvider.h"

#include "platform/http/HttpClient.h"
#include "providers/CodexAuth.h"
#include "providers/ProviderReply.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

namespace tollvane {

const QStringList CodexProvider::defaultModelCandidates = {QStringLiteral("gpt-5.5")};

namespace {

QByteArray trimSpacesAndTabs(const QByteArray& line)
{
    qsizetype start = 0, end = line.size();
    while (start < end && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return line.mid(start, end - start);
}

} // namespace

QByteArray CodexResponses::requestBody(
    const QString& model, const QString& system, const QString& user, const QString& effort)
{
    const QJsonObject content {{"type", "input_text"}, {"text", user}};
    const QJsonObject message {{"type", "message"}, {"role", "user"}, {"content", QJsonArray {content}}};
    const QJsonObject body {
        {"model", model},
        {"instructions", system},
        {"input", QJsonArray {message}},
        {"tool_choice", "auto"},
        {"parallel_tool_calls", false},
        {"reasoning", QJsonObject {{"effort", effort}}},
        {"store", false},
        {"stream", true},
        {"include", QJsonArray {}},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QList<QJsonObject> CodexResponses::dataEvents(const QByteArray& stream)
{
    QList<QJsonObject> events;
    for (const QByteArray& raw : stream.split('\n')) {
        const QByteArray line = trimSpacesAndTabs(raw);
        if (!line.startsWith("data:"))
            continue; // "event:" and other fields, and the blank separators
        const auto doc = QJsonDocument::fromJson(trimSpacesAndTabs(line.mid(5)));
        if (doc.isObject())
            events << doc.object(); // an end marker or broken JSON is skipped
    }
    return events;
}

bool CodexResponses::sseFailed(const QByteArray& stream)
{
    for (const QJsonObject& event : dataEvents(stream))
        if (event.value("type") == QStringLiteral("response.failed"))
            return true;
    return false;
}

QString CodexResponses::extractText(const QByteArray& stream)
{
    QString deltas;
    QString done;
    for (const QJsonObject& event : dataEvents(stream)) {
        const QJsonValue type = event.value("type");
        if (!type.isString())
            continue;
        const QString kind = type.toString();
        if (kind == QLatin1String("response.completed"))
            break;
        if (kind == QLatin1String("response.output_text.delta")) {
            if (const QJsonValue delta = event.value("delta"); delta.isString())
                deltas += delta.toString();
        } else if (kind == QLatin1String("response.output_item.done")) {
            for (const QJsonValue part : event.value("item").toObject().value("content").toArray()) {
                const QJsonObject o = part.toObject();
                if (o.value("type") == QStringLiteral("output_text") && o.value("text").isString())
                    done += o.value("text").toString();
            }
        }
    }
    return deltas.isEmpty() ? done : deltas;
}

struct CodexProvider::Call {
    QString system;
    QString user;
    QString model;
    QString effort;
    std::function<void(Result)> done;
    QElapsedTimer clock;
    void finish(std::optional<QString> text, int status, std::optional<QString> error)
    {
        if (auto d = std::exchange(done, nullptr))
            d({std::move(text), status, std::move(error), clock.elapsed()});
    }
};

CodexProvider::CodexProvider(HttpClient& http, CodexAuthClient& auth)
    : m_http(http)
    , m_auth(auth)
{
}

CodexProvider& CodexProvider::shared()
{
    static CodexProvider provider(HttpClient::shared(), CodexAuthClient::shared());
    return provider;
}

void CodexProvider::complete(const QString& system, const QString& user, const QString& model, const QString& effort,
    std::function<void(Result)> done)
{
    auto call = std::make_shared<Call>();
    call->clock.start();
    call->system = system;
    call->user = user;
    call->model = model;
    call->effort = effort;
    call->done = std::move(done);
    m_auth.validCredential(QDateTime::currentDateTimeUtc(), [this, call](std::optional<CodexAuthClient::Credential> c) {
        if (!c) {
            call->finish(std::nullopt, 0, QStringLiteral("AUTH_NEEDED"));
            return;
        }
        send(call, c->accessToken, c->accountId, false);
    });
}

void CodexProvider::complete(
    const QString& system, const QString& user, std::function<void(std::optional<QString>)> done)
{
    complete(system, user, QStringLiteral("none"), std::move(done));
}

void CodexProvider::complete(
    const QString& system, const QString& user, const QString& effort, std::function<void(std::optional<QString>)> done)
{
    complete(system, user, defaultModelCandidates.front(), effort, [done = std::move(done)](Result result) {
        done(result.text && !result.text->isEmpty() ? result.text : std::nullopt);
    });
}

void CodexProvider::send(std::shared_ptr<Call> call, QString accessToken, QString accountId, bool retried)
{
    const CodexSettings settings = m_auth.settings();
    HttpRequest request;
    request.url = settings.responsesEndpoint;
    request.method = "POST";
    request.timeout = timeout;
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setHeader("ChatGPT-Account-ID", accountId.toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "text/event-stream");
    request.setHeader("originator", settings.originator.toUtf8());
    request.setHeader("User-Agent", settings.userAgent.toUtf8());
    request.body = CodexResponses::requestBody(call->model, call->system, call->user, call->effort);

    struct Stream {
        int status = 0;
        QByteArray text;
        bool tooLarge = false;
        std::shared_ptr<HttpStream> handle;
    };
    auto stream = std::make_shared<Stream>();
    stream->handle = m_http.streamLines(
        request, [stream](const HttpResponse& response) { stream->status = response.status; },
        [stream](const QByteArray& line) {
            if (stream->tooLarge)
                return;
            // An event stream that never ends would otherwise grow this without bound.
            if (stream->text.size() + line.size() + 1 > ProviderReply::maxReplyBytes) {
                stream->tooLarge = true;
                stream->text.clear();
                if (stream->handle)
                    stream->handle->cancel();
                return;
            }
            stream->text += line + '\n';
        },
        [this, call, stream, accessToken, retried](const std::optional<HttpError>& error) {
            stream->handle.reset();
            if (stream->tooLarge) {
                call->finish(std::nullopt, stream->status, ProviderReply::tooLargeMessage());
                return;
            }
            if (error) {
                call->finish(std::nullopt, 0, ProviderReply::transportError(*error));
                return;
            }
            if (stream->status == 401 && !retried) {
                m_auth.credentialAfterRejection(accessToken, [this, call, stream](auto credential) {
                    if (!credential) {
                        call->finish(std::nullopt, 401, ProviderReply::bodyError(stream->text));
                        return;
                    }
                    send(call, credential->accessToken, credential->accountId, true);
                });
                return;
            }
            if (stream->status != 200) {
                call->finish(std::nullopt, stream->status, ProviderReply::bodyError(stream->text));
                return;
            }
            if (CodexResponses::sseFailed(stream->text)) {
                call->finish(std::nullopt, 200, QStringLiteral("stream reported response.failed"));
                return;
            }
            const QString text = CodexResponses::extractText(stream->text);
            if (text.isEmpty())
                call->finish(std::nullopt, 200, QStringLiteral("empty response"));
            else
                call->finish(text, 200, std::nullopt);
        });
}

} // namespace tollvane
