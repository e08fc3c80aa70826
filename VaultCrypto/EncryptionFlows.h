#pragma once
#include "packages/TollvaneVaultCrypto/VaultEnableCeremony.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultTwinConflictRecovery.h"
#include "platform/crypto/SecureBytes.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace tollvane {

class Keychain;

// The phase of the turn-on sheet and a possible offer to set conflicting sealed copies aside. Every move goes
// through the core's state machine and is logged by its tags (never a size, a reason or a secret). Main thread.
class EncryptionEnableFlowModel : public QObject {
    Q_OBJECT
public:
    using Phase = vaultcrypto::VaultEnableFlow::Phase;
    using Event = vaultcrypto::VaultEnableFlow::Event;

    explicit EncryptionEnableFlowModel(QObject* parent = nullptr);

    const Phase& phase() const { return m_phase; }
    void setPhase(const Phase& phase);
    const std::optional<vaultcrypto::VaultTwinConflictRecovery::Offer>& twinOffer() const { return m_twinOffer; }
    void setTwinOffer(std::optional<vaultcrypto::VaultTwinConflictRecovery::Offer> offer);

    // True exactly when this event moved the phase into preparingKey.
    bool advance(const Event& event);

    static QString eventTag(const Event& event);
    static QString phaseTag(const Phase& phase);

signals:
    void changed();

private:
    Phase m_phase = vaultcrypto::VaultEnableFlow::initial();
    std::optional<vaultcrypto::VaultTwinConflictRecovery::Offer> m_twinOffer;
};

// The migration screen's title, detail and bar for a phase; none for the other screens.
struct EncryptionEnablePresentation {
    struct Progress {
        QString title;
        QString detail;
        bool isDeterminate = false;
        double fractionCompleted = 0;
        bool operator==(const Progress&) const = default;
    };
    static std::optional<Progress> progress(const vaultcrypto::VaultEnableFlow::Phase& phase);
};

// The turn-on's two background stages, off the main thread. Each callback runs on the calling thread.
struct EncryptionEnableRun {
    static vaultcrypto::VaultMigrationPreflight preflight(const QString& vaultRoot,
        const vaultcrypto::VaultFileSystem& fileSystem = vaultcrypto::VaultFileSystem::standard());
    // Wraps the key, writes the key file, then converts and verifies inside the ceremony barrier and unlocks the
    // session only once every note is proven sealed.
    static vaultcrypto::VaultCeremonyOutcome<QByteArray> work(const SecureBytes& masterKey, const SecureBytes& password,
        const QString& vaultRoot, const vaultcrypto::VaultKDFParams& params, const vaultcrypto::VaultKDFFloor& floor,
        const std::function<void(qint64 total)>& onPlanned,
        const std::function<void(vaultcrypto::VaultMigrationRunner::Progress)>& onProgress,
        const vaultcrypto::VaultFileSystem& fileSystem = vaultcrypto::VaultFileSystem::standard());
};

// What asks for the turn-off sheet: the vault and the unlocked session's key.
struct EncryptionExitRequest {
    QUuid id;
    QString vaultRoot;
    SecureBytes masterKey;
    bool operator==(const EncryptionExitRequest&) const = default;

    // Only while the session holds the key and a root is configured.
    static std::optional<EncryptionExitRequest> make(const std::optional<QString>& vaultRoot);
};

struct VaultDisableFlow {
    struct Phase {
        enum class Kind { decrypting, insufficientSpace, confirm, complete, failed };
        Kind kind = Kind::confirm;
        qint64 a = 0, b = 0; // completed and total, or needed and available
        bool operator==(const Phase&) const = default;
        static Phase decrypting(qint64 c, qint64 t) { return {Kind::decrypting, c, t}; }
        static Phase insufficientSpace(qint64 n, qint64 av) { return {Kind::insufficientSpace, n, av}; }
        static Phase confirm() { return {Kind::confirm}; }
        static Phase complete() { return {Kind::complete}; }
        static Phase failed() { return {Kind::failed}; }
    };
    struct Event {
        enum class Kind { confirmed, preflightRefused, migrationStarted, migrationProgressed, migrationFinished, failed };
        Kind kind = Kind::confirmed;
        qint64 a = 0, b = 0;
        static Event of(Kind k) { return {k}; }
        static Event preflightRefused(qint64 n, qint64 av) { return {Kind::preflightRefused, n, av}; }
        static Event migrationStarted(qint64 t) { return {Kind::migrationStarted, t}; }
        static Event migrationProgressed(qint64 c, qint64 t) { return {Kind::migrationProgressed, c, t}; }
    };
    static Phase next(const Phase& from, const Event& event);
    static QString phaseTag(const Phase& phase);
};

// The phase of one turn-off sheet and a possible twin offer. Main thread.
class EncryptionDisableFlowModel : public QObject {
    Q_OBJECT
public:
    explicit EncryptionDisableFlowModel(QObject* parent = nullptr);
    const VaultDisableFlow::Phase& phase() const { return m_phase; }
    const std::optional<vaultcrypto::VaultTwinConflictRecovery::Offer>& twinOffer() const { return m_twinOffer; }
    void setTwinOffer(std::optional<vaultcrypto::VaultTwinConflictRecovery::Offer> offer);
    void advance(const VaultDisableFlow::Event& event);

signals:
    void changed();

private:
    VaultDisableFlow::Phase m_phase;
    std::optional<vaultcrypto::VaultTwinConflictRecovery::Offer> m_twinOffer;
};

// The turn-off's background work: inside the ceremony barrier, every note back to plain and proven so, then the
// key file, the keychain item and the session's key go. Returns the plan's step count.
struct EncryptionDisableRun {
    static vaultcrypto::VaultCeremonyOutcome<qint64> work(const EncryptionExitRequest& request,
        const std::function<void(qint64 total)>& onPlanned,
        const std::function<void(vaultcrypto::VaultMigrationRunner::Progress)>& onProgress, Keychain& keychain,
        const vaultcrypto::VaultFileSystem& fileSystem = vaultcrypto::VaultFileSystem::standard());
};

// The twin offer after a failed run, made outside the barrier.
std::optional<vaultcrypto::VaultTwinConflictRecovery::Offer> encryptionTwinOffer(
    vaultcrypto::VaultMigrationDirection direction, const vaultcrypto::VaultCeremonyFailure& failure,
    const QString& vaultRoot, const SecureBytes& masterKey);

} // namespace tollvane
