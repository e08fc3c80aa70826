#include "packages/ArrayKit/Ops.h"

#include "packages/ArrayKit/detail/ArrayAccess.h"
#include "packages/ArrayKit/detail/Convert.h"
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <cmath>
#include <complex>
#include <cstring>

namespace arraykit {

using detail::ArrayAccess;

namespace {

constexpr std::int64_t kChunk = 1024; // elements per buffer
constexpr std::int64_t kGrain = 32768; // elements per parallel piece

enum class BinaryOp { add, subtract, multiply, divide };
enum class CompareOp { equal, notEqual, less, lessEqual, greater, greaterEqual };
enum class UnaryOp { negative, sqrt, rsqrt, exp, log, sin, cos, abs, square, sigmoid, tanh, relu, silu };

const char* binaryName(BinaryOp op)
{
    switch (op) {
    case BinaryOp::add:
        return "add";
    case BinaryOp::subtract:
        return "subtract";
    case BinaryOp::multiply:
        return "multiply";
    case BinaryOp::divide:
        return "divide";
    }
    return "?";
}

void applyBinary(BinaryOp op, const float* x, const float* y, float* o, std::int64_t n)
{
    switch (op) {
    case BinaryOp::add:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = x[i] + y[i];
        break;
    case BinaryOp::subtract:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = x[i] - y[i];
        break;
    case BinaryOp::multiply:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = x[i] * y[i];
        break;
    case BinaryOp::divide:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = x[i] / y[i];
        break;
    }
}

void applyBinary(BinaryOp op, const std::int64_t* x, const std::int64_t* y, std::int64_t* o, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i) {
        // Through unsigned arithmetic so that overflow wraps instead of being undefined.
        const auto a = std::uint64_t(x[i]), b = std::uint64_t(y[i]);
        switch (op) {
        case BinaryOp::add:
            o[i] = std::int64_t(a + b);
            break;
        case BinaryOp::subtract:
            o[i] = std::int64_t(a - b);
            break;
        case BinaryOp::multiply:
            o[i] = std::int64_t(a * b);
            break;
        case BinaryOp::divide:
            o[i] = 0; // never reached: integer division gives float32
            break;
        }
    }
}

template<class T> void applyCompare(CompareOp op, const T* x, const T* y, std::uint8_t* o, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i) {
        switch (op) {
        case CompareOp::equal:
            o[i] = x[i] == y[i];
            break;
        case CompareOp::notEqual:
            o[i] = x[i] != y[i];
            break;
        case CompareOp::less:
            o[i] = x[i] < y[i];
            break;
        case CompareOp::lessEqual:
            o[i] = x[i] <= y[i];
            break;
        case CompareOp::greater:
            o[i] = x[i] > y[i];
            break;
        case CompareOp::greaterEqual:
            o[i] = x[i] >= y[i];
            break;
        }
    }
}

void applyUnary(UnaryOp op, const float* x, float* o, std::int64_t n)
{
    const auto& k = detail::kernels();
    switch (op) {
    case UnaryOp::negative:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = -x[i];
        break;
    case UnaryOp::sqrt:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = std::sqrt(x[i]);
        break;
    case UnaryOp::rsqrt:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = 1.0f / std::sqrt(x[i]);
        break;
    case UnaryOp::exp:
        k.exp(x, o, n);
        break;
    case UnaryOp::log:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = std::log(x[i]);
        break;
    case UnaryOp::sin:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = std::sin(x[i]);
        break;
    case UnaryOp::cos:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = std::cos(x[i]);
        break;
    case UnaryOp::abs:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = std::fabs(x[i]);
        break;
    case UnaryOp::square:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = x[i] * x[i];
        break;
    case UnaryOp::sigmoid:
        k.sigmoid(x, o, n);
        break;
    case UnaryOp::tanh:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = std::tanh(x[i]);
        break;
    case UnaryOp::relu:
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = x[i] < 0.0f ? 0.0f : x[i]; // NaN stays NaN
        break;
    case UnaryOp::silu:
        k.silu(x, o, n);
        break;
    }
}

bool integerUnary(UnaryOp op)
{
    return op == UnaryOp::negative || op == UnaryOp::abs || op == UnaryOp::square || op == UnaryOp::relu;
}

