#include "meetings/speakers/VoicePrintToolkit.h"

#include "meetings/attribution/SpeakerCentroidMatcher.h"
#include "packages/KlavonKit/KlavonMLX/FrontEnd.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tollvane {

namespace {

constexpr int kBands = 24;
constexpr double kMinFrameRms = 0.008;
constexpr double kRelativeFrameRms = 0.03;
constexpr double kPitchWeight = 1.5;
// A component every embedding handed on shares. It lifts cosine similarity toward one evenly, onto the scale the
// speaker matcher's threshold is set for (trained embeddings): a single window of a voice then scores above it
// against that voice's centroid, where a bare print often fell short and minted the voice a second number, while
// two voices stay below. The clustering within a block works on the bare prints.
constexpr float kSharedLevel = 3.5f;
// Means and spreads of the raw features over the windows of four synthetic voices (two lower male, one higher
// male, one female) speaking twenty sentences each, so that a print measures how a voice departs from voices in
// general and cosine similarity can tell voices apart.
constexpr std::array<double, VoicePrintToolkit::printLength> kFeatureMean {
    3.164, 0.985, 3.936, -1.348, -0.661, -0.447, -1.712, -1.57, -0.42, -0.882, -0.049, -0.988, 4.771};
constexpr std::array<double, VoicePrintToolkit::printLength> kFeatureSpread {
    2.968, 2.631, 1.812, 1.511, 1.077, 1.02, 0.722, 0.639, 0.473, 0.517, 0.371, 0.391, 0.259};

double frameRms(std::span<const float> samples, int frame)
{
    const size_t from = size_t(frame) * VoicePrintToolkit::frameSamples;
    const size_t to = std::min(samples.size(), from + VoicePrintToolkit::frameSamples);
    if (from >= to)
        return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * double(samples[i]);
    return std::sqrt(sum / double(to - from));
}

std::vector<bool> voicedFrames(std::span<const float> samples)
{
    const int frames = int(samples.size() / VoicePrintToolkit::frameSamples);
    std::vector<double> rms(size_t(std::max(frames, 0)));
    double loudest = 0;
    for (int f = 0; f < frames; ++f) {
        rms[size_t(f)] = frameRms(samples, f);
        loudest = std::max(loudest, rms[size_t(f)]);
    }
    const double floor = std::max(kMinFrameRms, kRelativeFrameRms * loudest);
    std::vector<bool> voiced(rms.size());
    for (size_t f = 0; f < rms.size(); ++f)
        voiced[f] = rms[f] > floor;
    return voiced;
}

// Pitch of the 40 ms around a frame's centre at 8 kHz: the shortest lag whose normalized autocorrelation comes
// within 10% of the best (so a period is not mistaken for two), when the best is clearly periodic.
std::optional<double> framePitch(std::span<const float> samples, int frame)
{
    constexpr int span = 640;
    constexpr int minLag = 20; // 400 Hz at 8 kHz
    constexpr int maxLag = 134; // 60 Hz
    const qint64 centre = qint64(frame) * VoicePrintToolkit::frameSamples + VoicePrintToolkit::frameSamples / 2;
    const qint64 from = centre - span / 2;
    if (from < 0 || from + span > qint64(samples.size()))
        return std::nullopt;
    std::array<double, span / 2> x {};
    double mean = 0;
    for (int i = 0; i < span / 2; ++i) {
        x[size_t(i)] = 0.5 * (double(samples[size_t(from + 2 * i)]) + double(samples[size_t(from + 2 * i + 1)]));
        mean += x[size_t(i)];
    }
    mean /= double(x.size());
    for (double& v : x)
        v -= mean;
    std::array<double, maxLag + 1> r {};
    double best = 0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double dot = 0, a = 0, b = 0;
        for (int t = 0; t + lag < int(x.size()); ++t) {
            dot += x[size_t(t)] * x[size_t(t + lag)];
            a += x[size_t(t)] * x[size_t(t)];
            b += x[size_t(t + lag)] * x[size_t(t + lag)];
        }
        r[size_t(lag)] = (a > 0 && b > 0) ? dot / std::sqrt(a * b) : 0;
        best = std::max(best, r[size_t(lag)]);
    }
    if (best < 0.6)
        return std::nullopt;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const bool peak = lag == minLag || lag == maxLag
            || (r[size_t(lag)] >= r[size_t(lag - 1)] && r[size_t(lag)] >= r[size_t(lag + 1)]);
        if (peak && r[size_t(lag)] >= 0.9 * best)
            return 8000.0 / double(lag);
    }
    return std::nullopt;
}

} // namespace

