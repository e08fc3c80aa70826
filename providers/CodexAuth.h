#pragma once
#include "foundation/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace tollvane {

class HttpClient;
class Keychain;
class UserDefaults;

// How the application presents itself to the ChatGPT services, and where they are. Each value is a setting
// (blank counts as unset) with the default shown; the user agent names the operating system it runs on.
struct CodexSettings {
    QString clientId; // "codexClientId"
    QString originator; // "codexOriginator"
    QString userAgent; // "codexUserAgent"
    QUrl issuer; // "codexIssuerURL": the sign-in service, for /oauth/authorize and /oauth/token
    QUrl responsesEndpoint; // "codexResponsesURL"

    static const QString defaultClientId;
    static const QString defaultOriginator;
    static QString defaultUserAgent(); // "codex_cli_rs/0.0 (<OS name and version>; <CPU architecture>)"
    static const QUrl defaultIssuer;
    static const QUrl defaultResponsesEndpoint;

    static CodexSettings read(const UserDefaults& defaults);
    QUrl tokenEndpoint() const;
};

struct CodexTokens {
    QString idToken;
    QString accessToken;
    QString refreshToken;
    std::optional<QString> accountId;
    friend bool operator==(const CodexTokens&, const CodexTokens&) = default;
};

// The stored credential. Another tool's file may carry an API key beside the tokens; it is never used, so it is
// neither read nor written back.
struct CodexAuthJson {
    std::optional<QString> authMode;
    std::optional<CodexTokens> tokens;
    std::optional<QString> lastRefresh;
    friend bool operator==(const CodexAuthJson&, const CodexAuthJson&) = default;

    // Nothing when the bytes are not a JSON object, or "tokens" lacks one of its three required strings.
    static std::optional<CodexAuthJson> decode(const QByteArray& json);
    // Compact, keys sorted, absent members left out.
    QByteArray encode() const;
    static QString timestamp(const QDateTime& moment); // ISO 8601, UTC, seconds, "Z"
};

// Claims of the service's tokens, read without checking the signature.
struct CodexJWT {
    static const QString authClaimKey; // the namespaced claim that holds the account identifier
    static std::optional<QJsonObject> payload(const QString& token);
    static std::optional<QDateTime> expiry(const QString& token);
    static std::optional<QString> chatgptAccountId(const QString& token);
};

struct CodexAuthDecision {
    struct UseAccessToken {
        QString accessToken;
        QString accountId;
        friend bool operator==(const UseAccessToken&, const UseAccessToken&) = default;
    };
    struct Refresh {
        QString refreshToken;
        friend bool operator==(const Refresh&, const Refresh&) = default;
    };
    struct NeedsLogin {
        friend bool operator==(const NeedsLogin&, const NeedsLogin&) = default;
    };
    using Value = std::variant<UseAccessToken, Refresh, NeedsLogin>;
};

struct CodexAuthPlan {
    static constexpr double skewSeconds = 300;
    static CodexAuthDecision::Value decide(
        const std::optional<CodexAuthJson>& auth, const QDateTime& now, double skewSeconds);
};

// The three tokens of a token-endpoint reply, each absent when missing or not a string; none at all when the
// body is not a JSON object. The sign-in and the refresh read replies alike.
struct CodexTokenReply {
    std::optional<QString> idToken;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    static std::optional<CodexTokenReply> parse(const QByteArray& body);
};

struct CodexAuthStore {
    static std::optional<CodexAuthJson> load(const QString& path);
};

// The credential in the keychain, its refresh and sign-out.
//
// Sign-out sticks: it records a signed-out mark in the user defaults, and while that mark stands nothing is
// read or imported on its own; only a sign-in or the user's import clears it. Another tool's credential file is
// imported only when the user asks (importFromCodexCLI). A keychain read that fails is retried once and the item
// is kept (a locked keyring is a passing state); only an item that reads but does not decode is deleted.
//
// One refresh runs at a time: callers that find the token due while a refresh is running wait for it and share
// its outcome. Any thread may call; the completions run on a worker thread or the HTTP client's thread. The
// refresh state is guarded by m_mutex.
class CodexAuthClient {
public:
    struct Credential {
        QString accessToken;
        QString accountId;
        friend bool operator==(const Credential&, const Credential&) = default;
    };
    using CredentialCompletion = std::function<void(std::optional<Credential>)>;

