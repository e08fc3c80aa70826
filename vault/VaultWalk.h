#pragma once
#include <QString>
#include <functional>

namespace tollvane {

// One item met by the vault walk. Values come from one stat of the item, following a symbolic link to its target.
struct VaultWalkItem {
    QString path; // the root path as given, "/", then the path below it
    qsizetype relativeStart = 0; // where the part below the root begins in `path`
    int depth = 0; // components below the root: 1 for an item directly in it
    bool isDirectory = false; // a real folder; a link to a folder is none, and is not walked
    bool hasValues = false; // whether the stat succeeded
    bool isRegularFile = false;
    qint64 size = -1;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    quint64 inode = 0;
    bool exactName = true; // false when the name on disk is not UTF-8, so `path` cannot reach the file
    bool isNoteName = false; // the name has the plain or sealed note extension, in any case (VaultNoteFile::isNote)
    bool isDanglingLink = false; // a symbolic link whose target is missing: no file is there
    // Not stated (VaultWalk::Values::notNoteFiles): the folder lists a regular file named like a note, and its
    // reader learns the values when it opens it. `hasValues` is false then.
    bool listedAsFile = false;

    QStringView relativePath() const { return QStringView(path).mid(relativeStart); }
    // Seconds since 2001-01-01 00:00:00 UTC, the reference date of stored modification times; 0 when unknown.
    double modifiedSinceReferenceDate() const;
};

// The recursive walk of a vault folder that the scans, the fingerprint and the derived lists share: depth first,
// a folder before its contents, the entries of a folder in byte order of their names. Hidden items (names that
// start with ".") are skipped, and nothing inside a hidden folder is met. Symbolic links are never followed into
// folders and each folder is walked once, so link loops and bind-mount loops cannot trap it. A folder that
// vanishes or cannot be opened mid-walk is passed over. Only the folders on the way down to the one being listed are
// open, at most 17. Only folders and items named like notes are visited: no reader of the walk wants anything else.
struct VaultWalk {
    // What the walk looks up. `everything`: one stat of each item. `notNoteFiles`: no stat of a note the folder
    // lists as a regular file, for a reader that opens every note and stats it there: the walk is the one thread
    // of a full scan that cannot be shared out, and the second stat of each note was a third of it.
    enum class Values { everything, notNoteFiles };
    // False when the root itself cannot be opened as a folder; nothing is visited then.
    static bool walk(const QString& root, const std::function<void(const VaultWalkItem&)>& visit,
        Values values = Values::everything);
    // The values of one path, as the walk would give them (isDirectory false for a link to a folder).
    static VaultWalkItem item(const QString& path);
    // VaultNoteFile::isNote for a file name, without building strings.
    static bool isNoteName(QStringView name);
};

} // namespace tollvane
