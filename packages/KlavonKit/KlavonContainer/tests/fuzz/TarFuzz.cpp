// Fuzz entry for the archive's tar stream: headers, long names, pax records and padding, fed in pieces of varying
// size as the decompressor hands them over. The first byte picks the piece size; the rest is the stream.
#include "packages/KlavonKit/KlavonContainer/TarContainerReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

using namespace klavon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int sink = [] {
        const int fd = memfd_create("tar-sink", 0);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return fd;
    }();
    if (size == 0)
        return 0;
    if (ftruncate(sink, 0) != 0 || lseek(sink, 0, SEEK_SET) != 0)
        std::abort();
    const size_t piece = 1 + size_t(data[0]) * 7;
    ++data;
    --size;
    TarContainerReader reader(sink, QStringLiteral("model.zorvite"));
    for (size_t at = 0; at < size; at += piece) {
        const size_t count = std::min(piece, size - at);
        if (!reader.feed(data + at, std::int64_t(count)))
            return 0;
    }
    (void)reader.finish();
    return 0;
}
