#pragma once
#include <cstddef>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace whisper {

// Floats in pages mapped for them alone: zero until written, each page taken from the system only when
// first written, all given back when freed. A cache sized for a whole window's tokens then holds only the
// pages of the tokens fed so far, and its memory never stays in the C allocator's heaps after it is freed.
class MappedFloats {
public:
    MappedFloats() = default;
    explicit MappedFloats(std::size_t count)
        : m_size(count)
    {
        if (count == 0)
            return;
        void* p = ::mmap(nullptr, count * sizeof(float), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        m_data = static_cast<float*>(p);
    }
    MappedFloats(MappedFloats&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_size(std::exchange(other.m_size, 0))
    {
    }
    MappedFloats& operator=(MappedFloats&& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }
    MappedFloats(const MappedFloats&) = delete;
    MappedFloats& operator=(const MappedFloats&) = delete;
    ~MappedFloats()
    {
        if (m_data)
            ::munmap(m_data, m_size * sizeof(float));
    }

    float* data() { return m_data; }
    const float* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    float* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace whisper
