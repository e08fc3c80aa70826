#pragma once
#include <cstddef>

namespace arraykit::detail {

// Large buffers are kept after use and handed out again: every operation makes new arrays, and fresh
// memory from the system costs a page fault per page on first touch, which on some machines is slower
// than the operation itself. Buffers are 64-byte aligned. Guarded by a mutex; any thread may call.
// At least `bytes`; `capacity` receives the buffer's real size, to be handed back to releaseBuffer.
void* acquireBuffer(std::size_t bytes, std::size_t& capacity);
void releaseBuffer(void* buffer, std::size_t capacity);
// Returns every kept buffer to the system: for a caller whose next work needs other sizes for a while.
void dropKeptBuffers();

} // namespace arraykit::detail
