#include "meetings/recorder/MeetingAttributionDigest.h"

#include "diagnostics/CappedJsonLines.h"
#include "foundation/SerialQueue.h"
#include "meetings/echo/EchoSuppression.h"
#include "meetings/attribution/TranscriptText.h"
#include "platform/paths/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace tollvane {

namespace {

bool hasAll(const QJsonObject& o, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (!o.contains(QLatin1String(key)))
            return false;
    }
    return true;
}

QJsonObject routeJson(const MeetingOutputRoute& r)
{
    return {{QStringLiteral("name"), r.name}, {QStringLiteral("transport"), r.transport},
        {QStringLiteral("route"), r.route}};
}

std::optional<MeetingOutputRoute> routeFrom(const QJsonValue& v)
{
    const QJsonObject o = v.toObject();
    if (!v.isObject() || !o.value(QLatin1String("name")).isString() || !o.value(QLatin1String("transport")).isString()
        || !o.value(QLatin1String("route")).isString())
        return std::nullopt;
    return MeetingOutputRoute {o.value(QLatin1String("name")).toString(), o.value(QLatin1String("transport")).toString(),
        o.value(QLatin1String("route")).toString()};
}

// Reads an optional key: absent or null is none; anything else must decode.
template<typename T, typename F>
bool optionalField(const QJsonObject& o, const char* key, std::optional<T>& out, F decode)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    out = decode(v);
    return out.has_value();
}

// A list key: absent reads as empty when `required` is false; every element must decode.
template<typename T, typename F>
bool listField(const QJsonObject& o, const char* key, bool required, QList<T>& out, F decode)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return !required;
    if (!v.isArray())
        return false;
    for (const QJsonValue& item : v.toArray()) {
        const std::optional<T> decoded = decode(item.toObject());
        if (!item.isObject() || !decoded)
            return false;
        out.append(*decoded);
    }
    return true;
}

bool isNumber(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).isDouble();
}

bool isInteger(const QJsonObject& o, const char* key)
{
    const double v = o.value(QLatin1String(key)).toDouble(0.5);
    return isNumber(o, key) && std::floor(v) == v && std::abs(v) < 2147483648.0;
}

} // namespace

