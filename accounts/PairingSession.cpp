#include "accounts/PairingSession.h"

#include "accounts/AuthService.h"
#include "diagnostics/MarrowbeckLog.h"
#include "packages/TollvaneVaultCrypto/PairingPayload.h"
#include "platform/crypto/SecureRandom.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace tollvane {

using vaultcrypto::PairingCrypto;
using vaultcrypto::PairingPayload;
using vaultcrypto::PairingPlan;

PairingSessionMint::RandomSource PairingSessionMint::systemRandom()
{
    return [](char* out, qsizetype count) { return SecureRandom::tryFillSecret(out, count); };
}

Result<PairingSessionMint::Minted, PairingSessionMint::Failure> PairingSessionMint::mint(
    const SecureBytes& masterKey, const std::optional<QString>& accountToken, const QDateTime& now,
    const RandomSource& random)
{
    using Out = Result<Minted, Failure>;
    SecureBytes fresh(48);
    if (!random || !random(fresh.charData(), fresh.size()))
        return Out::failure(Failure::randomSource);
    Minted minted;
    minted.sessionID = fresh.view().first(16).toByteArray();
    minted.wrapKey = SecureBytes(fresh.view().sliced(16));
    auto sealed = PairingCrypto::seal(masterKey, minted.wrapKey.view(), minted.sessionID);
    if (!sealed.isOk())
        return Out::failure(Failure::sealing);
    minted.ciphertext = sealed.value();
    minted.sessionIDToken = PairingPayload::base64URL(minted.sessionID);
    minted.expiresAt = now.toUTC().addSecs(PairingPlan::sessionLifetimeSeconds);
    minted.qrText = PairingPayload::encode(
        {PairingPayload::currentVersion, minted.sessionID, minted.wrapKey.toByteArray(), accountToken});
    minted.fingerprint = PairingCrypto::fingerprint(masterKey);
    return Out::ok(std::move(minted));
}

QString PairingRelaySource::byteaLiteral(const QByteArray& bytes)
{
    return QStringLiteral("\\x") + QString::fromLatin1(bytes.toHex());
}

QByteArray PairingRelaySource::insertRow(const PairingSessionMint::Minted& minted, const QUuid& userId)
{
    const QJsonObject row {
        {QStringLiteral("session_id"), minted.sessionIDToken},
        {QStringLiteral("user_id"), userId.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("ciphertext"), byteaLiteral(minted.ciphertext)},
        {QStringLiteral("expires_at"), minted.expiresAt.toUTC().toString(Qt::ISODateWithMs)},
    };
    return QJsonDocument(row).toJson(QJsonDocument::Compact);
}

PairingRelaySource::PollOutcome PairingRelaySource::readPoll(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    const QJsonArray rows = document.array();
    if (rows.isEmpty())
        return {PollOutcome::Case::noRow, std::nullopt};
    if (!rows.first().isObject())
        return {};
    const QJsonValue consumed = rows.first().toObject().value(QLatin1String("consumed_at"));
    if (consumed.isUndefined() || consumed.isNull())
        return {PollOutcome::Case::row, std::nullopt};
    if (!consumed.isString() || consumed.toString().isEmpty())
        return {};
    // Set is what counts; a date in a form Qt does not read is still a consumption.
    const QDateTime at = QDateTime::fromString(consumed.toString(), Qt::ISODateWithMs);
    return {PollOutcome::Case::row, at.isValid() ? at : QDateTime::currentDateTimeUtc()};
}

void PairingRelaySource::insert(HttpAccountsBackend& client, const QByteArray& row, std::function<void(bool)> done)
{
    client.insert(QStringLiteral("pairing_sessions"), row, [done = std::move(done)](Result<void, AccountsBackendError> r) {
        if (!r.isOk())
            MarrowbeckLog::write(QStringLiteral("PairingRelaySource.insert failed: ") + r.error().typeName());
        done(r.isOk());
    });
}

void PairingRelaySource::poll(HttpAccountsBackend& client, const QString& token, std::function<void(PollOutcome)> done)
{
    client.select(QStringLiteral("pairing_sessions"), QStringLiteral("consumed_at"), QStringLiteral("session_id"),
        token, 1, [done = std::move(done)](Result<QByteArray, AccountsBackendError> r) {
            if (!r.isOk()) {
                MarrowbeckLog::write(QStringLiteral("PairingRelaySource.poll failed: ") + r.error().typeName());
                done({});
                return;
            }
            const PollOutcome outcome = readPoll(r.value());
            if (outcome.kind == PollOutcome::Case::unavailable)
                MarrowbeckLog::write(QStringLiteral("PairingRelaySource.poll failed: DecodingError"));
            done(outcome);
        });
}

void PairingRelaySource::remove(HttpAccountsBackend& client, const QString& token)
{
    client.remove(QStringLiteral("pairing_sessions"), QStringLiteral("session_id"), token,
        [](Result<void, AccountsBackendError> r) {
            if (!r.isOk())
                MarrowbeckLog::write(QStringLiteral("PairingRelaySource.delete failed: ") + r.error().typeName());
        });
}

