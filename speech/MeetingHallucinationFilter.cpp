#include "speech/MeetingHallucinationFilter.h"

#include "speech/MeetingSegmentChecks.h"

#include <array>
#include <cmath>
#include <utility>

namespace tollvane {

namespace {

const std::array<std::pair<MeetingHallucinationFilter::Rule, const char*>, 4> kRuleRaw = {{
    {MeetingHallucinationFilter::Rule::lowConfidence, "low-confidence"},
    {MeetingHallucinationFilter::Rule::fillerAtHardCut, "filler-at-hard-cut"},
    {MeetingHallucinationFilter::Rule::fillerKeptAudible, "filler-kept-audible"},
    {MeetingHallucinationFilter::Rule::repetitionLoop, "repetition-loop"},
}};

} // namespace

const QSet<QString>& MeetingFillerKillList::phrases()
{
    static const QSet<QString> set = {QStringLiteral("thank you"), QStringLiteral("thanks for watching"),
        QStringLiteral("okay"), QStringLiteral("you"), QStringLiteral("."), QStringLiteral("thanks")};
    return set;
}

QString MeetingFillerKillList::normalize(const QString& text)
{
    QString s = text.toLower().trimmed();
    if (s.size() > 1 && s.endsWith(QLatin1Char('.'))) {
        s.chop(1);
        s = s.trimmed();
    }
    return s;
}

QString MeetingHallucinationFilter::toRaw(Rule rule)
{
    for (const auto& [r, raw] : kRuleRaw) {
        if (r == rule)
            return QString::fromLatin1(raw);
    }
    return QString();
}

std::optional<MeetingHallucinationFilter::Rule> MeetingHallucinationFilter::ruleFromRaw(const QString& raw)
{
    for (const auto& [r, text] : kRuleRaw) {
        if (raw == QLatin1String(text))
            return r;
    }
    return std::nullopt;
}

MeetingHallucinationFilter::Outcome MeetingHallucinationFilter::apply(const QList<DecodedSegment>& segments,
    bool chunkWasHardCut, std::optional<std::span<const float>> samples, float sampleRate,
    const MeetingSegmentChecks& checks)
{
    Outcome outcome;
    for (const DecodedSegment& segment : segments) {
        // Strict comparisons: a NaN in either field never suppresses.
        if (segment.noSpeechProb > 0.6f && segment.avgLogprob < -1.0f) {
            outcome.suppressed.append({segment, Rule::lowConfidence});
            continue;
        }
        const QStringList tokens = checks.repeatLoopTokens(segment.text);
        if (tokens.size() >= 12 && checks.maxRepeatCoverage(tokens) >= 0.6) {
            outcome.suppressed.append({segment, Rule::repetitionLoop});
            continue;
        }
        if (chunkWasHardCut
            && MeetingFillerKillList::phrases().contains(MeetingFillerKillList::normalize(segment.text))) {
            const bool audible = samples
                && checks.hasAudibleSpeech(*samples, double(segment.start), double(segment.end), double(sampleRate));
            if (!audible) {
                outcome.suppressed.append({segment, Rule::fillerAtHardCut});
                continue;
            }
            outcome.keptFillers.append(segment);
        }
        outcome.kept.append(segment);
    }
    return outcome;
}

} // namespace tollvane
