#include "meetings/lane/AudioResampler.h"
#include "meetings/lane/SampleBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

using namespace tollvane;

TEST(SampleBuffer, DrainsOnceAndPeeksWithoutRemoving)
{
    SampleBuffer buffer;
    EXPECT_TRUE(buffer.drainNew().empty());
    EXPECT_EQ(buffer.count(), 0);
    const std::vector<float> five {1, 2, 3, 4, 5};
    buffer.append(five);
    EXPECT_EQ(buffer.peekTail(0), std::vector<float>());
    EXPECT_EQ(buffer.peekTail(2), (std::vector<float> {4, 5}));
    EXPECT_EQ(buffer.peekTail(5), five);
    EXPECT_EQ(buffer.peekTail(9), five);
    EXPECT_FLOAT_EQ(buffer.tailPeak(3), 5);
    EXPECT_EQ(buffer.count(), 5);
    EXPECT_EQ(buffer.drainNew(), five);
    EXPECT_TRUE(buffer.drainNew().empty());
    EXPECT_EQ(buffer.count(), 0);
}

// Each producer writes its own strictly increasing numbers, so the drained stream shows any sample lost, doubled
// or reordered within one producer.
TEST(SampleBuffer, ConcurrentAppendAndDrainLoseAndDoubleNothing)
{
    SampleBuffer buffer;
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 200000;
    std::atomic<bool> done {false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&buffer, p] {
            std::mt19937 random(1234 + p);
            std::uniform_int_distribution<int> length(1, 700);
            int next = 0;
            std::vector<float> block;
            while (next < kPerProducer) {
                block.clear();
                for (int n = std::min(length(random), kPerProducer - next); n > 0; --n)
                    block.push_back(float(p * kPerProducer + next++));
                buffer.append(block);
            }
        });
    }
    std::vector<float> drained;
    std::thread consumer([&] {
        std::mt19937 random(99);
        std::uniform_int_distribution<int> peek(0, 2000);
        while (!done.load()) {
            (void)buffer.peekTail(peek(random));
            auto part = buffer.drainNew();
            drained.insert(drained.end(), part.begin(), part.end());
        }
    });
    for (auto& t : producers)
        t.join();
    done = true;
    consumer.join();
    auto rest = buffer.drainNew();
    drained.insert(drained.end(), rest.begin(), rest.end());

    ASSERT_EQ(drained.size(), size_t(kProducers * kPerProducer));
    std::vector<int> last(kProducers, -1);
    for (float v : drained) {
        const int value = int(v);
        const int producer = value / kPerProducer;
        ASSERT_EQ(value % kPerProducer, last[size_t(producer)] + 1) << "producer " << producer;
        last[size_t(producer)] = value % kPerProducer;
    }
}

namespace {
std::vector<float> stereoTone(int startFrame, int frames, double rate, double hz)
{
    std::vector<float> out;
    for (int i = 0; i < frames; ++i) {
        const auto v = float(0.5 * std::sin(2 * std::numbers::pi * hz * (startFrame + i) / rate));
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}
} // namespace

// Converted buffer by buffer, a tone matches the tone converted in one piece: no gap and no repeated stretch at
// the seams.
TEST(AudioResampler, ConsecutiveBuffersContinueAcrossTheSeam)
{
    AudioResampler::Converter split(48000, 2);
    AudioResampler::Converter whole(48000, 2);
    std::vector<float> bySplit;
    for (int b = 0; b < 4; ++b)
        ASSERT_TRUE(AudioResampler::appendWhisper(stereoTone(b * 4096, 4096, 48000, 440), split, bySplit));
    const auto byWhole = AudioResampler::toWhisper(stereoTone(0, 4 * 4096, 48000, 440), whole);
    ASSERT_TRUE(byWhole);
    ASSERT_EQ(bySplit.size(), byWhole->size());
    EXPECT_NEAR(double(bySplit.size()), 4 * 4096 / 3.0, 64);
    for (size_t i = 0; i < bySplit.size(); ++i)
        ASSERT_NEAR(bySplit[i], (*byWhole)[i], 1e-4) << i;
    // And the output follows the tone itself at 16 kHz, past the filter's start.
    for (size_t i = 200; i < bySplit.size(); ++i)
        ASSERT_NEAR(bySplit[i], 0.5 * std::sin(2 * std::numbers::pi * 440 * double(i) / 16000), 0.02) << i;
}

TEST(AudioResampler, RefusesUnhealthyFormatsAndPassesEmptyBuffers)
{
    AudioResampler::Converter threeChannels(48000, 3);
    EXPECT_FALSE(threeChannels.isValid());
    EXPECT_FALSE(AudioResampler::toWhisper(std::vector<float>(9, 0.1f), threeChannels));
    AudioResampler::Converter noRate(0, 1);
    EXPECT_FALSE(AudioResampler::toWhisper(std::vector<float>(9, 0.1f), noRate));
    AudioResampler::Converter mono(44100, 1);
    const auto empty = AudioResampler::toWhisper({}, mono);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}