    struct Environment {
        Keychain* keychain = nullptr; // the shared keychain when null
        HttpClient* http = nullptr; // the shared client when null
        UserDefaults* defaults = nullptr; // settings and the signed-out mark; the standard domain when null
        QString legacyPath; // the legacy file; AppPaths' when empty
        QString codexCLIPath; // "~/.codex/auth.json" when empty
        std::function<void(const QString&)> log; // the application log
    };

    static const QString keychainService; // "com.omberlyn.tollvane.codex-auth"
    static const QString keychainAccount; // "codex-auth-json"
    static constexpr const char* signedOutKey = "codexSignedOut";
    static constexpr double refreshTimeout = 60;

    CodexAuthClient();
    explicit CodexAuthClient(Environment environment);
    static CodexAuthClient& shared();

    CodexSettings settings() const;
    void log(const QString& line) const;

    // The stored credential (migrating the legacy file); nothing when signed out or unreadable. Blocks on the
    // keychain.
    std::optional<CodexAuthJson> loadStored();
    // Stores the credential for a sign-in or the user's import and clears the signed-out mark.
    Result<void, QString> persist(const CodexAuthJson& auth);
    // The user's import of the other tool's credential: taken only for "chatgpt" with an access token.
    std::optional<CodexAuthJson> importFromCodexCLI();
    void signOut();
    bool isSignedOut() const;

    // New tokens from the token endpoint, merged with `existing`. Failures: status (non-200) or 0 for a body
    // that is not a JSON object; a transport failure carries its description.
    struct RefreshFailure {
        int status = 0;
        QString message;
    };
    using RefreshOutcome = std::variant<CodexTokens, RefreshFailure>;
    void refresh(const QString& refreshToken, const std::optional<CodexTokens>& existing,
        std::function<void(RefreshOutcome)> done);

    // A usable access token and account, refreshing (once, shared) when due; nothing when a sign-in is needed.
    void validCredential(const QDateTime& now, CredentialCompletion done);
    // After the service rejected `rejectedAccessToken`: a newer stored token if another caller already has one,
    // else a refresh (shared like any other).
    void credentialAfterRejection(const QString& rejectedAccessToken, CredentialCompletion done);

    // The tokens a refresh reply gives with the existing ones (pure).
    static CodexTokens merge(
        const CodexTokenReply& reply, const std::optional<CodexTokens>& existing, const QString& givenRefreshToken);

private:
    enum class ItemState { missing, unreadable, present };
    struct Item {
        ItemState state = ItemState::missing;
        QByteArray data;
    };
    Item readItem();
    std::optional<CodexAuthJson> migrateLegacyFile();
    bool store(const CodexAuthJson& auth);
    void resolve(std::optional<CodexAuthJson> auth, const QDateTime& now, bool forceRefresh, CredentialCompletion done);
    void sharedRefresh(CodexAuthJson auth, const QDateTime& now, CredentialCompletion done);
    void finishRefresh(
        const QString& fromRefreshToken, const std::optional<CodexAuthJson>& updated, const QDateTime& now);
    static std::optional<Credential> usable(const std::optional<CodexAuthJson>& auth, const QDateTime& now);

    Environment m_env;
    std::mutex m_mutex;
    bool m_refreshing = false;
    QList<CredentialCompletion> m_waiters;
    int m_signOutGeneration = 0;
    QString m_lastRefreshedFrom; // the refresh token the last refresh replaced
    std::optional<CodexAuthJson> m_lastRefreshed;
};

} // namespace tollvane
