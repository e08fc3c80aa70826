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

// A real FFT of n points as a complex FFT of n / 2 points on the even and odd samples, followed by
// the split step. Real and imaginary parts live in separate arrays so that the butterflies of the
// larger stages run as plain vectorisable loops. Tables are computed in double precision once per length.
struct RealFftPlan {
    std::int64_t n = 0;
    std::int64_t half = 0;
    std::vector<std::int32_t> bitReverse; // of half
    std::vector<float> twiddleRe, twiddleIm; // per stage of size s: e^{-2 pi i j / s}, j < s / 2, stage after stage
    std::vector<float> splitRe, splitIm; // e^{-2 pi i k / n}, k <= half

    explicit RealFftPlan(std::int64_t length)
        : n(length)
        , half(length / 2)
    {
        int bits = 0;
        while ((std::int64_t(1) << bits) < half)
            ++bits;
        bitReverse.resize(static_cast<std::size_t>(half));
        for (std::int64_t i = 0; i < half; ++i) {
            std::int64_t r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (std::int64_t(1) << b))
                    r |= std::int64_t(1) << (bits - 1 - b);
            bitReverse[std::size_t(i)] = std::int32_t(r);
        }
        const double pi = 3.14159265358979323846;
        for (std::int64_t size = 2; size <= half; size *= 2)
            for (std::int64_t j = 0; j < size / 2; ++j) {
                twiddleRe.push_back(float(std::cos(-2 * pi * double(j) / double(size))));
                twiddleIm.push_back(float(std::sin(-2 * pi * double(j) / double(size))));
            }
        for (std::int64_t k = 0; k <= half; ++k) {
            splitRe.push_back(float(std::cos(-2 * pi * double(k) / double(n))));
            splitIm.push_back(float(std::sin(-2 * pi * double(k) / double(n))));
        }
    }

    // x: n real samples; out: n / 2 + 1 bins as interleaved (re, im); re, im: half floats of work space.
    void run(const float* x, float* out, float* re, float* im) const
    {
        for (std::int64_t i = 0; i < half; ++i) {
            re[bitReverse[std::size_t(i)]] = x[2 * i];
            im[bitReverse[std::size_t(i)]] = x[2 * i + 1];
        }
        const float* twRe = twiddleRe.data();
        const float* twIm = twiddleIm.data();
        for (std::int64_t size = 2; size <= half; size *= 2) {
            const std::int64_t h = size / 2;
            for (std::int64_t start = 0; start < half; start += size) {
                float* __restrict r0 = re + start;
                float* __restrict r1 = re + start + h;
                float* __restrict i0 = im + start;
                float* __restrict i1 = im + start + h;
                for (std::int64_t j = 0; j < h; ++j) {
                    const float tr = twRe[j] * r1[j] - twIm[j] * i1[j];
                    const float ti = twRe[j] * i1[j] + twIm[j] * r1[j];
                    r1[j] = r0[j] - tr;
                    i1[j] = i0[j] - ti;
                    r0[j] += tr;
                    i0[j] += ti;
                }
            }
            twRe += h;
            twIm += h;
        }
        // Z = FFT(even + i odd): E_k = (Z_k + conj Z_{h-k}) / 2, O_k = (Z_k - conj Z_{h-k}) / 2i,
        // X_k = E_k + e^{-2 pi i k / n} O_k.
        for (std::int64_t k = 0; k <= half; ++k) {
            const std::int64_t a = k == half ? 0 : k, b = k == 0 ? 0 : half - k;
            const float evenRe = 0.5f * (re[a] + re[b]), evenIm = 0.5f * (im[a] - im[b]);
            const float oddRe = 0.5f * (im[a] + im[b]), oddIm = -0.5f * (re[a] - re[b]);
            out[2 * k] = evenRe + splitRe[std::size_t(k)] * oddRe - splitIm[std::size_t(k)] * oddIm;
            out[2 * k + 1] = evenIm + splitRe[std::size_t(k)] * oddIm + splitIm[std::size_t(k)] * oddRe;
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
        std::vector<float> buffer(static_cast<std::size_t>(n)), re(static_cast<std::size_t>(plan.half)),
            im(static_cast<std::size_t>(plan.half));
        for (std::int64_t r = begin; r < end; ++r) {
            std::int64_t offset = 0, index = r;
            for (int d = int(outer.size()) - 1; d >= 0; --d) {
                offset += (index % outer[std::size_t(d)]) * outerStrides[std::size_t(d)];
                index /= outer[std::size_t(d)];
            }
            const float* x = detail::loadFloats(src, moved.dtype(), offset, step, n, buffer.data());
            plan.run(x, reinterpret_cast<float*>(o + r * bins), re.data(), im.data());
        }
    });
    return swapaxes(out, at, -1);
}

} // namespace arraykit
