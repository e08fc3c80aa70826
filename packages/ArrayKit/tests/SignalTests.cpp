// The real FFT against a direct DFT, and the front end's chain of framing, window and power.
#include "packages/ArrayKit/tests/TestSupport.h"

#include <complex>

using namespace arraykit;
using namespace arraykit::test;

namespace {

std::vector<std::complex<double>> dft(
    const std::vector<float>& x, std::size_t offset, std::size_t stride, std::size_t n)
{
    std::vector<std::complex<double>> out(n / 2 + 1);
    const double pi = 3.14159265358979323846;
    for (std::size_t k = 0; k <= n / 2; ++k)
        for (std::size_t t = 0; t < n; ++t)
            out[k] += double(x[offset + t * stride]) * std::polar(1.0, -2 * pi * double(k * t % n) / double(n));
    return out;
}

} // namespace

TEST(Rfft, MatchesTheDirectTransformAtEveryPowerOfTwo)
{
    for (std::int64_t n : {2, 4, 8, 64, 512}) {
        SCOPED_TRACE(n);
        const Sample x = randomSample({3, n}, Dtype::float32, std::uint32_t(100 + n));
        const Array spectrum = rfft(x.array);
        ASSERT_EQ(spectrum.shape(), (Shape {3, n / 2 + 1}));
        ASSERT_EQ(spectrum.dtype(), Dtype::complex64);
        const auto got = spectrum.toVector<std::complex<float>>();
        for (std::size_t row = 0; row < 3; ++row) {
            const auto expected = dft(x.values, row * std::size_t(n), 1, std::size_t(n));
            for (std::size_t k = 0; k < expected.size(); ++k) {
                const auto g = got[row * expected.size() + k];
                ASSERT_NEAR(g.real(), expected[k].real(), 2e-6 * double(n)) << k;
                ASSERT_NEAR(g.imag(), expected[k].imag(), 2e-6 * double(n)) << k;
            }
        }
    }
}

TEST(Rfft, AlongAnotherAxisOnAViewAndRefusals)
{
    const Sample x = randomSample({16, 3}, Dtype::bfloat16, 120);
    const auto got = rfft(x.array, 0).toVector<std::complex<float>>(); // [9, 3]
    for (std::size_t column = 0; column < 3; ++column) {
        const auto expected = dft(x.values, column, 3, 16);
        for (std::size_t k = 0; k < 9; ++k)
            EXPECT_NEAR(std::abs(got[k * 3 + column] - std::complex<float>(expected[k])), 0.0, 1e-5);
    }
    EXPECT_EQ(real(rfft(full({4}, 1))).toVector<float>(), (std::vector<float> {4, 0, 0}));
    EXPECT_EQ(imag(rfft(Array::fromVector(std::vector<float> {0, 1, 0, -1}, {4}))).toVector<float>(),
        (std::vector<float> {0, -2, 0}));
    EXPECT_THROW(rfft(zeros({6})), Error);
    EXPECT_THROW(rfft(zeros({1})), Error);
    EXPECT_THROW(rfft(rfft(zeros({4}))), Error);
}

TEST(Rfft, FramedWindowedPowerSpectrumOfASignal)
{
    // The front end in small: extend by n/2 zeros each side, frame every hop as a strided view,
    // window, transform, power.
    const std::int64_t n = 64, hop = 16, samples = 300;
    const Sample signal = randomSample({samples}, Dtype::float32, 121);
    const Array padded = pad(signal.array, {{n / 2, n / 2}});
    const std::int64_t frames = samples / hop + 1;
    const Array framed = asStrided(padded, {frames, n}, {hop, 1});
    std::vector<float> window(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * 3.14159265358979 * double(i) / double(n - 1)));
    const Array power = square(arraykit::abs(rfft(framed * Array::fromVector(window, {n}))));
    ASSERT_EQ(power.shape(), (Shape {frames, n / 2 + 1}));
    const auto got = power.toVector<float>();
    std::vector<float> extended(std::size_t(samples + n), 0.0f);
    for (std::int64_t i = 0; i < samples; ++i)
        extended[std::size_t(i + n / 2)] = signal.values[std::size_t(i)];
    for (std::int64_t t = 0; t < frames; ++t) {
        std::vector<float> frame(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i)
            frame[std::size_t(i)] = extended[std::size_t(t * hop + i)] * window[std::size_t(i)];
        const auto expected = dft(frame, 0, 1, std::size_t(n));
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const double p = std::norm(expected[k]);
            ASSERT_NEAR(got[std::size_t(t) * expected.size() + k], p, 1e-5 * (1 + p)) << t << " " << k;
        }
    }
}
