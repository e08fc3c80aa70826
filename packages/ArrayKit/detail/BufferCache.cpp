#include "packages/ArrayKit/detail/BufferCache.h"

#include <map>
#include <mutex>
#include <new>

namespace arraykit::detail {

namespace {

constexpr std::size_t kCachedFrom = 64 * 1024; // smaller buffers go straight to the allocator
constexpr std::size_t kCacheLimit = 256u * 1024 * 1024; // bytes kept unused at most
constexpr std::size_t kPage = 4096;

std::size_t roundedSize(std::size_t bytes)
{
    if (bytes < kCachedFrom)
        return (bytes + 63) / 64 * 64;
    return (bytes + kPage - 1) / kPage * kPage;
}

struct Cache {
    std::mutex mutex;
    std::multimap<std::size_t, void*> free; // by size
    std::size_t freeBytes = 0;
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
        auto it = c.free.lower_bound(size);
        if (it != c.free.end() && it->first <= size + size / 4) {
            void* buffer = it->second;
            capacity = it->first;
            c.freeBytes -= it->first;
            c.free.erase(it);
            return buffer;
        }
    }
    return ::operator new(size, std::align_val_t(64));
}

void releaseBuffer(void* buffer, std::size_t capacity)
{
    if (!buffer)
        return;
    const std::size_t size = capacity;
    if (size >= kCachedFrom && size <= kCacheLimit / 4) {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        // Make room by dropping the largest kept buffers first.
        while (c.freeBytes + size > kCacheLimit && !c.free.empty()) {
            auto last = std::prev(c.free.end());
            c.freeBytes -= last->first;
            ::operator delete(last->second, std::align_val_t(64));
            c.free.erase(last);
        }
        c.free.emplace(size, buffer);
        c.freeBytes += size;
        return;
    }
    ::operator delete(buffer, std::align_val_t(64));
}

} // namespace arraykit::detail
