#pragma once
#include <cstddef>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace whisper {

// An allocator whose large buffers (1 MB and up) are mapped for them and unmapped when freed: the C
// allocator serves a large buffer from its heaps once a free has raised its threshold for mapping, and
// keeps its pages after it is freed, which added tens of megabytes to a transcription's peak.
template<class T> struct MappedAllocator {
    using value_type = T;
    static constexpr std::size_t mappedFrom = std::size_t(1) << 20;

    MappedAllocator() = default;
    template<class U> MappedAllocator(const MappedAllocator<U>&) { }

    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < mappedFrom)
            return static_cast<T*>(::operator new(bytes));
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < mappedFrom)
            ::operator delete(p);
        else
            ::munmap(p, bytes);
    }
    template<class U> bool operator==(const MappedAllocator<U>&) const { return true; }
};

using MappedFloats = std::vector<float, MappedAllocator<float>>;

} // namespace whisper
