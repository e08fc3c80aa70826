#pragma once
#include "platform/accounts/AccountsBackend.h"

#include <QUrl>
#include <optional>

namespace tollvane {

class HttpClient;

// The accounts backend over HTTP. A row insert is
//   POST <tablesUrl>/<table>  with the row as the JSON body,
// and an update is
//   PATCH <tablesUrl>/<table>?<column>=eq.<value>  with the fields as the JSON body;
// both with "Content-Type: application/json", "Prefer: return=minimal", the project's publishable key as "apikey" and
// "Authorization: Bearer" with the signed-in user's access token (the publishable key when nobody is signed
// in). The address and the key are settings; none is built in. Without a usable address (HTTPS, or plain HTTP
// to this machine only, since the request carries the access token) every call fails as notConfigured.
class HttpAccountsBackend final : public AccountsBackend {
public:
    struct Configuration {
        QUrl tablesUrl;
        QString publishableKey;
        // The current access token; asked at each call.
        std::function<std::optional<QString>()> accessToken;
        double timeout = 30;
    };

    HttpAccountsBackend(Configuration configuration, HttpClient& http);

    static bool isUsableAddress(const QUrl& url);

    void insert(const QString& table, const QByteArray& jsonRow, Completion done) override;
    void update(const QString& table, const QString& column, const QString& value, const QByteArray& jsonFields,
        Completion done) override;

private:
    void send(const QString& table, const QByteArray& method, const QString& query, const QByteArray& body,
        Completion done);

    Configuration m_configuration;
    HttpClient& m_http;
};

} // namespace tollvane
