#include "platform/audio/StreamResampler.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace tollvane;

namespace {

std::vector<float> sine(int rate, double hz, double seconds)
{
    std::vector<float> out(size_t(rate * seconds));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

// `input` through one resampler in pieces of the given sizes, taken in turn (the whole at once when none).
std::vector<float> resampled(int rate, const std::vector<float>& input, std::vector<size_t> pieces = {})
{
    if (pieces.empty())
        pieces.push_back(input.size());
    StreamResampler resampler(rate);
    std::vector<float> out;
    size_t at = 0;
    for (size_t k = 0; at < input.size(); ++k) {
        const size_t n = std::min(pieces[k % pieces.size()], input.size() - at);
        resampler.process({input.data() + at, n}, out);
        at += n;
    }
    resampler.flush(out);
    return out;
}

class StreamResamplerRates : public ::testing::TestWithParam<int> { };

// A capture hands the resampler one device buffer at a time, of whatever size the server chose. Carrying the
// filter state across buffers makes the output the same as resampling the whole recording at once, so no
// buffer seam can click.
TEST_P(StreamResamplerRates, BufferSeamsLeaveTheOutputAsIfResampledInOnePiece)
{
    const int rate = GetParam();
    const std::vector<float> input = sine(rate, 440, 1.0);
    const std::vector<float> expected = resampled(rate, input);
    const std::vector<float> got = resampled(rate, input, {441, 97, 1013, 1, 4800});
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], 1e-6f) << "sample " << i;
}

// Every input sample comes out (the filter's tail is drained) and the output is not delayed by the filter.
TEST_P(StreamResamplerRates, KeepsEverySampleInTime)
{
    const int rate = GetParam();
    const std::vector<float> input = sine(rate, 300, 0.5);
    const std::vector<float> out = resampled(rate, input);
    const double expectedCount = double(input.size()) * 16000.0 / rate;
    EXPECT_NEAR(double(out.size()), expectedCount, 2.0);
    const std::vector<float> reference = sine(16000, 300, 0.5);
    // Away from the two ends, where the filter sees the edge of the signal.
    for (size_t i = 200; i + 200 < std::min(out.size(), reference.size()); ++i)
        ASSERT_NEAR(out[i], reference[i], 0.02f) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(DeviceRates, StreamResamplerRates, ::testing::Values(48000, 44100, 22050, 8000));

TEST(StreamResampler, PassesSamplesThroughWhenTheRatesAgree)
{
    const std::vector<float> input = sine(16000, 440, 0.1);
    EXPECT_EQ(resampled(16000, input, {100}), input);
}

TEST(StreamResampler, ARateOfZeroIsInvalidAndProducesNothing)
{
    StreamResampler broken(0);
    EXPECT_FALSE(broken.isValid());
    std::vector<float> out;
    broken.process(sine(16000, 440, 0.1), out);
    EXPECT_TRUE(out.empty());
}

} // namespace
