#include "dictation/recovery/DictationSpillResume.h"

#include <QRegularExpression>

#include <optional>

namespace tollvane {

namespace {

const QString marker = QStringLiteral("<!-- covered-samples: ");
const QString closing = QStringLiteral(" -->");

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

// An optional sign and digits only, within 64 bits.
std::optional<qint64> decimal(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

DictationSpillResume::Parsed DictationSpillResume::parse(const QString& body)
{
    Parsed parsed;
    for (const QString& piece : body.split(QLatin1Char('\n'))) {
        const QString t = trimSpaces(piece);
        // A marker cut short while it was written is still a comment (also the marker whose last blank was
        // trimmed away).
        const bool comment = t.startsWith(marker) || (t.startsWith(QLatin1String("<!--")) && marker.startsWith(t));
        if (comment) {
            if (t.endsWith(closing)) {
                const qsizetype length = t.size() - marker.size() - closing.size();
                const QString number = length > 0 ? t.mid(marker.size(), length) : QString();
                if (const std::optional<qint64> value = number.isEmpty() ? std::nullopt : decimal(number))
                    parsed.coveredSamples = std::max<qint64>(0, *value);
            }
            continue;
        }
        if (!t.isEmpty())
            parsed.chunkLines.append(piece);
    }
    return parsed;
}

QString DictationSpillResume::merged(const QStringList& chunkLines, const QString& recoveredTail)
{
    QStringList kept;
    for (const QString& line : chunkLines + QStringList {recoveredTail}) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace tollvane
