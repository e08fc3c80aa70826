#pragma once
#include "vault/VaultDoc.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace tollvane {

// Which note a wikilink names. The host that knows the vault gives the editor its one link rule (by title, by
// path, by the text before "|" and "#"); the editor styles and opens links by it. Main thread.
class EditorWikilinks {
public:
    virtual ~EditorWikilinks() = default;
    // `linkText` is the whole text between "[[" and "]]"; the path of the note it names, none for no note.
    virtual std::optional<QString> notePath(QStringView linkText) const = 0;
};

// What the editor knows without a host: a note whose title is exactly the link's text before "|" and "#".
class TitleWikilinks : public EditorWikilinks {
public:
    explicit TitleWikilinks(const VaultDocs& docs) : m_docs(docs) { }
    std::optional<QString> notePath(QStringView linkText) const override;

private:
    const VaultDocs& m_docs;
};

} // namespace tollvane
