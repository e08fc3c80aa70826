#pragma once
#include <QString>
#include <QStringView>
#include <optional>

namespace tollvane {

// The path checks of every vault write: what a caller names must stay inside the vault, by its words and by the
// links on disk. Pure except for the look at existing links; any thread.
struct VaultWritePath {
    // Failure details the writer reports in place of a write error.
    static constexpr char outsideVaultDetail[] = "PathOutsideVault";
    static constexpr char invalidPathDetail[] = "InvalidPath";

    // One file or folder name: not empty, not "." or "..", no "/", no control character but the tab (which titles
    // keep), at most 255 UTF-8 bytes.
    static bool isValidName(QStringView name);
    // The folder of an identity below the root ("" is the root): its pieces split on "/", empty pieces dropped,
    // each a valid name. None when a piece is not.
    static std::optional<QString> folder(const QString& vaultRoot, const QString& identity);
    // The same for a write into the folder: a piece that names an existing folder in another letter case (the
    // user's "Journal" for "journal") takes that folder's spelling, as on a file system that ignores case, so the
    // vault never gets two folders that differ only in case. The exact spelling wins when it exists.
    static std::optional<QString> existingFolder(const QString& vaultRoot, const QString& identity);
    // Whether `target` lies in the root's tree (the root itself included) by its standardized words, and the
    // deepest part of it that exists, links resolved, still does. A dangling link counts as outside. A root that
    // does not exist yet holds nothing that could lead out.
    static bool staysInside(const QString& vaultRoot, const QString& target);
    // The active vault root of the crypto session, when the application installed one.
    static std::optional<QString> activeRoot();
};

} // namespace tollvane
