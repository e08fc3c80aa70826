#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

class SerialQueue;

// One dictation's raw transcript beside the delivered text, for judging cleanup offline. Keys are the field
// names, in field order; only "cleanMs" may be absent.
struct EvalCaptureRecord {
    QString id; // the run's identifier, shared with its metrics record and trace
    QString capturedAt; // the run's "startedAt"
    QString kind; // "dictation"
    QString model;
    QStringList promptVersions;
    QString rawTranscript;
    QString cleanedOutput;
    qint64 transcribeMs = 0;
    std::optional<qint64> cleanMs;
    qint64 totalMs = 0;
    bool fellBack = false;

    bool operator==(const EvalCaptureRecord&) const = default;

    QByteArray toJson() const;
    static std::optional<EvalCaptureRecord> fromJson(const QByteArray& json);
};

struct EvalCapture {
    // Both switches on and a transcript with something besides white space.
    static bool shouldCapture(bool enabled, const QString& rawTranscript, bool devUnlocked);
};

// "eval-capture.jsonl" in the application-support folder: one capture per line, plain JSON or, while the vault
// is unlocked, the Base64 of a sealed envelope; nothing is written while it is locked. It keeps the newest
// `cap` lines: past that an append rewrites the file atomically without the oldest lines, which it moves as
// they stand (sealed ones need no key to be kept or dropped). Appends run synchronously on mutationQueue().
// File errors are swallowed.
class EvalCaptureLog {
public:
    static constexpr qsizetype cap = 1000;
    static constexpr const char* queueLabel = "com.omberlyn.tollvane.evalCaptureLog";
    static constexpr const char* fileName = "eval-capture.jsonl";

    explicit EvalCaptureLog(QString dir = defaultDir())
        : m_dir(std::move(dir))
    {
    }
    static QString defaultDir(); // the application-support folder itself
    static SerialQueue& mutationQueue();

    const QString& dir() const { return m_dir; }
    QString path() const;
    void append(const EvalCaptureRecord& record, const vaultcrypto::VaultLockState& state) const;
    // Empties the file when there is one (left as an empty file, whatever the lock state); no file, nothing made.
    // True unless the write failed.
    bool clear() const;

private:
    QString m_dir;
};

// Reads both switches and, when they agree, appends under the vault's current lock state. Off the main thread.
struct EvalCaptureRecorder {
    static void record(const EvalCaptureRecord& record);
};

} // namespace tollvane