PairingDriver::PairingDriver(AuthService& auth, LockState lockState, QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_lockState(std::move(lockState))
    , m_random(PairingSessionMint::systemRandom())
{
    connect(&m_timer, &QTimer::timeout, this, &PairingDriver::tick);
}

PairingDriver::~PairingDriver()
{
    deleteRowIfNeeded();
}

void PairingDriver::setState(const State& state)
{
    m_state = state;
    emit changed();
}

void PairingDriver::newCode()
{
    if (m_state.kind != State::Case::failed && m_state.kind != State::Case::expired)
        return;
    ++m_attempt;
    run();
}

void PairingDriver::run()
{
    m_timer.stop();
    deleteRowIfNeeded();
    m_rowDeleted = false;
    m_minted.reset();
    m_ticks = 0;
    m_pollInFlight = false;
    m_secondsRemaining = PairingPlan::sessionLifetimeSeconds;
    const int attempt = m_attempt;
    setState(PairingPlan::macInitialState({m_auth.isSignedIn(), PairingPlan::readiness(m_lockState())}));
    if (m_state.kind != State::Case::preparing)
        return;

    const auto mintFailed = [this] { setState(State::failed(QStringLiteral("could not mint a pairing session"))); };
    const vaultcrypto::VaultLockState lock = m_lockState();
    const std::optional<QUuid> user = m_auth.currentUserID();
    if (!lock.key() || !user) {
        mintFailed();
        return;
    }
    m_auth.createDeviceGrant([guard = QPointer<PairingDriver>(this), attempt, mintFailed](std::optional<QString> token) {
        if (!guard || guard->m_attempt != attempt || guard->m_state.kind != State::Case::preparing)
            return;
        // The vault may have locked, or the user signed out, while the grant was asked for.
        const vaultcrypto::VaultLockState now = guard->m_lockState();
        const std::optional<QUuid> user = guard->m_auth.currentUserID();
        if (!now.key() || !user) {
            mintFailed();
            return;
        }
        auto minted = PairingSessionMint::mint(*now.key(), token, QDateTime::currentDateTimeUtc(), guard->m_random);
        if (!minted.isOk()) {
            mintFailed();
            return;
        }
        const PairingSessionMint::Minted session = minted.value();
        PairingRelaySource::insert(guard->m_auth.client(), PairingRelaySource::insertRow(session, *user),
            [guard, attempt, session](bool stored) {
                if (!guard || guard->m_attempt != attempt || guard->m_state.kind != State::Case::preparing) {
                    // Abandoned meanwhile: the row must not outlive its sheet.
                    if (stored && guard)
                        PairingRelaySource::remove(guard->m_auth.client(), session.sessionIDToken);
                    return;
                }
                if (!stored) {
                    guard->setState(State::failed(QStringLiteral("the relay refused the row")));
                    return;
                }
                guard->m_minted = session;
                guard->m_secondsRemaining
                    = PairingPlan::secondsRemaining(session.expiresAt, QDateTime::currentDateTimeUtc());
                guard->setState(State::showing(session.expiresAt));
                guard->m_timer.start(guard->m_tickMs);
            });
    });
}

void PairingDriver::tick()
{
    if (m_state.kind != State::Case::showing || !m_minted) {
        m_timer.stop();
        return;
    }
    ++m_ticks;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const PairingSessionMint::Minted& session = *m_minted;
    m_secondsRemaining = PairingPlan::secondsRemaining(session.expiresAt, now);
    const auto applyOutcome = [this](const PairingRelaySource::PollOutcome& outcome, const QDateTime& at) {
        if (m_state.kind != State::Case::showing || !m_minted)
            return;
        switch (outcome.kind) {
        case PairingRelaySource::PollOutcome::Case::row:
            m_state = PairingPlan::macNextState(
                m_state, outcome.consumedAt, m_minted->fingerprint, m_minted->expiresAt, at);
            break;
        case PairingRelaySource::PollOutcome::Case::noRow:
            m_state = State::expired();
            break;
        case PairingRelaySource::PollOutcome::Case::unavailable:
            break;
        }
        if (m_state.kind == State::Case::paired || m_state.kind == State::Case::expired) {
            m_timer.stop();
            deleteRowIfNeeded();
        }
        emit changed();
    };
    if (m_ticks % PairingPlan::pollIntervalSeconds == 0 && !m_pollInFlight) {
        m_pollInFlight = true;
        const int attempt = m_attempt;
        PairingRelaySource::poll(m_auth.client(), session.sessionIDToken,
            [guard = QPointer<PairingDriver>(this), attempt, now, applyOutcome](PairingRelaySource::PollOutcome o) {
                if (!guard || guard->m_attempt != attempt)
                    return;
                guard->m_pollInFlight = false;
                applyOutcome(o, now);
            });
        emit changed();
        return;
    }
    applyOutcome({PairingRelaySource::PollOutcome::Case::row, std::nullopt}, now);
}

void PairingDriver::deleteRowIfNeeded()
{
    if (!m_minted || m_rowDeleted)
        return;
    m_rowDeleted = true;
    PairingRelaySource::remove(m_auth.client(), m_minted->sessionIDToken);
}

} // namespace tollvane