void applyUnary(UnaryOp op, const std::int64_t* x, std::int64_t* o, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i) {
        const auto v = std::uint64_t(x[i]);
        switch (op) {
        case UnaryOp::negative:
            o[i] = std::int64_t(0 - v);
            break;
        case UnaryOp::abs:
            o[i] = x[i] < 0 ? std::int64_t(0 - v) : x[i];
            break;
        case UnaryOp::square:
            o[i] = std::int64_t(v * v);
            break;
        default: // relu
            o[i] = x[i] < 0 ? 0 : x[i];
            break;
        }
    }
}

// Walks `inputs` broadcast to `shape` with a fresh contiguous output, in parallel pieces of chunks.
template<int N, class F>
void walk(const Shape& shape, const std::array<const Array*, N>& inputs, const char* op, F&& segment)
{
    std::array<Strides, N + 1> strides;
    strides[0] = rowMajorStrides(shape);
    for (int k = 0; k < N; ++k)
        strides[k + 1] = detail::broadcastStrides(*inputs[k], shape, op);
    const auto plan = detail::makePlan<N + 1>(shape, strides);
    const std::int64_t total = elementCount(shape);
    detail::parallelRange(total, kGrain, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t c = begin; c < end; c += kChunk)
            detail::forEachSegment(plan, c, std::min(end, c + kChunk), segment);
    });
}

Array binaryFloat(const Array& a, const Array& b, Dtype outType, BinaryOp op)
{
    const Shape shape = detail::broadcastShapes(a.shape(), b.shape(), binaryName(op));
    Array out = ArrayAccess::allocate(shape, outType);
    std::byte* o = ArrayAccess::mutableBytes(out);
    const std::byte* pa = ArrayAccess::bytes(a);
    const std::byte* pb = ArrayAccess::bytes(b);
    walk<2>(shape, {&a, &b}, binaryName(op), [&](const auto& offsets, std::int64_t n, const auto& steps) {
        alignas(64) float bufferA[kChunk], bufferB[kChunk], bufferO[kChunk];
        const float* x = detail::loadFloats(pa, a.dtype(), offsets[1], steps[1], n, bufferA);
        const float* y = detail::loadFloats(pb, b.dtype(), offsets[2], steps[2], n, bufferB);
        float* r = outType == Dtype::float32 ? reinterpret_cast<float*>(o) + offsets[0] : bufferO;
        applyBinary(op, x, y, r, n);
        if (outType != Dtype::float32)
            detail::storeFloats(r, outType, o, offsets[0], n);
    });
    return out;
}

Array binaryInteger(const Array& a, const Array& b, Dtype outType, BinaryOp op)
{
    const Shape shape = detail::broadcastShapes(a.shape(), b.shape(), binaryName(op));
    Array out = ArrayAccess::allocate(shape, outType);
    std::byte* o = ArrayAccess::mutableBytes(out);
    const std::byte* pa = ArrayAccess::bytes(a);
    const std::byte* pb = ArrayAccess::bytes(b);
    walk<2>(shape, {&a, &b}, binaryName(op), [&](const auto& offsets, std::int64_t n, const auto& steps) {
        std::int64_t x[kChunk], y[kChunk], r[kChunk];
        detail::loadIntegers(pa, a.dtype(), offsets[1], steps[1], n, x);
        detail::loadIntegers(pb, b.dtype(), offsets[2], steps[2], n, y);
        applyBinary(op, x, y, r, n);
        detail::storeIntegers(r, outType, o, offsets[0], n);
    });
    return out;
}

Array binary(const Array& a, const Array& b, BinaryOp op)
{
    detail::requireValid(a, binaryName(op));
    detail::requireValid(b, binaryName(op));
    if (a.dtype() == Dtype::complex64 || b.dtype() == Dtype::complex64)
        throw Error(std::string(binaryName(op)) + ": complex64 arithmetic is not supported");
    Dtype type = promoteTypes(a.dtype(), b.dtype());
    if (isIntegral(type)) {
        if (op == BinaryOp::divide)
            return binaryFloat(a, b, Dtype::float32, op);
        if (type == Dtype::boolean)
            type = Dtype::int32;
        return binaryInteger(a, b, type, op);
    }
    return binaryFloat(a, b, type, op);
}

