#include "vault/folders/ProvenanceMarker.h"
#include "vault/folders/FolderText.h"

#include <mutex>

namespace tollvane {

namespace {

std::optional<int> turnNumber(QStringView s)
{
    if (s.size() < 2 || s[0] != u't')
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : s.mid(1)) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return int(value);
}

std::optional<ProvenanceMarker::Span> parseSpan(QStringView s)
{
    const QList<QStringView> parts = s.split(u'-');
    if (parts.size() > 2)
        return std::nullopt;
    const std::optional<int> a = turnNumber(parts[0]);
    if (!a)
        return std::nullopt;
    if (parts.size() == 1)
        return ProvenanceMarker::Span {*a, *a};
    const std::optional<int> b = turnNumber(parts[1]);
    if (!b || *b < *a)
        return std::nullopt;
    return ProvenanceMarker::Span {*a, *b};
}

std::mutex& parserMutex()
{
    static std::mutex m;
    return m;
}

ProvenanceMarker::TurnParser& installedParser()
{
    static ProvenanceMarker::TurnParser parser;
    return parser;
}

} // namespace

void ProvenanceMarker::setTurnParser(TurnParser parser)
{
    std::lock_guard lock(parserMutex());
    installedParser() = std::move(parser);
}

QString ProvenanceMarker::numberedTranscript(const QString& transcript)
{
    TurnParser parser;
    {
        std::lock_guard lock(parserMutex());
        parser = installedParser();
    }
    return numberedTranscript(transcript, parser);
}

QString ProvenanceMarker::numberedTranscript(const QString& transcript, const TurnParser& parseTurns)
{
    const QList<Turn> turns = parseTurns ? parseTurns(transcript) : QList<Turn> {};
    if (turns.isEmpty())
        return transcript;
    QStringList lines;
    for (const Turn& turn : turns) {
        QString speaker;
        if (turn.isMe)
            speaker = QStringLiteral("Me");
        else if (turn.speakerIndex)
            speaker = QStringLiteral("Speaker %1").arg(*turn.speakerIndex);
        else
            speaker = QStringLiteral("Them");
        lines.append(QStringLiteral("[t%1] %2: %3").arg(turn.sequence).arg(speaker, turn.lines.join(u' ')));
    }
    return lines.join(u'\n');
}

ProvenanceMarker::StrippedLine ProvenanceMarker::strip(const QString& line)
{
    QString t = FolderText::trimTrailingWhite(line);
    QList<Span> spans;
    while (t.endsWith(u']')) {
        const qsizetype open = t.lastIndexOf(u'[');
        if (open < 0)
            break;
        const std::optional<Span> span = parseSpan(QStringView(t).mid(open + 1, t.size() - open - 2));
        if (!span)
            break;
        spans.append(*span);
        t = FolderText::trimTrailingWhite(t.left(open));
    }
    if (spans.isEmpty())
        return {line, std::nullopt};
    if (spans.size() == 1)
        return {t, spans.first()};
    return {t, std::nullopt};
}

ProvenanceMarker::Stripped ProvenanceMarker::stripText(const QString& text)
{
    Stripped out;
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        const StrippedLine stripped = strip(line);
        lines.append(stripped.text);
        if (stripped.span)
            out.derived.append({stripped.text, stripped.span->lower, stripped.span->upper});
    }
    out.text = lines.join(u'\n');
    return out;
}

} // namespace tollvane
