#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// One dictation or meeting run in the metrics log. Keys are the field names, in field order; absent optionals
// are left out.
struct RunRecord {
    QString id; // shared with the dictation's trace and evaluation capture
    QString startedAt; // ISO 8601, UTC, whole seconds
    QString kind; // "dictation" or "meeting"
    QString model;
    QStringList promptVersions;
    std::optional<qint64> loadMs;
    qint64 transcribeMs = 0;
    std::optional<qint64> cleanMs;
    std::optional<qint64> structureMs;
    qint64 totalMs = 0;
    qint64 rawChars = 0;
    std::optional<qint64> cleanedChars;
    bool fellBack = false;
    QString authMode;
    std::optional<qint64> cleanWindows;
    std::optional<qint64> chunkCount;
    std::optional<qint64> earlyWindows;
    std::optional<QString> cleanupSkipReason;
    std::optional<qint64> cleanLoadMs;
    std::optional<qint64> cleanPromptEvalMs;
    std::optional<qint64> cleanEvalMs;

    bool operator==(const RunRecord&) const = default;

    QByteArray toJson() const;
    static std::optional<RunRecord> fromJson(const QByteArray& json);
};

} // namespace tollvane
