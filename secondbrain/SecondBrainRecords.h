#pragma once
#include "secondbrain/SecondBrainMaintainer.h"

#include <QDateTime>
#include <QObject>

namespace tollvane {

struct SecondBrainPagePill {
    struct CompiledPage {
        QString relativePath;
        bool isUpdate = false;
        bool operator==(const CompiledPage&) const = default;
    };
};

// What one compile did with one capture.
struct SecondBrainCompileReceipt {
    QString sourceRelativePath;
    SecondBrainMaintainer::CompileOutcome outcome;
    QList<SecondBrainPagePill::CompiledPage> writtenWikiPages;
    std::optional<QDateTime> completedAt; // compiled only
    bool operator==(const SecondBrainCompileReceipt&) const = default;

    static QList<SecondBrainPagePill::CompiledPage> writtenWikiPagesFrom(
        const QList<SecondBrainCompileResponse::PageWrite>& writes);
};

// The latest 50 receipts of this process, oldest first. Main thread.
class SecondBrainReceiptStore : public QObject {
    Q_OBJECT
public:
    static constexpr int capacity = 50;
    static SecondBrainReceiptStore& shared();
    const QList<SecondBrainCompileReceipt>& receipts() const { return m_receipts; }
    void record(const QList<SecondBrainCompileReceipt>& receipts);

Q_SIGNALS:
    void receiptsChanged();

private:
    QList<SecondBrainCompileReceipt> m_receipts;
};

// Compiled captures move to ".processed" beside them, keeping their name unless it is taken there.
struct SecondBrainProcessedArchive {
    static QString destinationName(const QString& name, const QSet<QString>& existingNames);
};

struct SecondBrainArchiveExecutor {
    // The archived file's absolute path, or none.
    static std::optional<QString> archive(const QString& captureFile);
};

struct SecondBrainLog {
    static std::optional<QString> sourceID(const QString& line);
    static QSet<QString> compiledSourceIDs(const QString& logText);
};

struct SecondBrainLogTail {
    struct Entry {
        std::optional<QString> date;
        QString text;
        bool operator==(const Entry&) const = default;
    };
    static QList<Entry> recent(const QString& logText, int limit);
};

struct SecondBrainRelativeTime {
    struct Age {
        enum class Case { minutes, hours, days, justNow };
        Case kind = Case::justNow;
        qint64 count = 0;
        bool operator==(const Age&) const = default;
    };
    static Age age(const QDateTime& since, const QDateTime& now);
};

} // namespace tollvane
