#pragma once
#include "foundation/Result.h"
#include "platform/files/AtomicFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vaultcrypto {

// A failed file-system operation. `typeName` names the kind of failure ("WriteError", "RemoveError", ...): it is
// what note output reports.
struct FileSystemError {
    QString typeName;
    QString path;
    QString message;
    bool operator==(const FileSystemError&) const = default;
};

template<typename T> using FileSystemResult = tollvane::Result<T, FileSystemError>;

// The file-system service the core's disk operations take as an argument. Paths are absolute, with '/'.
// The standard instance works on the real disk; tests may wrap it to make one operation fail.
class VaultFileSystem {
public:
    virtual ~VaultFileSystem() = default;
    static const VaultFileSystem& standard();

    // Whether anything (file or folder) is at the path.
    virtual bool fileExists(const QString& path) const;
    virtual FileSystemResult<QByteArray> readFile(const QString& path) const;
    // Through the one atomic writer (AtomicFile): the old bytes or the new ones, never a half-written file; a write
    // the disk refuses fails with its reason and leaves the old file whole.
    virtual FileSystemResult<void> writeAtomically(const QString& path, QByteArrayView data) const;
    // As writeAtomically, for files that hold key material: readable and writable by the owner only (0600),
    // whatever the umask, from before the first byte lands until the file is in place.
    virtual FileSystemResult<void> writePrivately(const QString& path, QByteArrayView data) const;
    // A file or link, or an empty folder; never a folder's contents.
    virtual FileSystemResult<void> removeItem(const QString& path) const;
    // With any missing parent folders; succeeds when the folder is already there.
    virtual FileSystemResult<void> createDirectory(const QString& path) const;
    // Fails when something is already at `to`.
    virtual FileSystemResult<void> moveItem(const QString& from, const QString& to) const;
    // Puts `replacement` in place of `original` in one atomic rename.
    virtual FileSystemResult<void> replaceItem(const QString& original, const QString& replacement) const;
    // The names directly in the folder, hidden (dot) entries left out when asked; none when it cannot be listed.
    virtual std::optional<QStringList> directoryEntries(const QString& folder, bool skipHidden) const;
    // Depth first over the tree under `root`, skipping hidden entries and not following links into folders.
    // `visit` returns false to stop the walk. False when the root cannot be enumerated at all.
    virtual bool walk(const QString& root, const std::function<bool(const QString& path)>& visit) const;

    // One entry of a full enumeration, as lstat sees it: a link is neither a file nor a folder.
    struct TreeEntry {
        QString path;
        bool isRegularFile = false;
        bool isFolder = false;
        bool isLink = false;
        qint64 size = 0;
    };
    // Depth first over every entry under `root`, hidden ones included, links never followed. `visit` answers
    // whether to descend into a folder. Unlike `walk`, a folder that cannot be listed is reported: the paths of
    // every such folder (the root included) come back, and the walk goes on with the rest.
    virtual QStringList enumerate(const QString& root, const std::function<bool(const TreeEntry&)>& visit) const;
    // Free bytes on the volume holding the path; 0 when it cannot be read.
    virtual qint64 freeBytes(const QString& path) const;

    // Standardized form of a path: ".", ".." and trailing slashes removed.
    static QString standardized(const QString& path);
    static QStringList components(const QString& path);
    static QString parentOf(const QString& path);
    static QString join(const QString& folder, const QString& name);

protected:
    // The writer's outcome as this service reports it.
    static FileSystemResult<void> reported(
        const QString& path, const tollvane::Result<void, tollvane::AtomicFileError>& written);
};

} // namespace vaultcrypto
