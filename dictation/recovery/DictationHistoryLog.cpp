#include "dictation/recovery/DictationHistoryLog.h"
#include "platform/paths/PrivateFiles.h"

#include "diagnostics/JsonLine.h"
#include "diagnostics/JsonLinesFile.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tollvane {

using vaultcrypto::VaultLockState;

namespace {

constexpr const char* kMaxAgeKey = "dictationHistoryMaxAgeDays";

// One line of the file: a record, or a line kept as it stands because it does not decode as one.
struct HistoryLine {
    std::optional<DictationHistoryRecord> record;
    QByteArray raw;
};

// The file's lines in this state; none when the file holds bytes that cannot be opened here.
std::optional<QList<HistoryLine>> readLines(const QString& path, const VaultLockState& state)
{
    const QByteArray bytes = JsonLinesFile::read(path).value_or(QByteArray());
    if (bytes.isEmpty())
        return QList<HistoryLine> {};
    const std::optional<QByteArray> opened = vaultcrypto::SealedSidecar::openBlob(bytes, state);
    if (!opened)
        return std::nullopt;
    QList<HistoryLine> lines;
    for (const QByteArray& piece : opened->split('\n')) {
        if (piece.isEmpty())
            continue;
        lines.append({DictationHistoryRecord::fromJson(piece), piece});
    }
    return lines;
}

template<typename Entry, typename Timestamp>
QList<Entry> pruned(const QList<Entry>& entries, int limit, int maxAgeDays, const QDateTime& now, Timestamp timestamp)
{
    if (limit < 1)
        return {};
    QList<Entry> kept;
    const QDateTime cutoff = now.addSecs(-qint64(maxAgeDays) * 86400);
    for (const Entry& entry : entries) {
        if (maxAgeDays >= 1) {
            const std::optional<QDateTime> date = MarrowbeckDateFormat::isoDate(timestamp(entry));
            if (date && *date < cutoff)
                continue;
        }
        kept.append(entry);
    }
    if (kept.size() > limit)
        kept = kept.mid(kept.size() - limit);
    return kept;
}

QString lockStateText(const VaultLockState& state)
{
    switch (state.kind()) {
    case VaultLockState::Case::plaintext:
        return QStringLiteral("plaintext");
    case VaultLockState::Case::locked:
        return QStringLiteral("locked");
    case VaultLockState::Case::unlocked:
        break;
    }
    return QStringLiteral("unlocked");
}

} // namespace

QByteArray DictationHistoryRecord::toJson() const
{
    JsonLine line;
    line.add("timestamp", timestamp).add("sessionID", sessionID).add("rawTranscript", rawTranscript);
    line.addOptional("cleanedText", cleanedText);
    line.add("provider", provider);
    line.addOptional("recovered", recovered);
    return line.bytes();
}

std::optional<DictationHistoryRecord> DictationHistoryRecord::fromJson(const QByteArray& line)
{
    JsonFields fields = JsonFields::parse(line);
    DictationHistoryRecord record;
    record.timestamp = fields.string("timestamp");
    record.sessionID = fields.string("sessionID");
    record.rawTranscript = fields.string("rawTranscript");
    record.cleanedText = fields.optionalString("cleanedText");
    record.provider = fields.string("provider");
    record.recovered = fields.optionalBoolean("recovered");
    if (!fields.ok())
        return std::nullopt;
    return record;
}

QList<DictationHistoryRecord> HistoryRetention::prune(
    const QList<DictationHistoryRecord>& entries, int limit, int maxAgeDays, const QDateTime& now)
{
    return pruned(entries, limit, maxAgeDays, now, [](const DictationHistoryRecord& r) { return r.timestamp; });
}

std::optional<DictationHistoryRecord> NewestRecordCache::newest(
    const std::optional<FileKey>& fileKey, const std::function<std::optional<DictationHistoryRecord>()>& load)
{
    if (!fileKey) {
        cachedKey.reset();
        cachedRecord.reset();
        return std::nullopt;
    }
    if (cachedKey && *cachedKey == *fileKey)
        return cachedRecord;
    cachedRecord = load();
    cachedKey = fileKey;
    return cachedRecord;
}

