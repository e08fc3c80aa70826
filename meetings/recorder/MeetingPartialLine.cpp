#include "meetings/recorder/MeetingPartialLine.h"

#include <QLocale>
#include <QtEndian>
#include <QStringList>
#include <cmath>

namespace tollvane {

namespace {

const QString kTag = QStringLiteral("rdseg1");
const QString kVoiceTag = QStringLiteral("rdvoice1");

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

QString MeetingPartialLine::encodeVoice(const MeetingFarVoice& voice)
{
    QByteArray print(voice.print.size() * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < voice.print.size(); ++i)
        qToLittleEndian<float>(voice.print[i], print.data() + 4 * i);
    return QStringList {
        kVoiceTag, formatSeconds(voice.start), formatSeconds(voice.end), QString::fromLatin1(print.toBase64())}
        .join(separator);
}

std::optional<MeetingFarVoice> MeetingPartialLine::decodeVoice(const QString& line)
{
    const QStringList fields = line.split(separator);
    if (fields.size() != 4 || fields.at(0) != kVoiceTag)
        return std::nullopt;
    const std::optional<double> start = parseNumber(fields.at(1));
    const std::optional<double> end = parseNumber(fields.at(2));
    const auto decoded
        = QByteArray::fromBase64Encoding(fields.at(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& print = decoded.decoded;
    if (!start || !end || !decoded || print.isEmpty() || print.size() % 4 != 0)
        return std::nullopt;
    MeetingFarVoice voice {*start, *end, {}};
    for (qsizetype at = 0; at < print.size(); at += 4)
        voice.print.append(qFromLittleEndian<float>(print.constData() + at));
    return voice;
}

} // namespace tollvane
