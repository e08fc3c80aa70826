#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// The companion's transcript search: whole paragraphs match when their text (speaker label left out) holds the
// trimmed query, case and diacritics ignored. Pure.
struct CompanionTranscriptSearch {
    static QList<int> filterIndices(const QStringList& lines, const QString& query);
    static QStringList filter(const QStringList& lines, const QString& query);
    static int matchingParagraphCount(const QStringList& lines, const QString& query);
    // None for a blank query; "1 match" or "N matches" (fixed English).
    static std::optional<QString> matchSummary(int matchCount, const QString& query);
};

} // namespace tollvane
