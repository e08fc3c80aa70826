#include "providers/ProviderReply.h"

#include <QStringDecoder>
#include <memory>

namespace tollvane {

QString ProviderReply::tooLargeMessage()
{
    return QStringLiteral("reply too large (over %1 MiB)").arg(maxReplyBytes / (1024 * 1024));
}

void ProviderReply::send(HttpClient& http, HttpRequest request, HttpClient::Completion done)
{
    struct Pending {
        HttpReply reply;
        bool tooLarge = false;
        std::shared_ptr<HttpStream> stream;
        HttpClient::Completion done;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    HttpClient::StreamHandlers handlers;
    handlers.onResponse = [pending](const HttpResponse& response) { pending->reply.response = response; };
    handlers.onData = [pending](const QByteArray& bytes) {
        if (pending->tooLarge)
            return;
        if (pending->reply.body.size() + bytes.size() > maxReplyBytes) {
            // A service that streams without end would otherwise grow this without bound.
            pending->tooLarge = true;
            pending->reply.body.clear();
            if (pending->stream)
                pending->stream->cancel();
            return;
        }
        pending->reply.body += bytes;
    };
    handlers.onFinished = [pending](const std::optional<HttpError>& error) {
        HttpClient::Completion done = std::move(pending->done);
        pending->stream.reset();
        if (pending->tooLarge)
            done(HttpOutcome::failure(HttpError::other(tooLargeMessage())));
        else if (error)
            done(HttpOutcome::failure(*error));
        else
            done(HttpOutcome::ok(std::move(pending->reply)));
    };
    // Callbacks never run inside this call, so the handle is in place before the first bytes.
    pending->stream = http.stream(std::move(request), std::move(handlers));
}

QString ProviderReply::excerpt(const QString& text)
{
    return text.left(300);
}

QString ProviderReply::transportError(const HttpError& error)
{
    return excerpt(error.message);
}

QString ProviderReply::bodyError(const QByteArray& body)
{
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        text.clear();
    text.replace(u'\n', u' ');
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return excerpt(text.mid(start, end - start));
}

HttpRequest ProviderReply::jsonPost(const QUrl& url, double timeout, QByteArray body)
{
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.timeout = timeout;
    request.setHeader("Content-Type", "application/json");
    request.body = std::move(body);
    return request;
}

ProviderReply::Chat ProviderReply::readChat(
    const HttpOutcome& outcome, const std::function<std::optional<QString>(const QByteArray&)>& extract)
{
    Chat chat;
    if (!outcome) {
        chat.error = transportError(outcome.error());
        return chat;
    }
    const HttpReply& reply = outcome.value();
    chat.status = reply.response.status;
    chat.body = reply.body;
    if (chat.status == 200) {
        chat.text = extract(reply.body);
        if (!chat.text)
            chat.error = QStringLiteral("empty response");
    } else {
        chat.error = bodyError(reply.body);
    }
    return chat;
}

} // namespace tollvane
