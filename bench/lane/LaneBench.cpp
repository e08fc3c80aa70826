// The microphone lane's per-buffer path (downmix and resample to 16 kHz, append, the 100 ms tail peak, one
// timeline window) beside the speexdsp resampler alone on the same 48 kHz stereo buffers, in one run.
#include "meetings/lane/AudioResampler.h"
#include "meetings/lane/MeetingEnergyTimeline.h"
#include "meetings/lane/SampleBuffer.h"
#include "platform/audio/StreamResampler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

using namespace tollvane;

namespace {

constexpr int kBuffers = 64;

// Speech-like stereo: a few tones with noise, the channels slightly apart.
std::vector<std::vector<float>> stereoBuffers(int frames)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.01f);
    std::vector<std::vector<float>> out(kBuffers);
    long long t = 0;
    for (auto& buffer : out) {
        buffer.resize(size_t(frames) * 2);
        for (int i = 0; i < frames; ++i, ++t) {
            const double s = 0.3 * std::sin(2 * std::numbers::pi * 220 * double(t) / 48000)
                + 0.1 * std::sin(2 * std::numbers::pi * 1700 * double(t) / 48000);
            buffer[size_t(2 * i)] = float(s) + noise(random);
            buffer[size_t(2 * i + 1)] = float(0.9 * s) + noise(random);
        }
    }
    return out;
}

// The first channel of each buffer, taken out before any timing: the resampler alone gets mono input ready.
std::vector<std::vector<float>> leftOf(const std::vector<std::vector<float>>& stereo)
{
    std::vector<std::vector<float>> out;
    for (const auto& b : stereo) {
        std::vector<float> mono(b.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = b[2 * i];
        out.push_back(std::move(mono));
    }
    return out;
}

struct Lane {
    AudioResampler::Converter converter {48000, 2};
    SampleBuffer buffer;
    MeetingEnergyTimeline timeline;
    std::vector<float> converted;
    int ticks = 0;

    void push(const std::vector<float>& interleaved)
    {
        converted.clear();
        AudioResampler::appendWhisper(interleaved, converter, converted);
        buffer.append(converted);
        timeline.record(ticks * 0.1, buffer.tailPeak(1600), 0);
        // The recorder drains at its chunk boundaries; here every 28 s of audio or so.
        if (++ticks % 256 == 0)
            benchmark::DoNotOptimize(buffer.drainNew());
    }
};

struct Resampler {
    StreamResampler resampler {48000, 16000};
    std::vector<float> out;

    void push(const std::vector<float>& mono)
    {
        out.clear();
        resampler.process(mono, out);
        benchmark::DoNotOptimize(out.data());
    }
};

void BM_LanePath(benchmark::State& state)
{
    const auto buffers = stereoBuffers(int(state.range(0)));
    Lane lane;
    size_t i = 0;
    for (auto _ : state)
        lane.push(buffers[i++ % buffers.size()]);
    state.SetItemsProcessed(state.iterations());
}

void BM_ResamplerAlone(benchmark::State& state)
{
    const auto buffers = leftOf(stereoBuffers(int(state.range(0))));
    Resampler r;
    size_t i = 0;
    for (auto _ : state)
        r.push(buffers[i++ % buffers.size()]);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LanePath)->Arg(960)->Arg(4096);
BENCHMARK(BM_ResamplerAlone)->Arg(960)->Arg(4096);

// Both paths in alternating rounds of the same buffers, so load on the machine falls on both alike.
void printRatio(int frames)
{
    const auto stereo = stereoBuffers(frames);
    const auto mono = leftOf(stereo);
    Lane lane;
    Resampler alone;
    using Clock = std::chrono::steady_clock;
    double laneNs = 0;
    double aloneNs = 0;
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        for (const auto& b : stereo)
            lane.push(b);
        auto t1 = Clock::now();
        for (const auto& b : mono)
            alone.push(b);
        auto t2 = Clock::now();
        laneNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        aloneNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count());
    }
    const double perBuffer = double(kRounds) * kBuffers;
    std::printf("lane per-buffer path, %d-frame 48 kHz stereo buffers: %.1f us; speexdsp resampler alone: %.1f us; "
                "ratio %.2fx (goal <= 1.30x)\n",
        frames, laneNs / perBuffer / 1000, aloneNs / perBuffer / 1000, laneNs / aloneNs);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printRatio(960);
    printRatio(4096);
    benchmark::Shutdown();
    return 0;
}
