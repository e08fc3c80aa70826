#include "dictation/recovery/Recovery.h"

#include "dictation/recovery/DictationSpillResume.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace tollvane {

void Recovery::removeSession(const QString& sessionID) const
{
    if (spill)
        spill->remove(sessionID);
    store.remove(sessionID);
}

bool Recovery::predatesLaunch(const QString& sessionID) const
{
    return !sessionsBeforeLaunch || sessionsBeforeLaunch->contains(sessionID);
}

void Recovery::run() const
{
    const vaultcrypto::VaultLockState state = vaultcrypto::VaultCryptoSession::current();
    QList<PartialTranscript> checkpoints;
    for (const QString& path : store.list()) {
        std::optional<PartialTranscript> parsed = PartialStore::read(path, state);
        if (!parsed)
            continue;
        // The identifier read back names the files that get deleted and the records that get written: only the
        // generator's form is taken; any other checkpoint stays on disk untouched.
        if (!PartialStore::isValidSessionID(parsed->sessionID)) {
            if (log)
                log(QStringLiteral("recovery: refused checkpoint %1: its session id is not of the form "
                                   "HHmmss-XXXXXXXX; left on disk")
                        .arg(QFileInfo(path).fileName()));
            continue;
        }
        checkpoints.append(std::move(*parsed));
    }
    QStringList ids;
    for (const PartialTranscript& checkpoint : checkpoints)
        ids.append(checkpoint.sessionID);
    const QStringList orphanList = RecoveryScan::orphans(ids, activeSessionID);
    const QSet<QString> orphans(orphanList.begin(), orphanList.end());

    for (const PartialTranscript& checkpoint : checkpoints) {
        if (!orphans.contains(checkpoint.sessionID) || !predatesLaunch(checkpoint.sessionID))
            continue;
        const bool isDictation = checkpoint.kind == QLatin1String("dictation");
        const qsizetype spilled = isDictation && spill ? spill->sampleCount(checkpoint.sessionID) : 0;
        if (spilled == 0 && checkpoint.transcript.isEmpty()) {
            removeSession(checkpoint.sessionID);
            continue;
        }
        if (alreadySaved && alreadySaved(checkpoint.sessionID)) {
            removeSession(checkpoint.sessionID);
            continue;
        }
        if (isDictation) {
            finalizeDictationOrphan(checkpoint, spilled);
            continue;
        }
        const QString text
            = suppressMeetingTranscript ? suppressMeetingTranscript(checkpoint.transcript) : checkpoint.transcript;
        if (finalize && finalize(text, checkpoint.source, checkpoint.sessionID, std::nullopt))
            removeSession(checkpoint.sessionID);
    }
    sweepOrphanedSpills();
}

void Recovery::finalizeDictationOrphan(const PartialTranscript& checkpoint, qsizetype spilledSamples) const
{
    const DictationSpillResume::Parsed parsed = DictationSpillResume::parse(checkpoint.transcript);
    QString text = DictationSpillResume::merged(parsed.chunkLines, QString());
    if (spill) {
        const qsizetype covered = qMax<qint64>(0, parsed.coveredSamples);
        if (spilledSamples - covered > minimumUncoveredSamples) {
            const QList<float> samples
                = spill->loadSamples(checkpoint.sessionID, covered, vaultcrypto::VaultCryptoSession::current());
            const std::optional<QString> tail = decodeSpill ? decodeSpill(samples, covered) : std::nullopt;
            if (!tail)
                return;
            text = DictationSpillResume::merged(parsed.chunkLines, *tail);
        }
    }
    if (text.isEmpty()) {
        removeSession(checkpoint.sessionID);
        return;
    }
    if (finalizeDictation && finalizeDictation(text, checkpoint.source, checkpoint.sessionID))
        removeSession(checkpoint.sessionID);
}

void Recovery::sweepOrphanedSpills() const
{
    if (!spill)
        return;
    QStringList partialIDs;
    for (const QString& path : store.list())
        partialIDs.append(QFileInfo(path).completeBaseName());
    const QStringList orphaned = AudioSpillPrune::orphaned({spill->list(), partialIDs}, activeSessionID);
    for (const QString& sessionID : orphaned) {
        if (!predatesLaunch(sessionID))
            continue;
        if (log)
            log(QStringLiteral("recovery: sweeping orphaned audio spill for session ") + sessionID);
        spill->remove(sessionID);
    }
}

QStringList RecoveryScan::orphans(const QStringList& sessionIDs, const std::optional<QString>& activeSessionID)
{
    QStringList out;
    for (const QString& id : sessionIDs) {
        if (!activeSessionID || id != *activeSessionID)
            out.append(id);
    }
    return out;
}

QSet<QString> RecoveryScan::sessionsOnDisk(const PartialStore& store, const std::optional<AudioSpillStore>& spill)
{
    QSet<QString> ids;
    for (const QString& path : store.list())
        ids.insert(QFileInfo(path).completeBaseName());
    if (spill) {
        for (const QString& id : spill->list())
            ids.insert(id);
    }
    return ids;
}

QString DictationRecoveryNote::marker(const QString& sessionID)
{
    return QStringLiteral("<!-- session: ") + sessionID + QStringLiteral(" -->");
}

std::optional<QString> DictationRecoveryNote::savedNoteURL(
    const std::optional<QString>& vaultRoot, const QString& sessionID)
{
    if (!vaultRoot || vaultRoot->isEmpty() || sessionID.isEmpty())
        return std::nullopt;
    const QDir inbox(QDir(*vaultRoot).filePath(QStringLiteral("inbox")));
    if (!inbox.exists())
        return std::nullopt;
    QStringList names = inbox.entryList(QDir::Files | QDir::Hidden | QDir::System);
    std::sort(names.begin(), names.end());
    const QString wanted = marker(sessionID);
    const vaultcrypto::VaultLockState state = vaultcrypto::VaultCryptoSession::current();
    for (const QString& name : names) {
        const QString path = inbox.filePath(name);
        if (!vaultcrypto::VaultNoteFile::isNote(path))
            continue;
        const vaultcrypto::VaultFileIO::ReadResult read = vaultcrypto::VaultFileIO::readNote(path, state);
        if (read.kind != vaultcrypto::VaultFileIO::ReadResult::Case::content)
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(read.content);
        if (decoder.hasError())
            continue;
        if (text.contains(wanted))
            return path;
    }
    return std::nullopt;
}

bool DictationRecoveryNote::alreadySaved(const std::optional<QString>& vaultRoot, const QString& sessionID)
{
    return savedNoteURL(vaultRoot, sessionID).has_value();
}

} // namespace tollvane
