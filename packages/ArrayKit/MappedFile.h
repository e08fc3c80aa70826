#pragma once
#include <cstddef>
#include <memory>
#include <string>

namespace arraykit {

// A whole file mapped read-only into memory. Arrays made with Array::fromBytes over its bytes, with the
// MappedFile as owner, read the file in place and keep the mapping alive.
class MappedFile {
public:
    // Throws arraykit::Error naming the path and the system's reason when the file cannot be opened or
    // mapped.
    static std::shared_ptr<const MappedFile> open(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::byte* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    MappedFile(const std::byte* data, std::size_t size);
    const std::byte* m_data;
    std::size_t m_size;
};

} // namespace arraykit
