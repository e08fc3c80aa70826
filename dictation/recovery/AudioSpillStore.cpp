#include "dictation/recovery/AudioSpillStore.h"
#include "platform/paths/PrivateFiles.h"

#include "dictation/recovery/PartialStore.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>

namespace tollvane {

using vaultcrypto::SealedSidecar;
using vaultcrypto::VaultLockState;

namespace {

// The whole file's form follows from its first frame, so only 32 bytes are read.
bool isFramedSpill(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(32);
    return head.size() >= 5 && SealedSidecar::isFramed(head);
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
    QFile file(*path);
    // A spill that was never begun stays absent.
    if (!file.exists() || !file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return 0;
    QByteArray bytes(samples.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(toInt16(samples[i]), bytes.data() + 2 * i);
    const SealedSidecar::WriteOutcome frame = SealedSidecar::sealFrame(bytes, state);
    if (frame.kind != SealedSidecar::WriteOutcome::Case::bytes)
        return 0;
    const bool written
        = vaultcrypto::VaultSealGate::write(state, [&] { return file.write(frame.bytes) == frame.bytes.size(); });
    return written ? samples.size() : 0;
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
    return path && QFile::remove(*path);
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
