#include "accounts/AuthService.h"

#include "accounts/AuthCallback.h"
#include "accounts/AuthSessionStore.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"
#include "foundation/MainThread.h"
#include "foundation/OffMainThread.h"
#include "foundation/SerialQueue.h"
#include "platform/crypto/SecureRandom.h"
#include "platform/crypto/Sha256.h"

#include <QDesktopServices>
#include <QPointer>
#include <atomic>

namespace tollvane {

namespace {

std::atomic<AuthService*> g_shared {nullptr};

QString base64URL(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The failure's kind and its description: ours carry no query, code, token or body.
QString failureText(const AccountsBackendError& error)
{
    return error.typeName() + QStringLiteral(": ") + error.description();
}

void recordSignInFailure(const QString& method, const AccountsBackendError& error)
{
    if (Analytics::shared().isConfigured())
        Analytics::shared().capture(AnalyticsEvent::accountSignInFailed(
            method, AuthFailureClassifier::toRaw(AuthFailureClassifier::classify(error))));
}

} // namespace

AuthService* AuthService::shared()
{
    return g_shared.load(std::memory_order_acquire);
}

void AuthService::setShared(AuthService* service)
{
    g_shared.store(service, std::memory_order_release);
}

AuthService::AuthService(Settings settings, HttpClient& http, Keychain& keychain, QObject* parent)
    : QObject(parent)
    , m_client(std::make_unique<HttpAccountsBackend>(std::move(settings.backend), http))
    , m_store(std::make_unique<AuthSessionStore>(keychain))
    , m_keychainQueue(std::make_unique<SerialQueue>(QStringLiteral("com.omberlyn.tollvane.auth.keychain")))
    , m_redirect(std::move(settings.redirectURL))
{
    m_client->setAccessToken([guard = QPointer<AuthService>(this)]() -> std::optional<QString> {
        if (!guard || !guard->m_session)
            return std::nullopt;
        return guard->m_session->accessToken;
    });
    openInBrowser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

AuthService::~AuthService()
{
    // Keychain work in flight finishes before the store it uses goes.
    m_keychainQueue->drain();
}

void AuthService::restore(std::function<void()> done)
{
    AuthSessionStore* store = m_store.get();
    OffMainThread::run<AuthSessionStore::Loaded>(
        [queue = m_keychainQueue.get()](std::function<void()> job) { queue->async(std::move(job)); }, this,
        [store] { return store->load(); },
        [this, done = std::move(done)](AuthSessionStore::Loaded loaded) {
            if (loaded.session) {
                apply(*loaded.session);
                if (Analytics::shared().isConfigured())
                    Analytics::shared().identify(loaded.session->userId.toString(QUuid::WithoutBraces).toUpper());
            } else if (loaded.unreadable) {
                MarrowbeckLog::write(QStringLiteral("auth: the keychain did not answer; signed out for this run, "
                                                    "the stored session kept"));
            }
            if (done)
                done();
        });
}

void AuthService::currentAccessToken(std::function<void(std::optional<QString>)> done)
{
    if (!m_session) {
        MainThread::async([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    const QDateTime expiry = m_session->expiresAt;
    if (expiry.isValid() && QDateTime::currentDateTimeUtc().secsTo(expiry) > 60) {
        MainThread::async([done = std::move(done), token = m_session->accessToken] { done(token); });
        return;
    }
    refresh([guard = QPointer<AuthService>(this), done = std::move(done)](std::optional<QString> token) {
        if (!token && guard && guard->m_session)
            token = guard->m_session->accessToken;
        done(token);
    });
}

void AuthService::refreshedAccessToken(std::function<void(std::optional<QString>)> done)
{
    refresh(std::move(done));
}

void AuthService::refresh(std::function<void(std::optional<QString>)> done)
{
    if (!m_session) {
        MainThread::async([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    m_client->refresh(m_session->refreshToken,
        [guard = QPointer<AuthService>(this), done = std::move(done)](Result<AccountSession, AccountsBackendError> r) {
            if (!guard || !r.isOk() || !guard->m_session) {
                done(std::nullopt);
                return;
            }
            guard->keep(r.value());
            guard->apply(r.value());
            done(r.value().accessToken);
        });
}

QString AuthService::startPending()
{
    const QString verifier = base64URL(SecureRandom::bytes(32));
    m_pendingVerifier = verifier;
    return base64URL(Sha256::hash(verifier.toLatin1()));
}

void AuthService::sendMagicLink(const QString& email)
{
    const QString normalized = AuthValidation::normalized(email);
    if (!AuthValidation::isValidEmail(normalized)) {
        setLastError(QString::fromUtf8(invalidEmailError));
        return;
    }
    setPhase(Phase::sendingCode);
    setLastError(std::nullopt);
    m_lastSignInMethod = QStringLiteral("magic_link");
    if (!m_redirect) {
        setPhase(Phase::idle);
        setLastError(QString::fromUtf8(notConfiguredError));
        ErrorReporter::report(ErrorArea::auth, QStringLiteral("magic_link_send_failed"),
            QStringLiteral("AuthService.sendMagicLink failed: AccountsBackendNotConfigured: no callback address is set"));
        return;
    }
    const QString challenge = startPending();
    m_client->sendEmailLink(normalized, *m_redirect, challenge,
        [guard = QPointer<AuthService>(this), normalized](Result<void, AccountsBackendError> r) {
            if (!guard)
                return;
            if (r.isOk()) {
                guard->m_email = normalized;
                guard->setPhase(Phase::awaitingCode);
                guard->setLastError(std::nullopt);
                emit guard->changed();
                return;
            }
            guard->m_pendingVerifier.reset();
            guard->setPhase(Phase::idle);
            guard->setLastError(r.error().kind == AccountsBackendError::Kind::notConfigured
                    ? QString::fromUtf8(notConfiguredError)
                    : sendFailureMessage(r.error().description(), QString::fromUtf8(sendFailedError)));
            ErrorReporter::report(ErrorArea::auth, QStringLiteral("magic_link_send_failed"),
                QStringLiteral("AuthService.sendMagicLink failed: ") + failureText(r.error()));
            recordSignInFailure(QStringLiteral("magic_link"), r.error());
        });
}

void AuthService::signInWithGoogle()
{
    setLastError(std::nullopt);
    m_lastSignInMethod = QStringLiteral("google");
    std::optional<QUrl> url;
    if (m_redirect)
        url = m_client->providerSignInUrl(QStringLiteral("google"), *m_redirect, startPending());
    if (!url || !openInBrowser || !openInBrowser(*url)) {
        m_pendingVerifier.reset();
        setLastError(QString::fromUtf8(url ? googleStartError : notConfiguredError));
        const AccountsBackendError error = url ? AccountsBackendError::transport(QStringLiteral("no browser opened"))
                                               : AccountsBackendError::notConfigured();
        ErrorReporter::report(ErrorArea::auth, QStringLiteral("google_sign_in_failed"),
            QStringLiteral("AuthService.signInWithGoogle failed: ") + failureText(error));
        recordSignInFailure(QStringLiteral("google"), error);
    }
}

bool AuthService::handleCallback(const QUrl& url, std::function<void(bool)> done)
{
    if (!AuthCallback::isAuthCallback(url))
        return false;
    const auto finish = [done](bool ok) {
        if (done)
            MainThread::async([done, ok] { done(ok); });
    };
    const AuthCallback::Contents contents = AuthCallback::read(url);
    if (contents.kind == AuthCallback::Contents::Kind::tokens) {
        MarrowbeckLog::write(QStringLiteral("auth: callback refused: it carries tokens, only a code is taken"));
        finish(false);
        return true;
    }
    if (!m_pendingVerifier) {
        MarrowbeckLog::write(QStringLiteral("auth: callback refused: no sign-in started here is waiting for it"));
        finish(false);
        return true;
    }
    setPhase(Phase::verifying);
    setLastError(std::nullopt);
    const auto fail = [this, finish](const AccountsBackendError& error) {
        setPhase(Phase::awaitingCode);
        setLastError(QString::fromUtf8(codeFailedError));
        ErrorReporter::report(ErrorArea::auth, QStringLiteral("callback_failed"),
            QStringLiteral("AuthService.handleCallback failed: ") + failureText(error));
        finish(false);
    };
    if (contents.kind != AuthCallback::Contents::Kind::code) {
        fail(AccountsBackendError::httpStatus(400, {}));
        return true;
    }
    m_client->exchangeCode(contents.code, *m_pendingVerifier,
        [guard = QPointer<AuthService>(this), fail, finish](Result<AccountSession, AccountsBackendError> r) {
            if (!guard)
                return;
            if (!r.isOk()) {
                fail(r.error());
                return;
            }
            guard->m_pendingVerifier.reset();
            guard->keep(r.value());
            guard->apply(r.value());
            if (guard->onSignIn)
                guard->onSignIn(r.value().userId.toString(QUuid::WithoutBraces).toUpper());
            finish(true);
        });
    return true;
}

void AuthService::signOut(std::function<void()> done)
{
    const std::optional<QString> token = m_session ? std::optional(m_session->accessToken) : std::nullopt;
    const auto finish = [guard = QPointer<AuthService>(this), done = std::move(done)](
                            std::optional<AccountsBackendError> failure) {
        if (!guard)
            return;
        if (failure)
            ErrorReporter::report(ErrorArea::auth, QStringLiteral("sign_out_failed"),
                QStringLiteral("AuthService.signOut failed: ") + failureText(*failure));
        // Whatever the backend said, this machine forgets the session, the keychain item included.
        AuthSessionStore* store = guard->m_store.get();
        guard->m_keychainQueue->async([store] { store->remove(); });
        guard->m_pendingVerifier.reset();
        guard->clearSignedInState();
        if (guard->onSignOut)
            guard->onSignOut();
        if (done)
            done();
    };
    if (!token) {
        MainThread::async([finish] { finish(std::nullopt); });
        return;
    }
    m_client->signOutGlobal(*token, [finish](Result<void, AccountsBackendError> r) {
        finish(r.isOk() ? std::nullopt : std::optional(r.error()));
    });
}

void AuthService::resetInFlightPhase()
{
    if (m_phase == Phase::idle || m_phase == Phase::signedIn)
        return;
    m_pendingVerifier.reset();
    setPhase(Phase::idle);
    setLastError(std::nullopt);
}

void AuthService::createDeviceGrant(std::function<void(std::optional<QString>)> done)
{
    if (!currentUserID()) {
        MainThread::async([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    withFreshToken([guard = QPointer<AuthService>(this), done = std::move(done)]() mutable {
        if (!guard) {
            done(std::nullopt);
            return;
        }
        guard->grantNow(std::move(done));
    });
}

void AuthService::grantNow(std::function<void(std::optional<QString>)> done)
{
    m_client->invoke(QStringLiteral("create-device-grant"),
        [done = std::move(done)](Result<HttpAccountsBackend::Answer, AccountsBackendError> r) {
            if (!r.isOk()) {
                ErrorReporter::report(ErrorArea::auth, QStringLiteral("device_grant_failed"),
                    QStringLiteral("AuthService.createDeviceGrant failed: ") + failureText(r.error()));
                done(std::nullopt);
                return;
            }
            done(r.value().status == 200 ? DeviceGrantFetch::tokenHash(r.value().body) : std::nullopt);
        });
}

QString AuthService::diagnosticPath(const QUuid& userId, const QUuid& incidentId)
{
    return userId.toString(QUuid::WithoutBraces).toLower() + QLatin1Char('/')
        + incidentId.toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".json");
}

void AuthService::uploadDiagnostic(const QByteArray& data, const QUuid& incidentId, std::function<void(bool)> done)
{
    const std::optional<QUuid> user = currentUserID();
    if (!user) {
        MainThread::async([done = std::move(done)] { done(false); });
        return;
    }
    m_client->upload(QStringLiteral("diagnostics"), diagnosticPath(*user, incidentId), data, "application/json",
        "3600", false, [done = std::move(done)](Result<void, AccountsBackendError> r) {
            if (!r.isOk())
                ErrorReporter::report(ErrorArea::support, QStringLiteral("diagnostic_upload_failed"),
                    QStringLiteral("DiagnosticUploader.upload failed: ") + r.error().typeName());
            done(r.isOk());
        });
}

void AuthService::withFreshToken(std::function<void()> then)
{
    // An expired access token is refreshed first, so the call that follows goes out as the signed-in user.
    currentAccessToken([then = std::move(then)](std::optional<QString>) { then(); });
}

void AuthService::deleteAccount(std::function<void(AccountDeletionPlan::DeletionOutcome)> done)
{
    withFreshToken([guard = QPointer<AuthService>(this), done = std::move(done)]() mutable {
        if (!guard) {
            done(AccountDeletionPlan::DeletionOutcome::failure());
            return;
        }
        guard->deleteNow(std::move(done));
    });
}

void AuthService::deleteNow(std::function<void(AccountDeletionPlan::DeletionOutcome)> done)
{
    m_client->invoke(QStringLiteral("delete-account"),
        [done = std::move(done)](Result<HttpAccountsBackend::Answer, AccountsBackendError> r) {
            if (r.isOk()) {
                done(AccountDeletionPlan::decode(r.value().status, r.value().body));
                return;
            }
            if (r.error().kind == AccountsBackendError::Kind::httpStatus) {
                done(AccountDeletionPlan::decode(r.error().status, r.error().body));
                return;
            }
            ErrorReporter::report(ErrorArea::auth, QStringLiteral("account_delete_failed"),
                QStringLiteral("AuthService.deleteAccount failed: ") + failureText(r.error()));
            done(AccountDeletionPlan::DeletionOutcome::failure());
        });
}

QString AuthService::sendFailureMessage(const QString& description, const QString& fallback)
{
    if (description.toLower().contains(QLatin1String("rate limit")))
        return QStringLiteral("Too many sign-in emails were just sent. Wait a few minutes and tap “Resend link.”");
    return fallback;
}

std::function<bool()> AuthService::signedInReader() const
{
    return [flag = std::weak_ptr<std::atomic<bool>>(m_signedInFlag)] {
        const auto held = flag.lock();
        return held && held->load(std::memory_order_acquire);
    };
}

void AuthService::apply(const AccountSession& session)
{
    m_session = session;
    m_signedInFlag->store(true, std::memory_order_release);
    m_email = session.email;
    m_phase = Phase::signedIn;
    m_lastError.reset();
    emit changed();
}

void AuthService::keep(const AccountSession& session)
{
    AuthSessionStore* store = m_store.get();
    QPointer<AuthService> guard(this);
    m_keychainQueue->async([store, session, guard] {
        const Result<void, KeychainError> saved = store->save(session);
        if (!saved)
            MarrowbeckLog::write(QStringLiteral("auth: the session could not be kept; signed in for this run only"));
        const std::optional<NotKept> notKept = saved ? std::nullopt
            : saved.error().code == KeychainError::Code::locked ? std::optional(NotKept::keyringLocked)
                                                                : std::optional(NotKept::keyringRefused);
        MainThread::async([guard, notKept, userId = session.userId] {
            // Only for the session still held: a sign-out since leaves nothing to say.
            if (!guard || guard->currentUserID() != userId || guard->m_notKept == notKept)
                return;
            guard->m_notKept = notKept;
            emit guard->changed();
        });
    });
}

void AuthService::clearSignedInState()
{
    m_session.reset();
    m_notKept.reset();
    m_signedInFlag->store(false, std::memory_order_release);
    m_email.reset();
    m_phase = Phase::idle;
    emit changed();
}

void AuthService::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit changed();
}

void AuthService::setLastError(std::optional<QString> error)
{
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    emit changed();
}

AuthFailureClassifier::Reason AuthFailureClassifier::classify(const AccountsBackendError& error)
{
    const QString description = error.description().toLower();
    if (error.kind == AccountsBackendError::Kind::transport || description.contains(QLatin1String("internet"))
        || description.contains(QLatin1String("network")) || description.contains(QLatin1String("connection")))
        return Reason::network;
    if (description.contains(QLatin1String("email")))
        return Reason::invalidEmail;
    return Reason::other;
}

QString AuthFailureClassifier::toRaw(Reason reason)
{
    switch (reason) {
    case Reason::network:
        return QStringLiteral("network");
    case Reason::invalidEmail:
        return QStringLiteral("invalid_email");
    case Reason::appleCanceled:
        return QStringLiteral("apple_canceled");
    case Reason::other:
        break;
    }
    return QStringLiteral("other");
}

} // namespace tollvane
