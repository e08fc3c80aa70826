#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace klavon {

using KlavonShape = std::vector<std::int64_t>;

// The product of the extents (1 for no extents), or none when an extent is negative or the product
// leaves the signed 64-bit range.
std::optional<std::int64_t> checkedElementCount(const KlavonShape& shape);
// "[2, 3, 4]"; "[]" for no extents.
QString shapeText(const KlavonShape& shape);

// a + b and a * b, or none when the result leaves the signed 64-bit range.
std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> checkedMultiply(std::int64_t a, std::int64_t b);

} // namespace klavon
