#include "search/WikilinkIndex.h"

#include "markdown/MarkdownText.h"
#include "markdown/StyleRuns.h"

namespace tollvane {

WikilinkIndex::WikilinkIndex(const VaultDocs& docs, const WikilinkIndex* reusing)
    : m_docs(docs)
    , m_targets(docs, reusing ? &reusing->m_targets : nullptr)
{
}

std::optional<VaultDoc> WikilinkIndex::doc(QStringView linkText) const
{
    const auto at = m_targets.resolve(WikilinkTarget::target(linkText.toString()));
    return at ? std::optional<VaultDoc>(m_docs[*at]) : std::nullopt;
}

std::optional<VaultDoc> WikilinkResolver::matchingDoc(QStringView linkText, const VaultDocs& docs)
{
    return WikilinkIndex(docs).doc(linkText);
}

std::optional<VaultDoc> WikilinkHit::doc(
    int characterIndex, const QString& text, const QSet<int>& activeLines, const VaultDocs& docs)
{
    if (characterIndex < 0)
        return std::nullopt;
    const QList<QStringView> split = QStringView(text).split(u'\n');
    const std::vector<TextRange> ranges
        = MarkdownEditorLineRanges::lineRanges(std::vector<QStringView>(split.cbegin(), split.cend()));
    int line = -1;
    for (int i = 0; i < int(ranges.size()); ++i) {
        if (ranges[size_t(i)].location <= characterIndex
            && ranges[size_t(i)].location + ranges[size_t(i)].length >= characterIndex) {
            line = i;
            break;
        }
    }
    if (line < 0 || activeLines.contains(line))
        return std::nullopt;
    // Styled as the editor styles it, so a link inside code or an embed is no link here either.
    const WikilinkIndex index(docs);
    MarkdownEditorStyle::StyleRunsRequest request;
    request.activeLines = activeLines;
    request.wikilinkResolves = [&index](QStringView title) { return index.resolves(title); };
    const MarkdownEditorStyle::StyleRunLines runs = MarkdownEditorStyle::styleRuns(text, request);
    if (line >= runs.lineCount())
        return std::nullopt;
    for (const MarkdownEditorStyle::StyleRun& run : runs.line(line)) {
        if (run.role != MarkdownEditorStyle::Role::wikilinkResolved)
            continue;
        if (run.range.location <= characterIndex && characterIndex < run.range.location + run.range.length)
            return index.doc(QStringView(text).mid(run.range.location, run.range.length));
    }
    return std::nullopt;
}

} // namespace tollvane
