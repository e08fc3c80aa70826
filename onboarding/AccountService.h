#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// What the first-run flow needs of the account service: the sign-in state it draws, the two ways to sign in, and
// the write of the terms acceptance. Every change of state is one changed() signal. Main thread only.
class AccountService : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, sendingCode, awaitingCode, verifying, signedIn };

    using QObject::QObject;

    virtual bool isSignedIn() const = 0;
    virtual Phase phase() const = 0;
    virtual std::optional<QString> email() const = 0;
    virtual std::optional<QString> lastError() const = 0;
    // "magic_link" or "google" once a sign-in started.
    virtual std::optional<QString> lastSignInMethod() const = 0;
    // Signed in, why the sign-in lasts only until the application quits (the keyring did not keep it); none when
    // it is kept or nobody is signed in.
    virtual std::optional<QString> sessionNotKeptNotice() const { return std::nullopt; }

    virtual void sendMagicLink(const QString& email) = 0;
    virtual void signInWithGoogle() = 0;
    // Abandons an e-mail sign-in under way: back to idle, error cleared.
    virtual void resetInFlightPhase() = 0;
    // `done` runs once, later, with true when the backend confirmed the write.
    virtual void recordTosAcceptance(
        const QDateTime& acceptedAt, const QString& version, std::function<void(bool)> done)
        = 0;

    // The service's test of an e-mail address, after trimming and lower-casing: one "@", text on both sides, and a
    // domain that contains a "." and neither starts nor ends with one.
    static bool isPlausibleEmail(const QString& normalized);

    static constexpr const char* invalidEmailError = "That doesn't look like a valid email address.";
    static constexpr const char* sendFailedError
        = "Couldn't send the sign-in code. Check your connection and try again.";
    static constexpr const char* googleStartError = "Couldn't start Google sign-in. Try again, or use email.";

signals:
    void changed();
};

// The account service while this application has no accounts backend to sign in against: nobody is signed in, a
// sign-in link cannot be sent and Google sign-in cannot start, and each says so in the service's own words; the
// terms write is refused as it is without a current user.
class NoAccountService final : public AccountService {
    Q_OBJECT
public:
    using AccountService::AccountService;

    bool isSignedIn() const override { return false; }
    Phase phase() const override { return Phase::idle; }
    std::optional<QString> email() const override { return std::nullopt; }
    std::optional<QString> lastError() const override { return m_lastError; }
    std::optional<QString> lastSignInMethod() const override { return m_method; }
    void sendMagicLink(const QString& email) override;
    void signInWithGoogle() override;
    void resetInFlightPhase() override;
    void recordTosAcceptance(const QDateTime&, const QString&, std::function<void(bool)> done) override;

private:
    void fail(const char* error);
    std::optional<QString> m_lastError;
    std::optional<QString> m_method;
};

} // namespace tollvane
