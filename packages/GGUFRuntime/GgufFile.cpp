#include "packages/GGUFRuntime/GgufFile.h"

#include "packages/ArrayKit/Error.h"
#include "packages/ArrayKit/MappedFile.h"
#include "packages/ArrayKit/Threads.h"

#include <cstring>
#include <limits>

namespace gguf {

namespace {

constexpr std::uint32_t kMagic = 0x46554747; // "GGUF" read little-endian
constexpr int kMaxDims = 4;
constexpr int kMaxArrayDepth = 4;

enum ValueType : std::uint32_t {
    u8 = 0, i8 = 1, u16 = 2, i16 = 3, u32 = 4, i32 = 5, f32v = 6, boolean = 7, string = 8, array = 9, u64 = 10,
    i64 = 11, f64 = 12,
};

bool mulOverflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return __builtin_mul_overflow(a, b, &out); }

class Reader {
public:
    Reader(const std::byte* data, std::size_t size) : m_data(data), m_size(size) { }

    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_size - m_pos; }

    void need(std::size_t bytes, const char* what) const
    {
        if (bytes > remaining())
            throw Error(std::string("GGUF file is truncated (") + what + " runs past the end)");
    }
    template<typename T> T pod(const char* what)
    {
        need(sizeof(T), what);
        T value;
        std::memcpy(&value, m_data + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }
    std::string str(const char* what)
    {
        const auto length = pod<std::uint64_t>(what);
        if (length > remaining())
            throw Error(std::string("GGUF file is truncated (") + what + " runs past the end)");
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), std::size_t(length));
        m_pos += std::size_t(length);
        return s;
    }

private:
    const std::byte* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// The smallest stored size of one value of a kind: an array's count may claim no more values than that many
// bytes remain, so a forged count cannot make us allocate beyond the file.
std::size_t minimumBytes(std::uint32_t type)
{
    switch (type) {
    case u8: case i8: case boolean: return 1;
    case u16: case i16: return 2;
    case u32: case i32: case f32v: return 4;
    case u64: case i64: case f64: case string: return 8;
    case array: return 12;
    default: return 1;
    }
}

Value readValue(Reader& r, std::uint32_t type, int depth, const std::string& key)
{
    switch (type) {
    case u8: return {std::uint64_t(r.pod<std::uint8_t>("a value"))};
    case i8: return {std::int64_t(r.pod<std::int8_t>("a value"))};
    case u16: return {std::uint64_t(r.pod<std::uint16_t>("a value"))};
    case i16: return {std::int64_t(r.pod<std::int16_t>("a value"))};
    case u32: return {std::uint64_t(r.pod<std::uint32_t>("a value"))};
    case i32: return {std::int64_t(r.pod<std::int32_t>("a value"))};
    case u64: return {r.pod<std::uint64_t>("a value")};
    case i64: return {r.pod<std::int64_t>("a value")};
    case f32v: return {double(r.pod<float>("a value"))};
    case f64: return {r.pod<double>("a value")};
    case boolean: {
        const auto b = r.pod<std::uint8_t>("a value");
        if (b > 1)
            throw Error("GGUF metadata \"" + key + "\" holds a boolean that is neither 0 nor 1");
        return {b == 1};
    }
    case string: return {r.str("a string value")};
    case array: {
        if (depth >= kMaxArrayDepth)
            throw Error("GGUF metadata \"" + key + "\" nests arrays too deeply");
        const auto elementType = r.pod<std::uint32_t>("an array's type");
        const auto count = r.pod<std::uint64_t>("an array's count");
        if (elementType > f64)
            throw Error("GGUF metadata \"" + key + "\" has an array of unknown value type " + std::to_string(elementType));
        if (count > r.remaining() / minimumBytes(elementType))
            throw Error("GGUF file is truncated (the array \"" + key + "\" runs past the end)");
        ValueArray values;
        values.reserve(std::size_t(count));
        for (std::uint64_t i = 0; i < count; ++i)
            values.push_back(readValue(r, elementType, depth + 1, key));
        return {std::move(values)};
    }
    default:
        throw Error("GGUF metadata \"" + key + "\" has unknown value type " + std::to_string(type));
    }
}

