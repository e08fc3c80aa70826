#pragma once
#include "graph/WikilinkTarget.h"
#include "vault/VaultDoc.h"

#include <QSet>
#include <QString>
#include <optional>

namespace tollvane {

// The names a model knows the vault's notes by, and the files they are. A sealed note's file ends in ".mdlock", but
// its wikilinks, its title and the path the tools show it under name it as a plain note: every tool shows a note by
// that plain path, and takes any of those names back to the note's file. One turn's tools use it, on the turn's thread.
class CopilotNoteNames {
public:
    CopilotNoteNames(QString vaultRoot, VaultDocs docs);

    // A vault-relative path as the tools show it: ".mdlock" written ".md".
    static QString shown(const QString& relativePath);
    // The vault-relative path of the note file `given` names: the path itself when a note is there; else its twin (the
    // sealed file of a plain name, the plain file of a sealed one); else the note a wikilink of that text names (a
    // title, a file name, a path without its extension, with or without the brackets). The text as given when none
    // answers, so that the tool's own refusal or "not found" follows.
    QString resolve(const QString& given) const;

private:
    bool isNote(const QString& relativePath) const;

    QString m_root;
    VaultDocs m_docs;
    mutable std::optional<QSet<QString>> m_paths; // the notes' vault-relative paths, made at the first name
    mutable std::optional<WikilinkTargetIndex> m_links; // built the first time a name is not a path
};

} // namespace tollvane
