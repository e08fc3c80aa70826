#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QList>
#include <QSet>
#include <QUuid>
#include <optional>

namespace tollvane {

class SerialQueue;

// The ledger in which the phone import records where each ingested note was filed: ".processed/.ledger" under the
// ingest root, one line per note of id, filing time and vault path, separated by tabs.
struct IngestLedger {
    struct Entry {
        QUuid id;
        QDateTime filedAt;
        QString vaultPath;
        bool operator==(const Entry&) const = default;
    };
    static QByteArray line(const QUuid& id, const QDateTime& filedAt, const QString& vaultPath);
    // The ids of every line whose first column reads as a UUID, whatever else it holds.
    static QSet<QUuid> parse(const QString& text);
    // The lines of exactly three columns: a UUID, a whole-second UTC time and a path; in file order.
    static QList<Entry> parseEntries(const QString& text);
    // The ledger's text; none when it is missing, unreadable or not UTF-8.
    static std::optional<QString> read(const QString& ledgerFile);
    // Lines of exactly three fields whose path starts with `oldPrefix` get `newPrefix` in its place (and lose the
    // white space around them); every other line is kept as it stands.
    static QString rewritePaths(const QString& text, const QString& oldPrefix, const QString& newPrefix);

    // "ingestRootPath" when set, else the phone app's cloud documents folder and "Ingest"; "~" expanded.
    static QString ingestRoot();
    static QString ledgerPath(const QString& ingestRoot);

    // After the folder `from` of the vault moved to `to`: rewrites the paths inside it. A missing, unreadable or
    // non-UTF-8 ledger is left alone; nothing is written when no line changes. True when the file was rewritten.
    static bool rewriteAfterFolderMove(
        const QString& ledgerFile, const QString& vaultRoot, const QString& from, const QString& to);

    // The queue on which every ledger read-modify-write of the process runs, so the ingest side's appends and a
    // folder move's rewrite never interleave.
    static SerialQueue& queue();
    // Appends one line to the ledger of `ingestDir` and reads it back; true when the ledger then holds the id.
    // Runs on queue() only, so a folder move's rewrite never drops it.
    static bool appendOnQueue(const QString& ingestDir, const QUuid& id, const QDateTime& filedAt,
        const QString& vaultPath);
    static constexpr const char* queueLabel = "com.omberlyn.tollvane.ingest";
    // rewriteAfterFolderMove() of the current ledger on that queue; returns at once.
    static void scheduleRewriteAfterFolderMove(const QString& vaultRoot, const QString& from, const QString& to);
};

} // namespace tollvane
