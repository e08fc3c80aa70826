#include "meetings/recorder/MeetingPartialLine.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

namespace tollvane {

namespace {

const QString kTag = QStringLiteral("rdseg1");

std::optional<double> parseNumber(const QString& field)
{
    // Qt's conversion skips surrounding whitespace; a field with any is not a number here.
    if (field.isEmpty() || field.front().isSpace() || field.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(field, &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

QString MeetingPartialLine::formatSeconds(double seconds)
{
    QString text = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(seconds) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString MeetingPartialLine::encode(const TranscriptSegment& segment)
{
    QString text = segment.text;
    for (QChar& c : text) {
        if (c == separator || c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    }
    return QStringList {
        kTag, AudioSourceRaw::toRaw(segment.source), formatSeconds(segment.start), formatSeconds(segment.end), text}
        .join(separator);
}

std::optional<TranscriptSegment> MeetingPartialLine::decode(const QString& line)
{
    const QStringList fields = line.split(separator);
    if (fields.size() != 5 || fields.at(0) != kTag)
        return std::nullopt;
    const std::optional<double> start = parseNumber(fields.at(2));
    const std::optional<double> end = parseNumber(fields.at(3));
    if (!start || !end)
        return std::nullopt;
    const std::optional<AudioSource> source = AudioSourceRaw::fromRaw(fields.at(1));
    if (!source)
        return std::nullopt;
    TranscriptSegment segment;
    segment.source = *source;
    segment.start = *start;
    segment.end = *end;
    segment.text = fields.at(4);
    return segment;
}

} // namespace tollvane
