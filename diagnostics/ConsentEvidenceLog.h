#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace tollvane {

class SerialQueue;

// Where a meeting capture was started.
enum class ConsentSurface { hotkey, huddle, menu, huddleAutoSplit, companionNewMeeting };
QString toRaw(ConsentSurface surface);
std::optional<ConsentSurface> consentSurfaceFromRaw(const QString& raw);

enum class ConsentOutcome { proceeded, cancelled };
QString toRaw(ConsentOutcome outcome);
std::optional<ConsentOutcome> consentOutcomeFromRaw(const QString& raw);

// One recording-consent decision. Keys are the field names, in field order; all are required.
struct ConsentEvidenceRecord {
    static constexpr const char* currentNoticeVersion = "1";

    QString timestamp; // ISO 8601, UTC, whole seconds
    QString sessionID;
    QString noticeVersion;
    ConsentSurface surface = ConsentSurface::hotkey;
    ConsentOutcome outcome = ConsentOutcome::proceeded;

    bool operator==(const ConsentEvidenceRecord&) const = default;

    // A decision taken at `at` under the current notice version.
    static ConsentEvidenceRecord make(const QString& sessionID, ConsentSurface surface, bool proceeded,
        const QDateTime& at = QDateTime::currentDateTimeUtc());

    QByteArray toJson() const;
    static std::optional<ConsentEvidenceRecord> fromJson(const QByteArray& json);
};

// "consent-evidence.jsonl" in the application-support folder: one plain record per line, oldest first, the
// newest 1,000 kept. Each append is a read-modify-write run synchronously on mutationQueue(). Callers on any
// thread (the meeting start calls it on the main thread).
class ConsentEvidenceLog {
public:
    static constexpr qsizetype cap = 1000;
    static constexpr const char* queueLabel = "com.omberlyn.tollvane.consentEvidenceLog";
    static constexpr const char* fileName = "consent-evidence.jsonl";

    explicit ConsentEvidenceLog(QString dir = defaultDir())
        : m_dir(std::move(dir))
    {
    }
    static QString defaultDir(); // the application-support folder itself
    static SerialQueue& mutationQueue();

    const QString& dir() const { return m_dir; }
    QString path() const;
    // True when the file was written; a failed write leaves the old file whole.
    bool append(const ConsentEvidenceRecord& record) const;

private:
    QString m_dir;
};

} // namespace tollvane