bool knownType(std::uint32_t t)
{
    switch (TensorType(t)) {
    case TensorType::f32: case TensorType::f16: case TensorType::bf16: case TensorType::q4_0: case TensorType::q5_0:
    case TensorType::q5_1: case TensorType::q8_0: case TensorType::q4_K: case TensorType::q5_K: case TensorType::q6_K:
        return true;
    }
    return false;
}

} // namespace

const char* tensorTypeName(TensorType type)
{
    switch (type) {
    case TensorType::f32: return "F32";
    case TensorType::f16: return "F16";
    case TensorType::bf16: return "BF16";
    case TensorType::q4_0: return "Q4_0";
    case TensorType::q5_0: return "Q5_0";
    case TensorType::q5_1: return "Q5_1";
    case TensorType::q8_0: return "Q8_0";
    case TensorType::q4_K: return "Q4_K";
    case TensorType::q5_K: return "Q5_K";
    case TensorType::q6_K: return "Q6_K";
    }
    return "?";
}

std::int64_t typeBlockValues(TensorType type)
{
    switch (type) {
    case TensorType::f32: case TensorType::f16: case TensorType::bf16: return 1;
    case TensorType::q4_K: case TensorType::q5_K: case TensorType::q6_K: return 256;
    default: return 32;
    }
}

std::size_t typeBlockBytes(TensorType type)
{
    switch (type) {
    case TensorType::f32: return 4;
    case TensorType::f16: case TensorType::bf16: return 2;
    case TensorType::q4_0: return 18;
    case TensorType::q5_0: return 22;
    case TensorType::q5_1: return 24;
    case TensorType::q8_0: return 34;
    case TensorType::q4_K: return 144;
    case TensorType::q5_K: return 176;
    case TensorType::q6_K: return 210;
    }
    return 0;
}

std::int64_t TensorInfo::elements() const
{
    std::int64_t n = 1;
    for (auto d : dims)
        n *= d;
    return n;
}

std::shared_ptr<const GgufFile> GgufFile::open(const std::string& path)
{
    std::shared_ptr<const arraykit::MappedFile> file;
    try {
        file = arraykit::MappedFile::open(path);
    } catch (const arraykit::Error& e) {
        throw Error(e.what());
    }
    auto result = std::shared_ptr<GgufFile>(new GgufFile);
    result->m_file = file;
    result->read(file->data(), file->size());
    return result;
}

std::shared_ptr<const GgufFile> GgufFile::parse(const std::byte* data, std::size_t size)
{
    auto result = std::shared_ptr<GgufFile>(new GgufFile);
    result->read(data, size);
    return result;
}

GgufFile::~GgufFile()
{
    // A token's products return while a held-up thread may still read the tensors; parsed bytes are the
    // caller's, freed once this goes (a mapping waits on its own).
    if (!m_file)
        arraykit::waitForLateThreads();
}

