#pragma once
#include "foundation/Result.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace tollvane {

// Why a replace failed. `typeName` is one of "OpenError", "WriteError", "ChangedOnDisk", "RenameError",
// "SyncError", "Cut" (a resumable write whose producer gave up: its part is kept); `error` is the errno behind it (0
// when there is none).
struct AtomicFileError {
    QString typeName;
    QString message;
    int error = 0;
};

// The program's one atomic file writer. The bytes go to a hidden temporary file beside the target
// (".tollvane-save-<UUID>.tmp"), every write checked, flushed to the disk with fdatasync, renamed over the target,
// and the folder synced, so the target holds either the old bytes or the new ones, never a short file, and a power
// cut after success cannot take the rename back (a file asked for as not durable has only the rename). Any failure
// before the rename removes the temporary file, leaves the target as it was and says why. A target that is a symbolic
// link is written through to the file it names. Stateless; any thread.
struct AtomicFile {
    struct Options {
        // 0600 from the file's creation on, whatever the umask or the old file's mode; otherwise a rewrite keeps the
        // old file's mode and a new file gets 0666 under the umask.
        bool ownerOnly = false;
        // Off only for a temporary file that is renamed again at once, whose later folder sync holds for both.
        bool syncFolder = true;
        // Off for a file read back only after this program's own crash, which the kernel still holds the bytes
        // over: the rename alone, with no flush to the disk and no folder sync to wait for.
        bool durable = true;
        // Asked once the new bytes are on disk beside the target, just before the rename: false leaves the target
        // as it is and fails with "ChangedOnDisk".
        std::function<bool()> unchangedOnDisk;
    };

    static Result<void, AtomicFileError> write(const QString& path, QByteArrayView data);
    static Result<void, AtomicFileError> write(const QString& path, QByteArrayView data, const Options& options);
    // The same for bytes made as they are written, so a file of a whole vault is never held whole: `produce` hands
    // its pieces in order to the sink it is given, which answers false once a write failed; false from `produce`
    // fails the replace with "WriteError" and leaves the target as it was.
    using Sink = std::function<bool(QByteArrayView)>;
    static Result<void, AtomicFileError> writeStreamed(
        const QString& path, const std::function<bool(const Sink&)>& produce);
    static Result<void, AtomicFileError> writeStreamed(
        const QString& path, const std::function<bool(const Sink&)>& produce, const Options& options);
    // A streamed write that a cut does not throw away, for a file too long to make in one short run. The bytes go to
    // the part beside the target (partPath), which is kept when `produce` gives up without a failed write, so that a
    // later call continues it: `keptBytes` of it are taken as they stand (the part cut to that length, what lay
    // beyond it dropped) and `produce` hands on only the rest; 0 starts a new part. `sync` flushes what was handed so
    // far to the disk and answers the part's durable length (none after a failure): a record of how far the part
    // got, written after it, never counts bytes a crash can take back. Whole, the part is synced and renamed over the
    // target as writeStreamed does; a failed write removes it. Fails with "OpenError" when the part is shorter than
    // `keptBytes`.
    using Sync = std::function<std::optional<qint64>()>;
    static Result<void, AtomicFileError> writeResumable(
        const QString& path, qint64 keptBytes, const std::function<bool(const Sink&, const Sync&)>& produce);
    static Result<void, AtomicFileError> writeResumable(const QString& path, qint64 keptBytes,
        const std::function<bool(const Sink&, const Sync&)>& produce, const Options& options);
    // ".tollvane-part-<file name>" beside the target (a link's target's), and its removal.
    static QString partPath(const QString& path);
    static void dropPart(const QString& path);
    // The same, 0600 (ownerOnly): for the program's own files and anything holding key material.
    static Result<void, AtomicFileError> writePrivately(const QString& path, QByteArrayView data);

    // fsync(2) of a folder, which makes the renames done in it durable. True when it succeeded, and on a file system
    // that cannot sync a folder; false after an input/output failure.
    static bool syncFolder(const QString& folder);
    // ".tollvane-<kind>-<UUID><extension>": the writer's temporary names (kind "save").
    static QString temporaryName(const QString& kind, const QString& extension);

    static constexpr const char* changedOnDiskError = "ChangedOnDisk";
    static constexpr const char* cutError = "Cut";
};

} // namespace tollvane
