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
};

} // namespace tollvane
