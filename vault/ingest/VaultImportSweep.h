#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/ingest/VaultImportPlan.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

class SerialQueue;

// The phone's notes into the vault: the container's "Vault/Phone Notes" against the vault's "Phone Notes", on a
// queue of its own and inside one writer slot of the ceremony barrier. Sealed phone notes are held from a
// plaintext vault (and counted); plaintext ones enter an encrypted vault only sealed, and wait while it is locked.
struct VaultImportSweep {
    struct Outcome {
        int heldSealed = 0;
        int deferredLocked = 0;
        bool operator==(const Outcome&) const = default;
    };
    static constexpr const char* didFinishNotification = "tollvaneVaultImportSweepDidFinish";

    // Returns at once; `done` runs on the sweep's queue after the finish notification was scheduled.
    static void sweepAsync(const QString& vaultRoot, std::function<void()> done = {});
    static int lastHeldCount();
    static SerialQueue& queue();

    // The phone app's documents folder when it is on this machine (a sync tool fills it): none otherwise.
    static std::optional<QString> containerDocuments();
    // One sweep, blocking.
    static Outcome perform(const QString& vaultRoot, const QString& containerDocuments);
    static QList<VaultImportPlan::FileDescriptor> descriptors(const QString& folder, const QString& prefix);

    struct Operations {
        std::function<std::optional<QByteArray>(const QString& relativePath)> read;
        std::function<bool(const QString& relativePath, const QByteArray& bytes)> write;
        std::function<void(const QString& relativePath)> remove;
    };
    static Outcome apply(const QList<VaultImportPlan::FileDescriptor>& containerFiles,
        const QList<VaultImportPlan::FileDescriptor>& localFiles, bool vaultSealed, bool canSealPlaintext,
        const Operations& operations);
};

} // namespace tollvane
