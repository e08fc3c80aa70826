#include "packages/KlavonKit/KlavonContainer/KlavonShape.h"

#include <QStringList>

namespace klavon {

std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

std::optional<std::int64_t> checkedMultiply(std::int64_t a, std::int64_t b)
{
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::nullopt;
    return product;
}

std::optional<std::int64_t> checkedElementCount(const KlavonShape& shape)
{
    std::int64_t count = 1;
    for (std::int64_t extent : shape) {
        if (extent < 0)
            return std::nullopt;
        const auto next = checkedMultiply(count, extent);
        if (!next)
            return std::nullopt;
        count = *next;
    }
    return count;
}

QString shapeText(const KlavonShape& shape)
{
    QStringList parts;
    for (std::int64_t extent : shape)
        parts << QString::number(extent);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

} // namespace klavon
