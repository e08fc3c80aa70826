#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <memory>

namespace klavon {

// A read-only view into bytes that it keeps alive: a container's whole file, or one record of it.
// Copies share the bytes; they never change once wrapped.
class KlavonBytes {
public:
    KlavonBytes() = default;
    explicit KlavonBytes(QByteArray bytes);

    const std::uint8_t* data() const { return m_data; }
    std::int64_t size() const { return m_size; }
    QByteArrayView view() const { return QByteArrayView(m_data, m_size); }
    std::uint8_t operator[](std::int64_t index) const { return m_data[index]; }

    // The bytes offset ..< offset + count; the range must lie inside this view.
    KlavonBytes slice(std::int64_t offset, std::int64_t count) const;

private:
    std::shared_ptr<const QByteArray> m_owner;
    const std::uint8_t* m_data = nullptr;
    std::int64_t m_size = 0;
};

} // namespace klavon
