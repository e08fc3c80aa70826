#include "providers/ProviderReply.h"

#include "packages/TollvaneAPIClient/TollvaneAPIConfig.h"

#include <QStringDecoder>
#include <memory>

namespace tollvane {

QString ProviderReply::tooLargeMessage()
{
    return apiclient::replyTooLargeMessage();
}

void ProviderReply::send(HttpClient& http, HttpRequest request, HttpClient::Completion done)
{
    apiclient::cappedSend(http, std::move(request), std::move(done));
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

QUrl ProviderReply::safeOverride(const std::optional<QString>& text, const QUrl& fallback)
{
    if (!text)
        return fallback;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || text->contains(QLatin1Char('@')))
        return fallback;
    const QString scheme = url.scheme().toLower();
    if (apiclient::TollvaneAPIConfig::isLoopbackHost(url.host()))
        return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? url : fallback;
    return scheme == QLatin1String("https") && url.host().compare(fallback.host(), Qt::CaseInsensitive) == 0
        ? url
        : fallback;
}

} // namespace tollvane
