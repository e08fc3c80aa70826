#include "meetings/preview/LiveTailSplit.h"

#include "meetings/companion/CompanionSentenceSplit.h"

#include <QStringList>

namespace tollvane {

QList<LiveTailSplit::Row> LiveTailSplit::plan(const QString& committed, const QString& tail, int paragraphID)
{
    const QString k = committed.trimmed();
    const QString t = tail.trimmed();
    QStringList parts;
    if (!k.isEmpty())
        parts.append(k);
    if (!t.isEmpty())
        parts.append(t);
    const QString w = parts.join(QLatin1Char(' '));
    if (w.isEmpty())
        return {};
    // Everything before this offset is committed text, the joining space included.
    const qsizetype committedLength = w.size() - t.size();
    const QStringList sentences = CompanionSentenceSplit::sentences(w);
    // A letter after the paragraph opens no new sentence when the last one has no terminator.
    const bool unterminated = CompanionSentenceSplit::sentences(w + QStringLiteral(" Z")).size() <= sentences.size();

    QList<Row> rows;
    qsizetype position = 0;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        qsizetype start = position;
        while (start < w.size() && w.at(start).isSpace())
            ++start;
        const qsizetype end = std::min(start + sentences.at(i).size(), w.size());
        const qsizetype split = std::min(std::max(committedLength, start), end);
        Row row;
        row.id = QStringLiteral("%1#%2").arg(paragraphID).arg(i);
        row.committed = w.mid(start, split - start).trimmed();
        row.provisional = w.mid(split, end - split).trimmed();
        if (i == sentences.size() - 1 && unterminated)
            row.kind = Row::Kind::fragment;
        else
            row.kind = row.provisional.isEmpty() ? Row::Kind::sealed : Row::Kind::provisional;
        rows.append(row);
        position = end;
    }
    return rows;
}

LiveTailSplit::Seal LiveTailSplit::seal(
    const QString& committed, const std::optional<QString>& steppedText, int paragraphID)
{
    if (!steppedText || steppedText->trimmed().isEmpty())
        return {};
    return {true, plan(committed, QString(), paragraphID)};
}

bool LiveTailRowWave::previewIsEmpty(LiveTailSplit::Row::Kind kind, const QString& provisional)
{
    return kind == LiveTailSplit::Row::Kind::sealed || provisional.trimmed().isEmpty();
}

} // namespace tollvane
