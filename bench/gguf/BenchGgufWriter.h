#pragma once
// The GGUF writer of the runtime's benchmarks: a qwen3 model's header (metadata and a vocabulary of
// placeholder tokens), then its tensors as the caller lays them out.
#include <cstdint>
#include <fstream>
#include <string>

namespace benchgguf {

struct Writer {
    std::ofstream out;
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    void raw(const void* p, std::size_t n) { out.write(static_cast<const char*>(p), std::streamsize(n)); }
    void u32(std::uint32_t v) { raw(&v, 4); }
    void u64(std::uint64_t v) { raw(&v, 8); }
    void str(const std::string& s)
    {
        u64(s.size());
        raw(s.data(), s.size());
    }
    void kvU32(const std::string& k, std::uint32_t v)
    {
        str(k);
        u32(4);
        u32(v);
    }
    void kvStr(const std::string& k, const std::string& v)
    {
        str(k);
        u32(8);
        str(v);
    }
    void kvF32(const std::string& k, float v)
    {
        str(k);
        u32(6);
        raw(&v, 4);
    }
    std::uint64_t next()
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
    // Zeros up to the file's 32-byte alignment.
    void pad()
    {
        static const char zeros[32] = {};
        raw(zeros, (32 - std::uint64_t(out.tellp()) % 32) % 32);
    }
};

struct Qwen3Shape {
    std::string name;
    std::uint64_t dim, ffn, heads, kvHeads, headDim, vocab;
    int layers;
    std::uint32_t contextLength;
    float ropeBase;
};

// The magic, the counts and the metadata of `tensors` tensors, whose table the caller writes next.
inline void writeQwen3Header(Writer& w, const Qwen3Shape& s, std::uint64_t tensors)
{
    w.raw("GGUF", 4);
    w.u32(3);
    w.u64(tensors);
    w.u64(16);
    w.kvStr("general.architecture", "qwen3");
    w.kvStr("general.name", s.name);
    w.kvU32("qwen3.embedding_length", std::uint32_t(s.dim));
    w.kvU32("qwen3.block_count", std::uint32_t(s.layers));
    w.kvU32("qwen3.feed_forward_length", std::uint32_t(s.ffn));
    w.kvU32("qwen3.attention.head_count", std::uint32_t(s.heads));
    w.kvU32("qwen3.attention.head_count_kv", std::uint32_t(s.kvHeads));
    w.kvU32("qwen3.attention.key_length", std::uint32_t(s.headDim));
    w.kvU32("qwen3.attention.value_length", std::uint32_t(s.headDim));
    w.kvU32("qwen3.context_length", s.contextLength);
    w.kvF32("qwen3.rope.freq_base", s.ropeBase);
    w.kvF32("qwen3.attention.layer_norm_rms_epsilon", 1e-6f);
    w.kvStr("tokenizer.ggml.model", "gpt2");
    w.str("tokenizer.ggml.tokens");
    w.u32(9);
    w.u32(8);
    w.u64(s.vocab);
    // Appended, not "t" + ...: GCC 12 warns of overlapping copies in that operator+ (a false alarm).
    std::string token;
    for (std::uint64_t t = 0; t < s.vocab; ++t) {
        token.assign(1, 't');
        token += std::to_string(t);
        w.str(token);
    }
    w.str("tokenizer.ggml.merges");
    w.u32(9);
    w.u32(8);
    w.u64(0);
    w.kvU32("tokenizer.ggml.eos_token_id", 0);
}

// One entry of the tensor table: a matrix [rows x inner] (a vector when rows is 1) of file type `type` at
// `offset` of the data section.
inline void writeTensorInfo(Writer& w, const std::string& name, std::uint64_t inner, std::uint64_t rows,
    std::uint32_t type, std::uint64_t offset)
{
    w.str(name);
    w.u32(rows == 1 ? 1 : 2);
    w.u64(inner);
    if (rows != 1)
        w.u64(rows);
    w.u32(type);
    w.u64(offset);
}

} // namespace benchgguf
