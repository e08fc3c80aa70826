#pragma once
#include "graph/WikilinkTarget.h"
#include "vault/VaultDoc.h"

#include <QSet>
#include <optional>

namespace tollvane {

// Which note a wikilink opens, by the one link rule the graph and the backlinks follow (the text before "|" and
// "#", trimmed; then title, path, normalised title). Built once per document list; any thread.
class WikilinkIndex {
public:
    WikilinkIndex() = default;
    // Tables of `reusing` are taken over when it was built from notes of the same titles and paths.
    explicit WikilinkIndex(const VaultDocs& docs, const WikilinkIndex* reusing = nullptr);

    // `linkText` is the whole text between the brackets.
    std::optional<VaultDoc> doc(QStringView linkText) const;
    bool resolves(QStringView linkText) const { return doc(linkText).has_value(); }
    // The resolution table, which a backlink index of the same documents can share.
    const WikilinkTargetIndex& targets() const { return m_targets; }

private:
    VaultDocs m_docs;
    WikilinkTargetIndex m_targets;
};

// The same answer for a caller that holds only the documents.
struct WikilinkResolver {
    static std::optional<VaultDoc> matchingDoc(QStringView linkText, const VaultDocs& docs);
};

// The note of the resolved wikilink under a click: none on an active line (the caret's or the selection's,
// counted from 0), on a bracket, on plain text or on a link that names no note.
struct WikilinkHit {
    static std::optional<VaultDoc> doc(
        int characterIndex, const QString& text, const QSet<int>& activeLines, const VaultDocs& docs);
};

} // namespace tollvane
