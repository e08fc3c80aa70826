#include "packages/WhisperRunner/WhisperModelFile.h"

#include "packages/ArrayKit/BlockQuant.h"
#include "packages/ArrayKit/Error.h"
#include "packages/ArrayKit/MappedFile.h"

#include <cstring>

namespace whisper {

namespace {

constexpr std::uint32_t ggmlMagic = 0x67676d6c; // "ggml", read little-endian
constexpr std::int32_t maxDims = 4;
constexpr std::int32_t maxNameLength = 256;

std::string shapeText(const std::vector<std::int64_t>& shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// Reads little-endian fields from the mapping, refusing any read past its end.
class Reader {
public:
    Reader(const std::byte* data, std::size_t size, std::string path)
        : m_data(data)
        , m_size(size)
        , m_path(std::move(path))
    {
    }

    [[noreturn]] void fail(const std::string& what) const { throw ModelError(m_path + ": " + what); }

    void need(std::size_t bytes, const std::string& what) const
    {
        if (bytes > m_size - m_pos)
            fail("file ends inside " + what + " (needs " + std::to_string(bytes) + " bytes at offset "
                + std::to_string(m_pos) + ", file has " + std::to_string(m_size) + ")");
    }

    std::int32_t i32(const std::string& what)
    {
        need(4, what);
        std::int32_t v;
        std::memcpy(&v, m_data + m_pos, 4);
        m_pos += 4;
        return v;
    }

    const std::byte* take(std::size_t bytes, const std::string& what)
    {
        need(bytes, what);
        const std::byte* p = m_data + m_pos;
        m_pos += bytes;
        return p;
    }

    std::size_t position() const { return m_pos; }
    bool atEnd() const { return m_pos == m_size; }
    std::size_t size() const { return m_size; }

private:
    const std::byte* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::string m_path;
};

// a * b, or nothing when it does not fit in 63 bits.
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& out)
{
    return !__builtin_mul_overflow(a, b, &out) && out <= std::uint64_t(INT64_MAX);
}

bool typeFromCode(std::int32_t code, TensorType& type)
{
    switch (code) {
    case 0:
        type = TensorType::f32;
        return true;
    case 1:
        type = TensorType::f16;
        return true;
    case 2:
        type = TensorType::q4_0;
        return true;
    case 6:
        type = TensorType::q5_0;
        return true;
    case 7:
        type = TensorType::q5_1;
        return true;
    case 8:
        type = TensorType::q8_0;
        return true;
    default:
        return false;
    }
}

bool isBlockType(TensorType t)
{
    return t != TensorType::f32 && t != TensorType::f16;
}

std::size_t blockSize(TensorType t)
{
    switch (t) {
    case TensorType::q4_0:
        return arraykit::blockBytes(arraykit::BlockKind::q4_0);
    case TensorType::q5_0:
        return arraykit::blockBytes(arraykit::BlockKind::q5_0);
    case TensorType::q5_1:
        return arraykit::blockBytes(arraykit::BlockKind::q5_1);
    case TensorType::q8_0:
        return arraykit::blockBytes(arraykit::BlockKind::q8_0);
    default:
        return 0;
    }
}

} // namespace

const char* tensorTypeName(TensorType type)
{
    switch (type) {
    case TensorType::f32:
        return "f32";
    case TensorType::f16:
        return "f16";
    case TensorType::q4_0:
        return "q4_0";
    case TensorType::q5_0:
        return "q5_0";
    case TensorType::q5_1:
        return "q5_1";
    case TensorType::q8_0:
        return "q8_0";
    }
    return "?";
}

std::shared_ptr<const WhisperModelFile> WhisperModelFile::open(const std::string& path)
{
    std::shared_ptr<WhisperModelFile> model(new WhisperModelFile());
    model->m_path = path;
    try {
        model->m_file = arraykit::MappedFile::open(path);
    } catch (const arraykit::Error& e) {
        throw ModelError(path + ": cannot be read (" + e.what() + ")");
    }
    model->parse();
    model->checkTensors();
    return model;
}

const TensorView& WhisperModelFile::tensor(const std::string& name) const
{
    auto it = m_tensors.find(name);
    if (it == m_tensors.end())
        throw ModelError(m_path + ": tensor '" + name + "' is missing");
    return it->second;
}

void WhisperModelFile::parse()
{
    Reader in(m_file->data(), m_file->size(), m_path);
    if (m_file->size() < 4)
        in.fail("file ends inside the header (needs 4 bytes for the magic, file has " + std::to_string(m_file->size())
            + ")");
    const auto magic = std::uint32_t(in.i32("the magic"));
    if (magic != ggmlMagic) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x", magic);
        in.fail(std::string("not a ggml Whisper model file (bad magic ") + hex + ")");
    }
    HyperParameters& h = m_hparams;
    for (std::int32_t* field : {&h.nVocab, &h.nAudioCtx, &h.nAudioState, &h.nAudioHead, &h.nAudioLayer, &h.nTextCtx,
             &h.nTextState, &h.nTextHead, &h.nTextLayer, &h.nMels, &h.ftype})
        *field = in.i32("the header");
    const auto positive = [&](std::int32_t v, const char* name, std::int32_t limit) {
        if (v <= 0 || v > limit)
            in.fail(std::string("hyper-parameter ") + name + " is " + std::to_string(v) + " (expected 1 to "
                + std::to_string(limit) + ")");
    };
    positive(h.nVocab, "n_vocab", 1 << 20);
    positive(h.nAudioCtx, "n_audio_ctx", 1 << 16);
    positive(h.nAudioState, "n_audio_state", 1 << 16);
    positive(h.nAudioHead, "n_audio_head", 1 << 10);
    positive(h.nAudioLayer, "n_audio_layer", 1 << 10);
    positive(h.nTextCtx, "n_text_ctx", 1 << 16);
    positive(h.nTextState, "n_text_state", 1 << 16);
    positive(h.nTextHead, "n_text_head", 1 << 10);
    positive(h.nTextLayer, "n_text_layer", 1 << 10);
    positive(h.nMels, "n_mels", 1024);
    if (h.nAudioState % h.nAudioHead != 0 || h.nTextState % h.nTextHead != 0)
        in.fail("the attention heads do not divide the model width");
    // The front end makes 3,000 frames per window and the second convolution halves them.
    if (h.nAudioCtx != 1500)
        in.fail("n_audio_ctx is " + std::to_string(h.nAudioCtx) + " (a 30 s window gives 1500 positions)");
    if (h.nAudioState != h.nTextState)
        in.fail("n_audio_state " + std::to_string(h.nAudioState) + " differs from n_text_state "
            + std::to_string(h.nTextState));

