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

} // namespace

std::optional<QByteArray> MeetingCheckpoint::encode(const MeetingCheckpoint& checkpoint, const VaultLockState& state)
{
    QString transcript = checkpoint.transcript;
    if (state.kind() == VaultLockState::Case::locked)
        return std::nullopt;
    if (state.kind() == VaultLockState::Case::unlocked) {
        const VaultContentCodec::WriteOutcome sealed = VaultContentCodec::encode(transcript.toUtf8(), state);
        if (sealed.kind != VaultContentCodec::WriteOutcome::Case::bytes || !sealed.sealed)
            return std::nullopt;
        transcript = QString::fromLatin1(sealed.bytes.toBase64());
    }
    QJsonObject object {
        {QStringLiteral("meetingStartedAtISO"), checkpoint.meetingStartedAtISO},
        {QStringLiteral("lastUpdatedISO"), checkpoint.lastUpdatedISO},
        {QStringLiteral("transcript"), transcript},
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
        for (const MeetingStandIn& standIn : checkpoint.standIns)
            standIns.append(QJsonObject {{QStringLiteral("number"), standIn.number},
                {QStringLiteral("lane"), standIn.system ? QStringLiteral("system") : QStringLiteral("mic")},
                {QStringLiteral("spillFrom"), double(standIn.spillFrom)},
                {QStringLiteral("spillTo"), double(standIn.spillTo)},
                {QStringLiteral("carrySamples"), double(standIn.carrySamples)}});
        object.insert(QStringLiteral("standIns"), standIns);
    }
    if (checkpoint.ended)
        object.insert(QStringLiteral("ended"), true);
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
        checkpoint.standIns.append({int(*number), lane == u"system", *from, *to, *carry});
    }
    checkpoint.ended = object->value(QLatin1String("ended")).toBool(false);

    const QByteArray envelope
        = QByteArray::fromBase64(checkpoint.transcript.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!checkpoint.transcript.isEmpty() && vaultcrypto::SealedSidecar::isSealed(envelope)) {
        if (state.kind() != VaultLockState::Case::unlocked)
            return std::nullopt;
        const VaultContentCodec::ReadOutcome opened = VaultContentCodec::decode(envelope, true, state);
        if (opened.kind != VaultContentCodec::ReadOutcome::Case::plaintext)
            return std::nullopt;
        checkpoint.transcript = QString::fromUtf8(opened.bytes);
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
