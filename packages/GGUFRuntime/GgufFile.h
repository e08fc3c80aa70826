#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace arraykit {
class MappedFile;
}

// A GGUF model file mapped read-only: its metadata and the places of its tensors. Every count, length and
// offset is checked against the mapping before use, so a truncated or foreign file is refused with an Error
// naming what is wrong, never read past its end.
namespace gguf {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Tensor element kinds as the file numbers them; only those the runtime can multiply are accepted.
enum class TensorType : std::uint32_t {
    f32 = 0,
    f16 = 1,
    q4_0 = 2,
    q5_0 = 6,
    q5_1 = 7,
    q8_0 = 8,
    q4_K = 12,
    q5_K = 13,
    q6_K = 14,
    bf16 = 30,
};
const char* tensorTypeName(TensorType type);
// Values per block and bytes per block of a kind (1 and the element size for the float kinds).
std::int64_t typeBlockValues(TensorType type);
std::size_t typeBlockBytes(TensorType type);

struct Value;
using ValueArray = std::vector<Value>;
struct Value {
    // Integers of every width as 64 bits (signed kinds as int64, unsigned as uint64), both float widths as
    // double.
    std::variant<std::uint64_t, std::int64_t, double, bool, std::string, ValueArray> data;
};

struct TensorInfo {
    std::string name;
    std::vector<std::int64_t> dims; // innermost first, as stored
    TensorType type = TensorType::f32;
    const std::byte* data = nullptr;
    std::size_t bytes = 0;
    std::int64_t elements() const;
};

class GgufFile {
public:
    // Throws Error when the file cannot be read or is not a well-formed GGUF file of a known layout.
    static std::shared_ptr<const GgufFile> open(const std::string& path);
    // The same over bytes the caller keeps alive (the fuzz entry and tests) until the file is gone.
    static std::shared_ptr<const GgufFile> parse(const std::byte* data, std::size_t size);
    ~GgufFile();

    std::uint32_t version() const { return m_version; }
    const std::map<std::string, Value>& metadata() const { return m_metadata; }
    const Value* find(const std::string& key) const;
    // Typed reads: absent when the key is missing; Error when it holds another kind of value.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::vector<std::string> stringArray(const std::string& key) const; // Error when missing
    std::vector<std::int64_t> integerArray(const std::string& key) const; // empty when missing
    std::vector<double> numberArray(const std::string& key) const; // empty when missing
    // Throws Error naming the key when it is missing.
    std::int64_t requireInteger(const std::string& key) const;
    double requireNumber(const std::string& key) const;

    const std::vector<TensorInfo>& tensors() const { return m_tensors; }
    const TensorInfo* tensor(const std::string& name) const;
    // Throws Error when missing, or when its shape is not `dims`.
    const TensorInfo& requireTensor(const std::string& name, const std::vector<std::int64_t>& dims) const;

private:
    GgufFile() = default;
    void read(const std::byte* data, std::size_t size);

    std::shared_ptr<const arraykit::MappedFile> m_file;
    std::uint32_t m_version = 0;
    std::map<std::string, Value> m_metadata;
    std::vector<TensorInfo> m_tensors;
    std::map<std::string, std::size_t> m_index;
};

} // namespace gguf
