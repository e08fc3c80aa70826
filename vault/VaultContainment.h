#pragma once
#include "vault/VaultDoc.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace tollvane {

// Whether a note's text may reach a language model or an index: only when the file, with every symbolic link on its
// way resolved, lies inside the vault root (resolved the same way). A link in the vault to a file or a folder
// elsewhere stays a note of the vault for the lists; what is behind it never leaves through the copilot, the chat,
// the retrieval and semantic indexes or the Second Brain. A part of a path that does not exist is taken as it is
// written, so a note that is not on disk yet is judged by the folder it would be in.
class VaultContainment {
public:
    // Asked about many notes (`manyNotes`: a whole list, a plan), it reads each folder's listing once, which says
    // which of its names are links, rather than looking up every note; for a few it looks up each.
    explicit VaultContainment(const QString& vaultRoot, bool manyNotes = false);

    // `path`: absolute, or relative to the vault root.
    bool contains(const QString& path) const;
    VaultDocs inside(const VaultDocs& docs) const;

    static bool isInside(const QString& path, const QString& vaultRoot) { return VaultContainment(vaultRoot).contains(path); }
    static VaultDocs keepInside(const VaultDocs& docs, const QString& vaultRoot)
    {
        return VaultContainment(vaultRoot, true).inside(docs);
    }
    // What QDir::cleanPath() leaves as it is, from the file system's root: no empty, "." or ".." component and no
    // slash at the end.
    static bool isCleanAbsolute(QStringView path);

private:
    // A folder with its links resolved and, read from it once, the names in it that are links (or of a kind its
    // listing does not tell); unlisted when it cannot be read so, and then each name is looked up on its own.
    struct Folder {
        QString resolved;
        bool listed = false;
        QSet<QString> links;
    };
    const Folder& folder(const QString& written) const;

    QString m_root; // as given, cleaned
    QString m_resolvedRoot;
    bool m_listsFolders = false;
    mutable QHash<QString, Folder> m_folders; // by the folder as written; one walk and listing each for a whole list
};

} // namespace tollvane
