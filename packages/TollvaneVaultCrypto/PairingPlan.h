#pragma once
#include "foundation/Result.h"
#include "packages/TollvaneVaultCrypto/PairingCrypto.h"
#include "packages/TollvaneVaultCrypto/PairingPayload.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vaultcrypto {

// The decisions of the pairing exchange, so both screens only carry them out: where the Mac's screen starts, when
// a shown code is paired or expired, and how the phone reads the relay and a recovery phrase typed as fallback.
// Pure; any thread.
struct PairingPlan {
    static constexpr int sessionLifetimeSeconds = 300;
    static constexpr int pollIntervalSeconds = 3;
    static constexpr int phraseWordCount = 12;

    enum class VaultReadiness { unlocked, locked, notSetUp };
    enum class MacBlocker { notSignedIn, vaultNotSetUp, vaultLocked };
    struct MacPreconditions {
        bool isSignedIn = false;
        VaultReadiness vaultState = VaultReadiness::notSetUp;
    };

    struct MacState {
        enum class Case { preparing, blocked, showing, paired, expired, failed };
        Case kind = Case::preparing;
        MacBlocker blocker = MacBlocker::notSignedIn; // blocked
        QDateTime expiresAt; // showing
        QString text; // paired: the fingerprint; failed: the internal reason, never shown
        bool operator==(const MacState&) const = default;

        static MacState preparing() { return {}; }
        static MacState blocked(MacBlocker b) { return {Case::blocked, b, {}, {}}; }
        static MacState showing(const QDateTime& at) { return {Case::showing, {}, at, {}}; }
        static MacState paired(const QString& fingerprint) { return {Case::paired, {}, {}, fingerprint}; }
        static MacState expired() { return {Case::expired, {}, {}, {}}; }
        static MacState failed(const QString& reason) { return {Case::failed, {}, {}, reason}; }
    };

    static MacState macInitialState(const MacPreconditions& preconditions);
    static VaultReadiness readiness(const VaultLockState& state);
    static bool hasExpired(const QDateTime& expiresAt, const QDateTime& now) { return now >= expiresAt; }
    // Whole seconds left, rounded down, never below 0.
    static int secondsRemaining(const QDateTime& expiresAt, const QDateTime& now);
    // A consumed row wins over a code that ran out meanwhile; only a showing code moves.
    static MacState macNextState(const MacState& current, const std::optional<QDateTime>& consumedAt,
        const QString& fingerprint, const QDateTime& expiresAt, const QDateTime& now);

    // The phone's side.
    struct RelayOutcome {
        enum class Case { row, noRow, unreachable };
        Case kind = Case::unreachable;
        QByteArray ciphertext;
        QDateTime expiresAt;
        std::optional<QDateTime> consumedAt;
    };
    struct PhoneProblem {
        enum class Case {
            unsupportedVersion,
            wrongAccount,
            notAPairingCode,
            codeExpired,
            codeAlreadyUsed,
            couldNotUnlock,
            cameraUnavailable,
            relayUnreachable,
        };
        Case kind = Case::notAPairingCode;
        qint64 version = 0; // unsupportedVersion
        std::optional<QString> signedInAs; // wrongAccount
        bool operator==(const PhoneProblem&) const = default;
        bool isRecoverableByRescanning() const { return kind != Case::cameraUnavailable; }
        bool offersPhraseFallbackFirst() const { return kind == Case::cameraUnavailable; }
    };
    struct PhoneState {
        enum class Case { primer, scanning, fetching, unwrapping, phraseEntry, paired, problem };
        Case kind = Case::primer;
        QString fingerprint; // paired
        PhoneProblem problem; // problem
        bool operator==(const PhoneState&) const = default;
    };
    enum class WordStatus { empty, valid, notInWordlist };
    struct PhraseVerdict {
        enum class Case { incomplete, badWords, valid, checksumFailed };
        Case kind = Case::incomplete;
        int filled = 0; // incomplete
        int of = phraseWordCount;
        QList<int> indices; // badWords
        tollvane::SecureBytes seed; // valid
        bool operator==(const PhraseVerdict&) const = default;
    };

    static PhoneState phoneStateAfterFetch(
        const RelayOutcome& outcome, const QDateTime& now, const std::optional<QString>& signedInAs);
    static PhoneProblem phoneProblem(const PairingPayload::DecodeFailure& failure);
    static PhoneProblem phoneProblem(const PairingCrypto::Failure& failure);
    static WordStatus wordStatus(const QString& word);
    static PhraseVerdict verifyPhrase(const QStringList& words);
    static tollvane::Result<tollvane::SecureBytes, VaultMasterKey::Failure> masterKey(const tollvane::SecureBytes& seed)
    {
        return VaultMasterKey::derive(seed);
    }
};

} // namespace vaultcrypto
