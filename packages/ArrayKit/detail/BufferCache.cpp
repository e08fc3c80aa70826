#include "packages/ArrayKit/detail/BufferCache.h"

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace arraykit::detail {

namespace {

constexpr std::size_t kCachedFrom = 64 * 1024; // smaller buffers go straight to the allocator
constexpr std::size_t kCacheLimit = 128u * 1024 * 1024; // bytes kept unused at most
constexpr std::size_t kPage = 4096;
// Buffers from here up are aligned to, and asked to be backed by, 2 MB pages: one fault per 2 MB instead
// of 512, which in a virtual machine can cost more than the operation that first touches the buffer.
constexpr std::size_t kHugeFrom = 4u * 1024 * 1024;
constexpr std::size_t kHugePage = 2u * 1024 * 1024;

constexpr std::size_t kMappedFrom = 1024 * 1024;

std::align_val_t alignmentOf(std::size_t size)
{
    return std::align_val_t(size >= kHugeFrom ? kHugePage : 64);
}

// Buffers from 1 MB up are mapped and unmapped here rather than by the allocator, whose threshold for
// mapping rises with every large free: it then serves them from its heaps and keeps their pages when they
// are freed, so that a buffer dropped below still counted in the process's memory.
void* allocate(std::size_t size)
{
    if (size < kMappedFrom)
        return ::operator new(size, alignmentOf(size));
    const std::size_t align = std::size_t(alignmentOf(size));
    // Over-mapped by the alignment and trimmed at both ends.
    const std::size_t span = size + (align > kPage ? align : 0);
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + align - 1) / align * align;
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const std::uintptr_t end = start + span, used = aligned + size; end > used)
        ::munmap(reinterpret_cast<void*>(used), end - used);
    void* buffer = reinterpret_cast<void*>(aligned);
    if (size >= kHugeFrom)
        ::madvise(buffer, size / kHugePage * kHugePage, MADV_HUGEPAGE); // advice only: failure is harmless
    return buffer;
}

void deallocate(void* buffer, std::size_t size)
{
    if (size < kMappedFrom)
        ::operator delete(buffer, alignmentOf(size));
    else
        ::munmap(buffer, size);
}

std::size_t roundedSize(std::size_t bytes)
{
    if (bytes < kCachedFrom)
        return (bytes + 63) / 64 * 64;
    return (bytes + kPage - 1) / kPage * kPage;
}

struct Cache {
    struct Entry {
        std::size_t size;
        void* buffer;
    };
    std::mutex mutex;
    std::list<Entry> byAge; // least recently released first
    std::multimap<std::size_t, std::list<Entry>::iterator> bySize;
    std::size_t freeBytes = 0;

    void forget(std::multimap<std::size_t, std::list<Entry>::iterator>::iterator it)
    {
        freeBytes -= it->first;
        byAge.erase(it->second);
        bySize.erase(it);
    }
    // Returns the buffer released longest ago to the system; its bytes.
    std::size_t dropOldest()
    {
        void* oldest = byAge.front().buffer;
        const std::size_t oldestSize = byAge.front().size;
        auto range = bySize.equal_range(oldestSize);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == byAge.begin()) {
                forget(it);
                break;
            }
        deallocate(oldest, oldestSize);
        return oldestSize;
    }
};

Cache& cache()
{
    static Cache* instance = new Cache; // never destroyed: arrays may outlive static destruction
    return *instance;
}

} // namespace

void* acquireBuffer(std::size_t bytes, std::size_t& capacity)
{
    const std::size_t size = roundedSize(bytes == 0 ? 64 : bytes);
    capacity = size;
    if (size >= kCachedFrom) {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        // The smallest kept buffer that fits without wasting more than a quarter of it.
        auto it = c.bySize.lower_bound(size);
        if (it != c.bySize.end() && it->first <= size + size / 4) {
            void* buffer = it->second->buffer;
            capacity = it->first;
            c.forget(it);
            return buffer;
        }
        // Fresh memory in place of kept buffers that did not fit, released longest ago: what the process
        // holds then stays what its live buffers need at their peak, not that plus every size it once used
        // (a transcription's peak held 90 MB of such buffers beside its 65 MB of live ones).
        for (std::size_t dropped = 0; dropped < size && !c.byAge.empty();)
            dropped += c.dropOldest();
    }
    return allocate(size);
}

void releaseBuffer(void* buffer, std::size_t capacity)
{
    if (!buffer)
        return;
    const std::size_t size = capacity;
    // Up to half the limit: an encoder's largest activation (its first convolution's output, about 50 MB
    // for 30 s) is made again on every call.
    if (size >= kCachedFrom && size <= kCacheLimit / 2) {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        // Make room by dropping the buffers released longest ago.
        while (c.freeBytes + size > kCacheLimit && !c.byAge.empty())
            c.dropOldest();
        c.byAge.push_back({size, buffer});
        c.bySize.emplace(size, std::prev(c.byAge.end()));
        c.freeBytes += size;
        return;
    }
    deallocate(buffer, size);
}

void dropKeptBuffers()
{
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    while (!c.byAge.empty())
        c.dropOldest();
}

} // namespace arraykit::detail
