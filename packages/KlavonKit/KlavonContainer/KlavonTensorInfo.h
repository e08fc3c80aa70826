#pragma once
#include "packages/KlavonKit/KlavonContainer/KlavonShape.h"
#include "packages/KlavonKit/KlavonContainer/KlavonTensorKind.h"

#include <QString>
#include <cstdint>

namespace klavon {

// One entry of a container's index. A container only ever holds entries whose element count and byte
// range fit signed 64-bit arithmetic.
struct KlavonTensorInfo {
    QString name;
    KlavonShape shape;
    KlavonTensorKind kind = KlavonTensorKind::float16;
    std::int64_t byteOffset = 0; // from the start of the file
    std::int64_t byteCount = 0;

    // The product of the shape; 1 for an empty shape.
    std::int64_t elementCount() const { return checkedElementCount(shape).value_or(0); }

    bool operator==(const KlavonTensorInfo&) const = default;
};

} // namespace klavon
