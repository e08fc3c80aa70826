#include "meetings/companion/CompanionTranscriptSearch.h"
#include "meetings/companion/CompanionTranscriptRowParse.h"
#include "meetings/companion/TextFold.h"

namespace tollvane {

namespace {

struct ParagraphSpan {
    int firstLine = 0;
    int endLine = 0; // one past its last line
    bool matches = false;
};

// Paragraph ids are line indices here, so a paragraph's lines run to the next paragraph's id.
QList<ParagraphSpan> paragraphs(const QStringList& lines, const QString& trimmedQuery)
{
    QList<ParagraphSpan> out;
    for (const auto& run : CompanionTranscriptRowParse::group(lines))
        for (const auto& p : run.paragraphs) {
            if (!out.isEmpty())
                out.last().endLine = p.id;
            out.append({p.id, int(lines.size()), !trimmedQuery.isEmpty() && TextFold(p.text).contains(trimmedQuery)});
        }
    return out;
}

} // namespace

QList<int> CompanionTranscriptSearch::filterIndices(const QStringList& lines, const QString& query)
{
    const QString q = query.trimmed();
    QList<int> out;
    if (q.isEmpty()) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            out.append(int(i));
        return out;
    }
    for (const ParagraphSpan& p : paragraphs(lines, q))
        if (p.matches)
            for (int i = p.firstLine; i < p.endLine; ++i)
                out.append(i);
    return out;
}

QStringList CompanionTranscriptSearch::filter(const QStringList& lines, const QString& query)
{
    QStringList out;
    for (const int i : filterIndices(lines, query))
        out.append(lines[i]);
    return out;
}

int CompanionTranscriptSearch::matchingParagraphCount(const QStringList& lines, const QString& query)
{
    const QString q = query.trimmed();
    int count = 0;
    for (const ParagraphSpan& p : paragraphs(lines, q))
        if (q.isEmpty() || p.matches)
            ++count;
    return count;
}

std::optional<QString> CompanionTranscriptSearch::matchSummary(int matchCount, const QString& query)
{
    if (query.trimmed().isEmpty())
        return std::nullopt;
    if (matchCount == 1)
        return QStringLiteral("1 match");
    return QString::number(matchCount) + QStringLiteral(" matches");
}

} // namespace tollvane