QString DictationHistoryLog::defaultDir()
{
    return AppPaths::applicationSupportDir();
}

SerialQueue& DictationHistoryLog::mutationQueue()
{
    return JsonLinesFile::storeQueue(queueLabel);
}

QString DictationHistoryLog::path() const
{
    return QDir(dir).filePath(QString::fromLatin1(fileName));
}

bool DictationHistoryLog::append(const DictationHistoryRecord& record, const VaultLockState& state) const
{
    if (state.kind() == VaultLockState::Case::locked)
        return false;
    bool result = false;
    mutationQueue().sync([&] { result = appendOnQueue(record, state); });
    return result;
}

bool DictationHistoryLog::appendOnQueue(const DictationHistoryRecord& record, const VaultLockState& state) const
{
    PrivateFiles::ensureFolder(dir);
    // A file this state cannot open would be replaced by the new record alone: refuse instead, so the caller
    // keeps its checkpoint and tries again once the history can be read.
    const std::optional<QList<HistoryLine>> existing = readLines(path(), state);
    if (!existing)
        return false;
    for (const HistoryLine& line : *existing) {
        if (line.record && line.record->sessionID == record.sessionID)
            return true;
    }
    QList<HistoryLine> entries = *existing;
    entries.append({record, record.toJson()});

    qint64 maxAgeDays = Prefs::d().integer(QString::fromLatin1(kMaxAgeKey));
    if (maxAgeDays < 1)
        maxAgeDays = defaultMaxAgeDays;
    const QList<HistoryLine> kept
        = pruned(entries, recordLimit, int(qMin<qint64>(maxAgeDays, 1 << 20)), QDateTime::currentDateTimeUtc(),
            [](const HistoryLine& line) { return line.record ? line.record->timestamp : QString(); });

    QByteArray bytes;
    for (const HistoryLine& line : kept) {
        bytes += line.record ? line.record->toJson() : line.raw;
        bytes += '\n';
    }
    if (state.kind() == VaultLockState::Case::locked)
        return false;
    if (state.kind() == VaultLockState::Case::unlocked) {
        auto sealed = vaultcrypto::VaultCryptoEnvelope::seal(bytes, *state.key());
        if (!sealed)
            return false;
        bytes = std::move(sealed).value();
    }
    return vaultcrypto::VaultSealGate::write(state, [&] { return JsonLinesFile::writeAtomically(path(), bytes); });
}

bool DictationHistoryLog::clear() const
{
    bool result = false;
    mutationQueue().sync([&] {
        PrivateFiles::ensureFolder(dir);
        result = JsonLinesFile::writeAtomically(path(), {});
    });
    return result;
}

QList<DictationHistoryRecord> DictationHistoryLog::allRecords(const VaultLockState& state) const
{
    QList<DictationHistoryRecord> records;
    for (const HistoryLine& line : readLines(path(), state).value_or(QList<HistoryLine> {})) {
        if (line.record)
            records.append(*line.record);
    }
    return records;
}

std::optional<NewestRecordCache::FileKey> DictationHistoryLog::fileKey(const VaultLockState& state) const
{
    const QFileInfo info(path());
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return NewestRecordCache::FileKey {quint64(info.size()), info.lastModified(), lockStateText(state)};
}

NewestDictationRecordProvider& NewestDictationRecordProvider::shared()
{
    static NewestDictationRecordProvider provider;
    return provider;
}

std::optional<DictationHistoryRecord> NewestDictationRecordProvider::newest()
{
    return newest(DictationHistoryLog {DictationHistoryLog::defaultDir()});
}

std::optional<DictationHistoryRecord> NewestDictationRecordProvider::newest(const DictationHistoryLog& log)
{
    const VaultLockState state = vaultcrypto::VaultCryptoSession::current();
    std::lock_guard guard(m_lock);
    return m_cache.newest(log.fileKey(state), [&]() -> std::optional<DictationHistoryRecord> {
        const QList<DictationHistoryRecord> records = log.allRecords(state);
        if (records.isEmpty())
            return std::nullopt;
        return records.last();
    });
}

} // namespace tollvane
