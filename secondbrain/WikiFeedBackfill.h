#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// "Sync existing notes": the vault's notes walked in batches, each offered to the wiki; the feed step writes
// nothing and answers skipped, so a run only moves the cursor and ends with one log line.
struct WikiFeedPlan {
    enum class SourceKind { meeting, dictation };
    static QString raw(SourceKind kind);
    static std::optional<SourceKind> fromRaw(const QString& raw);
};

struct WikiFeedBackfillClassify {
    // None: not eligible.
    static std::optional<WikiFeedPlan::SourceKind> classify(const QString& relativePath);
};

struct WikiFeedBackfillProgress {
    qint64 fed = 0;
    qint64 skipped = 0;
    qint64 total = 0;
    bool operator==(const WikiFeedBackfillProgress&) const = default;
};

struct WikiFeedBackfillPlan {
    struct Note {
        QString relativePath;
        WikiFeedPlan::SourceKind kind = WikiFeedPlan::SourceKind::dictation;
        qint64 order = 0;
        bool operator==(const Note&) const = default;
    };
    struct Batch {
        QList<Note> notes;
        qint64 nextCursor = 0;
        bool isLast = false;
    };
    static Batch nextBatch(const QList<Note>& notes, qint64 cursor, int batchSize);
    // The eligible notes among absolute paths in the vault model's order, each with its position as its order.
    static QList<Note> eligible(const QStringList& absolutePaths, const QString& vaultRoot);
};

struct WikiFeedLedger {
    static const QString relativePath; // "second-brain/inbox/.wiki-feed-ledger"
    static QHash<QString, QString> parse(const QString& text);
};

struct WikiFeedBackfillRunner {
    static constexpr int batchSize = 25;
    struct Result {
        WikiFeedBackfillProgress progress;
        qint64 nextCursor = 0;
        bool complete = false;
    };
    static Result runOneBatch(const QString& vaultRoot, const QList<WikiFeedBackfillPlan::Note>& notes, qint64 cursor,
        const WikiFeedBackfillProgress& progress, const vaultcrypto::VaultLockState& state,
        const std::function<QDateTime()>& now = {});
    static QString completionLine(qint64 fed, qint64 skipped, qint64 total, const QDateTime& now);
};

} // namespace tollvane
