#include "packages/TollvaneAPIClient/TollvaneMeetingBlock.h"

#include "packages/TollvaneAPIClient/CanonicalJson.h"
#include "packages/TollvaneAPIClient/Utf8Text.h"

#include <QCryptographicHash>
#include <QSet>
#include <algorithm>

namespace apiclient {

const QString TollvaneMeetingBlock::marker = QStringLiteral("<!-- tollvane-cloud-meeting");
const QString TollvaneMeetingBlock::closer = QStringLiteral("-->");
const QString TollvaneMeetingBlock::separator = QStringLiteral("\n\n");

namespace {

bool isDigest(const QString& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

bool isAsciiDigits(const QString& text)
{
    return std::all_of(
        text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

std::optional<TollvaneMeetingBlock::Payload> decodePayload(const QString& version, const QString& line)
{
    if (version != QString::number(TollvaneMeetingBlock::version))
        return std::nullopt;
    if (Utf8Text::length(line) > TollvaneMeetingBlock::maxPayloadBytes)
        return std::nullopt;
    const auto object = CanonicalJson::parseObject(line.toUtf8());
    if (!object)
        return std::nullopt;
    const QStringList keys = object->keys();
    if (keys != QStringList {QStringLiteral("answer"), QStringLiteral("turns_sha256")})
        return std::nullopt;
    const QJsonValue digest = object->value(QStringLiteral("turns_sha256"));
    const QJsonValue answer = object->value(QStringLiteral("answer"));
    if (!digest.isString() || !isDigest(digest.toString()) || !answer.isObject())
        return std::nullopt;
    auto decoded = TollvaneMeeting::decode(answer.toObject());
    if (!decoded)
        return std::nullopt;
    return TollvaneMeetingBlock::Payload {std::move(*decoded), digest.toString()};
}

qsizetype trailingSpaceStart(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return end;
}

} // namespace

std::optional<QString> TollvaneMeetingBlock::encode(const Payload& payload)
{
    if (payload.answer.isEmpty() || !isDigest(payload.turnsSHA256))
        return std::nullopt;
    const QJsonObject object {
        {QStringLiteral("answer"), TollvaneMeeting::outputObject(payload.answer)},
        {QStringLiteral("turns_sha256"), payload.turnsSHA256},
    };
    const auto encoded = CanonicalJson::encode(object);
    if (!encoded)
        return std::nullopt;
    QString json = QString::fromUtf8(*encoded);
    // Only ever inside JSON strings, so the escapes keep the value and the comment cannot be closed early.
    json.replace(QLatin1Char('<'), QLatin1String("\\u003c"));
    json.replace(QLatin1Char('>'), QLatin1String("\\u003e"));
    json.replace(QLatin1Char('&'), QLatin1String("\\u0026"));
    if (json.contains(QLatin1Char('\n')) || Utf8Text::length(json) > maxPayloadBytes)
        return std::nullopt;
    return marker + QStringLiteral(" v") + QString::number(version) + QLatin1Char('\n') + json + QLatin1Char('\n')
        + closer;
}

QString TollvaneMeetingBlock::appending(const QString& block, const QString& note)
{
    return note + separator + block;
}

std::optional<TollvaneMeetingBlock::Payload> TollvaneMeetingBlock::payload(
    const TollvaneAPIClient::MeetingResult& result)
{
    const auto* notes = std::get_if<TollvaneAPIClient::Notes>(&result.outcome);
    if (!notes || !result.request)
        return std::nullopt;
    return Payload {notes->answer, digest(result.request->turns)};
}

TollvaneMeetingBlock::Split TollvaneMeetingBlock::split(const QString& note)
{
    const qsizetype bodyEnd = trailingSpaceStart(note);
    const QString body = note.left(bodyEnd);
    const QString trailing = note.mid(bodyEnd);
    const QString opening = separator + marker + QStringLiteral(" v");
    const qsizetype at = body.lastIndexOf(opening);
    if (at < 0)
        return {note, std::nullopt, false};
    const QStringList pieces = body.mid(at + opening.size()).split(QLatin1Char('\n'));
    if (pieces.size() != 3 || pieces[2] != closer || pieces[0].isEmpty() || pieces[0].size() > 4
        || !isAsciiDigits(pieces[0]))
        return {note, std::nullopt, false};
    const QString transcript = body.left(at) + trailing;
    if (transcript.contains(marker))
        return {transcript, std::nullopt, true};
    return {transcript, decodePayload(pieces[0], pieces[1]), true};
}

TollvaneMeetingBlock::Split TollvaneMeetingBlock::splitFlagged(const QString& note)
{
    Split whole = split(note);
    if (whole.hadBlock)
        return whole;
    const qsizetype at = note.lastIndexOf(QLatin1Char('\n') + marker);
    if (at >= 0) {
        const QString kept = note.left(at + 1);
        return {kept.left(trailingSpaceStart(kept)), std::nullopt, true};
    }
    if (note.startsWith(marker))
        return {QString(), std::nullopt, true};
    return whole;
}

QString TollvaneMeetingBlock::digest(const QList<TollvaneMeeting::Turn>& turns)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const TollvaneMeeting::Turn& turn : turns) {
        hash.addData(turn.id.toUtf8());
        hash.addData(QByteArrayView("\x1f"));
        if (turn.speaker) {
            hash.addData(QByteArrayView("1"));
            hash.addData(turn.speaker->toUtf8());
        } else {
            hash.addData(QByteArrayView("0"));
        }
        hash.addData(QByteArrayView("\x1f"));
        hash.addData(turn.text.toUtf8());
        hash.addData(QByteArrayView("\x1e"));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QList<TollvaneMeeting::SpokenTurn> TollvaneMeetingBlock::spokenTurns(const QString& phoneTranscript)
{
    const QString text = phoneTranscript.trimmed();
    if (text.isEmpty())
        return {};
    const QStringList paragraphs = text.split(separator);
    struct Parsed {
        std::optional<QString> name;
        QString text;
    };
    QList<Parsed> parsed;
    bool anyLabelled = false;
    for (const QString& paragraph : paragraphs) {
        Parsed entry {std::nullopt, paragraph};
        if (paragraph.startsWith(QLatin1String("**"))) {
            const qsizetype close = paragraph.indexOf(QLatin1String(":** "), 2);
            if (close >= 0) {
                const QString name = paragraph.mid(2, close - 2);
                if (!name.contains(QLatin1Char('\n'))) {
                    entry = {name, paragraph.mid(close + 4)};
                    anyLabelled = true;
                }
            }
        }
        parsed.append(entry);
    }
    if (!anyLabelled)
        return {{std::nullopt, text, 0}};
    QList<TollvaneMeeting::SpokenTurn> turns;
    for (qsizetype i = 0; i < parsed.size(); ++i) {
        const std::optional<QString> speaker = parsed[i].name ? phoneSpeaker(parsed[i].name) : std::nullopt;
        turns.append({speaker, parsed[i].text, int(i)});
    }
    return turns;
}

std::optional<QString> TollvaneMeetingBlock::phoneSpeaker(const std::optional<QString>& name)
{
    if (!name || name->trimmed().isEmpty())
        return std::nullopt;
    return name;
}

} // namespace apiclient
