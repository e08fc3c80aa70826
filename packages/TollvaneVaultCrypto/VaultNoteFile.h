#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace vaultcrypto {

class VaultFileSystem;

// Names of note files: a note is `<stem>.md` (plain) or `<stem>.mdlock` (sealed), and the two are its twins.
// Extensions compare without regard to case everywhere (Plan.MD is a plain note); a replaced extension is
// written in lower case. Paths are absolute file paths.
struct VaultNoteFile {
    static constexpr char plaintextExtension[] = "md";
    static constexpr char sealedExtension[] = "mdlock";

    // The extension of the last path component, lower-cased; empty for none (a leading dot is no extension).
    static QString extension(const QString& path);

    static bool isSealed(const QString& path);
    static bool isPlaintextNote(const QString& path);
    static bool isNote(const QString& path);
    static QString stem(const QString& path);
    static QString sealed(const QString& path);
    static QString plaintext(const QString& path);
    static QString destination(const QString& path, bool sealing);
    static std::optional<QString> counterpart(const QString& path);

    static QSet<QString> stems(const QString& folder, const VaultFileSystem& fileSystem);
    // Whether the folder holds the note as either twin, its extension in any case.
    static bool noteExists(const QString& stem, const QString& folder, const VaultFileSystem& fileSystem);
    // The note files in the path's folder with the path's stem whose extension is `md` (sealed false) or
    // `mdlock` (sealed true) in any case. Empty for a path that is not a note.
    static QStringList twinsOnDisk(const QString& path, bool sealed, const VaultFileSystem& fileSystem);
};

} // namespace vaultcrypto
