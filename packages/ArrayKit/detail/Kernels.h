#pragma once
#include "packages/ArrayKit/detail/KernelTable.h"

#include <vector>

namespace arraykit::detail {

// The table in use: the best the CPU supports, unless setIsa chose another.
const Kernels& kernels();
const Kernels& kernelsFor(Isa isa);
std::vector<Isa> supportedIsas();
// For tests and benchmarks: use the given level (must be supported).
void setIsa(Isa isa);

} // namespace arraykit::detail
