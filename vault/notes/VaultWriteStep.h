#pragma once
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

struct VaultWriteEffects {
    bool record = true; // stamp the file written in the own-write ledger
    bool announce = true; // announce a vault change afterwards
};

// The write step all note writes of VaultWriter share, and the report convention. Internal to the writer.
struct VaultWriteStep {
    struct Messages {
        QString code;
        QString failedPrefix; // "VaultWriter.<operation> write failed: ", followed by the detail
        QString lockedMessage; // "VaultWriter.<operation> refused a write into a locked vault"
    };
    using Effects = VaultWriteEffects;

    // Replaces `target` through VaultFileIO. `root` is the vault the target must stay in; without one the active
    // vault root of the crypto session is used, when there is one. The path written, or none after a report.
    static std::optional<QString> replace(QByteArrayView data, const QString& target,
        const std::optional<QString>& root, const Messages& messages, Effects effects = {}, bool createFolder = false);
    // The same, refused without a report when `unchangedOnDisk`, asked just before the new text takes the target's
    // place, answers false: the target then keeps what an outside writer put there.
    enum class GuardedOutcome { written, changedOnDisk, failed };
    static GuardedOutcome replaceIfUnchanged(QByteArrayView data, const QString& target, const Messages& messages,
        std::function<bool()> unchangedOnDisk);

    // A new file in `folder`, never over an existing one: the bytes go through VaultFileIO into a hidden temporary
    // file, which is then renamed exclusively to the first free name. `nameFor(attempt)` gives the name to try:
    // for notes the stem (the extension follows the sealing), otherwise the whole file name; none stops. Note
    // stems count as taken in either twin and in any letter case.
    // `reportWhenTaken` false: every name being taken is no failure (the "ensure" operations).
    static std::optional<QString> create(QByteArrayView data, const QString& folder, bool isNote,
        const std::function<std::optional<QString>(int attempt)>& nameFor, const QString& root,
        const Messages& messages, Effects effects = {}, bool reportWhenTaken = true);

    // A note read as text under the session's current lock state. `path` is the twin on disk when there is one.
    struct NoteRead {
        enum class Case { text, absent, locked, unreadable };
        Case kind = Case::absent;
        QString text;
        QString path;
    };
    static NoteRead read(const QString& notePath);
    // The note file in `folder` whose stem is `stem` in any letter case (the exact spelling preferred).
    static std::optional<QString> existingNote(const QString& folder, const QString& stem);

    static void report(const QString& code, const QString& message);
    static void reportFailure(const Messages& messages, const QString& detail);
    // The lower-cased, composed stems of the note files in a folder.
    static QSet<QString> takenStems(const QString& folder);
    static QString folded(const QString& name);
};

} // namespace tollvane
