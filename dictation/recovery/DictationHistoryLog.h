#pragma once
#include "platform/paths/AppNoteFiles.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

class SerialQueue;

// One finished dictation: one JSON object on one line of the history file.
struct DictationHistoryRecord {
    QString timestamp; // ISO 8601, UTC, whole seconds, "Z"
    QString sessionID;
    QString rawTranscript;
    std::optional<QString> cleanedText;
    QString provider; // "none" when no cleanup ran
    std::optional<bool> recovered; // true on records of the launch recovery

    bool operator==(const DictationHistoryRecord&) const = default;

    // Compact JSON in the key order above; absent optionals are left out, never null.
    QByteArray toJson() const;
    // Nothing for a line that is not an object or lacks one of the four required texts.
    static std::optional<DictationHistoryRecord> fromJson(const QByteArray& line);
};

struct HistoryRetention {
    // Drops records older than `maxAgeDays` (when at least 1; unreadable timestamps stay), then keeps the last
    // `limit` by file order.
    static QList<DictationHistoryRecord> prune(
        const QList<DictationHistoryRecord>& entries, int limit, int maxAgeDays, const QDateTime& now);
};

// The cache of the newest record, keyed by the file's size, modification time and the lock state.
struct NewestRecordCache {
    struct FileKey {
        quint64 size = 0;
        QDateTime modified;
        QString lockState; // "plaintext", "locked" or "unlocked"
        bool operator==(const FileKey&) const = default;
    };
    std::optional<FileKey> cachedKey;
    std::optional<DictationHistoryRecord> cachedRecord;

    std::optional<DictationHistoryRecord> newest(
        const std::optional<FileKey>& fileKey, const std::function<std::optional<DictationHistoryRecord>()>& load);
};

// "dictation-history.jsonl" in a folder: plain JSON Lines, or the whole text sealed as one envelope while an
// encrypted vault is unlocked. Every change runs on one process-wide serial queue and rewrites the file
// atomically; reads take no queue and rely on those renames.
//
// An append never drops what it could not read: when a non-empty file yields no records in the current state
// (sealed after encryption was turned off, or damaged), the append refuses, so callers keep their recovery files;
// lines that do not decode as records are carried through unchanged.
struct DictationHistoryLog {
    QString dir;

    static constexpr int recordLimit = 200;
    static constexpr int defaultMaxAgeDays = 30;
    static constexpr const char* fileName = AppNoteFiles::dictationHistory;
    static constexpr const char* queueLabel = "com.omberlyn.tollvane.dictationHistoryLog";

    static QString defaultDir();
    static SerialQueue& mutationQueue();

    QString path() const;
    // True when the record is in the file afterwards (written now, or its session already there).
    bool append(const DictationHistoryRecord& record, const vaultcrypto::VaultLockState& state) const;
    // Writes an empty plain file whatever the lock state.
    bool clear() const;
    QList<DictationHistoryRecord> allRecords(const vaultcrypto::VaultLockState& state) const;
    std::optional<NewestRecordCache::FileKey> fileKey(const vaultcrypto::VaultLockState& state) const;

private:
    bool appendOnQueue(const DictationHistoryRecord& record, const vaultcrypto::VaultLockState& state) const;
};

// The newest record of the default history, for the menu's copy-last-dictation command. `lock` guards the cache.
class NewestDictationRecordProvider {
public:
    static NewestDictationRecordProvider& shared();
    std::optional<DictationHistoryRecord> newest();
    // The same over another folder (tests).
    std::optional<DictationHistoryRecord> newest(const DictationHistoryLog& log);

private:
    std::mutex m_lock;
    NewestRecordCache m_cache;
};

} // namespace tollvane
