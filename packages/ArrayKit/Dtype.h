#pragma once
#include <cstddef>
#include <cstdint>

namespace arraykit {

// Element types. boolean is what comparisons give and select reads; uint32 holds quantized codes;
// complex64 is what rfft gives (abs, real and imag read it, arithmetic does not).
enum class Dtype : std::uint8_t { boolean, int32, uint32, float16, bfloat16, float32, complex64 };

std::size_t itemSize(Dtype dtype);
const char* dtypeName(Dtype dtype);
// float16, bfloat16, float32.
bool isFloating(Dtype dtype);
bool isIntegral(Dtype dtype); // boolean, int32, uint32

// Result type of a binary operation: the wider float wins; float16 with bfloat16 gives float32;
// integers with a float give the float.
Dtype promoteTypes(Dtype a, Dtype b);

} // namespace arraykit
