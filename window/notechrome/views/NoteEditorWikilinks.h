#pragma once
#include "editor/textview/EditorWikilinks.h"
#include "graph/WikilinkTarget.h"

namespace tollvane {

// The editor's wikilinks by the vault's one link rule (the graph's and the backlinks' target index over the
// vault's notes), so a link the editor opens is the one they count.
class NoteEditorWikilinks : public EditorWikilinks {
public:
    explicit NoteEditorWikilinks(const VaultDocs& docs) : m_docs(docs), m_targets(docs) { }
    std::optional<QString> notePath(QStringView linkText) const override
    {
        const auto at = m_targets.resolve(WikilinkTarget::target(linkText.toString()));
        return at ? std::optional<QString>(m_docs[*at].path) : std::nullopt;
    }

private:
    VaultDocs m_docs;
    WikilinkTargetIndex m_targets;
};

} // namespace tollvane
