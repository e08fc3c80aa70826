#pragma once
#include "onboarding/AccountService.h"
#include "onboarding/ToSAcceptance.h"
#include "platform/accounts/AccountsBackend.h"

namespace tollvane::test {

// A signed-in account whose terms write goes to a real accounts backend; the sign-in itself is set by the test.
class FakeAccount final : public AccountService {
public:
    explicit FakeAccount(AccountsBackend* backend = nullptr)
        : m_backend(backend)
    {
    }
    bool isSignedIn() const override { return m_phase == Phase::signedIn; }
    Phase phase() const override { return m_phase; }
    std::optional<QString> email() const override { return m_email; }
    std::optional<QString> lastError() const override { return m_error; }
    std::optional<QString> lastSignInMethod() const override { return m_method; }
    void sendMagicLink(const QString& email) override
    {
        sent << email;
        m_method = QStringLiteral("magic_link");
        setPhase(Phase::awaitingCode);
    }
    void signInWithGoogle() override { m_method = QStringLiteral("google"); }
    void resetInFlightPhase() override
    {
        if (m_phase != Phase::signedIn)
            setPhase(Phase::idle);
        m_error.reset();
    }
    void recordTosAcceptance(const QDateTime& at, const QString& version, std::function<void(bool)> done) override
    {
        ++tosWrites;
        if (!m_backend || !isSignedIn()) {
            done(false);
            return;
        }
        ToSAcceptance::writeToProfile(*m_backend, QStringLiteral("user-1"), at, version, std::move(done));
    }

    void signIn(const std::optional<QString>& email)
    {
        m_email = email;
        setPhase(Phase::signedIn);
    }
    void setPhase(Phase phase)
    {
        m_phase = phase;
        emit changed();
    }

    QStringList sent;
    int tosWrites = 0;

private:
    AccountsBackend* m_backend;
    Phase m_phase = Phase::idle;
    std::optional<QString> m_email;
    std::optional<QString> m_error;
    std::optional<QString> m_method;
};

} // namespace tollvane::test