void GgufFile::read(const std::byte* data, std::size_t size)
{
    Reader r(data, size);
    if (size < 4 || r.pod<std::uint32_t>("the magic") != kMagic)
        throw Error("not a GGUF file (wrong magic)");
    m_version = r.pod<std::uint32_t>("the version");
    if (m_version < 2 || m_version > 3)
        throw Error("GGUF version " + std::to_string(m_version) + " is not supported");
    const auto tensorCount = r.pod<std::uint64_t>("the tensor count");
    const auto kvCount = r.pod<std::uint64_t>("the metadata count");
    // A key-value pair takes at least 12 bytes, a tensor info at least 24.
    if (kvCount > r.remaining() / 12)
        throw Error("GGUF file is truncated (metadata count " + std::to_string(kvCount) + ")");
    for (std::uint64_t i = 0; i < kvCount; ++i) {
        auto key = r.str("a metadata key");
        const auto type = r.pod<std::uint32_t>("a metadata type");
        auto value = readValue(r, type, 0, key);
        if (!m_metadata.emplace(key, std::move(value)).second)
            throw Error("GGUF metadata key \"" + key + "\" appears twice");
    }
    if (tensorCount > r.remaining() / 24)
        throw Error("GGUF file is truncated (tensor count " + std::to_string(tensorCount) + ")");

    std::uint64_t alignment = 32;
    if (const auto a = integer("general.alignment")) {
        if (*a <= 0 || (*a & (*a - 1)) != 0 || *a > (1 << 20))
            throw Error("GGUF alignment " + std::to_string(*a) + " is not a power of two");
        alignment = std::uint64_t(*a);
    }

    struct Raw {
        std::uint64_t offset;
        std::uint64_t bytes;
    };
    std::vector<Raw> raws;
    for (std::uint64_t i = 0; i < tensorCount; ++i) {
        TensorInfo info;
        info.name = r.str("a tensor name");
        const auto nd = r.pod<std::uint32_t>("a tensor's dimensions");
        if (nd == 0 || nd > kMaxDims)
            throw Error("tensor \"" + info.name + "\" has " + std::to_string(nd) + " dimensions");
        std::uint64_t elements = 1;
        for (std::uint32_t d = 0; d < nd; ++d) {
            const auto extent = r.pod<std::uint64_t>("a tensor's shape");
            if (extent == 0 || extent > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                || mulOverflows(elements, extent, elements) || elements > (std::uint64_t(1) << 48))
                throw Error("tensor \"" + info.name + "\" has an impossible shape");
            info.dims.push_back(std::int64_t(extent));
        }
        const auto type = r.pod<std::uint32_t>("a tensor's type");
        if (!knownType(type))
            throw Error("tensor \"" + info.name + "\" has unknown or unsupported type " + std::to_string(type));
        info.type = TensorType(type);
        const auto offset = r.pod<std::uint64_t>("a tensor's offset");
        const auto perBlock = std::uint64_t(typeBlockValues(info.type));
        if (std::uint64_t(info.dims[0]) % perBlock != 0)
            throw Error("tensor \"" + info.name + "\" rows of " + std::to_string(info.dims[0])
                + " values are not whole " + tensorTypeName(info.type) + " blocks");
        std::uint64_t bytes;
        if (mulOverflows(elements / perBlock, typeBlockBytes(info.type), bytes))
            throw Error("tensor \"" + info.name + "\" is too large");
        if (offset % alignment != 0)
            throw Error("tensor \"" + info.name + "\" is not aligned");
        if (m_index.count(info.name))
            throw Error("tensor \"" + info.name + "\" appears twice");
        m_index[info.name] = m_tensors.size();
        m_tensors.push_back(std::move(info));
        raws.push_back({offset, bytes});
    }
    std::uint64_t dataStart = r.position();
    dataStart = (dataStart + alignment - 1) / alignment * alignment;
    for (std::size_t i = 0; i < m_tensors.size(); ++i) {
        std::uint64_t begin, end;
        if (__builtin_add_overflow(dataStart, raws[i].offset, &begin)
            || __builtin_add_overflow(begin, raws[i].bytes, &end) || end > size)
            throw Error("GGUF file is truncated (tensor \"" + m_tensors[i].name + "\" runs past the end)");
        m_tensors[i].data = data + begin;
        m_tensors[i].bytes = std::size_t(raws[i].bytes);
    }
}

const Value* GgufFile::find(const std::string& key) const
{
    const auto it = m_metadata.find(key);
    return it == m_metadata.end() ? nullptr : &it->second;
}

std::optional<std::string> GgufFile::string(const std::string& key) const
{
    const auto* v = find(key);
    if (!v)
        return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&v->data))
        return *s;
    throw Error("GGUF metadata \"" + key + "\" is not a string");
}

static std::optional<std::int64_t> asInteger(const Value& v)
{
    if (const auto* u = std::get_if<std::uint64_t>(&v.data))
        return *u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::nullopt
                                                                            : std::optional<std::int64_t>(*u);
    if (const auto* i = std::get_if<std::int64_t>(&v.data))
        return *i;
    return std::nullopt;
}

