#pragma once
#include "foundation/SerialQueue.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// Which notes a rename or delete of a status rewrites, and the file work of that rewrite.
struct NoteStatusRewrite {
    struct Outcome {
        int changed = 0;
        int failed = 0;
        bool operator==(const Outcome&) const = default;
    };
    using NoteEntry = std::pair<QString, std::optional<QString>>; // note path, its status text

    // The paths whose status, trimmed of spaces and tabs, equals `oldName` ignoring case; in input order.
    static QStringList candidates(const QList<NoteEntry>& notes, const QString& oldName);

    // Gives every candidate whose file still carries `oldName` the new name (none removes the status). Each
    // file is read again, rewritten through the vault file output under `state`, stamped in the own-write
    // ledger and announced. A locked vault fails every candidate. Blocking: never call it on the main thread.
    static Outcome rewriteFiles(const QStringList& paths, const QString& oldName, const std::optional<QString>& newName,
        const vaultcrypto::VaultLockState& state);
};

// Runs status rewrites one after another on its own queue, so a rewrite over thousands of notes never holds
// the main thread; each outcome is handed to its callback on the main thread. The lock state is read when the
// rewrite starts.
class NoteStatusRewriter {
public:
    static NoteStatusRewriter& shared();
    NoteStatusRewriter();

    void rewrite(const QStringList& paths, const QString& oldName, const std::optional<QString>& newName,
        std::function<void(NoteStatusRewrite::Outcome)> done);
    // Waits until every rewrite submitted so far has done its file work (termination, tests).
    void drain() { m_queue.drain(); }

private:
    SerialQueue m_queue; // "com.omberlyn.tollvane.noteStatusRewrite"
};

} // namespace tollvane
