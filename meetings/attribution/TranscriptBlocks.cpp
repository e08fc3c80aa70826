#include "meetings/attribution/TranscriptBlocks.h"
#include "meetings/attribution/TranscriptText.h"
#include "meetings/attribution/TranscriptTurns.h"

#include <optional>

namespace tollvane {

namespace {

std::optional<QString> trimmedName(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    const QString t = name->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

struct Run {
    TranscriptSpeaker speaker;
    std::optional<qint64> speakerIndex;
    std::optional<QString> speakerName;
    QStringList lines;
    QList<int> owners;
};

// Grapheme positions right after each sentence terminator, the end always last.
QList<qsizetype> sentenceEnds(const QString& text, const QList<qsizetype>& boundaries)
{
    QList<qsizetype> ends;
    const qsizetype count = boundaries.size() - 1;
    for (qsizetype g = 0; g < count; ++g) {
        const qsizetype from = boundaries[g];
        if (boundaries[g + 1] - from == 1 && TurnClosePolicy::isSentenceTerminator(text[from].unicode()))
            ends.append(g + 1);
    }
    if (ends.isEmpty() || ends.constLast() != count)
        ends.append(count);
    return ends;
}

} // namespace

QString TranscriptBlocks::joinCollapsingWhitespace(const QStringList& lines)
{
    QStringList kept;
    for (const QString& line : lines) {
        const QStringView t = QStringView(line).trimmed();
        if (!t.isEmpty())
            kept.append(t.toString());
    }
    return kept.join(QLatin1Char(' '));
}

QStringList TranscriptBlocks::splitAtSentenceBoundaries(const QString& text, int maxLength)
{
    // Fewer code units than the limit can't hold more characters than it.
    if (text.size() <= maxLength)
        return {text};
    const QList<qsizetype> boundaries = TranscriptText::graphemeBoundaries(text);
    if (boundaries.size() - 1 <= maxLength)
        return {text};
    const QList<qsizetype> ends = sentenceEnds(text, boundaries);
    if (ends.size() < 2)
        return {text};
    QStringList pieces;
    const auto take = [&](qsizetype fromGrapheme, qsizetype toGrapheme) {
        QStringView piece
            = QStringView(text).mid(boundaries[fromGrapheme], boundaries[toGrapheme] - boundaries[fromGrapheme]);
        if (!pieces.isEmpty())
            while (!piece.isEmpty() && piece.front().isSpace())
                piece = piece.mid(1);
        pieces.append(piece.toString());
    };
    qsizetype pieceStart = 0;
    qsizetype lastEnd = 0;
    for (const qsizetype end : ends) {
        if (end - pieceStart > maxLength && lastEnd > pieceStart) {
            take(pieceStart, lastEnd);
            pieceStart = lastEnd;
        }
        lastEnd = end;
    }
    const qsizetype count = boundaries.size() - 1;
    if (pieceStart < count)
        take(pieceStart, count);
    return pieces;
}

QList<TranscriptBlocks::Block> TranscriptBlocks::groupWithOwners(
    const QList<TranscriptTurn>& turns, int maxLength, bool numberedLabels)
{
    QList<Run> runs;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        const TranscriptTurn& turn = turns[i];
        if (joinCollapsingWhitespace(turn.lines).isEmpty())
            continue; // dropped, the others keep their numbers
        const std::optional<qint64> index = numberedLabels ? turn.speakerIndex : std::nullopt;
        const std::optional<QString> name = trimmedName(turn.speakerName);
        if (!runs.isEmpty()) {
            Run& open = runs.last();
            if (open.speaker == turn.speaker && open.speakerIndex == index && open.speakerName == name) {
                open.lines += turn.lines;
                open.owners.append(int(i));
                continue;
            }
        }
        runs.append(Run {turn.speaker, index, name, turn.lines, {int(i)}});
    }
    QList<Block> blocks;
    for (const Run& run : runs) {
        for (const QString& piece : splitAtSentenceBoundaries(joinCollapsingWhitespace(run.lines), maxLength)) {
            TranscriptTurn t;
            t.speaker = run.speaker;
            t.speakerIndex = run.speakerIndex;
            t.speakerName = run.speakerName;
            t.lines = QStringList {piece};
            blocks.append(Block {t, run.owners});
        }
    }
    return blocks;
}

QList<TranscriptTurn> TranscriptBlocks::group(const QList<TranscriptTurn>& turns, int maxLength, bool numberedLabels)
{
    QList<TranscriptTurn> out;
    for (const Block& b : groupWithOwners(turns, maxLength, numberedLabels))
        out.append(b.turn);
    return out;
}

QString TranscriptBlocks::copyText(const QList<TranscriptTurn>& blocks)
{
    QStringList paragraphs;
    for (const TranscriptTurn& turn : blocks) {
        QString label;
        if (turn.speaker == TranscriptSpeaker::me)
            label = QStringLiteral("Me");
        else if (const auto name = trimmedName(turn.speakerName))
            label = *name;
        else if (turn.speakerIndex)
            label = QStringLiteral("Speaker %1").arg(*turn.speakerIndex);
        else
            label = QStringLiteral("Them");
        paragraphs.append(label + QStringLiteral(": ") + turn.text());
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

QList<TranscriptTurn> TranscriptBlocks::stripPreviewSuffix(const QList<TranscriptTurn>& turns)
{
    static const QString marker = QStringLiteral(" \u2026");
    QList<TranscriptTurn> out = turns;
    for (TranscriptTurn& turn : out) {
        const QString text = turn.text();
        const QStringView joined = TranscriptText::trimmedTrailing(text);
        if (!joined.endsWith(marker))
            continue;
        turn.lines = QStringList {TranscriptText::trimmedTrailing(joined.chopped(marker.size())).toString()};
    }
    return out;
}

} // namespace tollvane
