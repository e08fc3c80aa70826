#include "packages/TollvaneVaultCrypto/PairingPayload.h"

#include <QUrl>
#include <QStringDecoder>
#include <QUrlQuery>

namespace vaultcrypto {

using tollvane::Result;

QString PairingPayload::base64URL(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> PairingPayload::base64URLDecode(const QString& text)
{
    QString standard = text;
    standard.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    if (const qsizetype rest = standard.size() % 4; rest != 0)
        standard.append(QString(4 - rest, QLatin1Char('=')));
    for (const QChar c : standard) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
            || u == '/' || u == '=';
        if (!ok)
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(standard.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QString PairingPayload::encode(const Payload& payload)
{
    QString link = QStringLiteral("tollvane://pair?v=") + QString::number(payload.version) + QStringLiteral("&sid=")
        + base64URL(payload.sessionID) + QStringLiteral("&k=") + base64URL(payload.wrapKey);
    if (payload.accountToken && !payload.accountToken->isEmpty())
        link += QStringLiteral("&t=") + base64URL(payload.accountToken->toUtf8());
    return link;
}

namespace {

// The first item of that exact name, percent-decoded; nothing when absent or valueless.
std::optional<QString> firstItem(const QList<std::pair<QString, QString>>& items, const QString& name)
{
    for (const auto& [key, value] : items) {
        if (key == name)
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    return std::nullopt;
}

} // namespace

Result<PairingPayload::Payload, PairingPayload::DecodeFailure> PairingPayload::decode(const QString& text)
{
    using Out = Result<Payload, DecodeFailure>;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String(scheme) || url.host().toLower() != QLatin1String(host))
        return Out::failure(DecodeFailure::notAPairingURL());
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);

    const std::optional<QString> v = firstItem(items, QStringLiteral("v"));
    if (!v)
        return Out::failure(DecodeFailure::missing(QStringLiteral("v")));
    bool numeric = false;
    const qint64 version = v->toLongLong(&numeric);
    if (!numeric)
        return Out::failure(DecodeFailure::malformed(QStringLiteral("v")));
    if (version != currentVersion)
        return Out::failure(DecodeFailure::unsupported(version));

    Payload payload;
    const auto bytesOf = [&](const QString& name, qsizetype length, QByteArray& out) -> std::optional<DecodeFailure> {
        const std::optional<QString> raw = firstItem(items, name);
        if (!raw)
            return DecodeFailure::missing(name);
        const std::optional<QByteArray> bytes = base64URLDecode(*raw);
        if (!bytes)
            return DecodeFailure::malformed(name);
        if (bytes->size() != length)
            return DecodeFailure::wrongLength(name, length, bytes->size());
        out = *bytes;
        return std::nullopt;
    };
    if (auto failure = bytesOf(QStringLiteral("sid"), sessionIDLength, payload.sessionID))
        return Out::failure(*failure);
    if (auto failure = bytesOf(QStringLiteral("k"), wrapKeyLength, payload.wrapKey))
        return Out::failure(*failure);

    if (const std::optional<QString> t = firstItem(items, QStringLiteral("t"))) {
        const std::optional<QByteArray> bytes = base64URLDecode(*t);
        if (!bytes)
            return Out::failure(DecodeFailure::malformed(QStringLiteral("t")));
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString token = utf8(*bytes);
        if (utf8.hasError() || token.isEmpty())
            return Out::failure(DecodeFailure::malformed(QStringLiteral("t")));
        payload.accountToken = token;
    }
    payload.version = currentVersion;
    return Out::ok(std::move(payload));
}

} // namespace vaultcrypto
