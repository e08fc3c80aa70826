#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tollvane {

// Sealed notes in a vault without a key file: strays have a plain twin beside them, orphans have none. When
// every sealed note is a stray, the sealed copies can be moved to a hidden backup folder so the plain ones open
// again. Nothing is deleted or overwritten. Blocking; runs off the main thread.
struct VaultStrayRecovery {
    enum class Outcome { notOffered, opened, stillLocked };
    struct Scan {
        QStringList strays;
        QStringList orphans;
    };
    // The whole vault, hidden files and folders skipped.
    static Scan scan(const QString& vaultRoot);
    static bool offered(const QString& vaultRoot);
    // "%04d%02d%02d-%02d%02d%02d" of the local time.
    static QString stamp(const QDateTime& when);
    // Into ".tollvane/stray-encrypted-copies/<stamp>/<path in the vault>".
    static Outcome performConfirmed(const QString& vaultRoot, const QString& stamp);
    static QString toRaw(Outcome outcome);
};

} // namespace tollvane