    const std::int32_t filterMels = in.i32("the mel filter header");
    m_fftBins = in.i32("the mel filter header");
    if (filterMels != h.nMels)
        in.fail("the mel filter bank has " + std::to_string(filterMels) + " bands but n_mels is "
            + std::to_string(h.nMels));
    if (m_fftBins != 201)
        in.fail("the mel filter bank has " + std::to_string(m_fftBins) + " frequency bins (expected 201)");
    const std::size_t filterBytes = std::size_t(filterMels) * std::size_t(m_fftBins) * 4;
    const std::byte* filters = in.take(filterBytes, "the mel filter bank");
    m_melFilters.resize(std::size_t(filterMels) * std::size_t(m_fftBins));
    std::memcpy(m_melFilters.data(), filters, filterBytes);

    const std::int32_t words = in.i32("the vocabulary header");
    if (words < 0 || words >= h.nVocab)
        in.fail("the vocabulary has " + std::to_string(words) + " text tokens for n_vocab " + std::to_string(h.nVocab));
    // After the text tokens come two, one per language slot, six, and 1,501 timestamps.
    if (h.nVocab - words < 1510)
        in.fail("n_vocab " + std::to_string(h.nVocab) + " leaves no room for the special tokens after "
            + std::to_string(words) + " text tokens");
    // Each word is read where it lies: the list keeps only where each starts.
    const std::size_t vocabularyStart = in.position();
    std::vector<std::uint32_t> starts;
    starts.reserve(std::size_t(words) + 1);
    for (std::int32_t i = 0; i < words; ++i) {
        const std::int32_t length = in.i32("the vocabulary");
        if (length < 0 || length > 1024)
            in.fail("vocabulary entry " + std::to_string(i) + " has length " + std::to_string(length));
        starts.push_back(std::uint32_t(in.position() - vocabularyStart));
        in.take(std::size_t(length), "the vocabulary");
    }
    starts.push_back(std::uint32_t(in.position() + 4 - vocabularyStart));
    m_words = WordList(m_file, reinterpret_cast<const char*>(m_file->data()) + vocabularyStart, std::move(starts));

