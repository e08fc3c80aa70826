#include "meetings/calls/HuddlePromptDiagnostics.h"

#include "meetings/session/MeetingController.h"

namespace tollvane {

namespace {

QString evidenceFields(const CallResolution::Evidence& evidence, int ticks, const QString& verdicts)
{
    // One pass: a match that is a URL holds escapes such as "%3a", which a later arg() would take for a marker.
    return QStringLiteral("bundle=\"%1\" match=\"%2\" ticks=%3 verdicts=%4")
        .arg(evidence.bundleID, evidence.match, QString::number(ticks), verdicts);
}

const CallResolution::Evidence& fallbackEvidence()
{
    static const CallResolution::Evidence unknown {QStringLiteral("unknown"), QStringLiteral("unknown")};
    return unknown;
}

} // namespace

QString HuddlePromptBarTag::of(const BarState& bar)
{
    switch (bar.kind) {
    case BarState::Kind::meetingDetected:
        return QStringLiteral("meetingDetected(%1)").arg(CallSourceSlug::of(bar.source));
    case BarState::Kind::idle:
        return QStringLiteral("idle");
    case BarState::Kind::listening:
        return QStringLiteral("listening");
    case BarState::Kind::transcribing:
        return QStringLiteral("transcribing");
    case BarState::Kind::cleaning:
        return QStringLiteral("cleaning");
    case BarState::Kind::recovered:
        return QStringLiteral("recovered");
    case BarState::Kind::captured:
        return QStringLiteral("captured");
    case BarState::Kind::attention:
        return QStringLiteral("attention");
    case BarState::Kind::offer:
        return QStringLiteral("offer");
    case BarState::Kind::downloading:
        return QStringLiteral("downloading");
    }
    return QStringLiteral("idle");
}

QString HuddlePromptPresentation::logLine() const
{
    if (kind == Kind::shown)
        return QStringLiteral("huddle-prompt: shown (%1)").arg(CallSourceSlug::of(source));
    return QStringLiteral("huddle-prompt: deferred (%1, bar=%2)").arg(CallSourceSlug::of(source), HuddlePromptBarTag::of(bar));
}

QStringList HuddlePromptLogGate::shouldEmit(
    const std::optional<HuddlePromptPresentation>& presentation, const std::optional<HuddlePromptAnomaly>& anomaly)
{
    const Snapshot snapshot {presentation, anomaly};
    QStringList out;
    if (!last || *last != snapshot) {
        if (presentation)
            out << presentation->logLine();
        if (anomaly)
            out << QStringLiteral("huddle-prompt: anomaly, bar wedged at %1 with no active dictation")
                       .arg(HuddlePromptBarTag::of(anomaly->bar));
    }
    last = snapshot;
    return out;
}

QString HuddlePromptDiagnostics::verdictSummary() const
{
    return QStringLiteral("live:%1/ended:%2/unknown:%3").arg(live).arg(ended).arg(unknown);
}

std::optional<QString> HuddlePromptDiagnostics::shownLine(
    const std::optional<HuddlePromptPresentation>& presentation, int ticks)
{
    if (!presentation || presentation->kind != HuddlePromptPresentation::Kind::shown) {
        shownSource.reset();
        return std::nullopt;
    }
    const CallSource s = presentation->source;
    if (shownSource == s)
        return std::nullopt;
    shownSource = s;
    const auto it = evidence.constFind(s);
    return QStringLiteral("huddle-prompt: shown detail (%1) ").arg(CallSourceSlug::of(s))
        + evidenceFields(it == evidence.constEnd() ? fallbackEvidence() : *it, ticks, verdictSummary());
}

QString HuddlePromptDiagnostics::dismissedLine(const HuddleDetector::Dismissal& dismissal) const
{
    const auto it = evidence.constFind(dismissal.source);
    return QStringLiteral("huddle-prompt: auto-dismissed (%1, %2) ")
               .arg(CallSourceSlug::of(dismissal.source),
                   dismissal.reason == HuddleDetector::Dismissal::Reason::expired ? QStringLiteral("expired")
                                                                                 : QStringLiteral("source-ended"))
        + evidenceFields(it == evidence.constEnd() ? fallbackEvidence() : *it, dismissal.ticks, verdictSummary());
}

} // namespace tollvane