std::optional<std::int64_t> GgufFile::integer(const std::string& key) const
{
    const auto* v = find(key);
    if (!v)
        return std::nullopt;
    if (auto i = asInteger(*v))
        return i;
    throw Error("GGUF metadata \"" + key + "\" is not an integer");
}

std::optional<double> GgufFile::number(const std::string& key) const
{
    const auto* v = find(key);
    if (!v)
        return std::nullopt;
    if (const auto* d = std::get_if<double>(&v->data))
        return *d;
    if (auto i = asInteger(*v))
        return double(*i);
    throw Error("GGUF metadata \"" + key + "\" is not a number");
}

std::optional<bool> GgufFile::boolean(const std::string& key) const
{
    const auto* v = find(key);
    if (!v)
        return std::nullopt;
    if (const auto* b = std::get_if<bool>(&v->data))
        return *b;
    throw Error("GGUF metadata \"" + key + "\" is not a boolean");
}

std::vector<std::string> GgufFile::stringArray(const std::string& key) const
{
    const auto* v = find(key);
    if (!v)
        throw Error("GGUF metadata \"" + key + "\" is missing");
    const auto* a = std::get_if<ValueArray>(&v->data);
    if (!a)
        throw Error("GGUF metadata \"" + key + "\" is not an array");
    std::vector<std::string> out;
    out.reserve(a->size());
    for (const auto& e : *a) {
        const auto* s = std::get_if<std::string>(&e.data);
        if (!s)
            throw Error("GGUF metadata \"" + key + "\" is not an array of strings");
        out.push_back(*s);
    }
    return out;
}

// The array under key, null when the key is missing; Error when it holds another kind of value.
static const ValueArray* optionalArray(const Value* v, const std::string& key)
{
    if (!v)
        return nullptr;
    const auto* a = std::get_if<ValueArray>(&v->data);
    if (!a)
        throw Error("GGUF metadata \"" + key + "\" is not an array");
    return a;
}

std::vector<std::int64_t> GgufFile::integerArray(const std::string& key) const
{
    const auto* a = optionalArray(find(key), key);
    if (!a)
        return {};
    std::vector<std::int64_t> out;
    out.reserve(a->size());
    for (const auto& e : *a) {
        const auto i = asInteger(e);
        if (!i)
            throw Error("GGUF metadata \"" + key + "\" is not an array of integers");
        out.push_back(*i);
    }
    return out;
}

std::vector<double> GgufFile::numberArray(const std::string& key) const
{
    const auto* a = optionalArray(find(key), key);
    if (!a)
        return {};
    std::vector<double> out;
    out.reserve(a->size());
    for (const auto& e : *a) {
        if (const auto* d = std::get_if<double>(&e.data))
            out.push_back(*d);
        else if (const auto i = asInteger(e))
            out.push_back(double(*i));
        else
            throw Error("GGUF metadata \"" + key + "\" is not an array of numbers");
    }
    return out;
}

std::int64_t GgufFile::requireInteger(const std::string& key) const
{
    if (const auto i = integer(key))
        return *i;
    throw Error("GGUF metadata \"" + key + "\" is missing");
}

double GgufFile::requireNumber(const std::string& key) const
{
    if (const auto d = number(key))
        return *d;
    throw Error("GGUF metadata \"" + key + "\" is missing");
}

const TensorInfo* GgufFile::tensor(const std::string& name) const
{
    const auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : &m_tensors[it->second];
}

const TensorInfo& GgufFile::requireTensor(const std::string& name, const std::vector<std::int64_t>& dims) const
{
    const auto* t = tensor(name);
    if (!t)
        throw Error("tensor \"" + name + "\" is missing");
    if (t->dims != dims) {
        std::string want, have;
        // Appended piece by piece: GCC 12 warns falsely about the overlap in a prepending operator+.
        for (auto d : dims)
            want.append(want.empty() ? "" : "x").append(std::to_string(d));
        for (auto d : t->dims)
            have.append(have.empty() ? "" : "x").append(std::to_string(d));
        throw Error("tensor \"" + name + "\" has shape " + have + ", expected " + want);
    }
    return *t;
}

} // namespace gguf
