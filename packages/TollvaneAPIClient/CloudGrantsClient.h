#pragma once
#include "foundation/Result.h"
#include "packages/TollvaneAPIClient/TollvaneAPIClient.h"

#include <QDateTime>
#include <iosfwd>

class QDebug;
class QJsonObject;
class QJsonValue;

namespace apiclient {

// The one error of every cloud access operation.
struct CloudGrantsError {
    enum class Kind {
        other,
        unauthorized,
        vaultForbidden,
        grantNotFound,
        grantLimit,
        conflict,
        vaultPurging,
        rateLimited,
        unreachable,
        malformed,
        invalidArgument
    };
    Kind kind = Kind::other;
    int status = 0; // `other` only
    std::optional<QString> code; // `other` only: the server's code when well formed

    static CloudGrantsError of(Kind kind) { return {kind, 0, std::nullopt}; }
    static CloudGrantsError other(int status, std::optional<QString> code)
    {
        return {Kind::other, status, std::move(code)};
    }
    bool operator==(const CloudGrantsError&) const = default;
};

// The client of the cloud access paths under "/v1/cloud": the vault lookup, access keys ("grants") and their
// activity. A plain value of a base URL and hooks; all network access and all reading of the clock go through the
// hooks, and nothing is kept between operations. Operations report through their completion exactly once, on the
// thread of the hook that answered last (before returning when nothing was sent). At most two requests each: one
// token refresh after a 401. The bearer token goes only over https, or plain http to a loopback host.
class CloudGrantsClient {
public:
    enum class Scope { read, create, full };
    static QString toRaw(Scope scope);
    static std::optional<Scope> scopeFromRaw(const QString& raw);

    enum class Expiry { days30 = 30, days90 = 90, days365 = 365 };
    static std::optional<Expiry> expiryFromRaw(int days);
    static qint64 lifetimeSeconds(Expiry expiry);

    struct Grant {
        QString id;
        QString kind;
        std::optional<QString> clientID;
        QStringList scopes;
        QDateTime expiresAt;
        QDateTime createdAt;
        std::optional<QDateTime> lastUsedAt;
        bool revoked = false;
        std::optional<QDateTime> revokedAt;
        bool operator==(const Grant&) const = default;
    };

    struct ChatGPTConnection {
        bool available = false;
        QString clientID;
        std::optional<QString> mcpURL;
        bool operator==(const ChatGPTConnection&) const = default;
    };

    struct GrantPage {
        QList<Grant> grants;
        std::optional<QString> nextAfter;
        std::optional<ChatGPTConnection> chatGPT;
        bool operator==(const GrantPage&) const = default;
    };

    struct ActivityEntry {
        QString id;
        std::optional<QDateTime> at;
        std::optional<QString> credentialKind;
        std::optional<QString> clientID;
        std::optional<QString> grantID;
        std::optional<QString> action;
        std::optional<QString> agentName;
        bool operator==(const ActivityEntry&) const = default;
    };

    struct ActivityPage {
        QList<ActivityEntry> entries;
        std::optional<QString> nextCursor;
        bool operator==(const ActivityPage&) const = default;
    };

    // The secret is the bearer key issued at creation; no textual form of the record shows it.
    struct CreatedKey {
        QString secret;
        Grant grant;
        QString description() const;
        bool operator==(const CreatedKey&) const = default;
    };

    // The account's cloud vault, or none (`id` absent).
    struct VaultLookup {
        std::optional<QString> id;
        static VaultLookup vault(QString id) { return {std::move(id)}; }
        static VaultLookup noVault() { return {}; }
        bool operator==(const VaultLookup&) const = default;
    };

    template<typename T> using Outcome = tollvane::Result<T, CloudGrantsError>;
    template<typename T> using Completion = std::function<void(const Outcome<T>&)>;

    QString baseURL;
    TokenHook accessToken;
    TokenHook refreshedAccessToken;
    Transport transport; // must hand back an HTTP response
    std::function<QDateTime()> now;

    QString description() const;

    // Wired to the application's token hooks and its shared HTTP client.
    static CloudGrantsClient live(const QString& baseURL);

    void vault(Completion<VaultLookup> completion) const;
    void createKey(
        const QString& vault, const QList<Scope>& scopes, Expiry expiry, Completion<CreatedKey> completion) const;
    void listGrants(const QString& vault, const std::optional<QString>& after, Completion<GrantPage> completion) const;
    void revoke(const QString& vault, const QString& grant,
        std::function<void(const tollvane::Result<void, CloudGrantsError>&)> completion) const;
    void listActivity(
        const QString& vault, const std::optional<QString>& cursor, Completion<ActivityPage> completion) const;

    static std::optional<tollvane::HttpRequest> vaultRequest(const QString& baseURL, const QString& token);
    static std::optional<tollvane::HttpRequest> createRequest(const QString& baseURL, const QString& token,
        const QString& vault, const QList<Scope>& scopes, const QString& expiresAt);
    static std::optional<tollvane::HttpRequest> listRequest(const QString& baseURL, const QString& token,
        const QString& vault, const std::optional<int>& limit, const std::optional<QString>& after);
    static std::optional<tollvane::HttpRequest> activityRequest(const QString& baseURL, const QString& token,
        const QString& vault, int limit, const std::optional<QString>& cursor);
    static std::optional<tollvane::HttpRequest> revokeRequest(
        const QString& baseURL, const QString& token, const QString& vault, const QString& grant);

    static std::optional<VaultLookup> decodeVault(const QByteArray& data);
    static std::optional<CreatedKey> decodeCreated(const QByteArray& data);
    static std::optional<GrantPage> decodeGrantPage(const QByteArray& data);
    static std::optional<ActivityPage> decodeActivityPage(const QByteArray& data);
    static std::optional<Grant> decodeGrant(const QJsonObject& object);
    static std::optional<ChatGPTConnection> decodeChatGPTConnection(const std::optional<QJsonValue>& value);

    static CloudGrantsError mapError(int status, const QByteArray& data);

    // RFC 3339 date-times, first without and then with fractional seconds.
    static std::optional<QDateTime> parseDate(const QString& text);
    // UTC, no fractional seconds, zone designator Z.
    static QString formatDate(const QDateTime& instant);

private:
    using Builder = std::function<std::optional<tollvane::HttpRequest>(const QString& token)>;
    void perform(Builder builder, std::function<void(const Outcome<QByteArray>&)> completion) const;
};

QDebug operator<<(QDebug debug, const CloudGrantsClient::CreatedKey& key);
QDebug operator<<(QDebug debug, const CloudGrantsClient& client);
std::ostream& operator<<(std::ostream& out, const CloudGrantsClient::CreatedKey& key);

} // namespace apiclient
