#include "dictation/recovery/PartialTranscript.h"

#include <QHash>
#include <QStringList>

namespace tollvane {

namespace {

// Blanks, tabs and the other spaces, but not line breaks.
QString trimSpaces(const QString& text)
{
    auto isSpace = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    qsizetype start = 0, end = text.size();
    while (start < end && isSpace(text.at(start)))
        ++start;
    while (end > start && isSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

std::optional<PartialTranscript> PartialTranscript::parse(const QString& text)
{
    const QString opening = QStringLiteral("---\n");
    if (!text.startsWith(opening))
        return std::nullopt;
    const QString rest = text.mid(opening.size());
    const qsizetype close = rest.indexOf(QStringLiteral("\n---\n"));
    if (close < 0)
        return std::nullopt;
    QHash<QString, QString> keys;
    for (const QString& piece : rest.left(close).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype colon = piece.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        keys.insert(trimSpaces(piece.left(colon)), trimSpaces(piece.mid(colon + 1)));
    }
    if (!keys.contains(QStringLiteral("sessionID")))
        return std::nullopt;
    QString body = rest.mid(close + 5);
    if (body.startsWith(QLatin1Char('\n')))
        body.remove(0, 1);
    PartialTranscript partial;
    partial.sessionID = keys.value(QStringLiteral("sessionID"));
    partial.startedAtISO = keys.value(QStringLiteral("startedAt"));
    partial.source = keys.value(QStringLiteral("source"), QStringLiteral("marrowbeck"));
    partial.kind = keys.value(QStringLiteral("kind"), QStringLiteral("meeting"));
    partial.transcript = body.trimmed();
    return partial;
}

} // namespace tollvane
