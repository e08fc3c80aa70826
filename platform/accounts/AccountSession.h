#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace tollvane {

// A signed-in session as the accounts backend hands it out: the tokens, their expiry and the user. It is a secret:
// it lives in memory and in the keychain, never in a file or a log line.
struct AccountSession {
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt; // UTC; invalid when the backend gave none
    QUuid userId;
    std::optional<QString> email;

    bool operator==(const AccountSession&) const = default;

    // The backend's token answer ({"access_token", "refresh_token", "expires_at" or "expires_in", "user": {"id",
    // "email"}}), which is also the stored form. Nothing without both tokens and a user id.
    static std::optional<AccountSession> fromJson(const QByteArray& json, const QDateTime& now = QDateTime::currentDateTimeUtc());
    QByteArray toJson() const;
};

} // namespace tollvane
