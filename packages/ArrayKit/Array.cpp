#include "packages/ArrayKit/Array.h"

#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/Ops.h"
#include "packages/ArrayKit/detail/ArrayAccess.h"
#include "packages/ArrayKit/detail/BufferCache.h"

#include <cstring>
#include <sstream>

namespace arraykit {

namespace {

void checkShape(const Shape& shape, const char* op)
{
    for (auto extent : shape)
        if (extent < 0)
            throw Error(std::string(op) + ": negative extent in shape " + detail::shapeText(shape));
}

template<class T> Array adoptVector(std::vector<T> values, Shape shape, Dtype dtype)
{
    checkShape(shape, "fromVector");
    if (std::int64_t(values.size()) != elementCount(shape))
        throw Error(
            "fromVector: " + std::to_string(values.size()) + " values do not fill shape " + detail::shapeText(shape));
    auto holder = std::make_shared<std::vector<T>>(std::move(values));
    const void* data = holder->data();
    return Array::fromBytes(data, holder->size() * sizeof(T), std::move(shape), dtype, holder);
}

} // namespace

std::int64_t elementCount(const Shape& shape)
{
    std::int64_t count = 1;
    for (auto extent : shape)
        count *= extent;
    return count;
}

Strides rowMajorStrides(const Shape& shape)
{
    Strides strides(shape.size());
    std::int64_t step = 1;
    for (int d = int(shape.size()) - 1; d >= 0; --d) {
        strides[d] = step;
        step *= shape[d];
    }
    return strides;
}

Array Array::scalar(double value, Dtype dtype)
{
    Array result = detail::ArrayAccess::allocate({}, dtype);
    std::byte* out = detail::ArrayAccess::mutableBytes(result);
    switch (dtype) {
    case Dtype::boolean:
        *reinterpret_cast<std::uint8_t*>(out) = value != 0;
        break;
    case Dtype::int32:
        *reinterpret_cast<std::int32_t*>(out) = std::int32_t(value);
        break;
    case Dtype::uint32:
        *reinterpret_cast<std::uint32_t*>(out) = std::uint32_t(std::int64_t(value));
        break;
    case Dtype::float16:
        *reinterpret_cast<std::uint16_t*>(out) = float16FromFloat(float(value));
        break;
    case Dtype::bfloat16:
        *reinterpret_cast<std::uint16_t*>(out) = bfloat16FromFloat(float(value));
        break;
    case Dtype::float32:
        *reinterpret_cast<float*>(out) = float(value);
        break;
    case Dtype::complex64:
        *reinterpret_cast<std::complex<float>*>(out) = {float(value), 0.0f};
        break;
    }
    return result;
}

Array Array::fromVector(std::vector<float> values, Shape shape)
{
    return adoptVector(std::move(values), std::move(shape), Dtype::float32);
}

Array Array::fromVector(std::vector<std::int32_t> values, Shape shape)
{
    return adoptVector(std::move(values), std::move(shape), Dtype::int32);
}

Array Array::fromVector(std::vector<std::uint32_t> values, Shape shape)
{
    return adoptVector(std::move(values), std::move(shape), Dtype::uint32);
}

Array Array::fromData(const void* data, Shape shape, Dtype dtype)
{
    checkShape(shape, "fromData");
    Array result = detail::ArrayAccess::allocate(shape, dtype);
    const std::size_t bytes = std::size_t(elementCount(shape)) * itemSize(dtype);
    if (bytes > 0)
        std::memcpy(detail::ArrayAccess::mutableBytes(result), data, bytes);
    return result;
}

Array Array::fromBytes(
    const void* data, std::size_t byteCount, Shape shape, Dtype dtype, std::shared_ptr<const void> owner)
{
    checkShape(shape, "fromBytes");
    const std::size_t item = itemSize(dtype);
    const std::size_t needed = std::size_t(elementCount(shape)) * item;
    if (byteCount != needed)
        throw Error("fromBytes: " + std::to_string(byteCount) + " bytes given, shape " + detail::shapeText(shape)
            + " of " + dtypeName(dtype) + " needs " + std::to_string(needed));
    if (reinterpret_cast<std::uintptr_t>(data) % item != 0)
        throw Error(std::string("fromBytes: data is not aligned to the ") + std::to_string(item) + "-byte elements of "
            + dtypeName(dtype));
    if (!data && needed > 0)
        throw Error("fromBytes: no data");
    Array result;
    static const std::byte emptyStorage[8] = {};
    const std::byte* base = data ? static_cast<const std::byte*>(data) : emptyStorage;
    result.m_storage = std::shared_ptr<const std::byte>(std::move(owner), base);
    result.m_storageBytes = byteCount;
    result.m_strides = rowMajorStrides(shape);
    result.m_shape = std::move(shape);
    result.m_dtype = dtype;
    return result;
}

std::int64_t Array::dim(int axis) const
{
    return m_shape[std::size_t(detail::normalizeAxis(axis, ndim(), "dim"))];
}

std::int64_t Array::size() const
{
    return elementCount(m_shape);
}

bool Array::isContiguous() const
{
    std::int64_t step = 1;
    for (int d = ndim() - 1; d >= 0; --d) {
        if (m_shape[d] == 1)
            continue;
        if (m_strides[d] != step)
            return false;
        step *= m_shape[d];
    }
    return true;
}

template<class T> T Array::item() const
{
    detail::requireValid(*this, "item");
    if (size() != 1)
        throw Error("item: array of shape " + detail::shapeText(m_shape) + " does not hold one element");
    if constexpr (std::is_same_v<T, bool>) {
        return toVector<std::uint8_t>()[0] != 0;
    } else if constexpr (std::is_same_v<T, double>) {
        return double(toVector<float>()[0]);
    } else {
        return toVector<T>()[0];
    }
}

template<class T> std::vector<T> Array::toVector() const
{
    detail::requireValid(*this, "toVector");
    Dtype target;
    if constexpr (std::is_same_v<T, float>)
        target = Dtype::float32;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        target = Dtype::int32;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        target = Dtype::uint32;
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        target = Dtype::boolean;
    else
        target = Dtype::complex64;
    const Array converted = contiguous(astype(*this, target));
    const T* begin = detail::elements<T>(converted);
    return std::vector<T>(begin, begin + converted.size());
}

template<class T> const T* Array::data() const
{
    detail::requireValid(*this, "data");
    bool matches;
    if constexpr (std::is_same_v<T, float>)
        matches = m_dtype == Dtype::float32;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        matches = m_dtype == Dtype::int32;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        matches = m_dtype == Dtype::uint32;
    else
        matches = m_dtype == Dtype::float16 || m_dtype == Dtype::bfloat16;
    if (!matches)
        throw Error(std::string("data: the element type does not match ") + dtypeName(m_dtype));
    if (!isContiguous())
        throw Error("data: the array is a non-contiguous view; use contiguous() first");
    return detail::elements<T>(*this);
}

template float Array::item<float>() const;
template double Array::item<double>() const;
template std::int32_t Array::item<std::int32_t>() const;
template std::uint32_t Array::item<std::uint32_t>() const;
template bool Array::item<bool>() const;
template std::vector<float> Array::toVector<float>() const;
template std::vector<std::int32_t> Array::toVector<std::int32_t>() const;
template std::vector<std::uint32_t> Array::toVector<std::uint32_t>() const;
template std::vector<std::uint8_t> Array::toVector<std::uint8_t>() const;
template std::vector<std::complex<float>> Array::toVector<std::complex<float>>() const;
template const float* Array::data<float>() const;
template const std::int32_t* Array::data<std::int32_t>() const;
template const std::uint32_t* Array::data<std::uint32_t>() const;
template const std::uint16_t* Array::data<std::uint16_t>() const;

void evaluate(std::initializer_list<Array> arrays)
{
    for (const auto& a : arrays)
        detail::requireValid(a, "evaluate");
}

void evaluate(const std::vector<Array>& arrays)
{
    for (const auto& a : arrays)
        detail::requireValid(a, "evaluate");
}

namespace detail {

Array ArrayAccess::allocate(const Shape& shape, Dtype dtype)
{
    const std::size_t bytes = std::size_t(elementCount(shape)) * itemSize(dtype);
    std::size_t capacity = 0;
    auto* raw = static_cast<std::byte*>(acquireBuffer(bytes, capacity));
    Array result;
    result.m_storage = std::shared_ptr<const std::byte>(
        raw, [capacity](const std::byte* p) { releaseBuffer(const_cast<std::byte*>(p), capacity); });
    result.m_storageBytes = bytes;
    result.m_shape = shape;
    result.m_strides = rowMajorStrides(shape);
    result.m_dtype = dtype;
    return result;
}

Array ArrayAccess::view(const Array& base, Shape shape, Strides strides, std::int64_t offset)
{
    Array result;
    result.m_storage = base.m_storage;
    result.m_storageBytes = base.m_storageBytes;
    result.m_shape = std::move(shape);
    result.m_strides = std::move(strides);
    result.m_offset = offset;
    result.m_dtype = base.m_dtype;
    return result;
}

Array ArrayAccess::reinterpret(const Array& base, Dtype dtype)
{
    Array result = base;
    result.m_dtype = dtype;
    return result;
}

std::string shapeText(const Shape& shape)
{
    std::ostringstream text;
    text << '[';
    for (std::size_t i = 0; i < shape.size(); ++i)
        text << (i ? ", " : "") << shape[i];
    text << ']';
    return text.str();
}

void requireValid(const Array& a, const char* op)
{
    if (a.isNull())
        throw Error(std::string(op) + ": null array");
}

int normalizeAxis(int axis, int ndim, const char* op)
{
    const int normalized = axis < 0 ? axis + ndim : axis;
    if (normalized < 0 || normalized >= ndim)
        throw Error(std::string(op) + ": axis " + std::to_string(axis) + " is out of range for " + std::to_string(ndim)
            + " axes");
    return normalized;
}

Shape broadcastShapes(const Shape& a, const Shape& b, const char* op)
{
    const std::size_t n = std::max(a.size(), b.size());
    Shape result(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t da = i < n - a.size() ? 1 : a[i - (n - a.size())];
        const std::int64_t db = i < n - b.size() ? 1 : b[i - (n - b.size())];
        if (da != db && da != 1 && db != 1)
            throw Error(std::string(op) + ": shapes " + shapeText(a) + " and " + shapeText(b) + " do not broadcast");
        result[i] = da == 1 ? db : da;
    }
    return result;
}

Strides broadcastStrides(const Array& a, const Shape& target, const char* op)
{
    const Shape& shape = a.shape();
    if (shape.size() > target.size())
        throw Error(std::string(op) + ": cannot broadcast " + shapeText(shape) + " to " + shapeText(target));
    Strides strides(target.size(), 0);
    const std::size_t lead = target.size() - shape.size();
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == target[lead + i])
            strides[lead + i] = shape[i] == 1 ? 0 : a.strides()[i];
        else if (shape[i] == 1)
            strides[lead + i] = 0;
        else
            throw Error(std::string(op) + ": cannot broadcast " + shapeText(shape) + " to " + shapeText(target));
    }
    return strides;
}

} // namespace detail

} // namespace arraykit
