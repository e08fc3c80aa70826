#pragma once
#include "foundation/Result.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultMigrationDirection.h"
#include "platform/crypto/SecureBytes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <variant>

namespace vaultcrypto {

enum class VaultMigrationEntryState { plaintextOnly, sealedOnly, bothPresent };

// One note as the scan found it; `stem` is its vault-relative path without extension.
struct VaultMigrationEntry {
    QString stem;
    VaultMigrationEntryState state = VaultMigrationEntryState::plaintextOnly;
    qint64 plaintextBytes = 0;
    qint64 sealedBytes = 0;
    bool operator==(const VaultMigrationEntry&) const = default;
};

struct VaultMigrationStep {
    enum class Kind { seal, unseal, removeStrandedPlaintext, removeStrandedSealed, removeTemporaryFile, relink };
    Kind kind = Kind::seal;
    QString subject; // the stem, or the temporary file's or the link's vault-relative path
    bool operator==(const VaultMigrationStep&) const = default;

    static VaultMigrationStep seal(const QString& stem) { return {Kind::seal, stem}; }
    static VaultMigrationStep unseal(const QString& stem) { return {Kind::unseal, stem}; }
    static VaultMigrationStep removeStrandedPlaintext(const QString& stem) { return {Kind::removeStrandedPlaintext, stem}; }
    static VaultMigrationStep removeStrandedSealed(const QString& stem) { return {Kind::removeStrandedSealed, stem}; }
    static VaultMigrationStep removeTemporaryFile(const QString& path) { return {Kind::removeTemporaryFile, path}; }
    // A link named as a note, to a note of the vault: renamed and re-pointed to the other form's names.
    static VaultMigrationStep relink(const QString& path) { return {Kind::relink, path}; }
};

struct VaultMigrationPlan {
    VaultMigrationDirection direction = VaultMigrationDirection::encrypt;
    QList<VaultMigrationStep> steps;
    qint64 alreadyDone = 0;
    qint64 bytesToWrite = 0;
    qint64 netGrowthBytes = 0;
    bool operator==(const VaultMigrationPlan&) const = default;

    bool isComplete() const { return steps.isEmpty(); }
    // Steps that touch a note: every step but the removal of a temporary file.
    qint64 pendingNoteCount() const;
};

struct VaultMigrationPreflight {
    struct InsufficientFreeSpace {
        qint64 needed = 0;
        qint64 available = 0;
        bool operator==(const InsufficientFreeSpace&) const = default;
    };
    std::variant<VaultMigrationPlan, InsufficientFreeSpace> value;
    bool operator==(const VaultMigrationPreflight&) const = default;

    bool isOk() const { return value.index() == 0; }
    const VaultMigrationPlan& plan() const { return std::get<0>(value); }
    const InsufficientFreeSpace& refusal() const { return std::get<1>(value); }
};

// Turns a scan into ordered steps with their byte estimates, and refuses when the volume cannot hold the largest
// single write, the growth and a margin. Pure.
struct VaultMigrationPlanner {
    static constexpr qint64 envelopeOverheadBytes = 72;
    static constexpr qint64 safetyMarginBytes = 67108864;

    // `noteLinks` as the scan gives them; those in the form the direction leaves become `relink` steps, last.
    static VaultMigrationPreflight plan(VaultMigrationDirection direction, QList<VaultMigrationEntry> entries,
        QStringList temporaryFiles, qint64 freeBytes, QStringList noteLinks = {});
};

// Why a conversion stopped. Every case names the stem or file involved; `enumerationFailed` names the folder that
// could not be listed, since a note hidden by it would otherwise pass as converted.
struct VaultMigrationRunFailure {
    enum class Case { interrupted, readFailed, writeFailed, cryptoFailed, conflictingTwins, enumerationFailed };
    Case code = Case::readFailed;
    QString subject;
    bool operator==(const VaultMigrationRunFailure&) const = default;

    VaultMigrationFailureKind kind() const;
    QString describe() const;
};

// Scans a vault for notes and for an interrupted run's temporary files, and carries out a plan one step at a time,
// each conversion through a temporary file that becomes the new twin before the old one goes. A crash leaves the
// old twin alone, beside a temporary file, or beside an equal new twin; the next scan picks each up. Synchronous on
// the caller's thread.
struct VaultMigrationRunner {
    static constexpr char plaintextExtension[] = "md";
    static constexpr char sealedExtension[] = "mdlock";
    static constexpr char temporaryExtension[] = "quontmp";
    static constexpr char attachmentsFolder[] = "attachments";

    struct Progress {
        qint64 completed = 0;
        qint64 total = 0;
        bool operator==(const Progress&) const = default;
    };
    struct Scan {
        QList<VaultMigrationEntry> entries;
        QStringList temporaryFiles;
        // Vault-relative folders (or items) that could not be read; "" for the root itself.
        QStringList unreadable;
        // Vault-relative links named as a note (either form) whose target, by either twin's name, is a note file
        // inside the vault, and whose other-form name is free (or already the re-pointed link).
        QStringList noteLinks;
    };
    using Hook = std::function<bool(const QString& stem)>;
    using RunOutcome = tollvane::Result<qint64, VaultMigrationRunFailure>;

    // Extensions compare ignoring case, as note files do everywhere. Links are never followed, so nothing outside
    // the vault is read, converted or removed through one; a link to a note of the vault is listed in `noteLinks`.
    static Scan scan(const QString& vaultRoot, const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    static RunOutcome run(const VaultMigrationPlan& plan, const QString& vaultRoot,
        const tollvane::SecureBytes& masterKey, const VaultFileSystem& fileSystem = VaultFileSystem::standard(),
        const std::function<void(Progress)>& onProgress = {});
    static bool isAttachmentPayload(const QString& relativePath);

    // Stop a conversion where a crash leaves intermediate files; unset by default. Read at each conversion.
    static void setInterruptAfterTemporaryWrite(Hook hook);
    static void setInterruptBeforeOriginalRemoval(Hook hook);
    static void clearInterruptionHooks();
};

} // namespace vaultcrypto
