#include "packages/ArrayKit/detail/Convert.h"

#include "packages/ArrayKit/Error.h"
#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/Ops.h"
#include "packages/ArrayKit/detail/Kernels.h"

#include <cmath>
#include <complex>
#include <cstring>

namespace arraykit::detail {

namespace {

template<class T, class F> void gather(const T* p, std::int64_t stride, std::int64_t n, float* out, F convert)
{
    if (stride == 0) {
        const float v = convert(p[0]);
        for (std::int64_t i = 0; i < n; ++i)
            out[i] = v;
    } else {
        for (std::int64_t i = 0; i < n; ++i)
            out[i] = convert(p[i * stride]);
    }
}

std::int32_t floatToInt32(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return std::int32_t(v);
}

std::uint32_t floatToUint32(float v)
{
    if (!(v == v) || v <= 0.0f)
        return 0;
    if (v >= 4294967295.0f)
        return 4294967295u;
    return std::uint32_t(v);
}

} // namespace

const float* loadFloats(
    const std::byte* base, Dtype dtype, std::int64_t offset, std::int64_t stride, std::int64_t n, float* buffer)
{
    switch (dtype) {
    case Dtype::float32: {
        const float* p = reinterpret_cast<const float*>(base) + offset;
        if (stride == 1)
            return p;
        gather(p, stride, n, buffer, [](float v) { return v; });
        return buffer;
    }
    case Dtype::bfloat16: {
        const auto* p = reinterpret_cast<const std::uint16_t*>(base) + offset;
        if (stride == 1)
            kernels().bfloat16ToFloat(p, buffer, n);
        else
            gather(p, stride, n, buffer, floatFromBfloat16);
        return buffer;
    }
    case Dtype::float16: {
        const auto* p = reinterpret_cast<const std::uint16_t*>(base) + offset;
        if (stride == 1)
            kernels().float16ToFloat(p, buffer, n);
        else
            gather(p, stride, n, buffer, floatFromFloat16);
        return buffer;
    }
    case Dtype::int32:
        gather(reinterpret_cast<const std::int32_t*>(base) + offset, stride, n, buffer,
            [](std::int32_t v) { return float(v); });
        return buffer;
    case Dtype::uint32:
        gather(reinterpret_cast<const std::uint32_t*>(base) + offset, stride, n, buffer,
            [](std::uint32_t v) { return float(v); });
        return buffer;
    case Dtype::boolean:
        gather(reinterpret_cast<const std::uint8_t*>(base) + offset, stride, n, buffer,
            [](std::uint8_t v) { return v ? 1.0f : 0.0f; });
        return buffer;
    case Dtype::complex64:
        break;
    }
    throw Error("arraykit: complex64 values cannot be read as real numbers; use real, imag or abs");
}

void storeFloats(const float* values, Dtype dtype, std::byte* base, std::int64_t offset, std::int64_t n)
{
    switch (dtype) {
    case Dtype::float32: {
        float* p = reinterpret_cast<float*>(base) + offset;
        if (p != values)
            std::memcpy(p, values, std::size_t(n) * sizeof(float));
        return;
    }
    case Dtype::bfloat16:
        kernels().floatToBfloat16(values, reinterpret_cast<std::uint16_t*>(base) + offset, n);
        return;
    case Dtype::float16:
        kernels().floatToFloat16(values, reinterpret_cast<std::uint16_t*>(base) + offset, n);
        return;
    case Dtype::int32: {
        auto* p = reinterpret_cast<std::int32_t*>(base) + offset;
        for (std::int64_t i = 0; i < n; ++i)
            p[i] = floatToInt32(values[i]);
        return;
    }
    case Dtype::uint32: {
        auto* p = reinterpret_cast<std::uint32_t*>(base) + offset;
        for (std::int64_t i = 0; i < n; ++i)
            p[i] = floatToUint32(values[i]);
        return;
    }
    case Dtype::boolean: {
        auto* p = reinterpret_cast<std::uint8_t*>(base) + offset;
        for (std::int64_t i = 0; i < n; ++i)
            p[i] = values[i] != 0.0f;
        return;
    }
    case Dtype::complex64: {
        auto* p = reinterpret_cast<std::complex<float>*>(base) + offset;
        for (std::int64_t i = 0; i < n; ++i)
            p[i] = {values[i], 0.0f};
        return;
    }
    }
}

void loadIntegers(
    const std::byte* base, Dtype dtype, std::int64_t offset, std::int64_t stride, std::int64_t n, std::int64_t* buffer)
{
    switch (dtype) {
    case Dtype::int32: {
        const auto* p = reinterpret_cast<const std::int32_t*>(base) + offset;
        for (std::int64_t i = 0; i < n; ++i)
            buffer[i] = p[i * stride];
        return;
    }
    case Dtype::uint32: {
        const auto* p = reinterpret_cast<const std::uint32_t*>(base) + offset;
        for (std::int64_t i = 0; i < n; ++i)
            buffer[i] = p[i * stride];
        return;
    }
    case Dtype::boolean: {
        const auto* p = reinterpret_cast<const std::uint8_t*>(base) + offset;
        for (std::int64_t i = 0; i < n; ++i)
            buffer[i] = p[i * stride] != 0;
        return;
    }
    default:
        break;
    }
    throw Error("arraykit: internal: integer load of a non-integer type");
}

void storeIntegers(const std::int64_t* values, Dtype dtype, std::byte* base, std::int64_t offset, std::int64_t n)
{
    switch (dtype) {
    case Dtype::int32: {
        auto* p = reinterpret_cast<std::int32_t*>(base) + offset;
        for (std::int64_t i = 0; i < n; ++i)
            p[i] = std::int32_t(std::uint32_t(values[i])); // wraps like the hardware
        return;
    }
    case Dtype::uint32: {
        auto* p = reinterpret_cast<std::uint32_t*>(base) + offset;
        for (std::int64_t i = 0; i < n; ++i)
            p[i] = std::uint32_t(values[i]);
        return;
    }
    case Dtype::boolean: {
        auto* p = reinterpret_cast<std::uint8_t*>(base) + offset;
        for (std::int64_t i = 0; i < n; ++i)
            p[i] = values[i] != 0;
        return;
    }
    default:
        break;
    }
    throw Error("arraykit: internal: integer store into a non-integer type");
}

Array toFloat32Contiguous(const Array& a)
{
    return contiguous(astype(a, Dtype::float32));
}

} // namespace arraykit::detail