Array compare(const Array& a, const Array& b, CompareOp op)
{
    detail::requireValid(a, "compare");
    detail::requireValid(b, "compare");
    if (a.dtype() == Dtype::complex64 || b.dtype() == Dtype::complex64)
        throw Error("compare: complex64 values are not ordered");
    const Shape shape = detail::broadcastShapes(a.shape(), b.shape(), "compare");
    Array out = ArrayAccess::allocate(shape, Dtype::boolean);
    auto* o = detail::mutableElements<std::uint8_t>(out);
    const std::byte* pa = ArrayAccess::bytes(a);
    const std::byte* pb = ArrayAccess::bytes(b);
    const bool integers = isIntegral(a.dtype()) && isIntegral(b.dtype());
    walk<2>(shape, {&a, &b}, "compare", [&](const auto& offsets, std::int64_t n, const auto& steps) {
        if (integers) {
            std::int64_t x[kChunk], y[kChunk];
            detail::loadIntegers(pa, a.dtype(), offsets[1], steps[1], n, x);
            detail::loadIntegers(pb, b.dtype(), offsets[2], steps[2], n, y);
            applyCompare(op, x, y, o + offsets[0], n);
        } else {
            alignas(64) float bufferA[kChunk], bufferB[kChunk];
            const float* x = detail::loadFloats(pa, a.dtype(), offsets[1], steps[1], n, bufferA);
            const float* y = detail::loadFloats(pb, b.dtype(), offsets[2], steps[2], n, bufferB);
            applyCompare(op, x, y, o + offsets[0], n);
        }
    });
    return out;
}

Array complexPart(const Array& a, int part, const char* op)
{
    detail::requireValid(a, op);
    Array out = ArrayAccess::allocate(a.shape(), Dtype::float32);
    float* o = detail::mutableElements<float>(out);
    const auto* p = detail::elements<std::complex<float>>(a);
    walk<1>(a.shape(), {&a}, op, [&](const auto& offsets, std::int64_t n, const auto& steps) {
        const float* src = reinterpret_cast<const float*>(p + offsets[1]);
        const std::int64_t step = 2 * steps[1];
        float* dst = o + offsets[0];
        if (part < 2) {
            for (std::int64_t i = 0; i < n; ++i)
                dst[i] = src[i * step + part];
        } else {
            for (std::int64_t i = 0; i < n; ++i)
                dst[i] = std::sqrt(src[i * step] * src[i * step] + src[i * step + 1] * src[i * step + 1]);
        }
    });
    return out;
}

const char* unaryName(UnaryOp op)
{
    static const char* names[]
        = {"negative", "sqrt", "rsqrt", "exp", "log", "sin", "cos", "abs", "square", "sigmoid", "tanh", "relu", "silu"};
    return names[int(op)];
}

Array unary(const Array& a, UnaryOp op)
{
    const char* name = unaryName(op);
    detail::requireValid(a, name);
    if (a.dtype() == Dtype::complex64) {
        if (op == UnaryOp::abs)
            return complexPart(a, 2, name);
        throw Error(std::string(name) + ": complex64 is not supported");
    }
    const std::byte* pa = ArrayAccess::bytes(a);
    if (isIntegral(a.dtype()) && integerUnary(op)) {
        const Dtype type = a.dtype() == Dtype::boolean ? Dtype::int32 : a.dtype();
        Array out = ArrayAccess::allocate(a.shape(), type);
        std::byte* o = ArrayAccess::mutableBytes(out);
        walk<1>(a.shape(), {&a}, name, [&](const auto& offsets, std::int64_t n, const auto& steps) {
            std::int64_t x[kChunk], r[kChunk];
            detail::loadIntegers(pa, a.dtype(), offsets[1], steps[1], n, x);
            applyUnary(op, x, r, n);
            detail::storeIntegers(r, type, o, offsets[0], n);
        });
        return out;
    }
    const Dtype type = isFloating(a.dtype()) ? a.dtype() : Dtype::float32;
    Array out = ArrayAccess::allocate(a.shape(), type);
    std::byte* o = ArrayAccess::mutableBytes(out);
    walk<1>(a.shape(), {&a}, name, [&](const auto& offsets, std::int64_t n, const auto& steps) {
        alignas(64) float bufferA[kChunk], bufferO[kChunk];
        const float* x = detail::loadFloats(pa, a.dtype(), offsets[1], steps[1], n, bufferA);
        float* r = type == Dtype::float32 ? reinterpret_cast<float*>(o) + offsets[0] : bufferO;
        applyUnary(op, x, r, n);
        if (type != Dtype::float32)
            detail::storeFloats(r, type, o, offsets[0], n);
    });
    return out;
}

