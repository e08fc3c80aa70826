#pragma once
#include "foundation/Result.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace vaultcrypto {

// The pairing link the Mac shows as a QR code: "tollvane://pair?v=1&sid=…&k=…[&t=…]", carrying the session id, the
// one-time wrap key and optionally an account token, each in unpadded base64url. The decoder is the phone's side.
// Pure; any thread.
struct PairingPayload {
    static constexpr const char* scheme = "tollvane";
    static constexpr const char* host = "pair";
    static constexpr int currentVersion = 1;
    static constexpr qsizetype sessionIDLength = 16;
    static constexpr qsizetype wrapKeyLength = 32;

    struct Payload {
        int version = currentVersion;
        QByteArray sessionID;
        QByteArray wrapKey;
        std::optional<QString> accountToken; // empty counts as absent
        QString sessionIDToken() const { return base64URL(sessionID); }
        bool operator==(const Payload&) const = default;
    };

    struct DecodeFailure {
        enum class Case { unsupportedVersion, missingParameter, malformedParameter, wrongLength, notAPairingURL };
        Case code = Case::notAPairingURL;
        QString parameter;
        qint64 version = 0; // unsupportedVersion
        qsizetype expected = 0; // wrongLength
        qsizetype actual = 0;
        bool operator==(const DecodeFailure&) const = default;

        static DecodeFailure unsupported(qint64 v) { return {Case::unsupportedVersion, {}, v, 0, 0}; }
        static DecodeFailure missing(const QString& p) { return {Case::missingParameter, p, 0, 0, 0}; }
        static DecodeFailure malformed(const QString& p) { return {Case::malformedParameter, p, 0, 0, 0}; }
        static DecodeFailure wrongLength(const QString& p, qsizetype expected, qsizetype actual)
        {
            return {Case::wrongLength, p, 0, expected, actual};
        }
        static DecodeFailure notAPairingURL() { return {}; }
    };

    // Writes whatever the payload holds; checks nothing.
    static QString encode(const Payload& payload);
    static tollvane::Result<Payload, DecodeFailure> decode(const QString& text);

    static QString base64URL(const QByteArray& bytes);
    // Accepts the URL-safe and the standard alphabet, padded or not; nothing on any other character.
    static std::optional<QByteArray> base64URLDecode(const QString& text);
};

} // namespace vaultcrypto
