#pragma once
#include "platform/accounts/AccountSession.h"
#include "platform/accounts/AccountsBackend.h"

#include <QStringList>
#include <QUrl>
#include <optional>

namespace tollvane {

class HttpClient;

// The accounts backend over HTTP. Rows: an insert is
//   POST <tablesUrl>/<table>  with the row as the JSON body,
// an update
//   PATCH <tablesUrl>/<table>?<column>=eq.<value>  with the fields as the JSON body,
// a select  GET <tablesUrl>/<table>?select=<columns>&<column>=eq.<value>&limit=<n>,
// a delete  DELETE <tablesUrl>/<table>?<column>=eq.<value>;
// all with "Content-Type: application/json", "Prefer: return=minimal", the project's publishable key as "apikey"
// and "Authorization: Bearer" with the signed-in user's access token (the publishable key when nobody is signed
// in). Functions are POST <functionsUrl>/<name>; storage uploads POST <storageUrl>/object/<bucket>/<path>.
// Sign-in (under <authUrl>): the e-mailed link is POST otp with a PKCE challenge; the link's code is exchanged at
// POST token?grant_type=pkce with its verifier; a refresh is POST token?grant_type=refresh_token; the global
// sign-out POST logout?scope=global. Secrets travel in bodies and headers only, never in a query.
// The addresses and the key are settings; none is built in. Without a usable address (HTTPS, or plain HTTP to this
// machine only, since the request carries the access token) every call fails as notConfigured.
class HttpAccountsBackend final : public AccountsBackend {
public:
    struct Configuration {
        QUrl tablesUrl;
        QString publishableKey;
        // The current access token; asked at each call.
        std::function<std::optional<QString>()> accessToken;
        double timeout = 30;
        QUrl authUrl;
        QUrl functionsUrl;
        QUrl storageUrl;

        // The four addresses of one project: rest/v1, auth/v1, functions/v1 and storage/v1 under it.
        static Configuration forProject(const QUrl& project, const QString& publishableKey);
    };

    // A function's answer: its status and body.
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    template<typename T> using Done = std::function<void(Result<T, AccountsBackendError>)>;

    HttpAccountsBackend(Configuration configuration, HttpClient& http);

    static bool isUsableAddress(const QUrl& url);
    const Configuration& configuration() const { return m_configuration; }
    void setAccessToken(std::function<std::optional<QString>()> accessToken);

    void insert(const QString& table, const QByteArray& jsonRow, Completion done) override;
    void update(const QString& table, const QString& column, const QString& value, const QByteArray& jsonFields,
        Completion done) override;
    // The rows' JSON array.
    void select(const QString& table, const QString& columns, const QString& column, const QString& value, int limit,
        Done<QByteArray> done);
    void remove(const QString& table, const QString& column, const QString& value, Completion done);
    // An answer outside 2xx fails as httpStatus with its status and body.
    void invoke(const QString& function, Done<Answer> done);
    void upload(const QString& bucket, const QString& path, const QByteArray& data, const QByteArray& contentType,
        const QByteArray& cacheControl, bool upsert, Completion done);

    void sendEmailLink(const QString& email, const QUrl& redirectTo, const QString& codeChallenge, Completion done);
    void exchangeCode(const QString& authCode, const QString& codeVerifier, Done<AccountSession> done);
    void refresh(const QString& refreshToken, Done<AccountSession> done);
    void signOutGlobal(const QString& accessToken, Completion done);
    // The address the browser opens to sign in with an identity provider; nothing when the backend is not set.
    std::optional<QUrl> providerSignInUrl(const QString& provider, const QUrl& redirectTo, const QString& codeChallenge) const;

private:
    void request(const QUrl& base, const QStringList& path, const QByteArray& method, const QString& query,
        const QByteArray& body, const QList<std::pair<QByteArray, QByteArray>>& headers,
        std::optional<QString> bearer, Done<Answer> done);
    void send(const QString& table, const QByteArray& method, const QString& query, const QByteArray& body,
        Completion done);
    void sessionCall(const QString& query, const QByteArray& body, Done<AccountSession> done);

    Configuration m_configuration;
    HttpClient& m_http;
};

} // namespace tollvane