QString MeetingEchoPairDigest::hash(const QString& text)
{
    const QByteArray digest
        = QCryptographicHash::hash(EchoSuppression::normalize(text).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

MeetingEchoPairDigest MeetingEchoPairDigest::make(
    double atSeconds, const QString& micText, const QString& sysText, double similarity)
{
    return {atSeconds, hash(micText), int(TranscriptText::graphemeCount(micText)), hash(sysText),
        int(TranscriptText::graphemeCount(sysText)), std::round(similarity * 10000.0) / 10000.0};
}

QByteArray MeetingAttributionDigest::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("sessionID"), sessionID);
    o.insert(QStringLiteral("startedAtISO"), startedAtISO);
    o.insert(QStringLiteral("finalizedAtISO"), finalizedAtISO);
    o.insert(QStringLiteral("outcome"), outcome);
    o.insert(QStringLiteral("echoSuppressionDropped"), echoSuppressionDropped);
    o.insert(QStringLiteral("echoSuppressionTotal"), echoSuppressionTotal);
    if (inputDeviceAtStart)
        o.insert(QStringLiteral("inputDeviceAtStart"), inputDeviceAtStart->toJson());
    if (inputDeviceAtStop)
        o.insert(QStringLiteral("inputDeviceAtStop"), inputDeviceAtStop->toJson());
    QJsonArray changes;
    for (const DeviceChange& c : inputDeviceChanges)
        changes.append(QJsonObject {{QStringLiteral("atSeconds"), c.atSeconds}, {QStringLiteral("old"), c.old.toJson()},
            {QStringLiteral("new"), c.changed.toJson()}});
    o.insert(QStringLiteral("inputDeviceChanges"), changes);
    QJsonArray segs;
    for (const Segment& s : segments)
        segs.append(QJsonObject {{QStringLiteral("source"), s.source}, {QStringLiteral("start"), s.start},
            {QStringLiteral("end"), s.end}, {QStringLiteral("charCount"), s.charCount}});
    o.insert(QStringLiteral("segments"), segs);
    if (outputRouteAtStart)
        o.insert(QStringLiteral("outputRouteAtStart"), routeJson(*outputRouteAtStart));
    if (outputRouteAtStop)
        o.insert(QStringLiteral("outputRouteAtStop"), routeJson(*outputRouteAtStop));
    QJsonArray cuts;
    for (const MeetingChunkBoundary& b : chunkBoundaries)
        cuts.append(QJsonObject {{QStringLiteral("index"), b.index}, {QStringLiteral("start"), b.start},
            {QStringLiteral("end"), b.end}, {QStringLiteral("reason"), b.reason}});
    o.insert(QStringLiteral("chunkBoundaries"), cuts);
    QJsonArray verdicts;
    for (const MeetingEnergyVerdictRecord& v : energyVerdicts)
        verdicts.append(QJsonObject {{QStringLiteral("start"), v.start}, {QStringLiteral("end"), v.end},
            {QStringLiteral("verdict"), v.verdict}, {QStringLiteral("micPeak"), double(v.micPeak)},
            {QStringLiteral("sysPeak"), double(v.sysPeak)},
            {QStringLiteral("micDominanceRatio"), double(v.micDominanceRatio)},
            {QStringLiteral("windowsFound"), v.windowsFound}});
    o.insert(QStringLiteral("energyVerdicts"), verdicts);
    QJsonArray pairs;
    for (const MeetingEchoPairDigest& p : echoPairs)
        pairs.append(QJsonObject {{QStringLiteral("atSeconds"), p.atSeconds}, {QStringLiteral("micHash"), p.micHash},
            {QStringLiteral("micLength"), p.micLength}, {QStringLiteral("sysHash"), p.sysHash},
            {QStringLiteral("sysLength"), p.sysLength}, {QStringLiteral("similarity"), p.similarity}});
    o.insert(QStringLiteral("echoPairs"), pairs);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<MeetingAttributionDigest> MeetingAttributionDigest::fromJson(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    MeetingAttributionDigest d;
    for (const auto& [key, field] : {std::pair {"sessionID", &d.sessionID}, std::pair {"startedAtISO", &d.startedAtISO},
             std::pair {"finalizedAtISO", &d.finalizedAtISO}, std::pair {"outcome", &d.outcome}}) {
        if (!o.value(QLatin1String(key)).isString())
            return std::nullopt;
        *field = o.value(QLatin1String(key)).toString();
    }
    if (!isInteger(o, "echoSuppressionDropped") || !isInteger(o, "echoSuppressionTotal"))
        return std::nullopt;
    d.echoSuppressionDropped = o.value(QLatin1String("echoSuppressionDropped")).toInt();
    d.echoSuppressionTotal = o.value(QLatin1String("echoSuppressionTotal")).toInt();
    const auto device = [](const QJsonValue& v) {
        return v.isObject() ? AudioDeviceIdentity::fromJson(v.toObject()) : std::nullopt;
    };
    if (!optionalField(o, "inputDeviceAtStart", d.inputDeviceAtStart, device)
        || !optionalField(o, "inputDeviceAtStop", d.inputDeviceAtStop, device)
        || !optionalField(o, "outputRouteAtStart", d.outputRouteAtStart, routeFrom)
        || !optionalField(o, "outputRouteAtStop", d.outputRouteAtStop, routeFrom))
        return std::nullopt;
    const bool ok = listField(o, "inputDeviceChanges", true, d.inputDeviceChanges,
                        [](const QJsonObject& c) -> std::optional<DeviceChange> {
                            const auto old = c.value(QLatin1String("old")).isObject()
                                ? AudioDeviceIdentity::fromJson(c.value(QLatin1String("old")).toObject())
                                : std::nullopt;
                            const auto changed = c.value(QLatin1String("new")).isObject()
                                ? AudioDeviceIdentity::fromJson(c.value(QLatin1String("new")).toObject())
                                : std::nullopt;
                            if (!isNumber(c, "atSeconds") || !old || !changed)
                                return std::nullopt;
                            return DeviceChange {c.value(QLatin1String("atSeconds")).toDouble(), *old, *changed};
                        })
        && listField(o, "segments", true, d.segments,
            [](const QJsonObject& s) -> std::optional<Segment> {
                if (!s.value(QLatin1String("source")).isString() || !isNumber(s, "start") || !isNumber(s, "end")
                    || !isInteger(s, "charCount"))
                    return std::nullopt;
                return Segment {s.value(QLatin1String("source")).toString(), s.value(QLatin1String("start")).toDouble(),
                    s.value(QLatin1String("end")).toDouble(), s.value(QLatin1String("charCount")).toInt()};
            })
        && listField(o, "chunkBoundaries", false, d.chunkBoundaries,
            [](const QJsonObject& b) -> std::optional<MeetingChunkBoundary> {
                if (!hasAll(b, {"index", "start", "end", "reason"}) || !isInteger(b, "index") || !isNumber(b, "start")
                    || !isNumber(b, "end") || !b.value(QLatin1String("reason")).isString())
                    return std::nullopt;
                return MeetingChunkBoundary {b.value(QLatin1String("index")).toInt(),
                    b.value(QLatin1String("start")).toDouble(), b.value(QLatin1String("end")).toDouble(),
                    b.value(QLatin1String("reason")).toString()};
            })
        && listField(o, "energyVerdicts", false, d.energyVerdicts,
            [](const QJsonObject& v) -> std::optional<MeetingEnergyVerdictRecord> {
                for (const char* key : {"start", "end", "micPeak", "sysPeak", "micDominanceRatio"}) {
                    if (!isNumber(v, key))
                        return std::nullopt;
                }
                if (!v.value(QLatin1String("verdict")).isString() || !isInteger(v, "windowsFound"))
                    return std::nullopt;
                return MeetingEnergyVerdictRecord {v.value(QLatin1String("start")).toDouble(),
                    v.value(QLatin1String("end")).toDouble(), v.value(QLatin1String("verdict")).toString(),
                    float(v.value(QLatin1String("micPeak")).toDouble()),
                    float(v.value(QLatin1String("sysPeak")).toDouble()),
                    float(v.value(QLatin1String("micDominanceRatio")).toDouble()),
                    v.value(QLatin1String("windowsFound")).toInt()};
            })
        && listField(o, "echoPairs", false, d.echoPairs, [](const QJsonObject& p) -> std::optional<MeetingEchoPairDigest> {
               if (!isNumber(p, "atSeconds") || !p.value(QLatin1String("micHash")).isString()
                   || !isInteger(p, "micLength") || !p.value(QLatin1String("sysHash")).isString()
                   || !isInteger(p, "sysLength") || !isNumber(p, "similarity"))
                   return std::nullopt;
               return MeetingEchoPairDigest {p.value(QLatin1String("atSeconds")).toDouble(),
                   p.value(QLatin1String("micHash")).toString(), p.value(QLatin1String("micLength")).toInt(),
                   p.value(QLatin1String("sysHash")).toString(), p.value(QLatin1String("sysLength")).toInt(),
                   p.value(QLatin1String("similarity")).toDouble()};
           });
    if (!ok)
        return std::nullopt;
    return d;
}

QString MeetingAttributionDigestLog::defaultDir()
{
    return AppPaths::applicationSupportDir();
}

void MeetingAttributionDigestLog::append(const MeetingAttributionDigest& digest) const
{
    JsonLinesFile::storeQueue(queueLabel).sync(
        [&] { CappedJsonLines::append(m_dir, QString::fromLatin1(fileName), digest, cap); });
}

QList<MeetingAttributionDigest> MeetingAttributionDigestLog::allDigests() const
{
    QList<MeetingAttributionDigest> out;
    const auto bytes = JsonLinesFile::read(QDir(m_dir).filePath(QString::fromLatin1(fileName)));
    if (!bytes)
        return out;
    for (const QByteArray& line : vaultcrypto::SealedSidecar::splitLines(*bytes)) {
        if (auto digest = MeetingAttributionDigest::fromJson(line))
            out.append(*digest);
    }
    return out;
}

} // namespace tollvane
