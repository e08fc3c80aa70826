#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The timing figures of one cloud cleanup, rendered as a suffix of the dictation's cleanup timing line.
struct TollvaneCleanupTelemetry {
    struct ServerTimingEntry {
        QString name;
        qint64 ms = 0;
        friend bool operator==(const ServerTimingEntry&, const ServerTimingEntry&) = default;
    };

    std::optional<QString> model;
    std::optional<qint64> attempts;
    std::optional<qint64> modelMs;
    std::optional<qint64> totalMs;
    std::optional<qint64> clientMs;
    QList<ServerTimingEntry> serverTiming;

    // "" when nothing is known, else ", " and the known parts joined with spaces.
    QString enrichmentSuffix() const;
    friend bool operator==(const TollvaneCleanupTelemetry&, const TollvaneCleanupTelemetry&) = default;
};

// Reads the figures out of a cloud answer. Pure.
struct TollvaneCleanupTelemetryParse {
    // model, attempts and modelMs; all absent when the body is not a JSON object.
    static TollvaneCleanupTelemetry parseBody(const QByteArray& body);
    static QList<TollvaneCleanupTelemetry::ServerTimingEntry> parseServerTiming(
        const std::optional<QByteArray>& header);
};

} // namespace tollvane
