#include "packages/ArrayKit/MappedFile.h"

#include "packages/ArrayKit/Error.h"
#include "packages/ArrayKit/Threads.h"
#include "packages/ArrayKit/detail/RedoableRuns.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arraykit {

namespace {

Error systemError(const std::string& what, const std::string& path, int code)
{
    return Error("MappedFile: cannot " + what + " " + path + ": " + std::strerror(code));
}

} // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw systemError("open", path, errno);
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        throw systemError("read the size of", path, code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Error("MappedFile: " + path + " is not a regular file");
    }
    const auto size = std::size_t(info.st_size);
    const std::byte* data = nullptr;
    if (size > 0) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            const int code = errno;
            ::close(fd);
            throw systemError("map", path, code);
        }
        data = static_cast<const std::byte*>(mapped);
        // A token's products may return before a held-up thread is done reading these bytes.
        detail::markOutlivesLateThreads(data, size);
    }
    ::close(fd); // the mapping stays valid without the descriptor
    return std::shared_ptr<const MappedFile>(new MappedFile(data, size));
}

MappedFile::MappedFile(const std::byte* data, std::size_t size)
    : m_data(data)
    , m_size(size)
{
}

MappedFile::~MappedFile()
{
    if (m_data) {
        detail::unmarkOutlivesLateThreads(m_data);
        waitForLateThreads(); // a model's weights, which a held-up thread may still be reading
        ::munmap(const_cast<std::byte*>(m_data), m_size);
    }
}

} // namespace arraykit
