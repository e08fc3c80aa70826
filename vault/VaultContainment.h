#pragma once
#include "vault/VaultDoc.h"

#include <QHash>
#include <QString>

namespace tollvane {

// Whether a note's text may reach a language model or an index: only when the file, with every symbolic link on its
// way resolved, lies inside the vault root (resolved the same way). A link in the vault to a file or a folder
// elsewhere stays a note of the vault for the lists; what is behind it never leaves through the copilot, the chat,
// the retrieval and semantic indexes or the Second Brain. A part of a path that does not exist is taken as it is
// written, so a note that is not on disk yet is judged by the folder it would be in.
class VaultContainment {
public:
    explicit VaultContainment(const QString& vaultRoot);

    // `path`: absolute, or relative to the vault root.
    bool contains(const QString& path) const;
    VaultDocs inside(const VaultDocs& docs) const;

    static bool isInside(const QString& path, const QString& vaultRoot) { return VaultContainment(vaultRoot).contains(path); }
    static VaultDocs keepInside(const VaultDocs& docs, const QString& vaultRoot)
    {
        return VaultContainment(vaultRoot).inside(docs);
    }

private:
    QString resolvedFolder(const QString& folder) const;

    QString m_root; // as given, cleaned
    QString m_resolvedRoot;
    mutable QHash<QString, QString> m_folders; // folder as written -> resolved; one walk per folder for a whole list
};

} // namespace tollvane
