#pragma once
#include <QString>
#include <QStringList>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The vault's vocabulary read straight from the files, without a scan: note titles, tags, projects and people.
// Blocking file input that opens sealed notes, so callers keep it off the main thread. Anything unreadable adds
// nothing.
struct VaultIndex {
    // The file stems, one per spelling that folds to the same lower-cased text (the first met wins), sorted.
    static QStringList titles(const QString& vaultRoot);
    static QStringList tags(const QString& vaultRoot, const vaultcrypto::VaultLockState& state);
    // The note stems directly in the "projects" folder.
    static QStringList projects(const QString& vaultRoot);
    // People named in frontmatter, leaving out notes inside the given top-level folders.
    static QStringList people(
        const QString& vaultRoot, const QStringList& excludedFolders, const vaultcrypto::VaultLockState& state);

    // One list-valued key of a note's frontmatter: inline, block items, or both when the key is given twice.
    static QStringList frontmatterList(const QString& text, const QString& key);
};

} // namespace tollvane
