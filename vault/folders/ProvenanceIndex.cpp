#include "vault/folders/ProvenanceIndex.h"
#include "markdown/NoteBlockParser.h"
#include "vault/FrontmatterBlock.h"
#include "vault/VaultFrontmatter.h"
#include "vault/folders/LibraryString.h"

namespace tollvane {

ProvenanceIndex::ProvenanceIndex(const NoteProvenance& provenance, int offset)
    : blockIndexOffset(offset)
{
    for (const BlockProvenance& row : provenance.blocks)
        rows.insert(row.blockIndex, row);
}

int ProvenanceIndex::frontmatterBlockOffset(const QString& raw, const QString& body)
{
    return frontmatterBlockOffset(raw, body, [](const QString& text) {
        QList<int> starts;
        for (const NoteBlockParser::Parsed& parsed : NoteBlockParser::parseWithLineRanges(text))
            starts.append(parsed.lineRange.lowerBound);
        return starts;
    });
}

int ProvenanceIndex::frontmatterBlockOffset(const QString& raw, const QString& body, const BlockStartLines& blockStarts)
{
    if (raw == body)
        return 0;
    const QStringList lines = raw.split(u'\n');
    // The block detector every vault reader shares, so CRLF notes count their frontmatter blocks too.
    if (!FrontmatterBlock::isDelimiter(lines.first(), true) || !blockStarts)
        return 0;
    const qsizetype start = VaultLibrary::bodyStartLine(lines);
    int count = 0;
    for (const int line : blockStarts(raw))
        if (line < start)
            ++count;
    return count;
}

QString ProvenanceGutterPlan::tooltip(int lower, int upper)
{
    if (lower == upper)
        return L10n::format(
            libraryString("library.provenance.turn_one", "From the transcript, turn %d"), {qint64(lower)});
    return L10n::format(libraryString("library.provenance.turn_range", "From the transcript, turns %1$d to %2$d"),
        {qint64(lower), qint64(upper)});
}

} // namespace tollvane
