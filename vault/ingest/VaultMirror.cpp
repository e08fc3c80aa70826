#include "vault/ingest/VaultMirror.h"

#include "diagnostics/MarrowbeckLog.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "platform/files/AtomicFile.h"
#include "vault/ingest/VaultImportSweep.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace tollvane {

namespace {

using vaultcrypto::VaultNoteFile;

QString mirrorFolderPrefix(const QString& folder)
{
    QString base = QDir::cleanPath(folder);
    return base.endsWith(u'/') ? base : base + u'/';
}

QStringList relativeFiles(const QString& folder)
{
    QStringList out;
    const QString base = mirrorFolderPrefix(folder);
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        if (it.fileInfo().isSymLink() || !it.fileInfo().isFile() || !path.startsWith(base))
            continue;
        out.append(path.mid(base.size()));
    }
    return out;
}

void removeStaleTwin(const QString& destination, const QString& containerVaultRoot)
{
    const auto twin = VaultMirror::staleTwin(destination, containerVaultRoot);
    if (!twin || !QFileInfo(*twin).isFile())
        return;
    if (!QFile::remove(*twin))
        MarrowbeckLog::write(QStringLiteral("vault mirror: failed to remove stale twin ") + QFileInfo(*twin).fileName()
            + QStringLiteral(", the file cannot be removed"));
}

void copyInto(const QString& source, const QString& destination, const QString& containerVaultRoot)
{
    const QString name = QFileInfo(source).fileName();
    QFile file(source);
    if (!QDir().mkpath(QFileInfo(destination).absolutePath()) || !file.open(QIODevice::ReadOnly)) {
        MarrowbeckLog::write(QStringLiteral("vault mirror: failed to copy ") + name + QStringLiteral(", ")
            + (file.errorString().isEmpty() ? QStringLiteral("cannot read") : file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    // The atomic writer replaces the old copy in one rename.
    const auto written = AtomicFile::write(destination, bytes);
    if (!written.isOk()) {
        MarrowbeckLog::write(QStringLiteral("vault mirror: failed to copy ") + name + QStringLiteral(", ")
            + written.error().message);
        return;
    }
    removeStaleTwin(destination, containerVaultRoot);
}

} // namespace

std::optional<QString> VaultMirror::staleTwin(const QString& destination, const QString& containerVaultRoot)
{
    const auto twin = VaultNoteFile::counterpart(destination);
    if (!twin || !QDir::cleanPath(*twin).startsWith(mirrorFolderPrefix(containerVaultRoot)))
        return std::nullopt;
    return twin;
}

QStringList VaultMirror::copyList(const QStringList& vaultRelativePaths, const QSet<QString>& presentInContainer)
{
    QStringList out;
    QSet<QString> kept;
    for (const QString& path : vaultRelativePaths) {
        if (!VaultNoteFile::isNote(path) || presentInContainer.contains(path) || kept.contains(path))
            continue;
        kept.insert(path);
        out.append(path);
    }
    return out;
}

SerialQueue& VaultMirror::queue()
{
    static auto* queue = new SerialQueue(QStringLiteral("com.omberlyn.tollvane.vaultMirror")); // lives to the end
    return *queue;
}

void VaultMirror::mirror(
    const QString& file, const QString& vaultRoot, const QString& documents, const vaultcrypto::VaultLockState& state)
{
    const QString root = mirrorFolderPrefix(vaultRoot);
    const QString note = QDir::cleanPath(file);
    if (!note.startsWith(root) || note.size() <= root.size())
        return;
    if (state.kind() == vaultcrypto::VaultLockState::Case::locked
        || (state.kind() == vaultcrypto::VaultLockState::Case::unlocked && VaultNoteFile::isPlaintextNote(note)))
        return;
    const QString containerVault = QDir(documents).filePath(QStringLiteral("Vault"));
    copyInto(note, QDir(containerVault).filePath(note.mid(root.size())), containerVault);
}

void VaultMirror::backfill(const QString& vaultRoot, const QString& documents, const vaultcrypto::VaultLockState& state)
{
    if (state.kind() == vaultcrypto::VaultLockState::Case::locked)
        return;
    const bool unlocked = state.kind() == vaultcrypto::VaultLockState::Case::unlocked;
    const QString containerVault = QDir(documents).filePath(QStringLiteral("Vault"));
    const QStringList vaultFiles = relativeFiles(vaultRoot);
    const QStringList present = relativeFiles(containerVault);
    for (const QString& relative : copyList(vaultFiles, QSet<QString>(present.cbegin(), present.cend()))) {
        if (unlocked && VaultNoteFile::isPlaintextNote(relative))
            continue;
        const QString destination = QDir(containerVault).filePath(relative);
        if (!QFileInfo::exists(destination))
            copyInto(QDir(vaultRoot).filePath(relative), destination, containerVault);
    }
    if (unlocked)
        for (const QString& relative : vaultFiles)
            if (VaultNoteFile::isSealed(relative))
                removeStaleTwin(QDir(containerVault).filePath(relative), containerVault);
}

void VaultMirror::mirrorAsync(const QString& file, const QString& vaultRoot)
{
    queue().async([file, vaultRoot] {
        if (const auto documents = VaultImportSweep::containerDocuments())
            mirror(file, vaultRoot, *documents, vaultcrypto::VaultCryptoSession::current());
    });
}

void VaultMirror::backfillAsync(const QString& vaultRoot)
{
    queue().async([vaultRoot] {
        if (const auto documents = VaultImportSweep::containerDocuments())
            backfill(vaultRoot, documents->isEmpty() ? QString() : *documents, vaultcrypto::VaultCryptoSession::current());
    });
}

} // namespace tollvane
