#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <memory>
#include <vector>

namespace tollvane {

// Overwrites memory with zeros in a way the optimiser may not drop.
void secureWipe(void* data, std::size_t size);
// Overwrites a string's characters, where it is their only holder, and empties it: for text that held a secret.
void secureWipe(QString& text);

// Hands out ordinary memory and wipes it before giving it back, so no buffer a key ever lived in is freed dirty.
template<typename T> struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template<typename U> WipingAllocator(const WipingAllocator<U>&) noexcept { }
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        secureWipe(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template<typename U> bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// Key bytes: a value type whose storage (and the storage of every copy) is wiped when released.
// Never implicitly shared, unlike QByteArray, so a release always reaches the wipe.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(qsizetype size)
        : m_bytes(std::size_t(size), 0)
    {
    }
    explicit SecureBytes(QByteArrayView bytes)
        : m_bytes(reinterpret_cast<const unsigned char*>(bytes.data()),
            reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size())
    {
    }

    qsizetype size() const { return qsizetype(m_bytes.size()); }
    bool isEmpty() const { return m_bytes.empty(); }
    unsigned char* data() { return m_bytes.data(); }
    const unsigned char* data() const { return m_bytes.data(); }
    char* charData() { return reinterpret_cast<char*>(m_bytes.data()); }
    QByteArrayView view() const { return QByteArrayView(reinterpret_cast<const char*>(m_bytes.data()), size()); }
    // A plain copy that does not wipe itself: only for bytes that turn out not to be secret, and for tests.
    QByteArray toByteArray() const { return view().toByteArray(); }
    void clear()
    {
        m_bytes.clear();
        m_bytes.shrink_to_fit();
    }

    // Constant time for equal sizes, so comparing keys leaks no prefix length.
    bool operator==(const SecureBytes& other) const;

private:
    std::vector<unsigned char, WipingAllocator<unsigned char>> m_bytes;
};

} // namespace tollvane
