#include "packages/TollvaneVaultCrypto/VaultSidecarReconciler.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"

#include <QFileInfo>

namespace vaultcrypto {

namespace {

QMap<QString, VaultSidecarReconciler::Action> onDisk(const QString& vaultRoot, const QStringList& paths,
    bool sealing, const tollvane::SecureBytes& key, const VaultFileSystem& fs,
    VaultSidecarReconciler::Unconvertible unconvertible)
{
    const auto full = [&](const QString& path) { return VaultFileSystem::join(vaultRoot, path); };
    return VaultSidecarReconciler::reconcile(
        paths,
        [&](const QString& path) -> std::optional<QByteArray> {
            // A link is never read through: what it points at is not the vault's.
            if (QFileInfo(full(path)).isSymLink())
                return std::nullopt;
            auto bytes = fs.readFile(full(path));
            return bytes ? std::optional(bytes.value()) : std::nullopt;
        },
        [&](const QByteArray& bytes) { return VaultSidecarReconciler::isSealed(bytes) != sealing; },
        [&](const QByteArray& bytes) -> std::optional<QByteArray> {
            auto out = sealing ? VaultCryptoEnvelope::seal(bytes, key) : VaultCryptoEnvelope::open(bytes, key);
            return out ? std::optional(out.value()) : std::nullopt;
        },
        [&](const QString& path, const QByteArray& bytes) { return bool(fs.writeAtomically(full(path), bytes)); },
        [&](const QString& path) {
            if (unconvertible == VaultSidecarReconciler::Unconvertible::kept)
                return false;
            (void)fs.removeItem(full(path));
            return !fs.fileExists(full(path));
        });
}

} // namespace

QStringList VaultSidecarReconciler::sidecarRelativePaths()
{
    return {QStringLiteral(".tollvane/retrieval.json"), QStringLiteral(".tollvane/graph.json"),
        QStringLiteral(".tollvane/embeddings.bin"), QStringLiteral(".tollvane/graph-layout.json"),
        QStringLiteral(".tollvane/.tollvane-part-retrieval.json"),
        QStringLiteral(".tollvane/.tollvane-part-graph.json"), QStringLiteral(".tollvane/graph-read"),
        QStringLiteral(".tollvane/.tollvane-part-graph-read")};
}

bool VaultSidecarReconciler::isSealed(QByteArrayView bytes)
{
    return bytes.size() >= VaultCryptoEnvelope::headerPrefixLength
        && bytes.first(VaultCryptoEnvelope::magicLength) == QByteArrayView(VaultCryptoEnvelope::magic);
}

QMap<QString, VaultSidecarReconciler::Action> VaultSidecarReconciler::sealOnDisk(const QString& vaultRoot,
    const tollvane::SecureBytes& key, const QStringList& paths, const VaultFileSystem& fileSystem,
    Unconvertible unconvertible)
{
    return onDisk(vaultRoot, paths, true, key, fileSystem, unconvertible);
}

QMap<QString, VaultSidecarReconciler::Action> VaultSidecarReconciler::unsealOnDisk(const QString& vaultRoot,
    const tollvane::SecureBytes& key, const QStringList& paths, const VaultFileSystem& fileSystem,
    Unconvertible unconvertible)
{
    return onDisk(vaultRoot, paths, false, key, fileSystem, unconvertible);
}

QMap<QString, VaultSidecarReconciler::Action> VaultSidecarReconciler::reconcile(const QStringList& paths,
    const std::function<std::optional<QByteArray>(const QString&)>& read,
    const std::function<bool(const QByteArray&)>& needsWork,
    const std::function<std::optional<QByteArray>(const QByteArray&)>& transform,
    const std::function<bool(const QString&, const QByteArray&)>& write, const std::function<bool(const QString&)>& remove)
{
    QMap<QString, Action> out;
    for (const QString& path : paths) {
        const auto bytes = read(path);
        if (!bytes) {
            out.insert(path, Action::absent);
            continue;
        }
        if (!needsWork(*bytes)) {
            out.insert(path, Action::unchanged);
            continue;
        }
        const auto converted = transform(*bytes);
        if (converted && write(path, *converted)) {
            out.insert(path, Action::rewritten);
            continue;
        }
        out.insert(path, remove(path) ? Action::deleted : Action::deleteFailed);
    }
    return out;
}

} // namespace vaultcrypto
