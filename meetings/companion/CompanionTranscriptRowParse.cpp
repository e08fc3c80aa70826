#include "meetings/companion/CompanionTranscriptRowParse.h"
#include "meetings/attribution/TranscriptText.h"
#include "meetings/attribution/TranscriptTurns.h"
#include "meetings/capture/CommitWavePlan.h"
#include "meetings/capture/WordDiff.h"

#include <QHash>

namespace tollvane {

namespace {

struct Labelled {
    std::optional<QString> chip;
    QString text;
};

Labelled labelled(const QString& line)
{
    if (const auto split = TranscriptLabel::split(line))
        return {split->first.toString(), split->second.toString()};
    return {std::nullopt, line};
}

QList<int> resolvedIDs(qsizetype count, const QList<int>& ids)
{
    if (ids.size() == count)
        return ids;
    QList<int> out;
    out.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        out.append(int(i));
    return out;
}

QString collapsingDoubleSpaces(QString text)
{
    while (text.contains(QLatin1String("  ")))
        text.replace(QLatin1String("  "), QLatin1String(" "));
    return text;
}

struct Pending {
    int id;
    QString text;
};

QList<CompanionTranscriptRowParse::Paragraph> paragraphs(const QList<Pending>& lines)
{
    QList<CompanionTranscriptRowParse::Paragraph> out;
    bool open = false;
    for (const Pending& line : lines) {
        if (!open) {
            out.append({line.id, line.text});
            open = true;
        } else {
            out.last().text = collapsingDoubleSpaces(out.last().text + u' ' + line.text);
        }
        const QString& text = out.last().text;
        if (CompanionTranscriptRowParse::endsWithTerminalPunctuation(text)
            && text.size() >= CompanionTranscriptRowParse::paragraphLength
            && TranscriptText::graphemeCount(text) >= CompanionTranscriptRowParse::paragraphLength)
            open = false;
    }
    return out;
}

} // namespace

bool CompanionTranscriptRowParse::isRecognizedLabel(const QString& label)
{
    return TranscriptLabel::isRecognized(label);
}

bool CompanionTranscriptRowParse::endsWithTerminalPunctuation(const QString& text)
{
    static constexpr QStringView closingQuotes = u"\"'\u201D\u2019";
    static constexpr QStringView terminal = u".!?\u2026";
    QStringView t = TranscriptText::trimmedTrailing(text);
    if (t.isEmpty())
        return false;
    if (closingQuotes.contains(t.back())) {
        t = TranscriptText::trimmedTrailing(t.chopped(1));
        if (t.isEmpty())
            return false;
    }
    return terminal.contains(t.back());
}

QList<CompanionTranscriptRowParse::Run> CompanionTranscriptRowParse::group(
    const QStringList& lines, const QList<int>& givenIDs)
{
    const QList<int> ids = resolvedIDs(lines.size(), givenIDs);
    QList<Run> runs;
    std::optional<QString> chip;
    QList<Pending> pending;
    const auto flush = [&] {
        if (!pending.isEmpty())
            runs.append(Run {chip, paragraphs(pending)});
        pending.clear();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Labelled line = labelled(lines[i]);
        if (!pending.isEmpty() && line.chip != chip)
            flush();
        if (pending.isEmpty())
            chip = line.chip;
        pending.append({ids[i], std::move(line.text)});
    }
    flush();
    return runs;
}

QString CompanionTranscriptRowParse::strippingMarkers(const QString& text)
{
    QStringList words = WordDiff::tokenize(text);
    words.removeAll(QStringLiteral("\u2026"));
    return words.join(QLatin1Char(' '));
}

CompanionTranscriptRowParse::RenderModel CompanionTranscriptRowParse::renderModel(
    const QStringList& lines, const QList<int>& givenIDs, const std::optional<QString>& tailPreview)
{
    const QList<int> ids = resolvedIDs(lines.size(), givenIDs);
    const bool previewShown = tailPreview && !tailPreview->trimmed().isEmpty();
    if (!previewShown || lines.isEmpty())
        return {group(lines, ids), previewShown ? tailPreview : std::nullopt};
    const Labelled last = labelled(lines.constLast());
    const auto [committed, provisional] = CommitWavePlan::split(last.text, *tailPreview);
    const QString stripped = strippingMarkers(committed);
    QStringList rebuilt = lines.mid(0, lines.size() - 1);
    QList<int> rebuiltIDs = ids.mid(0, ids.size() - 1);
    if (last.chip) {
        rebuilt.append(*last.chip + QStringLiteral(": ") + stripped);
        rebuiltIDs.append(ids.constLast());
    } else if (!stripped.isEmpty()) {
        rebuilt.append(stripped);
        rebuiltIDs.append(ids.constLast());
    }
    return {group(rebuilt, rebuiltIDs), provisional.isEmpty() ? std::nullopt : std::optional(provisional)};
}

QList<std::optional<double>> CompanionTranscriptRowParse::runStartSeconds(
    const QList<Run>& runs, const QList<int>& lineIDs, const QList<std::optional<double>>& startSeconds)
{
    QList<std::optional<double>> out;
    if (startSeconds.isEmpty()) {
        out.resize(runs.size());
        return out;
    }
    const QList<int> ids = resolvedIDs(startSeconds.size(), lineIDs);
    QHash<int, std::optional<double>> byID;
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (!byID.contains(ids[i]))
            byID.insert(ids[i], startSeconds[i]);
    for (const Run& run : runs)
        out.append(byID.value(run.id(), std::nullopt));
    return out;
}

} // namespace tollvane