void loadTruth(
    const std::byte* base, Dtype dtype, std::int64_t offset, std::int64_t stride, std::int64_t n, std::uint8_t* out)
{
    if (dtype == Dtype::boolean) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(base) + offset;
        for (std::int64_t i = 0; i < n; ++i)
            out[i] = p[i * stride] != 0;
    } else if (isIntegral(dtype)) {
        std::int64_t values[kChunk];
        detail::loadIntegers(base, dtype, offset, stride, n, values);
        for (std::int64_t i = 0; i < n; ++i)
            out[i] = values[i] != 0;
    } else {
        alignas(64) float buffer[kChunk];
        const float* values = detail::loadFloats(base, dtype, offset, stride, n, buffer);
        for (std::int64_t i = 0; i < n; ++i)
            out[i] = values[i] != 0.0f;
    }
}

template<class T>
void pick(const std::uint8_t* c, const std::byte* a, std::int64_t sa, const std::byte* b, std::int64_t sb, std::byte* o,
    std::int64_t n)
{
    const T* x = reinterpret_cast<const T*>(a);
    const T* y = reinterpret_cast<const T*>(b);
    T* r = reinterpret_cast<T*>(o);
    for (std::int64_t i = 0; i < n; ++i)
        r[i] = c[i] ? x[i * sa] : y[i * sb];
}

} // namespace

Array astype(const Array& a, Dtype dtype)
{
    detail::requireValid(a, "astype");
    if (a.dtype() == dtype)
        return a;
    if (a.dtype() == Dtype::complex64)
        throw Error("astype: complex64 does not convert to a real type; use real, imag or abs");
    const std::byte* pa = ArrayAccess::bytes(a);
    Array out = ArrayAccess::allocate(a.shape(), dtype);
    std::byte* o = ArrayAccess::mutableBytes(out);
    const bool viaIntegers = isIntegral(a.dtype()) && isIntegral(dtype);
    walk<1>(a.shape(), {&a}, "astype", [&](const auto& offsets, std::int64_t n, const auto& steps) {
        if (viaIntegers) {
            std::int64_t values[kChunk];
            detail::loadIntegers(pa, a.dtype(), offsets[1], steps[1], n, values);
            detail::storeIntegers(values, dtype, o, offsets[0], n);
        } else {
            alignas(64) float buffer[kChunk];
            const float* values = detail::loadFloats(pa, a.dtype(), offsets[1], steps[1], n, buffer);
            detail::storeFloats(values, dtype, o, offsets[0], n);
        }
    });
    return out;
}

Array add(const Array& a, const Array& b)
{
    return binary(a, b, BinaryOp::add);
}
Array subtract(const Array& a, const Array& b)
{
    return binary(a, b, BinaryOp::subtract);
}
Array multiply(const Array& a, const Array& b)
{
    return binary(a, b, BinaryOp::multiply);
}
Array divide(const Array& a, const Array& b)
{
    return binary(a, b, BinaryOp::divide);
}
Array equal(const Array& a, const Array& b)
{
    return compare(a, b, CompareOp::equal);
}
Array notEqual(const Array& a, const Array& b)
{
    return compare(a, b, CompareOp::notEqual);
}
Array less(const Array& a, const Array& b)
{
    return compare(a, b, CompareOp::less);
}
Array lessEqual(const Array& a, const Array& b)
{
    return compare(a, b, CompareOp::lessEqual);
}
Array greater(const Array& a, const Array& b)
{
    return compare(a, b, CompareOp::greater);
}
Array greaterEqual(const Array& a, const Array& b)
{
    return compare(a, b, CompareOp::greaterEqual);
}

