#pragma once
#include "meetings/attribution/TranscriptSegment.h"

#include <QList>
#include <QString>

namespace tollvane {

// Whether a microphone preview is only the far side leaking into the microphone: compared with what the system
// lane said lately (its recent finals and its own preview), by the text measures of the echo suppression. Pure.
struct MeetingPreviewEchoGate {
    struct Decision {
        bool hide = false;
        double similarity = 0;
        double containment = 0;
        bool operator==(const Decision&) const = default;
    };
    static constexpr double similarityAtLeast = 0.72;
    static constexpr double containmentAtLeast = 0.55;
    static constexpr double coverageAtLeast = 0.6;
    static constexpr double recentFinalsSeconds = 12.0;

    static Decision decide(const QString& micPreview, const QString& systemText);
    // The share of the preview's words that the fragment echo rule would cut away: 0 kept, 1 dropped.
    static double runRuleCoverage(const QString& micPreview, const QString& systemText);
    // The system finals that ended at most 12 s ago and the system preview, in start order, joined by spaces.
    static QString systemComparisonText(
        const QList<TranscriptSegment>& sysPreview, const QList<TranscriptSegment>& finals, double nowSeconds);
    static QString hideLogLine(double similarity, double containment);
    static QString energyHoldLogLine(double micRMS, double sysRMS);
};

// One run of skipped preview attempts of a lane, logged as one line when the run ends.
struct PreviewSkipStreak {
    QString reason; // "silent" or "cadence"
    int count = 0;
    QString logLine(double bufferedSeconds) const;
    bool operator==(const PreviewSkipStreak&) const = default;
};

} // namespace tollvane
