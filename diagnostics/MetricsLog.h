#pragma once
#include "diagnostics/RunRecord.h"

#include <QString>

namespace tollvane {

class SerialQueue;

// "metrics.jsonl" in the application-support folder: one plain RunRecord per line, oldest first, the newest
// 5,000 kept, whatever the vault's lock state. Each append is a read-modify-write run synchronously on
// mutationQueue(), so appends from several threads never interleave. File errors are swallowed.
class MetricsLog {
public:
    static constexpr qsizetype cap = 5000;
    static constexpr const char* queueLabel = "com.omberlyn.tollvane.metricsLog";
    static constexpr const char* fileName = "metrics.jsonl";

    explicit MetricsLog(QString dir = defaultDir())
        : m_dir(std::move(dir))
    {
    }
    static QString defaultDir(); // the application-support folder itself
    static SerialQueue& mutationQueue();

    const QString& dir() const { return m_dir; }
    QString path() const;
    void append(const RunRecord& record) const;

private:
    QString m_dir;
};

// Whether "Tollvane Metrics.md" at the vault root is the application's own leaked note. Pure.
struct MetricsNoteCleanup {
    static constexpr const char* noteName = "Tollvane Metrics.md";
    static bool shouldDelete(const std::optional<QString>& existingContent);
};

// Appends a run to the metrics log, then removes a leaked metrics note from the vault root (the caller's
// `VaultLocation::root()`; none leaves the vault alone). Callers run it off the main thread.
struct MetricsRecorder {
    static void record(const RunRecord& record, const std::optional<QString>& vaultRoot);
    // Reads the note under the current lock state; a locked, unreadable or foreign note is kept.
    static void cleanupLeakedVaultNote(const std::optional<QString>& vaultRoot);
};

// A dictated word count as the time saved at 40 words a minute: "~12m", or "~2h" from 2,400 words on.
struct TimeSaved {
    static QString display(qint64 words);
};

} // namespace tollvane
