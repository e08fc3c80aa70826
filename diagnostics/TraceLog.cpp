#include "diagnostics/TraceLog.h"

#include "diagnostics/JsonLinesFile.h"
#include "diagnostics/SealedJsonLine.h"
#include "diagnostics/TracePruning.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"
#include "platform/paths/AppPaths.h"
#include "services/Prefs.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace tollvane {

using vaultcrypto::VaultLockState;

QString TraceLog::defaultDir()
{
    return QDir(AppPaths::applicationSupportDir()).filePath(QStringLiteral("traces"));
}

SerialQueue& TraceLog::mutationQueue()
{
    return JsonLinesFile::storeQueue(queueLabel);
}

QString TraceLog::indexPath() const
{
    return QDir(m_dir).filePath(QString::fromLatin1(indexFileName));
}

bool TraceLog::isFolderName(const QString& id)
{
    return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..") && !id.contains(QLatin1Char('/'))
        && !id.contains(QLatin1Char('\\')) && !id.contains(QChar(0));
}

std::optional<QByteArray> TraceLog::encodeLine(const TraceRecord& record, const VaultLockState& state)
{
    const auto json = record.toJson();
    if (!json)
        return std::nullopt;
    auto line = SealedJsonLine::encode(*json, state);
    if (line)
        line->append('\n');
    return line;
}

void TraceLog::append(const TraceRecord& record, const VaultLockState& state) const
{
    if (state.kind() == VaultLockState::Case::locked)
        return;
    mutationQueue().sync([&] {
        JsonLinesFile::ensureDir(m_dir);
        const auto line = encodeLine(record, state);
        (void)vaultcrypto::VaultSealGate::write(
            state, [&] { return line && JsonLinesFile::appendLine(indexPath(), *line); });
    });
}

QList<TraceLog::Line> TraceLog::readLines(const VaultLockState& state) const
{
    QList<Line> lines;
    const auto bytes = JsonLinesFile::read(indexPath());
    if (!bytes)
        return lines;
    for (const QByteArray& raw : vaultcrypto::SealedSidecar::splitLines(*bytes)) {
        Line line {raw, std::nullopt};
        if (const auto json = SealedJsonLine::decode(raw, state))
            line.record = TraceRecord::fromJson(*json);
        lines.append(std::move(line));
    }
    return lines;
}

QList<TraceRecord> TraceLog::recent(qsizetype limit, const VaultLockState& state) const
{
    QList<TraceRecord> records;
    mutationQueue().sync([&] {
        for (Line& line : readLines(state)) {
            if (line.record)
                records.append(std::move(*line.record));
        }
    });
    if (limit < records.size())
        records = records.sliced(records.size() - std::max<qsizetype>(limit, 0));
    return records;
}

std::optional<QString> TraceLog::writeAudioAsset(
    const QString& id, const QByteArray& wav, const VaultLockState& state) const
{
    if (state.kind() == VaultLockState::Case::locked || !isFolderName(id))
        return std::nullopt;
    QByteArray bytes = wav;
    if (state.kind() == VaultLockState::Case::unlocked) {
        auto sealed = vaultcrypto::VaultCryptoEnvelope::seal(wav, *state.key());
        if (!sealed)
            return std::nullopt;
        bytes = sealed.value();
    }
    std::optional<QString> written;
    mutationQueue().sync([&] {
        const QString folder = QDir(m_dir).filePath(id);
        JsonLinesFile::ensureDir(folder);
        if (vaultcrypto::VaultSealGate::write(state, [&] {
                return JsonLinesFile::writeAtomically(QDir(folder).filePath(QString::fromLatin1(audioFileName)), bytes);
            }))
            written = id + QLatin1Char('/') + QString::fromLatin1(audioFileName);
    });
    return written;
}

qint64 TraceLog::sizeBytes(const TraceRecord& record) const
{
    const auto json = record.toJson();
    qint64 size = json ? json->size() : 0;
    if (!isFolderName(record.id))
        return size;
    const QDir folder(QDir(m_dir).filePath(record.id));
    for (const QFileInfo& entry :
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        size += entry.isFile() ? entry.size() : 0;
    return size;
}

void TraceLog::prune(qint64 capBytes, const VaultLockState& state) const
{
    // While locked every sealed line is unreadable; pruning then would judge the folder by its plain lines only.
    if (state.kind() == VaultLockState::Case::locked)
        return;
    mutationQueue().sync([&] {
        QList<Line> lines = readLines(state);
        QList<TracePruning::Entry> entries;
        for (const Line& line : lines) {
            if (line.record)
                entries.append({line.record->id, line.record->startedAt, sizeBytes(*line.record)});
        }
        if (entries.isEmpty())
            return;
        const QStringList ids = TracePruning::idsToPrune(entries, capBytes);
        if (ids.isEmpty())
            return;
        const QSet<QString> dropped(ids.begin(), ids.end());
        for (const QString& id : dropped) {
            if (isFolderName(id))
                QDir(QDir(m_dir).filePath(id)).removeRecursively();
        }
        lines.removeIf([&](const Line& line) { return line.record && dropped.contains(line.record->id); });
        rewriteIndex(lines, state);
    });
}

void TraceLog::rewriteIndex(const QList<Line>& lines, const VaultLockState& state) const
{
    if (state.kind() == VaultLockState::Case::locked)
        return;
    QByteArray bytes;
    for (const Line& line : lines) {
        // A readable record that is not yet in the form the state asks for is encoded again (plain lines are
        // sealed while unlocked); anything else, or a record that will not encode, stays byte for byte.
        const bool formMatches = SealedJsonLine::isSealed(line.raw) == state.sealsWrites();
        const auto encoded = line.record && !formMatches ? encodeLine(*line.record, state) : std::nullopt;
        bytes.append(encoded ? *encoded : line.raw + '\n');
    }
    JsonLinesFile::writeAtomically(indexPath(), bytes);
}

bool TraceRecorder::record(const TraceRecord& record, bool prune)
{
    if (!Prefs::tracingEnabled())
        return false;
    TraceLog::mutationQueue().async([record, prune] {
        const TraceLog log(TraceLog::defaultDir());
        log.append(record, vaultcrypto::VaultCryptoSession::current());
        if (prune)
            log.prune(TraceLog::defaultCapBytes, vaultcrypto::VaultCryptoSession::current());
    });
    return true;
}

bool TraceRecorder::recordAudio(const QString& id, const QByteArray& wav)
{
    if (!Prefs::tracingEnabled() || !Prefs::tracingAudioEnabled() || wav.isEmpty())
        return false;
    TraceLog::mutationQueue().async([id, wav] {
        const TraceLog log(TraceLog::defaultDir());
        log.writeAudioAsset(id, wav, vaultcrypto::VaultCryptoSession::current());
        log.prune(TraceLog::defaultCapBytes, vaultcrypto::VaultCryptoSession::current());
    });
    return true;
}

void TraceRecorder::waitUntilWritten()
{
    TraceLog::mutationQueue().drain();
}

} // namespace tollvane
