#pragma once
// Fixed-seed data and the comparisons every ArrayKit test uses. References are plain loops in the
// tests, on the values the arrays really hold (already rounded to their type).
#include "packages/ArrayKit/ArrayKit.h"
#include "packages/ArrayKit/detail/Kernels.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace arraykit::test {

// A small deterministic generator, the same on every platform and standard library.
class Random {
public:
    explicit Random(std::uint32_t seed)
        : m_state(seed * 2654435761u + 1)
    {
    }
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    float uniform(float low, float high) { return low + (high - low) * float(next() >> 8) / float(1 << 24); }

private:
    std::uint32_t m_state;
};

inline float roundTo(Dtype dtype, float value)
{
    switch (dtype) {
    case Dtype::bfloat16:
        return floatFromBfloat16(bfloat16FromFloat(value));
    case Dtype::float16:
        return floatFromFloat16(float16FromFloat(value));
    default:
        return value;
    }
}

struct Sample {
    Array array;
    std::vector<float> values; // what the array holds, row-major, as floats
};

inline Sample randomSample(const Shape& shape, Dtype dtype, std::uint32_t seed, float low = -1, float high = 1)
{
    Random random(seed);
    std::vector<float> values(static_cast<std::size_t>(elementCount(shape)));
    for (auto& v : values)
        v = roundTo(dtype, random.uniform(low, high));
    return {astype(Array::fromVector(values, shape), dtype), values};
}

// Tolerance of one rounding to dtype, relative.
inline float unitRoundoff(Dtype dtype)
{
    switch (dtype) {
    case Dtype::bfloat16:
        return 1.0f / 256;
    case Dtype::float16:
        return 1.0f / 2048;
    default:
        return 1.2e-7f;
    }
}

// |actual - expected| <= absolute + relative * |expected|, element by element.
inline void expectClose(const std::vector<float>& actual, const std::vector<float>& expected, float absolute,
    float relative, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    int reported = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const float a = actual[i], e = expected[i];
        if (std::isnan(e)) {
            if (!std::isnan(a) && reported++ < 5)
                ADD_FAILURE() << what << ": element " << i << " is " << a << ", expected NaN";
            continue;
        }
        if (std::isinf(e)) {
            if (a != e && reported++ < 5)
                ADD_FAILURE() << what << ": element " << i << " is " << a << ", expected " << e;
            continue;
        }
        if (!(std::fabs(a - e) <= absolute + relative * std::fabs(e)) && reported++ < 5)
            ADD_FAILURE() << what << ": element " << i << " is " << a << ", expected " << e;
    }
}

inline std::vector<std::int64_t> unravel(std::int64_t flat, const Shape& shape)
{
    std::vector<std::int64_t> index(shape.size());
    for (int d = int(shape.size()) - 1; d >= 0; --d) {
        index[std::size_t(d)] = flat % shape[std::size_t(d)];
        flat /= shape[std::size_t(d)];
    }
    return index;
}

inline std::int64_t ravel(const std::vector<std::int64_t>& index, const Shape& shape)
{
    std::int64_t flat = 0;
    for (std::size_t d = 0; d < shape.size(); ++d)
        flat = flat * shape[d] + index[d];
    return flat;
}

// Index into an operand broadcast against `shape` (numpy rules).
inline std::int64_t broadcastIndex(const std::vector<std::int64_t>& index, const Shape& shape, const Shape& operand)
{
    std::int64_t flat = 0;
    const std::size_t lead = shape.size() - operand.size();
    for (std::size_t d = 0; d < operand.size(); ++d)
        flat = flat * operand[d] + (operand[d] == 1 ? 0 : index[lead + d]);
    return flat;
}

inline std::string isaName(detail::Isa isa)
{
    return detail::kernelsFor(isa).name;
}

// Runs body once per instruction set this CPU supports, restoring the best one afterwards.
template<class F> void forEachIsa(F body)
{
    const auto isas = detail::supportedIsas();
    for (auto isa : isas) {
        detail::setIsa(isa);
        SCOPED_TRACE("instruction set " + isaName(isa));
        body(isa);
    }
    detail::setIsa(isas.back());
}

} // namespace arraykit::test
