#pragma once
#include "packages/TollvaneVaultCrypto/VaultCeremonyRun.h"
#include "packages/TollvaneVaultCrypto/VaultKDF.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vaultcrypto {

// The turn-on ceremony: choose a password, record the phrase, type back some of its words, accept the warning.
// Pure decisions over values.
struct VaultCeremony {
    enum class Step { choosePassword = 0, recordPhrase = 1, confirmPhrase = 2, acknowledgeWarning = 3, complete = 4 };
    enum class Event { passwordAccepted, phraseRecorded, phraseConfirmed, warningAcknowledged, restarted };
    static constexpr int confirmedWordCount = 4;

    struct Challenge {
        QList<int> positions; // distinct, ascending, 0-based
        bool operator==(const Challenge&) const = default;
    };
    struct ConfirmationResult {
        enum class Case { confirmed, notConfirmed, incompleteAnswers, unknownWord };
        Case code = Case::notConfirmed;
        QString word; // unknownWord: the normalized word
        bool operator==(const ConfirmationResult&) const = default;
    };

    static QList<Step> allSteps();
    static std::optional<Step> stepFromRaw(int raw);
    static QString stepName(Step step);
    static Step next(Step from, Event event);
    static Challenge challenge(QList<int> positions);
    static Challenge challenge(int wordCount, int positionCount, QRandomGenerator& generator);
    // The typed words are put into the phrase at their positions, which must still decode to the seed: they are
    // never compared with the shown words as text.
    static ConfirmationResult confirm(const QMap<int, QString>& answers, const Challenge& challenge,
        const QStringList& phrase, const tollvane::SecureBytes& expectedSeed);
    // Lower case, every white space removed, inside the word too.
    static QString normalizedAnswer(const QString& answer);
};

// The whole turn-on, from the ceremony through the key and the migration to its end. Pure.
struct VaultEnableFlow {
    struct Phase {
        enum class Kind { ceremony, preparingKey, insufficientSpace, migrating, failed, complete };
        Kind kind = Kind::ceremony;
        VaultCeremony::Step step = VaultCeremony::Step::choosePassword;
        qint64 needed = 0, available = 0; // insufficientSpace
        qint64 completed = 0, total = 0; // migrating
        QString reason; // failed
        bool operator==(const Phase&) const = default;

        static Phase ceremony(VaultCeremony::Step s) { return {Kind::ceremony, s}; }
        static Phase preparingKey() { return {Kind::preparingKey}; }
        static Phase insufficientSpace(qint64 n, qint64 a) { return {Kind::insufficientSpace, {}, n, a}; }
        static Phase migrating(qint64 c, qint64 t) { return {Kind::migrating, {}, 0, 0, c, t}; }
        static Phase failed(const QString& r) { return {Kind::failed, {}, 0, 0, 0, 0, r}; }
        static Phase complete() { return {Kind::complete}; }
    };
    struct Event {
        enum class Kind {
            passwordAccepted,
            phraseRecorded,
            phraseConfirmed,
            warningAcknowledged,
            preflightRefused,
            migrationStarted,
            migrationProgressed,
            migrationFinished,
            failed,
            restarted
        };
        Kind kind = Kind::restarted;
        qint64 a = 0, b = 0; // needed and available, or completed and total; migrationStarted: total in a
        QString reason;
        bool operator==(const Event&) const = default;

        static Event of(Kind k) { return {k}; }
        static Event preflightRefused(qint64 needed, qint64 available) { return {Kind::preflightRefused, needed, available}; }
        static Event migrationStarted(qint64 total) { return {Kind::migrationStarted, total}; }
        static Event migrationProgressed(qint64 c, qint64 t) { return {Kind::migrationProgressed, c, t}; }
        static Event failed(const QString& r) { return {Kind::failed, 0, 0, r}; }
    };

    static Phase initial() { return Phase::ceremony(VaultCeremony::Step::choosePassword); }
    static Phase next(const Phase& from, const Event& event);
};

// The key first, then the notes: the key file exists before any note is sealed, so a run cut short is finished
// at the next unlock.
struct VaultEnableExecutor {
    static VaultCeremonyOutcome<QByteArray> run(const tollvane::SecureBytes& masterKey, QByteArrayView password,
        const VaultKDFParams& params, const VaultKDFFloor& floor,
        const std::function<VaultCeremonyOutcome<void>(const QByteArray& wrapped)>& writeKeyFile,
        const std::function<VaultCeremonyOutcome<void>()>& runMigration);
};

// The notes first, then the key: the key file goes only after every note was proven plain.
struct VaultDisableExecutor {
    static VaultCeremonyOutcome<void> run(const tollvane::SecureBytes& masterKey, const QString& vaultRoot,
        const std::function<VaultCeremonyOutcome<void>()>& runMigration,
        const std::function<VaultCeremonyOutcome<void>()>& removeKeyFile);
};

} // namespace vaultcrypto
