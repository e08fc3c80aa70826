#include "onboarding/AccountService.h"

#include <QTimer>

namespace tollvane {

bool AccountService::isPlausibleEmail(const QString& normalized)
{
    if (normalized.count(QLatin1Char('@')) != 1)
        return false;
    const qsizetype at = normalized.indexOf(QLatin1Char('@'));
    const QString local = normalized.left(at);
    const QString domain = normalized.mid(at + 1);
    return !local.isEmpty() && domain.contains(QLatin1Char('.')) && !domain.startsWith(QLatin1Char('.'))
        && !domain.endsWith(QLatin1Char('.'));
}

void NoAccountService::fail(const char* error)
{
    m_lastError = QString::fromUtf8(error);
    emit changed();
}

void NoAccountService::sendMagicLink(const QString& email)
{
    if (!isPlausibleEmail(email.trimmed().toLower())) {
        fail(invalidEmailError);
        return;
    }
    m_method = QStringLiteral("magic_link");
    fail(sendFailedError);
}

void NoAccountService::signInWithGoogle()
{
    m_method = QStringLiteral("google");
    fail(googleStartError);
}

void NoAccountService::resetInFlightPhase()
{
    if (!m_lastError)
        return;
    m_lastError.reset();
    emit changed();
}

void NoAccountService::recordTosAcceptance(const QDateTime&, const QString&, std::function<void(bool)> done)
{
    // Never inside the call, like a service that asks a backend.
    QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
}

} // namespace tollvane
