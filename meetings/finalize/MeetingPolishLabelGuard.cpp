#include "meetings/finalize/MeetingPolishLabelGuard.h"

#include "meetings/attribution/TranscriptTurns.h"

namespace tollvane {

namespace {

struct LeadingLabel {
    QString label;
    QStringView rest;
};

QList<QStringView> nonEmptyLines(const QString& text)
{
    QList<QStringView> lines;
    for (QStringView line : QStringView(text).split(u'\n'))
        if (!line.isEmpty())
            lines << line;
    return lines;
}

// "Speaker " and one or more number characters, then ": ".
std::optional<LeadingLabel> speakerIndexLabel(QStringView line)
{
    static constexpr QStringView prefix = u"Speaker ";
    if (!line.startsWith(prefix))
        return std::nullopt;
    qsizetype at = prefix.size();
    while (at < line.size() && line[at].isNumber())
        ++at;
    if (at == prefix.size() || !line.mid(at).startsWith(u": "))
        return std::nullopt;
    return LeadingLabel {line.left(at).toString(), line.mid(at + 2)};
}

std::optional<LeadingLabel> splitLeadingLabel(QStringView line, const QStringList& expectedLabels)
{
    if (line.startsWith(u"Me: "))
        return LeadingLabel {QStringLiteral("Me"), line.mid(4)};
    if (line.startsWith(u"Them: "))
        return LeadingLabel {QStringLiteral("Them"), line.mid(6)};
    if (auto speaker = speakerIndexLabel(line))
        return speaker;
    for (const QString& expected : expectedLabels) {
        const QString label = expected.trimmed();
        if (!label.isEmpty() && line.startsWith(label + QStringLiteral(": ")))
            return LeadingLabel {label, line.mid(label.size() + 2)};
    }
    return std::nullopt;
}

bool hasDuplicatedLabelLine(const QString& text, const QStringList& expectedLabels)
{
    for (QStringView line : nonEmptyLines(text)) {
        const auto label = splitLeadingLabel(line, expectedLabels);
        if (label && splitLeadingLabel(label->rest, expectedLabels))
            return true;
    }
    return false;
}

std::optional<qsizetype> turnOrderIndex(const QString& raw, const QString& cleaned, const QStringList& expectedLabels)
{
    const QStringList a = MeetingPolishLabelGuard::labelSequence(raw, expectedLabels);
    const QStringList b = MeetingPolishLabelGuard::labelSequence(cleaned, expectedLabels);
    if (a.size() != b.size())
        return std::nullopt;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return i;
    return std::nullopt;
}

qsizetype wordCount(const TranscriptTurn& turn)
{
    return turn.lines.join(u' ').split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size();
}

} // namespace

const QRegularExpression& MeetingPolishLabelSplit::labelPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\b(?:Me|Them|Speaker [0-9]+): "));
    return pattern;
}

QString MeetingPolishLabelSplit::splitMidLineLabels(const QString& text)
{
    if (text.isEmpty())
        return text;
    auto matches = labelPattern().globalMatch(text);
    if (!matches.hasNext())
        return text;
    QString out;
    qsizetype cursor = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString segment = text.mid(cursor, match.capturedStart() - cursor);
        qsizetype end = segment.size();
        while (end > 0 && (segment[end - 1] == u' ' || segment[end - 1] == u'\t'))
            --end;
        const QStringView kept = QStringView(segment).left(end);
        if (!kept.isEmpty() && !kept.endsWith(u'\n'))
            out += kept.toString() + u'\n';
        else
            out += segment;
        out += match.captured();
        cursor = match.capturedEnd();
    }
    out += QStringView(text).mid(cursor);
    return out;
}

QString MeetingPolishLabelGuard::logName(Reason reason)
{
    switch (reason) {
    case Reason::turnCount:
        return QStringLiteral("turn-count");
    case Reason::speakerSequence:
        return QStringLiteral("speaker-sequence");
    case Reason::turnEmptied:
        return QStringLiteral("turn-emptied");
    case Reason::turnTooShort:
        return QStringLiteral("turn-too-short");
    case Reason::speakerIndex:
        return QStringLiteral("speaker-index");
    case Reason::turnOrder:
        return QStringLiteral("turn-order");
    case Reason::speakerLabel:
        return QStringLiteral("speaker-label");
    case Reason::labelDuplicated:
        return QStringLiteral("label-duplicated");
    case Reason::labelLost:
        return QStringLiteral("label-lost");
    }
    return {};
}

QStringList MeetingPolishLabelGuard::labelSequence(const QString& text, const QStringList& expectedLabels)
{
    QStringList labels;
    for (QStringView line : nonEmptyLines(text))
        if (const auto label = splitLeadingLabel(line, expectedLabels))
            labels << label->label;
    return labels;
}

MeetingPolishLabelGuard::Verdict MeetingPolishLabelGuard::verdict(
    const QString& rawWindow, const QString& cleanedWindow, const QStringList& expectedLabels)
{
    for (const QString& expected : expectedLabels) {
        const QString label = expected.trimmed();
        if (label.isEmpty())
            continue;
        const QString prefix = label + QStringLiteral(": ");
        const auto starts = [&prefix](const QString& text) {
            for (QStringView line : QStringView(text).split(u'\n'))
                if (line.startsWith(prefix))
                    return true;
            return false;
        };
        if (starts(rawWindow) && !starts(cleanedWindow))
            return Verdict::reject(Reason::speakerLabel);
    }
    if (hasDuplicatedLabelLine(cleanedWindow, expectedLabels))
        return Verdict::reject(Reason::labelDuplicated);

    const QList<TranscriptTurn> raw = TranscriptTurns::parse(rawWindow);
    if (raw.isEmpty())
        return Verdict::accept();
    const QList<TranscriptTurn> cleaned = TranscriptTurns::parse(cleanedWindow);
    if (cleaned.isEmpty())
        return Verdict::reject(Reason::labelLost);

    const auto orderIndex = turnOrderIndex(rawWindow, cleanedWindow, expectedLabels);
    if (raw.size() != cleaned.size())
        return Verdict::reject(orderIndex ? Reason::turnOrder : Reason::turnCount);
    for (qsizetype i = 0; i < raw.size(); ++i)
        if (raw[i].speaker != cleaned[i].speaker)
            return Verdict::reject(Reason::speakerSequence);
    for (qsizetype i = 0; i < raw.size(); ++i)
        if (raw[i].speakerIndex != cleaned[i].speakerIndex)
            return Verdict::reject(Reason::speakerIndex);
    if (orderIndex)
        return Verdict::reject(Reason::turnOrder);

    for (qsizetype i = 0; i < raw.size(); ++i) {
        const qsizetype rawWords = wordCount(raw[i]);
        const qsizetype cleanedWords = wordCount(cleaned[i]);
        if (cleanedWords == 0 && rawWords > 0)
            return Verdict::reject(Reason::turnEmptied);
        if (rawWords >= 8 && cleanedWords * 100 < rawWords * 60)
            return Verdict::reject(Reason::turnTooShort);
    }
    return Verdict::accept();
}

} // namespace tollvane
