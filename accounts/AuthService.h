#pragma once
#include "accounts/AccountDeletionPlan.h"
#include "platform/accounts/AccountSession.h"
#include "platform/accounts/HttpAccountsBackend.h"

#include <QObject>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class AuthSessionStore;
class HttpClient;
class Keychain;
class SerialQueue;

// The application's one model of the user's account: sign-in by an e-mailed link (or Google in the browser),
// both finished by a callback link exchanged with this run's PKCE verifier; the session kept in the keychain and
// restored at launch; access tokens for the backend; sign-out; the account's records and its deletion.
// Main thread; keychain work runs on a serial queue of its own, in order. Every change of state is changed().
class AuthService : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, sendingCode, awaitingCode, verifying, signedIn };

    struct Settings {
        HttpAccountsBackend::Configuration backend;
        // The maker's web callback page the backend returns sign-ins to; none: sign-in cannot start.
        std::optional<QUrl> redirectURL;
    };

    AuthService(Settings settings, HttpClient& http, Keychain& keychain, QObject* parent = nullptr);
    ~AuthService() override;

    // The application's instance while it lives (made by the application's services); null before and after.
    static AuthService* shared();
    static void setShared(AuthService* service);

    bool isSignedIn() const { return m_session.has_value(); }
    // Whether a session is present, readable on any thread; false once the service is gone.
    std::function<bool()> signedInReader() const;
    std::optional<QUuid> currentUserID() const { return m_session ? std::optional(m_session->userId) : std::nullopt; }
    std::optional<QString> email() const { return m_email; }
    std::optional<QString> lastError() const { return m_lastError; }
    Phase phase() const { return m_phase; }
    std::optional<QString> lastSignInMethod() const { return m_lastSignInMethod; }
    HttpAccountsBackend& client() { return *m_client; }
    // Whether a sign-in this run started waits for its callback.
    bool isSignInPending() const { return m_pendingVerifier.has_value(); }
    // Why the session of this sign-in could not be kept for the next launch: the keyring is locked or not made
    // yet (it was not asked to prompt), or it refused; none while it is kept or nobody is signed in.
    enum class NotKept { keyringLocked, keyringRefused };
    std::optional<NotKept> sessionNotKept() const { return m_notKept; }

    std::function<void(const QString& userId)> onSignIn;
    std::function<void()> onSignOut;
    // Opens an address in the user's browser (Google sign-in); tests replace it.
    std::function<bool(const QUrl&)> openInBrowser;

    // Loads the stored session off the main thread; `done` runs once it is applied.
    void restore(std::function<void()> done = {});
    // A usable access token: the held one while it has a minute left, else refreshed; a failed refresh gives the
    // held one (which may have expired), no session none.
    void currentAccessToken(std::function<void(std::optional<QString>)> done);
    void refreshedAccessToken(std::function<void(std::optional<QString>)> done);

    void sendMagicLink(const QString& email);
    void signInWithGoogle();
    // True when the link is a sign-in callback (no other handler should take it). Only a code, while a sign-in
    // this run started is pending, is exchanged; a callback carrying tokens, or one nobody asked for, changes
    // nothing. `done` runs once with whether the sign-in completed.
    bool handleCallback(const QUrl& url, std::function<void(bool)> done = {});
    // Signs out everywhere; the keychain item goes whatever the backend answered.
    void signOut(std::function<void()> done = {});
    void resetInFlightPhase();

    // The account's records; each needs a signed-in user except the deletion, and none changes the sign-in.
    void createDeviceGrant(std::function<void(std::optional<QString>)> done);
    void uploadDiagnostic(const QByteArray& data, const QUuid& incidentId, std::function<void(bool)> done);
    void deleteAccount(std::function<void(AccountDeletionPlan::DeletionOutcome)> done);

    // The diagnostic object's path: lower-case user id, "/", lower-case incident id, ".json".
    static QString diagnosticPath(const QUuid& userId, const QUuid& incidentId);
    // "Too many sign-in emails…" when the failure names a rate limit, else the fallback.
    static QString sendFailureMessage(const QString& description, const QString& fallback);

    static constexpr const char* invalidEmailError = "That doesn't look like a valid email address.";
    static constexpr const char* sendFailedError = "Couldn't send the sign-in code. Check your connection and try again.";
    static constexpr const char* codeFailedError = "That code didn't work. Check it and try again, or request a new one.";
    static constexpr const char* googleStartError = "Couldn't start Google sign-in. Try again, or use email.";
    // No accounts backend named in the settings: no retry helps.
    static constexpr const char* notConfiguredError = "Sign-in is not set up in this build of Tollvane.";

signals:
    void changed();

private:
    void apply(const AccountSession& session);
    void keep(const AccountSession& session);
    void clearSignedInState();
    void setPhase(Phase phase);
    void setLastError(std::optional<QString> error);
    void refresh(std::function<void(std::optional<QString>)> done);
    QString startPending(); // a fresh verifier; gives its challenge
    void withFreshToken(std::function<void()> then);
    void grantNow(std::function<void(std::optional<QString>)> done);
    void deleteNow(std::function<void(AccountDeletionPlan::DeletionOutcome)> done);

    std::unique_ptr<HttpAccountsBackend> m_client;
    std::unique_ptr<AuthSessionStore> m_store;
    std::unique_ptr<SerialQueue> m_keychainQueue;
    std::optional<QUrl> m_redirect;
    std::optional<AccountSession> m_session;
    std::optional<QString> m_email;
    std::optional<QString> m_lastError;
    std::optional<QString> m_lastSignInMethod;
    std::optional<QString> m_pendingVerifier;
    Phase m_phase = Phase::idle;
    std::optional<NotKept> m_notKept;
    std::shared_ptr<std::atomic<bool>> m_signedInFlag = std::make_shared<std::atomic<bool>>(false);
};

// How a failed sign-in reads in analytics: "network", "invalid_email", "apple_canceled" (no such platform here),
// "other".
struct AuthFailureClassifier {
    enum class Reason { network, invalidEmail, appleCanceled, other };
    static Reason classify(const AccountsBackendError& error);
    static QString toRaw(Reason reason);
};

} // namespace tollvane
