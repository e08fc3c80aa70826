#pragma once
#include "packages/ArrayKit/Array.h"

#include <cstddef>

namespace arraykit::detail {

// Copies the elements of src (any view) to dst + element offsets given by dstStrides over src's
// shape; dst has src's element type.
void copyStrided(const Array& src, std::byte* dst, const Strides& dstStrides);

} // namespace arraykit::detail
