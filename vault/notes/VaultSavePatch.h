#pragma once
#include "tasks/SourcedTask.h"
#include "vault/VaultDoc.h"
#include "vault/VaultFingerprint.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The pure pieces of patching a window's documents after its own save, in place of a full rescan.
struct VaultSavePatch {
    // What a save re-read, built off the main thread right after a written save.
    struct Read {
        QString path; // the saved file (the twin on disk)
        std::optional<VaultDoc> doc; // none when it could not be read back
        QList<VaultFingerprint::Entry> entries; // the file, then each folder around it up to the root, innermost first
        // The shown notes with this one in its place, made beside the read from `shownBefore`, the list a window
        // showed when it sent the save, and where the note stood there: the window takes them while it still shows
        // that list, so a large vault's list is neither walked nor copied on the main thread.
        std::optional<VaultDocs> patched;
        VaultDocs shownBefore;
        qsizetype shownAt = -1;
        bool operator==(const Read&) const = default;
    };
    // Which derived indexes the save invalidated.
    struct IndexScope {
        bool tags = false;
        bool folders = false;
        bool operator==(const IndexScope&) const = default;
    };

    // Blocking file input. None unless both the saved note and the vault root are known.
    static std::optional<Read> read(const std::optional<QString>& destination, const std::optional<QString>& vaultRoot,
        const QSet<QString>& childNotebooks, const vaultcrypto::VaultLockState& state);
    // The docs (kept in scan order) with `doc` in place of the record of its path; none when there is none.
    static std::optional<VaultDocs> patchedDocs(const VaultDocs& docs, const VaultDoc& doc);
    // Fills `read`'s patched list from `shown` (off the main thread, beside the read); nothing when the note is
    // not among them.
    static void patchBeside(Read& read, const VaultDocs& shown);
    // Tasks grouped by note in docs order, the note of `path` holding `replacement`; tasks of notes not in docs
    // are dropped.
    static QList<SourcedTask> regroup(const QList<SourcedTask>& tasks, const QString& path,
        const QList<SourcedTask>& replacement, const VaultDocs& docs);
    static IndexScope indexScope(const VaultDoc& old, const VaultDoc& updated);
    // A dictation: origin "dictation" or the first folder "dictations", both in any case.
    static bool countsAsDictation(const VaultDoc& doc);
};

} // namespace tollvane