std::vector<VoicePrintToolkit::Window> VoicePrintToolkit::voicedWindows(std::span<const float> samples)
{
    const std::vector<bool> voiced = voicedFrames(samples);
    const int frames = int(voiced.size());
    std::vector<Window> out;
    const auto close = [&](int first, int last) {
        for (int at = first; at < last; at += maxWindowFrames) {
            const int end = std::min(last, at + maxWindowFrames);
            const int count = int(std::count(voiced.begin() + at, voiced.begin() + end, true));
            if (count >= minVoicedFrames)
                out.push_back({at, end});
        }
    };
    int runStart = -1;
    int lastVoiced = -1;
    for (int f = 0; f < frames; ++f) {
        if (!voiced[size_t(f)])
            continue;
        if (runStart < 0) {
            runStart = f;
        } else if (f - lastVoiced > gapFrames) {
            close(runStart, lastVoiced + 1);
            runStart = f;
        }
        lastVoiced = f;
    }
    if (runStart >= 0)
        close(runStart, lastVoiced + 1);
    return out;
}

std::optional<double> VoicePrintToolkit::medianPitch(std::span<const float> samples, int first, int last)
{
    std::vector<double> pitches;
    for (int f = first; f < last; f += 2) {
        if (const auto p = framePitch(samples, f))
            pitches.push_back(*p);
    }
    if (pitches.size() < 5)
        return std::nullopt;
    std::nth_element(pitches.begin(), pitches.begin() + qsizetype(pitches.size() / 2), pitches.end());
    return pitches[pitches.size() / 2];
}

std::vector<double> VoicePrintToolkit::features(
    const std::vector<float>& logMel, int frames, std::span<const float> samples, const Window& window)
{
    const std::vector<bool> voiced = voicedFrames(samples);
    std::array<double, kBands> envelope {};
    int counted = 0;
    for (int f = window.first; f < window.last && f < frames; ++f) {
        if (size_t(f) < voiced.size() && !voiced[size_t(f)])
            continue;
        ++counted;
        for (int b = 0; b < kBands; ++b) {
            const int lo = b * klavon::FrontEnd::melBins / kBands;
            const int hi = (b + 1) * klavon::FrontEnd::melBins / kBands;
            double sum = 0;
            for (int m = lo; m < hi; ++m)
                sum += double(logMel[size_t(m) * size_t(frames) + size_t(f)]);
            envelope[size_t(b)] += sum / double(hi - lo);
        }
    }
    std::vector<double> out(printLength, 0.0);
    if (counted > 0) {
        for (double& e : envelope)
            e /= double(counted);
        for (int k = 1; k <= cepstra; ++k) {
            double c = 0;
            for (int b = 0; b < kBands; ++b)
                c += envelope[size_t(b)] * std::cos(M_PI * double(k) * (double(b) + 0.5) / double(kBands));
            out[size_t(k - 1)] = c * std::sqrt(2.0 / double(kBands));
        }
    }
    const std::optional<double> pitch = medianPitch(samples, window.first, window.last);
    out[cepstra] = pitch ? std::log(*pitch) : kFeatureMean[cepstra];
    return out;
}

