#pragma once
#include "diagnostics/TraceRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

class SerialQueue;

// The opt-in per-operation traces: "index.jsonl" in the traces folder, one record per line (plain JSON, or the
// Base64 of a sealed envelope while the vault is unlocked), and a folder per trace id for its audio. Every
// operation runs synchronously on mutationQueue(), one process-wide queue, so an append, the background audio
// write and a prune never interleave. Nothing is written while the vault is locked, and pruning waits until it
// is not: a line this state cannot read (sealed without the key, or damaged) is never dropped, it is carried
// into the rewritten index unchanged, as is every kept line already in the form the state writes (only plain
// lines kept while unlocked are sealed anew). File errors are swallowed. Callers on any thread.
class TraceLog {
public:
    static constexpr qint64 defaultCapBytes = 524'288'000; // 500 MiB
    static constexpr const char* queueLabel = "com.omberlyn.tollvane.traceLog";
    static constexpr const char* indexFileName = "index.jsonl";
    static constexpr const char* audioFileName = "audio.wav";

    explicit TraceLog(QString dir = defaultDir())
        : m_dir(std::move(dir))
    {
    }
    // "traces" in the application-support folder; computed only, created by the first write.
    static QString defaultDir();
    static SerialQueue& mutationQueue();

    const QString& dir() const { return m_dir; }
    QString indexPath() const;

    void append(const TraceRecord& record, const vaultcrypto::VaultLockState& state) const;
    // The last `limit` records this state can read, oldest first.
    QList<TraceRecord> recent(qsizetype limit, const vaultcrypto::VaultLockState& state) const;
    // Stores the trace's audio (sealed while unlocked) and gives "<id>/audio.wav"; nothing while locked, on a
    // failure, or for an id that is not a plain folder name.
    std::optional<QString> writeAudioAsset(
        const QString& id, const QByteArray& wav, const vaultcrypto::VaultLockState& state) const;
    // Drops the oldest readable traces, with their folders, until the readable ones fit `capBytes`.
    void prune(qint64 capBytes, const vaultcrypto::VaultLockState& state) const;

    // An id names a folder only when it is one plain path component: not empty, not "." or "..", no slash,
    // backslash or NUL. Other ids (a damaged or hostile line) never reach the file system.
    static bool isFolderName(const QString& id);

private:
    struct Line {
        QByteArray raw;
        std::optional<TraceRecord> record; // when this state can read it
    };
    QList<Line> readLines(const vaultcrypto::VaultLockState& state) const;
    qint64 sizeBytes(const TraceRecord& record) const;
    void rewriteIndex(const QList<Line>& lines, const vaultcrypto::VaultLockState& state) const;
    static std::optional<QByteArray> encodeLine(const TraceRecord& record, const vaultcrypto::VaultLockState& state);

    QString m_dir;
};

// The writers' protocol: nothing unless "tracingEnabled" is on; the write is queued on the trace log's queue
// and returns at once (the writers are on the main thread), and there it appends under the lock state of that
// moment, then prunes to the default cap. Registered with the application's append queues, so termination
// waits for what is queued.
struct TraceRecorder {
    // True when the trace was queued. The copilot writer passes prune false.
    static bool record(const TraceRecord& record, bool prune = true);
    // With "tracingAudioEnabled" on as well: queues the audio of trace `id` and a prune. True when queued.
    static bool recordAudio(const QString& id, const QByteArray& wav);
    // Returns once everything queued before the call is written.
    static void waitUntilWritten();
};

} // namespace tollvane
