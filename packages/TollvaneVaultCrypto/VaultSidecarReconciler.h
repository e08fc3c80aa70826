#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <functional>
#include <optional>

namespace vaultcrypto {

// Brings the derived files of the hidden folder (retrieval index, graph export, embeddings, graph layout) to the
// vault's form after its notes were converted: sealed whole while encrypted, plain otherwise. A file that cannot be
// converted is deleted rather than left in the wrong form. Never throws; the caller's thread.
struct VaultSidecarReconciler {
    enum class Action { absent, unchanged, rewritten, deleted, deleteFailed };

    static QStringList sidecarRelativePaths();
    static bool isSealed(QByteArrayView bytes);

    // What becomes of a file that cannot be brought to the other form: a derived file is made again, so it goes;
    // the user's own (chats, drafts, history) stays as it is, for the next run to try again.
    enum class Unconvertible { removed, kept };

    static QMap<QString, Action> sealOnDisk(const QString& vaultRoot, const tollvane::SecureBytes& key,
        const QStringList& paths, const VaultFileSystem& fileSystem = VaultFileSystem::standard(),
        Unconvertible unconvertible = Unconvertible::removed);
    static QMap<QString, Action> unsealOnDisk(const QString& vaultRoot, const tollvane::SecureBytes& key,
        const QStringList& paths, const VaultFileSystem& fileSystem = VaultFileSystem::standard(),
        Unconvertible unconvertible = Unconvertible::removed);

    static QMap<QString, Action> reconcile(const QStringList& paths,
        const std::function<std::optional<QByteArray>(const QString&)>& read,
        const std::function<bool(const QByteArray&)>& needsWork,
        const std::function<std::optional<QByteArray>(const QByteArray&)>& transform,
        const std::function<bool(const QString&, const QByteArray&)>& write,
        const std::function<bool(const QString&)>& remove);
};

} // namespace vaultcrypto
