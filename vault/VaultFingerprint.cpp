#include "vault/VaultFingerprint.h"

#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "vault/VaultWalk.h"

#include <algorithm>

namespace tollvane {

QString VaultFingerprint::lockTokenFor(const vaultcrypto::VaultLockState& state)
{
    switch (state.kind()) {
    case vaultcrypto::VaultLockState::Case::locked:
        return QStringLiteral("locked");
    case vaultcrypto::VaultLockState::Case::unlocked:
        return QStringLiteral("unlocked");
    case vaultcrypto::VaultLockState::Case::plaintext:
        break;
    }
    return QStringLiteral("plaintext");
}

std::optional<VaultFingerprint::Entry> VaultFingerprint::entry(const VaultWalkItem& item)
{
    if (!item.isDirectory && !item.isNoteName)
        return std::nullopt;
    Entry e;
    e.path = item.path;
    e.isDirectory = item.isDirectory;
    if (item.hasValues) {
        e.size = item.size;
        e.modified = item.modifiedSinceReferenceDate();
        e.inode = item.inode;
    }
    return e;
}

std::optional<VaultFingerprint::Entry> VaultFingerprint::entry(const QString& path)
{
    return entry(VaultWalk::item(path));
}

QStringList VaultFingerprint::sorted(const QSet<QString>& childNotebooks)
{
    QStringList out(childNotebooks.begin(), childNotebooks.end());
    std::sort(out.begin(), out.end());
    return out;
}

VaultFingerprint VaultFingerprint::capture(
    const QString& vaultRoot, const QSet<QString>& childNotebooks, const QString& lockToken, qint64 sequence)
{
    VaultFingerprint f;
    f.rootPath = vaultRoot;
    f.changeSequence = sequence;
    f.lockToken = lockToken;
    f.childNotebooks = sorted(childNotebooks);
    VaultWalk::walk(vaultRoot, [&](const VaultWalkItem& item) {
        if (auto e = entry(item))
            f.entries.append(std::move(*e));
    });
    std::stable_sort(
        f.entries.begin(), f.entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return f;
}

void VaultFingerprint::Summary::add(const Entry& e)
{
    const auto hashOf
        = [&e](size_t seed) { return quint64(qHashMulti(seed, e.path, e.isDirectory, e.size, e.modified, e.inode)); };
    ++entryCount;
    firstSum += hashOf(size_t(0x9e3779b97f4a7c15ULL));
    secondSum += hashOf(size_t(0xc2b2ae3d27d4eb4fULL));
}

VaultFingerprint::Summary VaultFingerprint::summary() const
{
    Summary s {rootPath, changeSequence, lockToken, childNotebooks};
    for (const Entry& e : entries)
        s.add(e);
    return s;
}

VaultFingerprint::Summary VaultFingerprint::captureSummary(
    const QString& vaultRoot, const QSet<QString>& childNotebooks, const QString& lockToken, qint64 sequence)
{
    Summary s {vaultRoot, sequence, lockToken, sorted(childNotebooks)};
    VaultWalk::walk(vaultRoot, [&](const VaultWalkItem& item) {
        if (const auto e = entry(item))
            s.add(*e);
    });
    return s;
}

} // namespace tollvane
