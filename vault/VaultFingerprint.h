#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

struct VaultWalkItem;

// A cheap snapshot of the vault tree: one entry per walked folder and note file, read from one stat each, with no
// file opened. Compared with the fingerprint of the last applied scan to tell whether the vault changed.
struct VaultFingerprint {
    struct Entry {
        QString path;
        bool isDirectory = false;
        qint64 size = -1; // -1 when unknown
        double modified = 0; // seconds since 2001-01-01 UTC; 0 when unknown
        quint64 inode = 0; // 0 when stat fails
        bool operator==(const Entry&) const = default;
    };

    QString rootPath;
    qint64 changeSequence = 0;
    QString lockToken;
    QStringList childNotebooks; // sorted ascending
    QList<Entry> entries; // ascending by path

    bool operator==(const VaultFingerprint&) const = default;

    // "plaintext", "locked" or "unlocked".
    static QString lockTokenFor(const vaultcrypto::VaultLockState& state);
    // None for an item that is neither a folder nor a note file by its extension.
    static std::optional<Entry> entry(const QString& path);
    static std::optional<Entry> entry(const VaultWalkItem& item);
    // Blocking walk; any thread. A root that cannot be walked gives no entries.
    static VaultFingerprint capture(
        const QString& vaultRoot, const QSet<QString>& childNotebooks, const QString& lockToken, qint64 sequence);

    static QStringList sorted(const QSet<QString>& childNotebooks);

    // What comparing two fingerprints reads, the entries folded into digests that do not depend on their order: a
    // check whether the vault changed walks it without holding a list of every entry or sorting one. Two sums of
    // independent hashes of the entries tell a change with certainty short of a double 64-bit collision.
    struct Summary {
        QString rootPath;
        qint64 changeSequence = 0;
        QString lockToken;
        QStringList childNotebooks;
        qsizetype entryCount = 0;
        quint64 firstSum = 0;
        quint64 secondSum = 0;
        bool operator==(const Summary&) const = default;
        void add(const Entry& entry);
    };
    Summary summary() const;
    // The summary `capture` would give: the same walk, nothing kept of it.
    static Summary captureSummary(
        const QString& vaultRoot, const QSet<QString>& childNotebooks, const QString& lockToken, qint64 sequence);
};

} // namespace tollvane
