#include "cleanup/TollvaneCleanupTelemetry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace tollvane {

namespace {

// Toward zero; a value that is not finite or does not fit 64 bits is no value.
std::optional<qint64> truncated(double value)
{
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18)
        return std::nullopt;
    return qint64(std::trunc(value));
}

} // namespace

QString TollvaneCleanupTelemetry::enrichmentSuffix() const
{
    QStringList parts;
    if (model)
        parts << QStringLiteral("model=") + *model;
    if (attempts)
        parts << QStringLiteral("attempts=%1").arg(*attempts);
    if (modelMs) {
        parts << QStringLiteral("model_ms=%1").arg(*modelMs);
        qint64 overhead = 0;
        if (totalMs && !__builtin_sub_overflow(*totalMs, *modelMs, &overhead))
            parts << QStringLiteral("server_overhead_ms=%1").arg(overhead);
    }
    if (clientMs)
        parts << QStringLiteral("client_ms=%1").arg(*clientMs);
    if (!serverTiming.isEmpty()) {
        QStringList entries;
        for (const auto& entry : serverTiming)
            entries << QStringLiteral("%1:%2").arg(entry.name).arg(entry.ms);
        parts << QStringLiteral("st=") + entries.join(u',');
    }
    return parts.isEmpty() ? QString() : QStringLiteral(", ") + parts.join(u' ');
}

TollvaneCleanupTelemetry TollvaneCleanupTelemetryParse::parseBody(const QByteArray& body)
{
    TollvaneCleanupTelemetry telemetry;
    const auto doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return telemetry;
    const auto object = doc.object();
    if (const auto model = object.value(QStringLiteral("model")); model.isString())
        telemetry.model = model.toString();
    const auto attempts = object.value(QStringLiteral("attempts"));
    if (!attempts.isArray())
        return telemetry;
    const auto list = attempts.toArray();
    for (const auto& element : list) {
        if (!element.isObject())
            return telemetry; // not an array of objects
    }
    std::optional<qint64> sum = 0;
    for (const auto& element : list) {
        const auto duration = element.toObject().value(QStringLiteral("duration_ms"));
        // A sum that does not fit 64 bits is no value, like a single duration that does not.
        if (duration.isDouble() && sum
            && __builtin_add_overflow(*sum, truncated(duration.toDouble()).value_or(0), &*sum))
            sum.reset();
    }
    telemetry.attempts = list.size();
    telemetry.modelMs = sum;
    return telemetry;
}

QList<TollvaneCleanupTelemetry::ServerTimingEntry> TollvaneCleanupTelemetryParse::parseServerTiming(
    const std::optional<QByteArray>& header)
{
    QList<TollvaneCleanupTelemetry::ServerTimingEntry> entries;
    if (!header)
        return entries;
    const auto trimTabs = [](QString s) {
        while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
            s.remove(0, 1);
        while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
            s.chop(1);
        return s;
    };
    const QString value = trimTabs(QString::fromUtf8(*header));
    if (value.isEmpty())
        return entries;
    for (const QString& metric : value.split(u',', Qt::SkipEmptyParts)) {
        QStringList parts;
        for (const QString& part : metric.split(u';', Qt::SkipEmptyParts))
            parts << trimTabs(part);
        if (parts.isEmpty() || parts.front().isEmpty())
            continue;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (!parts[i].startsWith(QLatin1String("dur=")))
                continue;
            bool ok = false;
            const double ms = parts[i].mid(4).toDouble(&ok);
            if (const auto whole = ok ? truncated(ms) : std::nullopt)
                entries.append({parts.front(), *whole});
            break;
        }
    }
    return entries;
}

} // namespace tollvane
