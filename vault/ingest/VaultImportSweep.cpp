#include "vault/ingest/VaultImportSweep.h"

#include "diagnostics/MarrowbeckLog.h"
#include "foundation/MainThread.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "platform/crypto/Sha256.h"
#include "platform/files/AtomicFile.h"
#include "services/Prefs.h"
#include "vault/ingest/IngestFrontmatter.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultRootFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace tollvane {

namespace {

std::mutex g_heldLock;
int g_lastHeld = 0;

QString phoneNotes()
{
    return QStringLiteral("Phone Notes");
}

bool isSealedTarget(const QString& relativePath)
{
    return vaultcrypto::VaultNoteFile::isSealed(relativePath);
}

// Below the folder, never through a link and never out of it.
std::optional<QString> inside(const QString& root, const QString& relativePath)
{
    if (relativePath.startsWith(u'/') || relativePath.split(u'/').contains(QStringLiteral("..")))
        return std::nullopt;
    return QDir(root).filePath(relativePath);
}

} // namespace

SerialQueue& VaultImportSweep::queue()
{
    static auto* queue = new SerialQueue(QStringLiteral("com.omberlyn.tollvane.vaultImport")); // lives to the end
    return *queue;
}

int VaultImportSweep::lastHeldCount()
{
    std::lock_guard lock(g_heldLock);
    return g_lastHeld;
}

std::optional<QString> VaultImportSweep::containerDocuments()
{
    const QString path = Prefs::defaultCloudContainerDocumentsPath();
    if (QFileInfo(path).isDir())
        return path;
    return std::nullopt;
}

void VaultImportSweep::sweepAsync(const QString& vaultRoot, std::function<void()> done)
{
    queue().async([vaultRoot, done = std::move(done)] {
        Outcome outcome;
        if (const auto documents = containerDocuments())
            outcome = vaultcrypto::VaultCeremonyBarrier::writer([&](bool) { return perform(vaultRoot, *documents); });
        {
            std::lock_guard lock(g_heldLock);
            g_lastHeld = outcome.heldSealed;
        }
        MainThread::async([] { NotificationCenter::shared().post(QLatin1String(didFinishNotification)); });
        if (done)
            done();
    });
}

QList<VaultImportPlan::FileDescriptor> VaultImportSweep::descriptors(const QString& folder, const QString& prefix)
{
    QList<VaultImportPlan::FileDescriptor> out;
    QString base = QDir::cleanPath(folder);
    if (!base.endsWith(u'/'))
        base += u'/';
    // Hidden files and folders stay out; links are no notes of the phone's.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile() || !vaultcrypto::VaultNoteFile::isNote(path))
            continue;
        const QString clean = QDir::cleanPath(path);
        if (!clean.startsWith(base))
            continue;
        const QString rest = clean.mid(base.size());
        if (rest.split(u'/').contains(QStringLiteral("..")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            continue;
        VaultImportPlan::FileDescriptor d;
        d.relativePath = prefix + u'/' + rest;
        d.digest = QString::fromLatin1(Sha256::hash(bytes).toHex());
        if (info.lastModified().isValid())
            d.mtime = info.lastModified().toUTC();
        if (!vaultcrypto::VaultNoteFile::isSealed(path)) {
            const VaultLibrary::Front front = VaultLibrary::parseFrontmatter(QString::fromUtf8(bytes));
            d.id = front.id;
            d.source = front.source;
            d.title = front.title;
            if (front.updated)
                d.updated = IngestFrontmatter::internetDate(*front.updated);
        }
        out.append(d);
    }
    return out;
}

VaultImportSweep::Outcome VaultImportSweep::apply(const QList<VaultImportPlan::FileDescriptor>& containerFiles,
    const QList<VaultImportPlan::FileDescriptor>& localFiles, bool vaultSealed, bool canSealPlaintext,
    const Operations& ops)
{
    const VaultImportPlan::Partition parts = VaultImportPlan::partition(containerFiles, localFiles, vaultSealed);
    const QList<VaultImportPlan::Action> actions = VaultImportPlan::decideMatching(parts.admitted, localFiles);
    Outcome outcome;
    outcome.heldSealed = int(parts.held.size());
    if (outcome.heldSealed > 0)
        MarrowbeckLog::write(QStringLiteral("vault import: held %1 sealed phone notes, the vault is not encrypted")
                .arg(outcome.heldSealed));
    for (const VaultImportPlan::Action& action : actions) {
        const std::optional<QByteArray> bytes = ops.read(action.from);
        if (!bytes)
            continue;
        const bool sealedTarget = isSealedTarget(action.to);
        if (vaultSealed && !sealedTarget && !canSealPlaintext) {
            ++outcome.deferredLocked;
            MarrowbeckLog::write(
                QStringLiteral("vault import: deferred a plaintext phone note, the vault is encrypted and locked"));
            continue;
        }
        if (!vaultSealed && sealedTarget) {
            MarrowbeckLog::write(QStringLiteral("vault import: refused a sealed write into a plaintext vault"));
            continue;
        }
        const bool written = ops.write(action.to, *bytes);
        if (action.kind == VaultImportPlan::Action::Kind::move && written)
            ops.remove(action.oldLocal);
    }
    return outcome;
}

VaultImportSweep::Outcome VaultImportSweep::perform(const QString& vaultRoot, const QString& documents)
{
    const QString containerVault = QDir(documents).filePath(QStringLiteral("Vault"));
    const auto container = descriptors(QDir(containerVault).filePath(phoneNotes()), phoneNotes());
    const auto local = descriptors(QDir(vaultRoot).filePath(phoneNotes()), phoneNotes());
    const vaultcrypto::VaultLockState state = vaultcrypto::VaultCryptoSession::current();
    const bool vaultSealed = vaultcrypto::VaultKeyFile::exists(vaultRoot) || state.isEncryptedVault();
    Operations ops;
    ops.read = [&](const QString& relative) -> std::optional<QByteArray> {
        const auto path = inside(containerVault, relative);
        QFile file(path.value_or(QString()));
        if (!path || QFileInfo(*path).isSymLink() || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        return file.error() == QFileDevice::NoError ? std::optional<QByteArray>(bytes) : std::nullopt;
    };
    ops.write = [&](const QString& relative, const QByteArray& bytes) {
        const auto path = inside(vaultRoot, relative);
        if (!path)
            return false;
        if (!VaultRootFolder::makeFor(vaultRoot, *path)) {
            MarrowbeckLog::write(QStringLiteral("vault import: failed to write ") + relative
                + QStringLiteral(", the folder cannot be created"));
            return false;
        }
        if (vaultSealed && !isSealedTarget(relative)) {
            const auto result = vaultcrypto::VaultFileIO::writeNoteData(bytes, *path, state);
            if (result.kind != vaultcrypto::VaultFileIO::WriteResult::Case::wrote) {
                MarrowbeckLog::write(QStringLiteral("vault import: sealed write refused for ") + relative);
                return false;
            }
            return true;
        }
        const auto written = AtomicFile::write(*path, bytes);
        if (!written.isOk()) {
            MarrowbeckLog::write(QStringLiteral("vault import: failed to write ") + relative + QStringLiteral(", ")
                + written.error().message);
            return false;
        }
        return true;
    };
    ops.remove = [&](const QString& relative) {
        if (const auto path = inside(vaultRoot, relative))
            QFile::remove(*path);
    };
    return apply(container, local, vaultSealed, state.sealsWrites(), ops);
}

} // namespace tollvane
