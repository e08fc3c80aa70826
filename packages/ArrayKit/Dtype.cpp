#include "packages/ArrayKit/Dtype.h"

namespace arraykit {

std::size_t itemSize(Dtype dtype)
{
    switch (dtype) {
    case Dtype::boolean:
        return 1;
    case Dtype::float16:
    case Dtype::bfloat16:
        return 2;
    case Dtype::int32:
    case Dtype::uint32:
    case Dtype::float32:
        return 4;
    case Dtype::complex64:
        return 8;
    }
    return 0;
}

const char* dtypeName(Dtype dtype)
{
    switch (dtype) {
    case Dtype::boolean:
        return "boolean";
    case Dtype::int32:
        return "int32";
    case Dtype::uint32:
        return "uint32";
    case Dtype::float16:
        return "float16";
    case Dtype::bfloat16:
        return "bfloat16";
    case Dtype::float32:
        return "float32";
    case Dtype::complex64:
        return "complex64";
    }
    return "?";
}

bool isFloating(Dtype dtype)
{
    return dtype == Dtype::float16 || dtype == Dtype::bfloat16 || dtype == Dtype::float32;
}

bool isIntegral(Dtype dtype)
{
    return dtype == Dtype::boolean || dtype == Dtype::int32 || dtype == Dtype::uint32;
}

Dtype promoteTypes(Dtype a, Dtype b)
{
    if (a == b)
        return a;
    if (a == Dtype::complex64 || b == Dtype::complex64)
        return Dtype::complex64;
    if (isFloating(a) && isFloating(b))
        return Dtype::float32; // one of them is float32, or float16 meets bfloat16
    if (isFloating(a))
        return a;
    if (isFloating(b))
        return b;
    if (a == Dtype::boolean)
        return b;
    if (b == Dtype::boolean)
        return a;
    return Dtype::int32; // int32 with uint32: no 64-bit type here
}

} // namespace arraykit
