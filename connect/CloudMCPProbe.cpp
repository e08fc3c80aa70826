#include "connect/CloudMCPProbe.h"
#include "packages/TollvaneAPIClient/TollvaneAPIRequest.h"
#include "design/L10n.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace tollvane {

namespace {

QString probeText(const char* key, const char* english)
{
    return L10n::string(QStringLiteral("settings.connect.") + QLatin1String(key), QStringLiteral("Settings"),
        QString::fromUtf8(english));
}

} // namespace

std::optional<HttpRequest> CloudMCPProbe::request(const QString& mcpURL, const QString& key)
{
    const QString token = key.trimmed();
    if (token.isEmpty())
        return std::nullopt;
    const QUrl url(mcpURL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty())
        return std::nullopt;
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.timeout = 15;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "application/json, text/event-stream");
    // Written by hand: the keys in sorted order, no spaces, as the server's check expects them.
    request.body = QByteArray(R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)")
        + R"("clientInfo":{"name":"tollvane-)" + apiclient::TollvaneAPIRequest::clientPlatform
        + R"(","version":"1"},"protocolVersion":"2025-06-18"}})";
    return request;
}

QList<QJsonObject> CloudMCPProbe::jsonObjects(const QByteArray& data)
{
    QJsonParseError error {};
    const QJsonDocument whole = QJsonDocument::fromJson(data, &error);
    if (error.error == QJsonParseError::NoError && whole.isObject())
        return {whole.object()};
    QList<QJsonObject> objects;
    const QString text = QString::fromUtf8(data);
    if (text.toUtf8() != data)
        return objects; // not UTF-8
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    for (const QString& line : text.split(lineBreaks, Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("data:")))
            continue;
        QString payload = line.mid(5);
        while (!payload.isEmpty() && (payload.front() == u' ' || payload.front() == u'\t'))
            payload.remove(0, 1);
        while (!payload.isEmpty() && (payload.back() == u' ' || payload.back() == u'\t'))
            payload.chop(1);
        const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            objects.append(document.object());
    }
    return objects;
}

CloudMCPProbe::Result CloudMCPProbe::parse(int status, const QByteArray& data)
{
    if (status == 401 || status == 403)
        return Result::badKey;
    if (status < 200 || status > 299)
        return Result::unexpected;
    for (const QJsonObject& object : jsonObjects(data)) {
        const QJsonValue result = object.value(QLatin1String("result"));
        if (!result.isObject())
            continue;
        const QJsonValue info = result.toObject().value(QLatin1String("serverInfo"));
        if (!info.isObject())
            continue;
        const QJsonValue name = info.toObject().value(QLatin1String("name"));
        if (name.isString() && name.toString() == QLatin1String(serverName))
            return Result::ok;
    }
    return Result::unexpected;
}

CloudMCPProbe::Copy CloudMCPProbe::copy(Result result)
{
    switch (result) {
    case Result::ok:
        return {probeText("test_ok", "Connected."), probeText("test_ok_help", "The key works. The app can use it now."), true};
    case Result::badKey:
        return {probeText("test_bad", "The key did not work."),
            probeText("test_bad_help",
                "Check that the app has the whole key and the header name Authorization. Then test again."),
            false};
    case Result::unreachable:
        return {probeText("test_net", "Tollvane could not reach the cloud."),
            probeText("test_net_help", "Check your internet connection. Then test again. Your key is not affected."),
            false};
    case Result::unexpected:
        return {probeText("test_unexpected", "The cloud gave an answer that Tollvane did not expect."),
            probeText("test_unexpected_help", "Try again in a moment. Your key is not affected."), false};
    }
    return {};
}

} // namespace tollvane