    while (!in.atEnd()) {
        const std::int32_t dims = in.i32("a tensor header");
        const std::int32_t nameLength = in.i32("a tensor header");
        const std::int32_t typeCode = in.i32("a tensor header");
        if (dims < 1 || dims > maxDims)
            in.fail("a tensor header at offset " + std::to_string(in.position() - 12) + " has " + std::to_string(dims)
                + " dimensions");
        if (nameLength < 1 || nameLength > maxNameLength)
            in.fail("a tensor header at offset " + std::to_string(in.position() - 12) + " has a name of "
                + std::to_string(nameLength) + " bytes");
        std::vector<std::int64_t> ne(static_cast<std::size_t>(dims));
        for (auto& e : ne)
            e = in.i32("a tensor header");
        TensorView t;
        t.name.assign(
            reinterpret_cast<const char*>(in.take(std::size_t(nameLength), "a tensor name")), std::size_t(nameLength));
        if (!typeFromCode(typeCode, t.type))
            in.fail("tensor '" + t.name + "' has unknown type " + std::to_string(typeCode));
        std::uint64_t count = 1;
        for (auto e : ne) {
            if (e <= 0)
                in.fail("tensor '" + t.name + "' has an extent of " + std::to_string(e));
            if (!multiply(count, std::uint64_t(e), count))
                in.fail("tensor '" + t.name + "' is too large");
        }
        std::uint64_t bytes = 0;
        if (isBlockType(t.type)) {
            if (ne[0] % arraykit::blockValues != 0)
                in.fail("tensor '" + t.name + "' of type " + tensorTypeName(t.type) + " has rows of "
                    + std::to_string(ne[0]) + " values, not whole blocks of 32");
            if (!multiply(count / std::uint64_t(arraykit::blockValues), blockSize(t.type), bytes))
                in.fail("tensor '" + t.name + "' is too large");
        } else if (!multiply(count, t.type == TensorType::f32 ? 4 : 2, bytes)) {
            in.fail("tensor '" + t.name + "' is too large");
        }
        if (bytes > in.size() - in.position())
            in.fail("tensor '" + t.name + "' runs past the end of the file (its data ends at byte "
                + std::to_string(in.position() + bytes) + ", the file has " + std::to_string(in.size()) + ")");
        t.shape.assign(ne.rbegin(), ne.rend());
        t.bytes = std::size_t(bytes);
        t.data = in.take(t.bytes, "tensor data");
        if (m_tensors.count(t.name))
            in.fail("tensor '" + t.name + "' appears twice");
        std::string name = t.name;
        m_tensors.emplace(std::move(name), std::move(t));
    }
}

void WhisperModelFile::checkTensors() const
{
    const HyperParameters& h = m_hparams;
    const std::int64_t na = h.nAudioState, nt = h.nTextState;
    struct Expected {
        std::vector<std::int64_t> shape;
        bool matrix; // may be stored in quantized blocks
    };
    std::map<std::string, Expected> expected;
    const auto attention = [&](const std::string& p, std::int64_t n) {
        for (const char* part : {"query", "key", "value", "out"}) {
            expected[p + "." + part + ".weight"] = {{n, n}, true};
            if (std::strcmp(part, "key") != 0)
                expected[p + "." + part + ".bias"] = {{n}, false};
        }
    };
    const auto norm = [&](const std::string& p, std::int64_t n) {
        expected[p + ".weight"] = {{n}, false};
        expected[p + ".bias"] = {{n}, false};
    };
    const auto mlp = [&](const std::string& p, std::int64_t n) {
        expected[p + ".mlp.0.weight"] = {{4 * n, n}, true};
        expected[p + ".mlp.0.bias"] = {{4 * n}, false};
        expected[p + ".mlp.2.weight"] = {{n, 4 * n}, true};
        expected[p + ".mlp.2.bias"] = {{n}, false};
    };
    expected["encoder.conv1.weight"] = {{na, h.nMels, 3}, false};
    expected["encoder.conv1.bias"] = {{na, 1}, false};
    expected["encoder.conv2.weight"] = {{na, na, 3}, false};
    expected["encoder.conv2.bias"] = {{na, 1}, false};
    expected["encoder.positional_embedding"] = {{h.nAudioCtx, na}, false};
    for (int i = 0; i < h.nAudioLayer; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i);
        norm(p + ".attn_ln", na);
        attention(p + ".attn", na);
        norm(p + ".mlp_ln", na);
        mlp(p, na);
    }
    norm("encoder.ln_post", na);
    expected["decoder.token_embedding.weight"] = {{h.nVocab, nt}, true};
    expected["decoder.positional_embedding"] = {{h.nTextCtx, nt}, false};
    for (int i = 0; i < h.nTextLayer; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i);
        norm(p + ".attn_ln", nt);
        attention(p + ".attn", nt);
        norm(p + ".cross_attn_ln", nt);
        attention(p + ".cross_attn", nt);
        norm(p + ".mlp_ln", nt);
        mlp(p, nt);
    }
    norm("decoder.ln", nt);

    for (const auto& [name, t] : m_tensors) {
        auto it = expected.find(name);
        if (it == expected.end())
            throw ModelError(m_path + ": unknown tensor '" + name + "'");
        if (t.shape != it->second.shape)
            throw ModelError(m_path + ": tensor '" + name + "' has shape " + shapeText(t.shape) + " but "
                + shapeText(it->second.shape) + " is expected");
        if (isBlockType(t.type) && !it->second.matrix)
            throw ModelError(m_path + ": tensor '" + name + "' cannot be stored as " + tensorTypeName(t.type));
    }
    for (const auto& [name, e] : expected)
        if (!m_tensors.count(name))
            throw ModelError(m_path + ": tensor '" + name + "' is missing");
}

} // namespace whisper