Array select(const Array& condition, const Array& a, const Array& b)
{
    detail::requireValid(condition, "select");
    detail::requireValid(a, "select");
    detail::requireValid(b, "select");
    const Dtype type = promoteTypes(a.dtype(), b.dtype());
    const Array x = astype(a, type);
    const Array y = astype(b, type);
    const Shape shape
        = detail::broadcastShapes(detail::broadcastShapes(condition.shape(), a.shape(), "select"), b.shape(), "select");
    Array out = ArrayAccess::allocate(shape, type);
    std::byte* o = ArrayAccess::mutableBytes(out);
    const std::byte* pc = ArrayAccess::bytes(condition);
    const std::byte* px = ArrayAccess::bytes(x);
    const std::byte* py = ArrayAccess::bytes(y);
    const std::int64_t item = std::int64_t(itemSize(type));
    walk<3>(shape, {&condition, &x, &y}, "select", [&](const auto& offsets, std::int64_t n, const auto& steps) {
        std::uint8_t truth[kChunk];
        loadTruth(pc, condition.dtype(), offsets[1], steps[1], n, truth);
        const std::byte* sx = px + offsets[2] * item;
        const std::byte* sy = py + offsets[3] * item;
        std::byte* dst = o + offsets[0] * item;
        switch (item) {
        case 1:
            pick<std::uint8_t>(truth, sx, steps[2], sy, steps[3], dst, n);
            break;
        case 2:
            pick<std::uint16_t>(truth, sx, steps[2], sy, steps[3], dst, n);
            break;
        case 4:
            pick<std::uint32_t>(truth, sx, steps[2], sy, steps[3], dst, n);
            break;
        default:
            pick<std::uint64_t>(truth, sx, steps[2], sy, steps[3], dst, n);
            break;
        }
    });
    return out;
}

Array negative(const Array& a)
{
    return unary(a, UnaryOp::negative);
}
Array sqrt(const Array& a)
{
    return unary(a, UnaryOp::sqrt);
}
Array rsqrt(const Array& a)
{
    return unary(a, UnaryOp::rsqrt);
}
Array exp(const Array& a)
{
    return unary(a, UnaryOp::exp);
}
Array log(const Array& a)
{
    return unary(a, UnaryOp::log);
}
Array sin(const Array& a)
{
    return unary(a, UnaryOp::sin);
}
Array cos(const Array& a)
{
    return unary(a, UnaryOp::cos);
}
Array abs(const Array& a)
{
    return unary(a, UnaryOp::abs);
}
Array square(const Array& a)
{
    return unary(a, UnaryOp::square);
}
Array sigmoid(const Array& a)
{
    return unary(a, UnaryOp::sigmoid);
}
Array tanh(const Array& a)
{
    return unary(a, UnaryOp::tanh);
}
Array relu(const Array& a)
{
    return unary(a, UnaryOp::relu);
}
Array silu(const Array& a)
{
    return unary(a, UnaryOp::silu);
}

Array real(const Array& a)
{
    detail::requireValid(a, "real");
    if (a.dtype() != Dtype::complex64)
        return astype(a, isFloating(a.dtype()) ? a.dtype() : Dtype::float32);
    return complexPart(a, 0, "real");
}

Array imag(const Array& a)
{
    detail::requireValid(a, "imag");
    if (a.dtype() != Dtype::complex64)
        return zeros(a.shape(), isFloating(a.dtype()) ? a.dtype() : Dtype::float32);
    return complexPart(a, 1, "imag");
}

Array scalarLike(double value, const Array& like)
{
    detail::requireValid(like, "scalar");
    Dtype type;
    if (isFloating(like.dtype()) || like.dtype() == Dtype::complex64)
        type = like.dtype();
    else
        type = std::floor(value) == value && std::fabs(value) < 2147483648.0 ? Dtype::int32 : Dtype::float32;
    return Array::scalar(value, type);
}

Array operator+(const Array& a, const Array& b)
{
    return add(a, b);
}
Array operator-(const Array& a, const Array& b)
{
    return subtract(a, b);
}
Array operator*(const Array& a, const Array& b)
{
    return multiply(a, b);
}
Array operator/(const Array& a, const Array& b)
{
    return divide(a, b);
}
Array operator-(const Array& a)
{
    return negative(a);
}
Array operator+(const Array& a, double b)
{
    return add(a, scalarLike(b, a));
}
Array operator+(double a, const Array& b)
{
    return add(scalarLike(a, b), b);
}
Array operator-(const Array& a, double b)
{
    return subtract(a, scalarLike(b, a));
}
Array operator-(double a, const Array& b)
{
    return subtract(scalarLike(a, b), b);
}
Array operator*(const Array& a, double b)
{
    return multiply(a, scalarLike(b, a));
}
Array operator*(double a, const Array& b)
{
    return multiply(scalarLike(a, b), b);
}
Array operator/(const Array& a, double b)
{
    return divide(a, scalarLike(b, a));
}
Array operator/(double a, const Array& b)
{
    return divide(scalarLike(a, b), b);
}
Array equal(const Array& a, double b)
{
    return equal(a, scalarLike(b, a));
}

} // namespace arraykit
