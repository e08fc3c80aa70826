#include "packages/TollvaneAPIClient/TollvaneAPIRequest.h"

#include "packages/TollvaneAPIClient/CanonicalJson.h"
#include "packages/TollvaneAPIClient/Utf8Text.h"

#include <QJsonArray>
#include <algorithm>

namespace apiclient {

const QString TollvaneAPIResponse::unrecognizedErrorCode = QStringLiteral("?");

std::optional<QUrl> TollvaneAPIRequest::endpoint(const QString& baseURL)
{
    QString base = baseURL.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return std::nullopt;
    const QUrl url(base + QLatin1String("/v1/process"), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

tollvane::HttpRequest TollvaneAPIRequest::make(
    const QUrl& url, const QString& token, const QByteArray& body, const QString& clientHeader, double timeout)
{
    tollvane::HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.timeout = timeout;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "application/json");
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("X-Tollvane-Client", clientHeader.toUtf8());
    request.body = body;
    return request;
}

QByteArray TollvaneAPIRequest::body(const QString& text, const QStringList& glossary)
{
    QJsonObject object {
        {QStringLiteral("task"), QStringLiteral("dictation")},
        {QStringLiteral("text"), text},
        {QStringLiteral("style"), QStringLiteral("neutral")},
    };
    const QStringList items = sanitizedGlossary(glossary);
    if (!items.isEmpty())
        object.insert(QStringLiteral("glossary"), QJsonArray::fromStringList(items));
    return CanonicalJson::encode(object).value_or(QByteArray());
}

QStringList TollvaneAPIRequest::sanitizedGlossary(const QStringList& glossary)
{
    QStringList items;
    for (const QString& item : glossary) {
        const QString trimmed = item.trimmed();
        if (trimmed.isEmpty() || Utf8Text::length(trimmed) > maxGlossaryItemBytes)
            continue;
        items.append(trimmed);
        if (items.size() == maxGlossaryItems)
            break;
    }
    return items;
}

std::optional<TollvaneAPIFailure> TollvaneAPIRequest::preflightFailure(const QString& text)
{
    if (text.trimmed().isEmpty() || Utf8Text::length(text) > maxTextBytes)
        return TollvaneAPIFailure::invalidRequest;
    return std::nullopt;
}

QString TollvaneAPIRequest::clientHeader(const QString& platform, const QString& shortVersion)
{
    return platform + QLatin1Char('/') + shortVersion;
}

namespace {

std::optional<QString> stringMember(const QByteArray& body, const QString& key)
{
    const auto object = CanonicalJson::parseObject(body);
    if (!object)
        return std::nullopt;
    return CanonicalJson::nonEmptyString(object->value(key));
}

} // namespace

std::optional<QString> TollvaneAPIResponse::output(const QByteArray& body)
{
    return stringMember(body, QStringLiteral("output"));
}

std::optional<QString> TollvaneAPIResponse::errorCode(const QByteArray& body)
{
    return stringMember(body, QStringLiteral("error"));
}

std::optional<QString> TollvaneAPIResponse::sanitizedErrorCode(const std::optional<QString>& code)
{
    if (!code || code->isEmpty())
        return std::nullopt;
    if (code->size() > maxErrorCodeLength)
        return unrecognizedErrorCode;
    const bool wellFormed = std::all_of(code->begin(), code->end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('_');
    });
    return wellFormed ? *code : unrecognizedErrorCode;
}

std::optional<QString> TollvaneAPIOutputGuard::accept(const QString& candidate, const QString& raw)
{
    const QString trimmed = candidate.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const qsizetype rawWords = Utf8Text::wordCount(raw);
    const qsizetype allowed = std::max(qsizetype(double(rawWords) * maxGrowthRatio), rawWords + absoluteSlackWords);
    if (Utf8Text::wordCount(trimmed) > allowed)
        return std::nullopt;
    return trimmed;
}

} // namespace apiclient
