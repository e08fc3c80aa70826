#include "platform/recognizer/DecodeParts.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tollvane {

namespace {

float windowRms(std::span<const float> window)
{
    double sum = 0;
    for (float s : window)
        sum += double(s) * double(s);
    return window.empty() ? 0.0f : float(std::sqrt(sum / double(window.size())));
}

// The stretches of `samples` between runs of digital silence, in order.
std::vector<DecodePart> partsBetweenSilences(std::span<const float> samples)
{
    std::vector<DecodePart> parts;
    const size_t n = samples.size();
    size_t partStart = 0;
    std::optional<size_t> runStart;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && std::fabs(samples[i]) <= DecodeParts::silentPeak) {
            if (!runStart)
                runStart = i;
            continue;
        }
        if (runStart && i - *runStart >= DecodeParts::silentRunSamples) {
            // Silence at either end of the buffer goes whole; between words its edges stay with them.
            const size_t cutFrom = *runStart == 0 ? 0 : *runStart + DecodeParts::edgeSamples;
            const size_t cutTo = i == n ? n : i - DecodeParts::edgeSamples;
            if (cutFrom > partStart)
                parts.push_back({partStart, cutFrom});
            partStart = cutTo;
        }
        runStart.reset();
    }
    if (partStart < n)
        parts.push_back({partStart, n});
    return parts;
}

// `part` cut at its quiet runs into `out`.
void splitQuiet(std::span<const float> samples, const DecodePart& part, float limit, std::vector<DecodePart>& out)
{
    size_t from = part.begin;
    const auto cut = [&](size_t runStart, size_t runEnd) {
        const size_t quietFrom = runStart == part.begin ? part.begin : runStart + DecodeParts::edgeSamples;
        const size_t quietTo = runEnd == part.end ? part.end : runEnd - DecodeParts::edgeSamples;
        if (quietFrom > from)
            out.push_back({from, quietFrom});
        out.push_back({quietFrom, quietTo, true});
        from = quietTo;
    };
    size_t runStart = part.begin;
    size_t runWindows = 0;
    for (size_t at = part.begin; at < part.end; at += DecodeParts::levelWindowSamples) {
        const size_t end = std::min(part.end, at + DecodeParts::levelWindowSamples);
        if (windowRms(samples.subspan(at, end - at)) < limit) {
            if (runWindows++ == 0)
                runStart = at;
            continue;
        }
        if (runWindows >= DecodeParts::quietRunWindows)
            cut(runStart, at);
        runWindows = 0;
    }
    if (runWindows >= DecodeParts::quietRunWindows)
        cut(runStart, part.end);
    if (from < part.end)
        out.push_back({from, part.end});
}

} // namespace

float DecodeParts::speechLevel(std::span<const float> samples)
{
    std::vector<float> levels;
    for (size_t at = 0; at + levelWindowSamples <= samples.size(); at += levelWindowSamples) {
        const auto window = samples.subspan(at, levelWindowSamples);
        if (std::any_of(window.begin(), window.end(), [](float s) { return std::fabs(s) > silentPeak; }))
            levels.push_back(windowRms(window));
    }
    if (levels.empty())
        return 0;
    const auto at = levels.begin() + std::ptrdiff_t(levels.size() * 9 / 10);
    std::nth_element(levels.begin(), at, levels.end());
    return *at;
}

std::vector<DecodePart> DecodeParts::plan(std::span<const float> samples)
{
    const std::vector<DecodePart> loud = partsBetweenSilences(samples);
    const float limit = speechLevel(samples) * quietBelowLevel;
    if (!(limit > 0))
        return loud;
    std::vector<DecodePart> parts;
    for (const DecodePart& part : loud)
        splitQuiet(samples, part, limit, parts);
    return parts;
}

} // namespace tollvane
