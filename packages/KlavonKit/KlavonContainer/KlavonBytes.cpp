#include "packages/KlavonKit/KlavonContainer/KlavonBytes.h"

#include <cassert>

namespace klavon {

KlavonBytes::KlavonBytes(QByteArray bytes)
    : m_owner(std::make_shared<const QByteArray>(std::move(bytes)))
    , m_data(reinterpret_cast<const std::uint8_t*>(m_owner->constData()))
    , m_size(m_owner->size())
{
}

KlavonBytes KlavonBytes::slice(std::int64_t offset, std::int64_t count) const
{
    assert(offset >= 0 && count >= 0 && offset <= m_size && count <= m_size - offset);
    KlavonBytes part;
    part.m_owner = m_owner;
    part.m_data = m_data + offset;
    part.m_size = count;
    return part;
}

} // namespace klavon
