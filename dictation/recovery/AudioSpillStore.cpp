#include "dictation/recovery/AudioSpillStore.h"
#include "platform/paths/PrivateFiles.h"

#include "dictation/recovery/PartialStore.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"
#include "platform/files/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <mutex>

namespace tollvane {

using vaultcrypto::SealedSidecar;
using vaultcrypto::VaultLockState;

namespace {

// The appends and the conversions of every spill: a conversion never misses an append, nor an append a conversion.
std::mutex& spillLock()
{
    static std::mutex lock;
    return lock;
}

enum class SpillForm { empty, plain, framed };

// The whole file's form follows from its first frame, so only 32 bytes are read.
SpillForm formOfBytes(QByteArrayView head)
{
    if (head.isEmpty())
        return SpillForm::empty;
    return head.size() >= 5 && SealedSidecar::isFramed(head.first(std::min<qsizetype>(32, head.size())))
        ? SpillForm::framed
        : SpillForm::plain;
}

SpillForm formOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SpillForm::empty;
    return formOfBytes(file.read(32));
}

bool isFramedSpill(const QString& path)
{
    return formOfFile(path) == SpillForm::framed;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Plain samples as frames of at most a mebibyte each.
std::optional<QByteArray> sealedFrames(QByteArrayView plain, const VaultLockState& state)
{
    constexpr qsizetype frameBytes = qsizetype(1) << 20;
    QByteArray out;
    for (qsizetype at = 0; at < plain.size(); at += frameBytes) {
        const SealedSidecar::WriteOutcome frame
            = SealedSidecar::sealFrame(plain.sliced(at, std::min(frameBytes, plain.size() - at)), state);
        if (frame.kind != SealedSidecar::WriteOutcome::Case::bytes || !frame.sealed)
            return std::nullopt;
        out += frame.bytes;
    }
    return out;
}

// The samples of a framed spill when every whole frame opens (a frame a crash cut short is gone either way).
std::optional<QByteArray> openedFrames(const QByteArray& framed, const VaultLockState& state)
{
    qint64 total = 0;
    for (const SealedSidecar::FrameSpan& span : SealedSidecar::frameSpans(framed))
        total += span.plaintextLength;
    QByteArray opened = SealedSidecar::openFrames(framed, 0, state);
    if (opened.size() != total)
        return std::nullopt;
    return opened;
}

bool disagrees(SpillForm form, const VaultLockState& state)
{
    return (form == SpillForm::plain && state.sealsWrites()) || (form == SpillForm::framed && !state.sealsWrites());
}

} // namespace

qint16 AudioSpillStore::toInt16(float sample)
{
    if (!(sample < 1.0f)) // NaN counts as not below 1, as the comparison reads
        return 32767;
    return qint16(std::trunc(std::max(sample, -1.0f) * 32767.0f));
}

std::optional<QString> AudioSpillStore::fileOf(const QString& sessionID) const
{
    return PartialStore {dir}.fileOf(sessionID, "pcm");
}

void AudioSpillStore::begin(const QString& sessionID) const
{
    const std::optional<QString> path = fileOf(sessionID);
    if (!path)
        return;
    PrivateFiles::ensureFolder(dir);
    const std::lock_guard lock(spillLock());
    QFile file(*path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        PrivateFiles::restrict(file);
}

qsizetype AudioSpillStore::append(
    const QString& sessionID, const QList<float>& samples, const VaultLockState& state) const
{
    if (samples.isEmpty() || state.kind() == VaultLockState::Case::locked)
        return 0;
    const std::optional<QString> path = fileOf(sessionID);
    if (!path)
        return 0;
    QByteArray bytes(samples.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(toInt16(samples[i]), bytes.data() + 2 * i);
    for (bool waited = false;; waited = true) {
        std::unique_lock lock(spillLock());
        // A spill that was never begun stays absent.
        if (!QFileInfo::exists(*path))
            return 0;
        const SpillForm form = formOfFile(*path);
        VaultLockState use = state;
        if (disagrees(form, state)) {
            // The state was taken before the vault's key changed: what the session holds once the conversion
            // under way has ended decides.
            if (!waited && vaultcrypto::VaultCeremonyBarrier::isCeremonyActive()) {
                lock.unlock();
                vaultcrypto::VaultCeremonyBarrier::writer([](bool) {});
                continue;
            }
            use = vaultcrypto::VaultCryptoSession::current();
        }
        if (use.kind() == VaultLockState::Case::locked || (form == SpillForm::framed && !use.sealsWrites()))
            return 0;
        if (form == SpillForm::plain && use.sealsWrites()) {
            // Begun before the turn-on and not yet converted: sealed from its first sample with this append.
            const std::optional<QByteArray> sealed = sealedFrames(readAll(*path) + bytes, use);
            const bool written = sealed && vaultcrypto::VaultSealGate::write(use, [&] {
                return AtomicFile::writePrivately(*path, *sealed).isOk();
            });
            return written ? samples.size() : 0;
        }
        QFile file(*path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
            return 0;
        const SealedSidecar::WriteOutcome frame = SealedSidecar::sealFrame(bytes, use);
        if (frame.kind != SealedSidecar::WriteOutcome::Case::bytes)
            return 0;
        const bool written
            = vaultcrypto::VaultSealGate::write(use, [&] { return file.write(frame.bytes) == frame.bytes.size(); });
        return written ? samples.size() : 0;
    }
}

qsizetype AudioSpillStore::sampleCount(const QString& sessionID) const
{
    const std::optional<QString> path = fileOf(sessionID);
    if (!path)
        return 0;
    if (!isFramedSpill(*path))
        return QFileInfo(*path).size() / 2;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 plaintext = 0;
    for (const SealedSidecar::FrameSpan& span : SealedSidecar::frameSpans(file.readAll()))
        plaintext += span.plaintextLength;
    return plaintext / 2;
}

QList<float> AudioSpillStore::loadSamples(const QString& sessionID, qsizetype from, const VaultLockState& state) const
{
    const std::optional<QString> path = fileOf(sessionID);
    if (!path)
        return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    const qsizetype start = std::max<qsizetype>(0, from);
    QByteArray bytes;
    qsizetype firstIndex = 0;
    if (all.size() >= 5 && SealedSidecar::isFramed(all.left(32))) {
        bytes = SealedSidecar::openFrames(all, qint64(start) * 2, state);
        firstIndex = start;
    } else {
        bytes = all;
    }
    const qsizetype end = firstIndex + bytes.size() / 2;
    QList<float> samples;
    for (qsizetype i = std::max(firstIndex, std::min(start, end)); i < end; ++i)
        samples.append(fromInt16(qFromLittleEndian<qint16>(bytes.constData() + 2 * (i - firstIndex))));
    return samples;
}

QStringList AudioSpillStore::list() const
{
    QStringList ids;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name.endsWith(QLatin1String(".pcm")) && name.size() > 4)
            ids.append(name.chopped(4));
    }
    return ids;
}

bool AudioSpillStore::remove(const QString& sessionID) const
{
    const std::optional<QString> path = fileOf(sessionID);
    const std::lock_guard lock(spillLock());
    return path && QFile::remove(*path);
}

void AudioSpillStore::bringTo(vaultcrypto::VaultMigrationDirection direction, const SecureBytes& key,
    const vaultcrypto::VaultFileSystem& fileSystem) const
{
    const VaultLockState unlocked = VaultLockState::unlocked(key);
    const bool sealing = direction == vaultcrypto::VaultMigrationDirection::encrypt;
    for (const QString& id : list()) {
        const std::optional<QString> path = fileOf(id);
        if (!path || QFileInfo(*path).isSymLink())
            continue;
        const std::lock_guard lock(spillLock());
        const QByteArray all = readAll(*path);
        const SpillForm form = formOfBytes(all);
        if (form != (sealing ? SpillForm::plain : SpillForm::framed))
            continue;
        const std::optional<QByteArray> converted = sealing ? sealedFrames(all, unlocked) : openedFrames(all, unlocked);
        if (converted)
            (void)fileSystem.writePrivately(*path, *converted);
    }
}

QStringList AudioSpillPrune::orphaned(const Snapshot& snapshot, const std::optional<QString>& activeSessionID)
{
    QStringList orphans;
    for (const QString& id : snapshot.spillSessionIDs) {
        if ((!activeSessionID || id != *activeSessionID) && !snapshot.partialSessionIDs.contains(id))
            orphans.append(id);
    }
    return orphans;
}

} // namespace tollvane
