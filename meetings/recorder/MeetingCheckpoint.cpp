#include "meetings/recorder/MeetingCheckpoint.h"

#include "diagnostics/MarrowbeckLog.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultContentCodec.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/files/AtomicFile.h"
#include "platform/paths/AppPaths.h"
#include "platform/paths/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace tollvane {

namespace {

using vaultcrypto::VaultContentCodec;
using vaultcrypto::VaultLockState;

const QString kFileName = QStringLiteral("meeting-checkpoint.json");

std::optional<QJsonObject> objectOf(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A name for the moved-aside file that no session id can turn into a path.
QString asideName(const QString& sessionID)
{
    static const QRegularExpression safe(QStringLiteral("^[0-9A-Za-z-]{1,40}$"));
    const QString tag = safe.match(sessionID).hasMatch()
        ? sessionID
        : QString::fromLatin1(
            QCryptographicHash::hash(sessionID.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    return QStringLiteral("meeting-checkpoint-%1.json").arg(tag);
}

// A text as the file keeps it: sealed (Base64 of one envelope) while an encrypted vault is unlocked, else as it is.
std::optional<QString> kept(const QString& text, const VaultLockState& state)
{
    if (state.kind() != VaultLockState::Case::unlocked)
        return text;
    const VaultContentCodec::WriteOutcome sealed = VaultContentCodec::encode(text.toUtf8(), state);
    if (sealed.kind != VaultContentCodec::WriteOutcome::Case::bytes || !sealed.sealed)
        return std::nullopt;
    return QString::fromLatin1(sealed.bytes.toBase64());
}

// The text a kept value holds; none when it is sealed and cannot be opened.
std::optional<QString> opened(const QString& value, const VaultLockState& state)
{
    const QByteArray envelope = QByteArray::fromBase64(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (value.isEmpty() || !vaultcrypto::SealedSidecar::isSealed(envelope))
        return value;
    if (state.kind() != VaultLockState::Case::unlocked)
        return std::nullopt;
    const VaultContentCodec::ReadOutcome read = VaultContentCodec::decode(envelope, true, state);
    if (read.kind != VaultContentCodec::ReadOutcome::Case::plaintext)
        return std::nullopt;
    return QString::fromUtf8(read.bytes);
}

QString segmentsText(const QList<TranscriptSegment>& segments, const QList<MeetingFarVoice>& voices)
{
    QJsonArray out;
    for (const TranscriptSegment& segment : segments) {
        QJsonObject entry {{QStringLiteral("lane"),
                               segment.source == AudioSource::system ? QStringLiteral("system") : QStringLiteral("mic")},
            {QStringLiteral("start"), segment.start}, {QStringLiteral("end"), segment.end},
            {QStringLiteral("text"), segment.text}};
        if (segment.speakerIndex)
            entry.insert(QStringLiteral("speaker"), *segment.speakerIndex);
        if (segment.speakerName)
            entry.insert(QStringLiteral("name"), *segment.speakerName);
        const auto voice = std::find_if(voices.begin(), voices.end(), [&](const MeetingFarVoice& v) {
            return segment.source == AudioSource::system && v.start == segment.start && v.end == segment.end;
        });
        if (voice != voices.end()) {
            QJsonArray print;
            for (const float value : voice->print)
                print.append(double(value));
            entry.insert(QStringLiteral("voice"), print);
        }
        out.append(entry);
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

// A segment that does not read whole is left out with the rest: the transcript's lines then stand as they are.
std::optional<QList<TranscriptSegment>> segmentsOf(const QString& text, QList<MeetingFarVoice>* voices)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<TranscriptSegment> out;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        const QString lane = entry.value(QLatin1String("lane")).toString();
        const QJsonValue start = entry.value(QLatin1String("start"));
        const QJsonValue end = entry.value(QLatin1String("end"));
        const QJsonValue words = entry.value(QLatin1String("text"));
        if ((lane != u"mic" && lane != u"system") || !start.isDouble() || !end.isDouble() || !words.isString())
            return std::nullopt;
        TranscriptSegment segment;
        segment.source = lane == u"system" ? AudioSource::system : AudioSource::mic;
        segment.start = start.toDouble();
        segment.end = end.toDouble();
        segment.text = words.toString();
        if (const QJsonValue speaker = entry.value(QLatin1String("speaker")); speaker.isDouble())
            segment.speakerIndex = speaker.toInt();
        if (const QJsonValue name = entry.value(QLatin1String("name")); name.isString())
            segment.speakerName = name.toString();
        if (const QJsonValue voice = entry.value(QLatin1String("voice")); voice.isArray() && voices) {
            MeetingFarVoice far {segment.start, segment.end, {}};
            for (const QJsonValue& value : voice.toArray())
                far.print.append(float(value.toDouble()));
            voices->append(far);
        }
        out.append(segment);
    }
    return out;
}

} // namespace

std::optional<QByteArray> MeetingCheckpoint::encode(const MeetingCheckpoint& checkpoint, const VaultLockState& state)
{
    if (state.kind() == VaultLockState::Case::locked)
        return std::nullopt;
    const std::optional<QString> transcript = kept(checkpoint.transcript, state);
    if (!transcript)
        return std::nullopt;
    QJsonObject object {
        {QStringLiteral("meetingStartedAtISO"), checkpoint.meetingStartedAtISO},
        {QStringLiteral("lastUpdatedISO"), checkpoint.lastUpdatedISO},
        {QStringLiteral("transcript"), *transcript},
        {QStringLiteral("sourceSlug"), checkpoint.sourceSlug},
        {QStringLiteral("sessionID"), checkpoint.sessionID},
    };
    if (checkpoint.templateID)
        object.insert(QStringLiteral("templateID"), *checkpoint.templateID);
    if (checkpoint.micSamplesCovered)
        object.insert(QStringLiteral("micSamplesCovered"), double(*checkpoint.micSamplesCovered));
    if (checkpoint.systemSamplesCovered)
        object.insert(QStringLiteral("systemSamplesCovered"), double(*checkpoint.systemSamplesCovered));
    if (!checkpoint.standIns.isEmpty()) {
        QJsonArray standIns;
        for (const MeetingStandIn& standIn : checkpoint.standIns) {
            QJsonObject entry {{QStringLiteral("number"), standIn.number},
                {QStringLiteral("lane"), standIn.system ? QStringLiteral("system") : QStringLiteral("mic")},
                {QStringLiteral("spillFrom"), double(standIn.spillFrom)},
                {QStringLiteral("spillTo"), double(standIn.spillTo)},
                {QStringLiteral("carrySamples"), double(standIn.carrySamples)}};
            if (standIn.windowStart)
                entry.insert(QStringLiteral("windowStart"), *standIn.windowStart);
            standIns.append(entry);
        }
        object.insert(QStringLiteral("standIns"), standIns);
    }
    if (!checkpoint.segments.isEmpty()) {
        const std::optional<QString> segments = kept(segmentsText(checkpoint.segments, checkpoint.farVoices), state);
        if (!segments)
            return std::nullopt;
        object.insert(QStringLiteral("segments"), *segments);
    }
    if (checkpoint.ended)
        object.insert(QStringLiteral("ended"), true);
    if (checkpoint.writtenSummary) {
        const std::optional<QString> summary = kept(*checkpoint.writtenSummary, state);
        if (!summary)
            return std::nullopt;
        object.insert(QStringLiteral("writtenSummary"), *summary);
    }
    // Slashes escaped as readers of the earlier files expect; in compact JSON a "/" only occurs inside strings.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

std::optional<MeetingCheckpoint> MeetingCheckpoint::decode(const QByteArray& bytes, const VaultLockState& state)
{
    const std::optional<QJsonObject> object = objectOf(bytes);
    if (!object)
        return std::nullopt;
    MeetingCheckpoint checkpoint;
    const std::pair<const char*, QString*> required[] = {
        {"meetingStartedAtISO", &checkpoint.meetingStartedAtISO},
        {"lastUpdatedISO", &checkpoint.lastUpdatedISO},
        {"transcript", &checkpoint.transcript},
        {"sourceSlug", &checkpoint.sourceSlug},
        {"sessionID", &checkpoint.sessionID},
    };
    for (const auto& [key, field] : required) {
        const QJsonValue value = object->value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        *field = value.toString();
    }
    const QJsonValue templateID = object->value(QLatin1String("templateID"));
    if (templateID.isString())
        checkpoint.templateID = templateID.toString();
    else if (!templateID.isUndefined() && !templateID.isNull())
        return std::nullopt;
    // A count that is not a whole number of samples reads as none: recovery then takes the transcript as whole.
    const auto count = [&](const char* key) -> std::optional<qint64> {
        const QJsonValue value = object->value(QLatin1String(key));
        const double n = value.toDouble(-1);
        if (!value.isDouble() || !(n >= 0) || n > 9e15 || n != std::floor(n))
            return std::nullopt;
        return qint64(n);
    };
    checkpoint.micSamplesCovered = count("micSamplesCovered");
    checkpoint.systemSamplesCovered = count("systemSamplesCovered");
    // A stand-in that does not read whole is left out: its mark then stays in the note, its words are not lost.
    for (const QJsonValue& value : object->value(QLatin1String("standIns")).toArray()) {
        const QJsonObject entry = value.toObject();
        const auto whole = [&](const char* key) -> std::optional<qint64> {
            const double n = entry.value(QLatin1String(key)).toDouble(-1);
            if (!(n >= 0) || n > 9e15 || n != std::floor(n))
                return std::nullopt;
            return qint64(n);
        };
        const std::optional<qint64> number = whole("number");
        const std::optional<qint64> from = whole("spillFrom");
        const std::optional<qint64> to = whole("spillTo");
        const std::optional<qint64> carry = whole("carrySamples");
        const QString lane = entry.value(QLatin1String("lane")).toString();
        if (!number || *number < 1 || *number > 1000000 || !from || !to || !carry || *from > *to
            || (lane != u"mic" && lane != u"system"))
            continue;
        MeetingStandIn standIn {int(*number), lane == u"system", *from, *to, *carry};
        if (const QJsonValue start = entry.value(QLatin1String("windowStart")); start.isDouble())
            standIn.windowStart = start.toDouble();
        checkpoint.standIns.append(standIn);
    }
    checkpoint.ended = object->value(QLatin1String("ended")).toBool(false);
    // A summary that cannot be opened is left out: the note's summary then stays as it is.
    if (const QJsonValue summary = object->value(QLatin1String("writtenSummary")); summary.isString())
        checkpoint.writtenSummary = opened(summary.toString(), state);

    const std::optional<QString> transcript = opened(checkpoint.transcript, state);
    if (!transcript)
        return std::nullopt;
    checkpoint.transcript = *transcript;
    // Segments that cannot be read leave the stand-ins their words alone, on the marks' lines.
    if (const QJsonValue segments = object->value(QLatin1String("segments")); segments.isString())
        if (const std::optional<QString> text = opened(segments.toString(), state)) {
            QList<MeetingFarVoice> voices;
            if (const std::optional<QList<TranscriptSegment>> read = segmentsOf(*text, &voices)) {
                checkpoint.segments = *read;
                checkpoint.farVoices = voices;
            }
        }
    return checkpoint;
}

QString MeetingCheckpoint::sessionOf(const QByteArray& bytes)
{
    const std::optional<QJsonObject> object = objectOf(bytes);
    return object ? object->value(QLatin1String("sessionID")).toString() : QString();
}

QString MeetingCheckpointStore::defaultURL()
{
    return QDir(AppPaths::applicationSupportDir()).filePath(kFileName);
}

bool MeetingCheckpointStore::write(const MeetingCheckpoint& checkpoint, const VaultLockState& state) const
{
    const std::optional<QByteArray> bytes = MeetingCheckpoint::encode(checkpoint, state);
    if (!bytes)
        return false;
    const QString folder = QFileInfo(url).absolutePath();
    const auto fail = [](const QString& reason) {
        MarrowbeckLog::write(QStringLiteral("meeting: checkpoint write failed: ") + reason);
        return false;
    };
    if (!PrivateFiles::ensureFolder(folder))
        return fail(QStringLiteral("could not create the folder"));
    const QString other = MeetingCheckpoint::sessionOf(readAll(url));
    if (!other.isEmpty() && other != checkpoint.sessionID) {
        const QString aside = QDir(folder).filePath(asideName(other));
        QFile::remove(aside);
        if (!QFile::rename(url, aside))
            return fail(QStringLiteral("could not keep the earlier meeting's checkpoint"));
    }
    const auto written = AtomicFile::writePrivately(url, *bytes);
    if (!written)
        return fail(written.error().message);
    return true;
}

void MeetingCheckpointStore::clear(const QString& sessionID) const
{
    const QByteArray bytes = readAll(url);
    if (bytes.isEmpty())
        return;
    if (MeetingCheckpoint::sessionOf(bytes) == sessionID)
        QFile::remove(url);
}

void MeetingCheckpointStore::forceClear() const
{
    QFile::remove(url);
}

QStringList MeetingCheckpointStore::asideFiles() const
{
    const QDir folder = QFileInfo(url).absoluteDir();
    QStringList paths;
    for (const QString& name :
        folder.entryList({QStringLiteral("meeting-checkpoint-*.json")}, QDir::Files | QDir::Hidden, QDir::Name))
        paths.append(folder.filePath(name));
    return paths;
}

QStringList MeetingCheckpointStore::recoverableFiles() const
{
    QStringList paths;
    if (QFileInfo::exists(url))
        paths.append(url);
    paths.append(asideFiles());
    return paths;
}

std::optional<QString> MeetingCheckpointStore::fileFor(const QString& sessionID) const
{
    if (sessionID.isEmpty())
        return std::nullopt;
    for (const QString& path : recoverableFiles()) {
        if (sessionOfFile(path) == sessionID)
            return path;
    }
    return std::nullopt;
}

void MeetingCheckpointStore::remove(const QString& path) const
{
    if (recoverableFiles().contains(path))
        QFile::remove(path);
}

QString MeetingCheckpointStore::sessionOfFile(const QString& path)
{
    return MeetingCheckpoint::sessionOf(readAll(path));
}

std::optional<MeetingCheckpoint> MeetingCheckpointStore::read(const QString& path, const VaultLockState& state)
{
    return MeetingCheckpoint::decode(readAll(path), state);
}

bool MeetingCheckpointStore::rewrite(const QString& sessionID, const VaultLockState& state,
    const std::function<void(MeetingCheckpoint&)>& change) const
{
    const std::optional<QString> path = fileFor(sessionID);
    if (!path)
        return false;
    std::optional<MeetingCheckpoint> checkpoint = read(*path, state);
    if (!checkpoint)
        return false;
    change(*checkpoint);
    const std::optional<QByteArray> bytes = MeetingCheckpoint::encode(*checkpoint, state);
    if (!bytes)
        return false;
    const auto written = AtomicFile::writePrivately(*path, *bytes);
    if (!written) {
        MarrowbeckLog::write(QStringLiteral("meeting: checkpoint write failed: ") + written.error().message);
        return false;
    }
    return true;
}

namespace {

QRegularExpression standInPattern(int number)
{
    return QRegularExpression(QStringLiteral("\\[still decoding #%1(?:: [^\\]\\n]*)?\\]").arg(number));
}

} // namespace

QString MeetingStandIn::marked(int number, const QString& words)
{
    QString plain = words;
    plain.remove(u'[').remove(u']').replace(u'\n', u' ');
    plain = plain.simplified();
    return plain.isEmpty() ? QStringLiteral("[still decoding #%1]").arg(number)
                           : QStringLiteral("[still decoding #") + QString::number(number) + QStringLiteral(": ") + plain
            + QLatin1Char(']');
}

bool MeetingStandIn::holds(const QString& text, int number)
{
    return standInPattern(number).match(text).hasMatch();
}

bool MeetingStandIn::anyIn(const QString& text)
{
    static const QRegularExpression any(QStringLiteral("\\[still decoding #\\d+(?:: [^\\]\\n]*)?\\]"));
    return any.match(text).hasMatch();
}

QString MeetingStandInWords::appliedTo(const QString& text) const
{
    QString out = text;
    if (!before.isEmpty() || !after.isEmpty()) {
        // The lines between the two transcripts' common first and last lines: the mark's window.
        const QStringList from = before.split(u'\n');
        const QStringList to = after.split(u'\n');
        qsizetype head = 0;
        while (head < from.size() && head < to.size() && from[head] == to[head])
            ++head;
        qsizetype tail = 0;
        while (tail < from.size() - head && tail < to.size() - head
            && from[from.size() - 1 - tail] == to[to.size() - 1 - tail])
            ++tail;
        const QString window = from.mid(head, from.size() - head - tail).join(u'\n');
        const QString lines = to.mid(head, to.size() - head - tail).join(u'\n');
        // Every copy that holds the window as whole lines: a note's transcript and the raw one kept under it.
        for (qsizetype at = window.isEmpty() ? -1 : out.indexOf(window); at >= 0; at = out.indexOf(window, at)) {
            const qsizetype end = at + window.size();
            const bool whole = (at == 0 || out[at - 1] == u'\n') && (end == out.size() || out[end] == u'\n');
            if (!whole) {
                at = end;
                continue;
            }
            if (!lines.isEmpty()) {
                out.replace(at, window.size(), lines);
                at += lines.size();
            } else if (end < out.size()) {
                out.remove(at, window.size() + 1); // the window's lines went, with their line feeds
            } else {
                out.remove(at > 0 ? at - 1 : at, window.size() + (at > 0 ? 1 : 0));
            }
        }
    }
    while (MeetingStandIn::holds(out, number))
        out = MeetingStandIn::resolved(out, number, words);
    return out;
}

QString MeetingStandIn::resolved(const QString& text, int number, const QString& words)
{
    const QRegularExpressionMatch match = standInPattern(number).match(text);
    if (!match.hasMatch())
        return text;
    const QString plain = words.simplified();
    QString out = text;
    qsizetype from = match.capturedStart();
    qsizetype to = match.capturedEnd();
    if (plain.isEmpty()) {
        // No words: the mark goes with one of the spaces beside it, and its line when nothing else is left on it.
        if (to < out.size() && out[to] == u' ')
            ++to;
        else if (from > 0 && out[from - 1] == u' ')
            --from;
    }
    out.replace(from, to - from, plain);
    if (!plain.isEmpty())
        return out;
    const qsizetype lineStart = out.lastIndexOf(u'\n', from - 1) + 1;
    qsizetype lineEnd = out.indexOf(u'\n', from);
    if (lineEnd < 0)
        lineEnd = out.size();
    static const QRegularExpression bare(QStringLiteral("^[^:\\n]{1,40}:\\s*$"));
    const QString line = out.mid(lineStart, lineEnd - lineStart);
    if (line.trimmed().isEmpty() || bare.match(line).hasMatch()) {
        const qsizetype cutEnd = lineEnd < out.size() ? lineEnd + 1 : lineEnd;
        const qsizetype cutStart = lineEnd < out.size() || lineStart == 0 ? lineStart : lineStart - 1;
        out.remove(cutStart, cutEnd - cutStart);
    }
    return out;
}

} // namespace tollvane