std::vector<float> VoicePrintToolkit::print(const std::vector<double>& features)
{
    std::vector<float> out(printLength, 0.0f);
    for (size_t i = 0; i < out.size() && i < features.size(); ++i) {
        const double z = (features[i] - kFeatureMean[i]) / kFeatureSpread[i];
        out[i] = float(i == size_t(cepstra) ? kPitchWeight * z : z);
    }
    return out;
}

std::vector<int> VoicePrintToolkit::cluster(const std::vector<std::vector<float>>& prints, double threshold)
{
    const size_t n = prints.size();
    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < n; ++i)
        groups.push_back({i});
    std::vector<std::vector<double>> sim(n, std::vector<double>(n, 0));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            sim[i][j] = sim[j][i] = SpeakerCentroidMatcher::similarity(prints[i], prints[j]);
    while (groups.size() > 1) {
        double best = -2;
        size_t bi = 0, bj = 0;
        for (size_t a = 0; a < groups.size(); ++a) {
            for (size_t b = a + 1; b < groups.size(); ++b) {
                double sum = 0;
                for (size_t i : groups[a])
                    for (size_t j : groups[b])
                        sum += sim[i][j];
                const double average = sum / double(groups[a].size() * groups[b].size());
                if (average > best) {
                    best = average;
                    bi = a;
                    bj = b;
                }
            }
        }
        if (best < threshold)
            break;
        groups[bi].insert(groups[bi].end(), groups[bj].begin(), groups[bj].end());
        groups.erase(groups.begin() + qsizetype(bj));
    }
    std::vector<int> owner(n, 0);
    for (size_t g = 0; g < groups.size(); ++g)
        for (size_t i : groups[g])
            owner[i] = int(g);
    // Number the clusters in the order their first window appears.
    std::vector<int> renumber(groups.size(), -1);
    int next = 0;
    std::vector<int> out(n);
    for (size_t i = 0; i < n; ++i) {
        int& number = renumber[size_t(owner[i])];
        if (number < 0)
            number = next++;
        out[i] = number;
    }
    return out;
}

std::optional<std::vector<float>> VoicePrintToolkit::linePrint(std::span<const float> samples)
{
    const std::vector<Window> windows = voicedWindows(samples);
    if (windows.empty())
        return std::nullopt;
    const std::vector<float> block(samples.begin(), samples.end());
    const std::vector<float> logMel = klavon::FrontEnd::logMelBins(block);
    const int frames = int(samples.size()) / klavon::FrontEnd::hop + 1;
    std::vector<double> sum(printLength, 0.0);
    for (const Window& window : windows) {
        const std::vector<float> one = print(features(logMel, frames, samples, window));
        for (size_t i = 0; i < sum.size() && i < one.size(); ++i)
            sum[i] += double(one[i]) * double(window.last - window.first);
    }
    double norm = 0;
    for (const double v : sum)
        norm += v * v;
    if (!(norm > 0))
        return std::nullopt;
    std::vector<float> out;
    out.reserve(sum.size());
    for (const double v : sum)
        out.push_back(float(v / std::sqrt(norm)));
    return out;
}

SpeakerToolkit::Result VoicePrintToolkit::diarize(const std::vector<float>& samples)
{
    Result result;
    const std::vector<Window> windows = voicedWindows(samples);
    if (windows.empty())
        return result;
    const std::vector<float> logMel = klavon::FrontEnd::logMelBins(samples);
    const int frames = int(samples.size()) / klavon::FrontEnd::hop + 1;
    std::vector<std::vector<float>> prints;
    for (const Window& window : windows)
        prints.push_back(print(features(logMel, frames, samples, window)));
    const std::vector<int> clusters = cluster(prints, clusterThreshold);
    for (size_t i = 0; i < windows.size(); ++i) {
        std::vector<float> embedding = prints[i];
        embedding.push_back(kSharedLevel);
        result.segments.push_back({QStringLiteral("voice-%1").arg(clusters[i]), std::move(embedding),
            float(windows[i].first) * 0.01f, float(windows[i].last) * 0.01f});
    }
    return result;
}

} // namespace tollvane
