#pragma once
#include "foundation/Result.h"
#include "packages/TollvaneVaultCrypto/PairingCrypto.h"
#include "packages/TollvaneVaultCrypto/PairingPlan.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>

namespace tollvane {

class AuthService;
class HttpAccountsBackend;

// One minted pairing session: it lives only while its code shows, never on disk or in a log line.
struct PairingSessionMint {
    struct Minted {
        QByteArray sessionID; // 16 bytes
        QString sessionIDToken; // 22 base64url characters: the relay's row key and the link's "sid"
        tollvane::SecureBytes wrapKey; // 32 bytes
        QByteArray ciphertext; // 60 bytes
        QDateTime expiresAt;
        QString qrText;
        QString fingerprint;
        bool operator==(const Minted&) const = default;
    };
    enum class Failure { randomSource, sealing };
    // Fills the buffer or says it could not; never leaves it half-filled and claiming success.
    using RandomSource = std::function<bool(char* out, qsizetype count)>;

    static RandomSource systemRandom();
    // 48 fresh bytes: the first 16 the session id, the last 32 the wrap key.
    static Result<Minted, Failure> mint(const tollvane::SecureBytes& masterKey,
        const std::optional<QString>& accountToken, const QDateTime& now, const RandomSource& random = systemRandom());
};

// The relay's table "pairing_sessions", as the Mac uses it.
struct PairingRelaySource {
    // "\x" and two lower-case hexadecimal digits per byte.
    static QString byteaLiteral(const QByteArray& bytes);
    // {"session_id", "user_id" (upper-case hyphenated), "ciphertext" (bytea text), "expires_at" (ISO 8601, UTC,
    // milliseconds)}.
    static QByteArray insertRow(const PairingSessionMint::Minted& minted, const QUuid& userId);

    struct PollOutcome {
        enum class Case { row, noRow, unavailable };
        Case kind = Case::unavailable;
        std::optional<QDateTime> consumedAt;
        bool operator==(const PollOutcome&) const = default;
    };
    // The answer of a select of "consumed_at": a list with a row, an empty list, or anything else unavailable.
    static PollOutcome readPoll(const QByteArray& body);

    static void insert(HttpAccountsBackend& client, const QByteArray& row, std::function<void(bool)> done);
    static void poll(HttpAccountsBackend& client, const QString& sessionIDToken, std::function<void(PollOutcome)> done);
    static void remove(HttpAccountsBackend& client, const QString& sessionIDToken);
};

// The Mac's side of one pairing, run by the pairing sheet: start, mint, show, poll every three seconds, and delete
// the relay row once paired, expired, or when the sheet goes. Main thread.
class PairingDriver : public QObject {
    Q_OBJECT
public:
    using State = vaultcrypto::PairingPlan::MacState;
    using LockState = std::function<vaultcrypto::VaultLockState()>;

    PairingDriver(AuthService& auth, LockState lockState, QObject* parent = nullptr);
    ~PairingDriver() override;

    State state() const { return m_state; }
    const std::optional<PairingSessionMint::Minted>& minted() const { return m_minted; }
    int secondsRemaining() const { return m_secondsRemaining; }
    int attempt() const { return m_attempt; }

    // One attempt from its start; a running one is abandoned first.
    void run();
    // A new code, from the failed or expired state only.
    void newCode();
    // Sends the delete of the current row at most once.
    void deleteRowIfNeeded();

    // Tests: the tick length and the random source.
    void setTickMs(int ms) { m_tickMs = ms; }
    void setRandomSource(PairingSessionMint::RandomSource random) { m_random = std::move(random); }

signals:
    void changed();

private:
    void setState(const State& state);
    void tick();

    AuthService& m_auth;
    LockState m_lockState;
    PairingSessionMint::RandomSource m_random;
    State m_state = State::preparing();
    std::optional<PairingSessionMint::Minted> m_minted;
    int m_secondsRemaining = vaultcrypto::PairingPlan::sessionLifetimeSeconds;
    int m_attempt = 0;
    int m_ticks = 0;
    bool m_rowDeleted = false;
    bool m_pollInFlight = false;
    int m_tickMs = 1000;
    QTimer m_timer;
};

} // namespace tollvane
