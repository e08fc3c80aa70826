#pragma once
#include "dictation/bar/BarState.h"
#include "meetings/calls/CallDetectors.h"
#include "meetings/calls/CallResolution.h"

#include <QHash>
#include <QStringList>
#include <optional>

namespace tollvane {

// Whether the prompt the detector offers is on the bar, or held back behind another bar state.
struct HuddlePromptPresentation {
    enum class Kind { shown, deferred };
    Kind kind = Kind::shown;
    CallSource source = CallSource::zoom;
    BarState bar; // what the bar shows instead, for deferred
    bool operator==(const HuddlePromptPresentation&) const = default;
    QString logLine() const;
};

// The bar sits in a dictation state although no dictation runs.
struct HuddlePromptAnomaly {
    BarState bar;
    bool operator==(const HuddlePromptAnomaly&) const = default;
};

struct HuddlePromptBarTag {
    static QString of(const BarState& bar);
};

// Writes the presentation and anomaly lines only when either changes.
struct HuddlePromptLogGate {
    struct Snapshot {
        std::optional<HuddlePromptPresentation> presentation;
        std::optional<HuddlePromptAnomaly> anomaly;
        bool operator==(const Snapshot&) const = default;
    };
    std::optional<Snapshot> last;
    QStringList shouldEmit(
        const std::optional<HuddlePromptPresentation>& presentation, const std::optional<HuddlePromptAnomaly>& anomaly);
};

// The evidence of each source and the liveness verdicts counted since the prompt began, for the detail lines of
// a shown and of an automatically dismissed prompt.
struct HuddlePromptDiagnostics {
    QHash<CallSource, CallResolution::Evidence> evidence;
    int live = 0;
    int ended = 0;
    int unknown = 0;
    std::optional<CallSource> shownSource;

    QString verdictSummary() const;
    std::optional<QString> shownLine(const std::optional<HuddlePromptPresentation>& presentation, int ticks);
    QString dismissedLine(const HuddleDetector::Dismissal& dismissal) const;
};

} // namespace tollvane
