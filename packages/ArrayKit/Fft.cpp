#include "packages/ArrayKit/Ops.h"

#include "packages/ArrayKit/detail/ArrayAccess.h"
#include "packages/ArrayKit/detail/Convert.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <mutex>

namespace arraykit {

using detail::ArrayAccess;

namespace {

// Plain product: std::complex's operator* goes through a library call that handles infinities.
inline std::complex<float> times(std::complex<float> a, std::complex<float> b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// A real FFT of n points as a complex FFT of n / 2 points on the even and odd samples, followed by
// the split step. Tables are computed in double precision once per length.
struct RealFftPlan {
    std::int64_t n = 0;
    std::int64_t half = 0;
    std::vector<std::int64_t> bitReverse;      // of half
    std::vector<std::complex<float>> twiddles; // e^{-2 pi i k / half}, k < half / 2
    std::vector<std::complex<float>> split;    // e^{-2 pi i k / n}, k <= half

    explicit RealFftPlan(std::int64_t length)
        : n(length)
        , half(length / 2)
    {
        int bits = 0;
        while ((std::int64_t(1) << bits) < half)
            ++bits;
        bitReverse.resize(std::size_t(half));
        for (std::int64_t i = 0; i < half; ++i) {
            std::int64_t r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (std::int64_t(1) << b))
                    r |= std::int64_t(1) << (bits - 1 - b);
            bitReverse[std::size_t(i)] = r;
        }
        const double pi = 3.14159265358979323846;
        for (std::int64_t k = 0; k < half / 2; ++k)
            twiddles.emplace_back(float(std::cos(-2 * pi * double(k) / double(half))),
                                  float(std::sin(-2 * pi * double(k) / double(half))));
        for (std::int64_t k = 0; k <= half; ++k)
            split.emplace_back(float(std::cos(-2 * pi * double(k) / double(n))),
                               float(std::sin(-2 * pi * double(k) / double(n))));
    }

    // x: n real samples; out: n / 2 + 1 bins; work: half complex values.
    void run(const float* x, std::complex<float>* out, std::complex<float>* work) const
    {
        for (std::int64_t i = 0; i < half; ++i)
            work[bitReverse[std::size_t(i)]] = {x[2 * i], x[2 * i + 1]};
        for (std::int64_t size = 2; size <= half; size *= 2) {
            const std::int64_t step = half / size;
            const std::int64_t h = size / 2;
            for (std::int64_t start = 0; start < half; start += size) {
                for (std::int64_t j = 0; j < h; ++j) {
                    const std::complex<float> w = twiddles[std::size_t(j * step)];
                    const std::complex<float> a = work[start + j];
                    const std::complex<float> bw = times(w, work[start + j + h]);
                    work[start + j] = a + bw;
                    work[start + j + h] = a - bw;
                }
            }
        }
        // Z = FFT(even + i odd): E_k = (Z_k + conj Z_{h-k}) / 2, O_k = (Z_k - conj Z_{h-k}) / 2i,
        // X_k = E_k + e^{-2 pi i k / n} O_k.
        for (std::int64_t k = 0; k <= half; ++k) {
            const std::complex<float> z = work[k % half];
            const std::complex<float> zc = std::conj(work[(half - k) % half]);
            const std::complex<float> even = 0.5f * (z + zc);
            const std::complex<float> difference = z - zc;
            const std::complex<float> odd {0.5f * difference.imag(), -0.5f * difference.real()};
            out[k] = even + times(split[std::size_t(k)], odd);
        }
    }
};

const RealFftPlan& planFor(std::int64_t n)
{
    static std::mutex mutex;
    static std::map<std::int64_t, std::unique_ptr<RealFftPlan>> plans;
    std::lock_guard lock(mutex);
    auto& plan = plans[n];
    if (!plan)
        plan = std::make_unique<RealFftPlan>(n);
    return *plan;
}

} // namespace

Array rfft(const Array& a, int axis)
{
    detail::requireValid(a, "rfft");
    if (a.dtype() == Dtype::complex64)
        throw Error("rfft: needs real input");
    if (a.ndim() == 0)
        throw Error("rfft: needs at least one axis");
    const int at = detail::normalizeAxis(axis, a.ndim(), "rfft");
    const std::int64_t n = a.shape()[std::size_t(at)];
    if (n < 2 || (n & (n - 1)) != 0)
        throw Error("rfft: the length " + std::to_string(n) + " along the axis is not a power of two of at least 2");
    const Array moved = swapaxes(a, at, -1);
    const std::int64_t rows = moved.size() / n;
    const std::int64_t bins = n / 2 + 1;
    Shape outShape = moved.shape();
    outShape.back() = bins;
    Array out = ArrayAccess::allocate(outShape, Dtype::complex64);
    auto* o = detail::mutableElements<std::complex<float>>(out);
    const RealFftPlan& plan = planFor(n);
    const std::byte* src = ArrayAccess::bytes(moved);
    const Shape outer(moved.shape().begin(), moved.shape().end() - 1);
    const Strides outerStrides(moved.strides().begin(), moved.strides().end() - 1);
    const std::int64_t step = moved.strides().back();
    detail::parallelRange(rows, std::max<std::int64_t>(1, 8192 / n), [&](std::int64_t begin, std::int64_t end) {
        std::vector<float> buffer(static_cast<std::size_t>(n));
        std::vector<std::complex<float>> work(static_cast<std::size_t>(plan.half));
        for (std::int64_t r = begin; r < end; ++r) {
            std::int64_t offset = 0, index = r;
            for (int d = int(outer.size()) - 1; d >= 0; --d) {
                offset += (index % outer[std::size_t(d)]) * outerStrides[std::size_t(d)];
                index /= outer[std::size_t(d)];
            }
            const float* x = detail::loadFloats(src, moved.dtype(), offset, step, n, buffer.data());
            plan.run(x, o + r * bins, work.data());
        }
    });
    return swapaxes(out, at, -1);
}

} // namespace arraykit
