#include "packages/GGUFRuntime/tests/GgufTestModel.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace gguftest {

namespace {

// Normal numbers only, truncating: the reference reads the half back, so only exactness of that matters.
std::uint16_t toHalf(double v)
{
    float f = float(v);
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    const std::uint32_t sign = (b >> 16) & 0x8000;
    const int exp = int((b >> 23) & 255) - 127 + 15;
    if (f == 0 || exp <= 0)
        return std::uint16_t(sign);
    return std::uint16_t(sign | (std::uint32_t(exp) << 10) | ((b >> 13) & 0x3ff));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

// q4_K / q5_K: the six-bit scales and minimums of eight sub-blocks in twelve bytes.
void packScales(const int* sc, const int* mn, std::uint8_t* q)
{
    std::memset(q, 0, 12);
    for (int j = 0; j < 4; ++j) {
        q[j] = std::uint8_t((sc[j] & 63) | ((sc[j + 4] >> 4) << 6));
        q[j + 4] = std::uint8_t((mn[j] & 63) | ((mn[j + 4] >> 4) << 6));
        q[j + 8] = std::uint8_t((sc[j + 4] & 15) | ((mn[j + 4] & 15) << 4));
    }
}

} // namespace

double halfToDouble(std::uint16_t h)
{
    const int sign = h >> 15, exp = (h >> 10) & 31, mant = h & 1023;
    double v;
    if (exp == 0)
        v = std::ldexp(double(mant), -24);
    else if (exp == 31)
        v = mant ? NAN : INFINITY;
    else
        v = std::ldexp(double(mant + 1024), exp - 25);
    return sign ? -v : v;
}

Tensor randomTensor(
    std::mt19937& rng, const std::string& name, Kind kind, std::uint64_t inner, std::uint64_t rows, double scale)
{
    Tensor t;
    t.name = name;
    t.dims = rows ? std::vector<std::uint64_t> {inner, rows} : std::vector<std::uint64_t> {inner};
    t.type = std::uint32_t(kind);
    const std::uint64_t count = inner * (rows ? rows : 1);
    std::uniform_real_distribution<double> unit(-1, 1);
    auto uniformInt = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    switch (kind) {
    case Kind::f32:
        for (std::uint64_t i = 0; i < count; ++i) {
            const float f = float(unit(rng) * scale);
            std::uint8_t b[4];
            std::memcpy(b, &f, 4);
            t.bytes.insert(t.bytes.end(), b, b + 4);
            t.values.push_back(f);
        }
        break;
    case Kind::f16:
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto h = toHalf(unit(rng) * scale);
            put16(t.bytes, h);
            t.values.push_back(halfToDouble(h));
        }
        break;
    case Kind::bf16:
        for (std::uint64_t i = 0; i < count; ++i) {
            // The top half of the float, truncated: exactly the value it stands for.
            const float f = float(unit(rng) * scale);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put16(t.bytes, std::uint16_t(bits >> 16));
            const std::uint32_t top = bits & 0xffff0000u;
            float back;
            std::memcpy(&back, &top, 4);
            t.values.push_back(back);
        }
        break;
    case Kind::q4_0:
        // A float16 scale d, then value j in the low nibble of byte j and value j + 16 in its high nibble,
        // each standing for d (q - 8).
        for (std::uint64_t b = 0; b < count / 32; ++b) {
            const auto d = toHalf(scale * (0.5 + 0.5 * std::abs(unit(rng))) / 8);
            put16(t.bytes, d);
            int q[32];
            for (int& v : q)
                v = uniformInt(0, 15);
            for (int j = 0; j < 16; ++j)
                t.bytes.push_back(std::uint8_t(q[j] | (q[j + 16] << 4)));
            for (int j = 0; j < 32; ++j)
                t.values.push_back(halfToDouble(d) * (q[j] - 8));
        }
        break;
    case Kind::q8_0:
        for (std::uint64_t b = 0; b < count / 32; ++b) {
            const auto d = toHalf(scale * (0.5 + 0.5 * std::abs(unit(rng))) / 127);
            put16(t.bytes, d);
            for (int j = 0; j < 32; ++j) {
                const int q = uniformInt(-127, 127);
                t.bytes.push_back(std::uint8_t(std::int8_t(q)));
                t.values.push_back(halfToDouble(d) * q);
            }
        }
        break;
    case Kind::q4_K:
    case Kind::q5_K: {
        const bool five = kind == Kind::q5_K;
        const int top = five ? 31 : 15;
        for (std::uint64_t b = 0; b < count / 256; ++b) {
            const auto d = toHalf(scale * (0.5 + 0.5 * std::abs(unit(rng))) / (63.0 * top / 2));
            const auto dmin = toHalf(scale * (0.5 + 0.5 * std::abs(unit(rng))) / 63.0);
            int sc[8], mn[8];
            for (int j = 0; j < 8; ++j) {
                sc[j] = uniformInt(0, 63);
                mn[j] = uniformInt(0, 63);
            }
            int q[256];
            for (int& v : q)
                v = uniformInt(0, top);
            put16(t.bytes, d);
            put16(t.bytes, dmin);
            std::uint8_t scales[12];
            packScales(sc, mn, scales);
            t.bytes.insert(t.bytes.end(), scales, scales + 12);
            if (five) {
                // Bit 2c of byte l: fifth bit of value 64c + l; bit 2c + 1: of value 64c + 32 + l.
                std::uint8_t qh[32] = {};
                for (int c = 0; c < 4; ++c)
                    for (int l = 0; l < 32; ++l) {
                        qh[l] |= std::uint8_t(((q[64 * c + l] >> 4) & 1) << (2 * c));
                        qh[l] |= std::uint8_t(((q[64 * c + 32 + l] >> 4) & 1) << (2 * c + 1));
                    }
                t.bytes.insert(t.bytes.end(), qh, qh + 32);
            }
            for (int c = 0; c < 4; ++c)
                for (int l = 0; l < 32; ++l)
                    t.bytes.push_back(std::uint8_t((q[64 * c + l] & 15) | ((q[64 * c + 32 + l] & 15) << 4)));
            for (int v = 0; v < 256; ++v) {
                const int sub = v / 32;
                t.values.push_back(halfToDouble(d) * sc[sub] * q[v] - halfToDouble(dmin) * mn[sub]);
            }
        }
        break;
    }
    case Kind::q6_K:
        for (std::uint64_t b = 0; b < count / 256; ++b) {
            const auto d = toHalf(scale * (0.5 + 0.5 * std::abs(unit(rng))) / (60.0 * 32));
            int sc[16], q[256];
            for (int& s : sc)
                s = uniformInt(-60, 60);
            for (int& v : q)
                v = uniformInt(0, 63);
            std::uint8_t ql[128] = {}, qh[64] = {};
            // Half h holds values [128h, 128h + 128): low nibbles of 32 + l in bytes 64h + 32 + l, of 64 + l
            // and 96 + l in the high nibbles; the two high bits of the four values of column l in byte 32h + l.
            for (int h = 0; h < 2; ++h)
                for (int l = 0; l < 32; ++l) {
                    const int* v = q + 128 * h;
                    ql[64 * h + l] = std::uint8_t((v[l] & 15) | ((v[l + 64] & 15) << 4));
                    ql[64 * h + 32 + l] = std::uint8_t((v[l + 32] & 15) | ((v[l + 96] & 15) << 4));
                    qh[32 * h + l] = std::uint8_t(
                        (v[l] >> 4) | ((v[l + 32] >> 4) << 2) | ((v[l + 64] >> 4) << 4) | ((v[l + 96] >> 4) << 6));
                }
            t.bytes.insert(t.bytes.end(), ql, ql + 128);
            t.bytes.insert(t.bytes.end(), qh, qh + 64);
            for (int s : sc)
                t.bytes.push_back(std::uint8_t(std::int8_t(s)));
            put16(t.bytes, d);
            for (int v = 0; v < 256; ++v)
                t.values.push_back(halfToDouble(d) * sc[v / 16] * (q[v] - 32));
        }
        break;
    }
    return t;
}

std::vector<std::uint8_t> GgufWriter::bytes(std::uint32_t alignment) const
{
    std::vector<std::uint8_t> out;
    auto raw = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    auto u32 = [&](std::uint32_t v) { raw(&v, 4); };
    auto u64 = [&](std::uint64_t v) { raw(&v, 8); };
    auto str = [&](const std::string& s) {
        u64(s.size());
        raw(s.data(), s.size());
    };
    raw("GGUF", 4);
    u32(3);
    u64(tensors.size());
    u64(meta.size());
    for (const auto& [key, value] : meta) {
        str(key);
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::uint32_t>) {
                    u32(4);
                    u32(v);
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    u32(5);
                    raw(&v, 4);
                } else if constexpr (std::is_same_v<T, float>) {
                    u32(6);
                    raw(&v, 4);
                } else if constexpr (std::is_same_v<T, bool>) {
                    u32(7);
                    out.push_back(v ? 1 : 0);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    u32(8);
                    str(v);
                } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                    u32(9);
                    u32(8);
                    u64(v.size());
                    for (const auto& s : v)
                        str(s);
                } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
                    u32(9);
                    u32(5);
                    u64(v.size());
                    raw(v.data(), v.size() * 4);
                } else if constexpr (std::is_same_v<T, std::vector<float>>) {
                    u32(9);
                    u32(6);
                    u64(v.size());
                    raw(v.data(), v.size() * 4);
                } else {
                    u32(10);
                    u64(v);
                }
            },
            value.data);
    }
    std::uint64_t offset = 0;
    std::vector<std::uint64_t> offsets;
    for (const auto& t : tensors) {
        str(t.name);
        u32(std::uint32_t(t.dims.size()));
        for (auto d : t.dims)
            u64(d);
        u32(t.type);
        u64(offset);
        offsets.push_back(offset);
        offset += (t.bytes.size() + alignment - 1) / alignment * alignment;
    }
    out.resize((out.size() + alignment - 1) / alignment * alignment, 0);
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < tensors.size(); ++i) {
        out.resize(start + offsets[i], 0);
        raw(tensors[i].bytes.data(), tensors[i].bytes.size());
    }
    return out;
}

void GgufWriter::write(const std::string& path) const
{
    const auto b = bytes();
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

std::string byteToken(unsigned char b)
{
    int next = 256;
    for (int c = 0; c < 256; ++c) {
        const bool printable = (c >= '!' && c <= '~') || (c >= 0xA1 && c <= 0xAC) || (c >= 0xAE && c <= 0xFF);
        const int cp = printable ? c : next++;
        if (c == b) {
            std::string s;
            if (cp < 0x80) {
                s.push_back(char(cp));
            } else {
                s.push_back(char(0xC0 | (cp >> 6)));
                s.push_back(char(0x80 | (cp & 63)));
            }
            return s;
        }
    }
    return {};
}

TinyVocab tinyVocab()
{
    TinyVocab v;
    for (int b = 0; b < 256; ++b) {
        v.tokens.push_back(byteToken(std::uint8_t(b)));
        v.types.push_back(1);
    }
    const std::string sp = byteToken(' '), nl = byteToken('\n');
    v.merges = {"H e", "l l", "He ll", "Hell o", sp + " w", "o r", sp + "w or", sp + "wor l", sp + "worl d", "i n",
        "in t", sp + " =", "Ã ©", "c a", "ca f", nl + " " + nl, "u s", "us e", "use r", "e l"};
    for (const auto& m : v.merges) {
        const auto space = m.find(' ');
        v.tokens.push_back(m.substr(0, space) + m.substr(space + 1));
        v.types.push_back(1);
    }
    v.imStart = std::int32_t(v.tokens.size());
    v.tokens.push_back("<|im_start|>");
    v.imEnd = std::int32_t(v.tokens.size());
    v.tokens.push_back("<|im_end|>");
    v.endOfText = std::int32_t(v.tokens.size());
    v.tokens.push_back("<|endoftext|>");
    v.types.insert(v.types.end(), {3, 3, 3});
    return v;
}

std::map<std::string, const Tensor*> TestModel::byName() const
{
    std::map<std::string, const Tensor*> m;
    for (const auto& t : writer.tensors)
        m[t.name] = &t;
    return m;
}

TestModel makeQwen3(const ModelShape& s, std::uint32_t seed, const std::optional<std::string>& name)
{
    TestModel model;
    model.shape = s;
    auto& w = model.writer;
    const auto vocab = tinyVocab();
    w.set("general.architecture", {std::string("qwen3")});
    if (name)
        w.set("general.name", {*name});
    w.set("general.alignment", {std::uint32_t(32)});
    w.set("qwen3.context_length", {std::uint32_t(4096)});
    w.set("qwen3.embedding_length", {std::uint32_t(s.dim)});
    w.set("qwen3.block_count", {std::uint32_t(s.layers)});
    w.set("qwen3.feed_forward_length", {std::uint32_t(s.ffn)});
    w.set("qwen3.attention.head_count", {std::uint32_t(s.heads)});
    w.set("qwen3.attention.head_count_kv", {std::uint32_t(s.kvHeads)});
    w.set("qwen3.attention.key_length", {std::uint32_t(s.headDim)});
    w.set("qwen3.attention.value_length", {std::uint32_t(s.headDim)});
    w.set("qwen3.rope.freq_base", {float(s.ropeBase)});
    w.set("qwen3.attention.layer_norm_rms_epsilon", {float(s.eps)});
    w.set("tokenizer.ggml.model", {std::string("gpt2")});
    w.set("tokenizer.ggml.pre", {std::string("qwen2")});
    w.set("tokenizer.ggml.tokens", {vocab.tokens});
    w.set("tokenizer.ggml.token_type", {vocab.types});
    w.set("tokenizer.ggml.merges", {vocab.merges});
    w.set("tokenizer.ggml.eos_token_id", {std::uint32_t(vocab.imEnd)});
    w.set("tokenizer.ggml.padding_token_id", {std::uint32_t(vocab.endOfText)});
    w.set("tokenizer.ggml.add_bos_token", {false});
    w.set("tokenizer.chat_template",
        {std::string("{% for message in messages %}{{'<|im_start|>' + message['role'] + '\\n' + message['content'] + "
                     "'<|im_end|>' + '\\n'}}{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}"
                     "{% endif %}")});

    std::mt19937 rng(seed);
    const std::uint64_t nv = vocab.tokens.size(), q = s.heads * s.headDim, kv = s.kvHeads * s.headDim;
    // A tied head reads the table through the float product, in bfloat16 as some files store it.
    w.add(randomTensor(rng, "token_embd.weight", s.tied ? Kind::bf16 : Kind::q4_K, s.dim, nv, s.tied ? 0.3 : 1.0));
    w.add(randomTensor(rng, "output_norm.weight", Kind::f32, s.dim, 0, 1.0));
    if (!s.tied)
        w.add(randomTensor(rng, "output.weight", Kind::q6_K, s.dim, nv, 0.3));
    // Every weight kind of a Q4_K_M file (and Q5_K, Q8_0, Q4_0, F16, BF16, F32) appears at least once.
    const Kind kinds[2][7] = {{Kind::q4_K, Kind::q4_K, Kind::q6_K, Kind::q5_K, Kind::q4_K, Kind::q8_0, Kind::q6_K},
        {Kind::f16, Kind::f32, Kind::q8_0, Kind::bf16, Kind::q5_K, Kind::q4_0, Kind::q4_K}};
    // Query, key and value of three float types in one pass; gate and up of two.
    const Kind floats[7] = {Kind::f16, Kind::bf16, Kind::f32, Kind::f16, Kind::bf16, Kind::f16, Kind::f32};
    for (int l = 0; l < s.layers; ++l) {
        const Kind uniform[7] = {s.layerKind.value_or(Kind::f32), s.layerKind.value_or(Kind::f32),
            s.layerKind.value_or(Kind::f32), s.layerKind.value_or(Kind::f32), s.layerKind.value_or(Kind::f32),
            s.layerKind.value_or(Kind::f32), s.layerKind.value_or(Kind::f32)};
        const auto* k = s.layerKind ? uniform : s.floatLayers ? floats : kinds[l % 2];
        const std::string p = "blk." + std::to_string(l) + ".";
        w.add(randomTensor(rng, p + "attn_norm.weight", Kind::f32, s.dim, 0, 1.0));
        w.add(randomTensor(rng, p + "attn_q_norm.weight", Kind::f32, s.headDim, 0, 1.0));
        w.add(randomTensor(rng, p + "attn_k_norm.weight", Kind::f32, s.headDim, 0, 1.0));
        w.add(randomTensor(rng, p + "ffn_norm.weight", Kind::f32, s.dim, 0, 1.0));
        w.add(randomTensor(rng, p + "attn_q.weight", k[0], s.dim, q, 0.15));
        w.add(randomTensor(rng, p + "attn_k.weight", k[1], s.dim, kv, 0.15));
        w.add(randomTensor(rng, p + "attn_v.weight", k[2], s.dim, kv, 0.15));
        w.add(randomTensor(rng, p + "attn_output.weight", k[3], q, s.dim, 0.1));
        w.add(randomTensor(rng, p + "ffn_gate.weight", k[4], s.dim, s.ffn, 0.15));
        w.add(randomTensor(rng, p + "ffn_up.weight", k[5], s.dim, s.ffn, 0.15));
        w.add(randomTensor(rng, p + "ffn_down.weight", k[6], s.ffn, s.dim, 0.1));
    }
    return model;
}

GgufWriter makeGemmaEmbedding(const EmbeddingShape& s, std::uint32_t seed)
{
    GgufWriter w;
    const auto vocab = tinyVocab();
    const std::string a = "gemma-embedding.";
    w.set("general.architecture", {std::string("gemma-embedding")});
    w.set("general.name", {std::string("tiny-embedding")});
    w.set(a + "context_length", {std::uint32_t(2048)});
    w.set(a + "embedding_length", {std::uint32_t(s.dim)});
    w.set(a + "block_count", {std::uint32_t(s.layers)});
    w.set(a + "feed_forward_length", {std::uint32_t(s.ffn)});
    w.set(a + "attention.head_count", {std::uint32_t(s.heads)});
    w.set(a + "attention.head_count_kv", {std::uint32_t(s.kvHeads)});
    w.set(a + "attention.key_length", {std::uint32_t(s.headDim)});
    w.set(a + "attention.value_length", {std::uint32_t(s.headDim)});
    w.set(a + "attention.sliding_window", {std::uint32_t(s.window)});
    w.set(a + "rope.freq_base", {float(s.ropeBase)});
    w.set(a + "rope.freq_base_swa", {float(s.ropeBaseWindow)});
    w.set(a + "attention.layer_norm_rms_epsilon", {float(s.eps)});
    w.set(a + "pooling_type", {std::uint32_t(1)});
    w.set("tokenizer.ggml.model", {std::string("gpt2")});
    w.set("tokenizer.ggml.pre", {std::string("qwen2")});
    w.set("tokenizer.ggml.tokens", {vocab.tokens});
    w.set("tokenizer.ggml.token_type", {vocab.types});
    w.set("tokenizer.ggml.merges", {vocab.merges});
    w.set("tokenizer.ggml.bos_token_id", {std::uint32_t(vocab.imStart)});
    w.set("tokenizer.ggml.eos_token_id", {std::uint32_t(vocab.imEnd)});
    w.set("tokenizer.ggml.add_bos_token", {true});
    w.set("tokenizer.ggml.add_eos_token", {true});

    std::mt19937 rng(seed);
    const std::uint64_t nv = vocab.tokens.size(), q = s.heads * s.headDim, kv = s.kvHeads * s.headDim;
    w.add(randomTensor(rng, "token_embd.weight", Kind::f16, s.dim, nv, 0.2));
    w.add(randomTensor(rng, "output_norm.weight", Kind::f32, s.dim, 0, 1.0));
    const Kind kinds[3] = {Kind::f16, Kind::bf16, Kind::f32};
    for (int l = 0; l < s.layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        auto kind = [&](int i) { return kinds[std::size_t(l + i) % 3]; };
        for (const char* norm : {"attn_norm", "post_attention_norm", "ffn_norm", "post_ffw_norm"})
            w.add(randomTensor(rng, p + norm + ".weight", Kind::f32, s.dim, 0, 1.0));
        w.add(randomTensor(rng, p + "attn_q_norm.weight", Kind::f32, s.headDim, 0, 1.0));
        w.add(randomTensor(rng, p + "attn_k_norm.weight", Kind::f32, s.headDim, 0, 1.0));
        w.add(randomTensor(rng, p + "attn_q.weight", kind(0), s.dim, q, 0.3));
        w.add(randomTensor(rng, p + "attn_k.weight", kind(1), s.dim, kv, 0.3));
        w.add(randomTensor(rng, p + "attn_v.weight", kind(2), s.dim, kv, 0.3));
        w.add(randomTensor(rng, p + "attn_output.weight", kind(0), q, s.dim, 0.2));
        w.add(randomTensor(rng, p + "ffn_gate.weight", kind(1), s.dim, s.ffn, 0.3));
        w.add(randomTensor(rng, p + "ffn_up.weight", kind(2), s.dim, s.ffn, 0.3));
        w.add(randomTensor(rng, p + "ffn_down.weight", kind(0), s.ffn, s.dim, 0.2));
    }
    if (s.outputWidth) {
        w.add(randomTensor(rng, "dense_2.weight", Kind::f16, s.dim, s.denseInner, 0.2));
        w.add(randomTensor(rng, "dense_3.weight", Kind::f32, s.denseInner, s.outputWidth, 0.2));
    }
    return w;
}

namespace {

using Mat = std::vector<double>;

// y[rows x n] = x[rows x k] W^T with W's values [n][k].
Mat linear(const Mat& x, std::size_t rows, const Tensor& w)
{
    const std::size_t k = w.dims[0], n = w.dims[1];
    Mat y(rows * n, 0.0);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t j = 0; j < n; ++j) {
            double s = 0;
            for (std::size_t i = 0; i < k; ++i)
                s += x[r * k + i] * w.values[j * k + i];
            y[r * n + j] = s;
        }
    return y;
}

// The nearest float16 of v (normal or subnormal, ties to even), as the key-value cache stores it.
double nearestHalf(double v)
{
    int exponent = 0;
    std::frexp(v, &exponent);
    const double step = std::ldexp(1.0, std::max(exponent, -13) - 11);
    return std::nearbyint(v / step) * step;
}

bool blockKind(std::uint32_t type)
{
    switch (Kind(type)) {
    case Kind::q4_0:
    case Kind::q8_0:
    case Kind::q4_K:
    case Kind::q5_K:
    case Kind::q6_K:
        return true;
    default:
        return false;
    }
}

// x as the runtime rounds it for a product with w on integer dot products: block by block of 32 values to
// the nearest of 255 steps of the block's largest magnitude / 127, in float.
Mat roundInputs(const Mat& x, std::size_t rows, const Tensor& w, XRounding rounding)
{
    if (rounding == XRounding::exact || !blockKind(w.type))
        return x;
    Mat out(x.size());
    for (std::size_t b = 0; b < rows * w.dims[0] / 32; ++b) {
        const double* in = x.data() + b * 32;
        float amax = 0;
        for (std::size_t j = 0; j < 32; ++j)
            amax = std::max(amax, std::abs(float(in[j])));
        const float step = amax / 127.0f, inverse = amax > 0 ? 127.0f / amax : 0.0f;
        for (std::size_t j = 0; j < 32; ++j)
            out[b * 32 + j] = double(std::nearbyint(float(in[j]) * inverse)) * double(step);
    }
    return out;
}

void norm(double* x, const std::vector<double>& w, std::size_t n, double eps)
{
    double ss = 0;
    for (std::size_t i = 0; i < n; ++i)
        ss += x[i] * x[i];
    const double f = 1 / std::sqrt(ss / double(n) + eps);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = x[i] * f * w[i];
}

} // namespace

std::vector<double> referenceLogits(const TestModel& model, const std::vector<std::int32_t>& tokens, XRounding rounding)
{
    const auto& s = model.shape;
    const auto t = model.byName();
    const std::size_t n = tokens.size(), d = s.dim, hd = s.headDim, nh = s.heads, nkv = s.kvHeads;
    const auto roundedLinear = [&](const Mat& in, std::size_t rows, const Tensor& w) {
        return linear(roundInputs(in, rows, w, rounding), rows, w);
    };
    Mat x(n * d);
    const auto& emb = *t.at("token_embd.weight");
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < d; ++j)
            x[i * d + j] = emb.values[std::size_t(tokens[i]) * d + j];
    auto rotate = [&](double* v, std::size_t pos) {
        for (std::size_t i = 0; i < hd / 2; ++i) {
            const double theta = double(pos) * std::pow(s.ropeBase, -2.0 * double(i) / double(hd));
            const double a = v[i], b = v[i + hd / 2];
            v[i] = a * std::cos(theta) - b * std::sin(theta);
            v[i + hd / 2] = a * std::sin(theta) + b * std::cos(theta);
        }
    };
    for (int l = 0; l < s.layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        Mat h = x;
        for (std::size_t i = 0; i < n; ++i)
            norm(&h[i * d], t.at(p + "attn_norm.weight")->values, d, s.eps);
        Mat q = roundedLinear(h, n, *t.at(p + "attn_q.weight"));
        Mat k = roundedLinear(h, n, *t.at(p + "attn_k.weight"));
        Mat v = roundedLinear(h, n, *t.at(p + "attn_v.weight"));
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t e = 0; e < nh; ++e) {
                norm(&q[(i * nh + e) * hd], t.at(p + "attn_q_norm.weight")->values, hd, s.eps);
                rotate(&q[(i * nh + e) * hd], i);
            }
            for (std::size_t e = 0; e < nkv; ++e) {
                norm(&k[(i * nkv + e) * hd], t.at(p + "attn_k_norm.weight")->values, hd, s.eps);
                rotate(&k[(i * nkv + e) * hd], i);
            }
        }
        if (rounding != XRounding::exact)
            for (Mat* m : {&k, &v})
                for (double& e : *m)
                    e = nearestHalf(double(float(e)));
        Mat att(n * nh * hd, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t e = 0; e < nh; ++e) {
                const std::size_t g = e / (nh / nkv);
                std::vector<double> w(i + 1);
                double top = -INFINITY, total = 0;
                for (std::size_t j = 0; j <= i; ++j) {
                    double dot = 0;
                    for (std::size_t c = 0; c < hd; ++c)
                        dot += q[(i * nh + e) * hd + c] * k[(j * nkv + g) * hd + c];
                    w[j] = dot / std::sqrt(double(hd));
                    top = std::max(top, w[j]);
                }
                for (auto& wj : w)
                    total += wj = std::exp(wj - top);
                for (std::size_t j = 0; j <= i; ++j)
                    for (std::size_t c = 0; c < hd; ++c)
                        att[(i * nh + e) * hd + c] += w[j] / total * v[(j * nkv + g) * hd + c];
            }
        const Mat o = roundedLinear(att, n, *t.at(p + "attn_output.weight"));
        for (std::size_t i = 0; i < n * d; ++i)
            x[i] += o[i];
        h = x;
        for (std::size_t i = 0; i < n; ++i)
            norm(&h[i * d], t.at(p + "ffn_norm.weight")->values, d, s.eps);
        Mat gate = roundedLinear(h, n, *t.at(p + "ffn_gate.weight"));
        const Mat up = roundedLinear(h, n, *t.at(p + "ffn_up.weight"));
        for (std::size_t i = 0; i < gate.size(); ++i)
            gate[i] = gate[i] / (1 + std::exp(-gate[i])) * up[i];
        const Mat down = roundedLinear(gate, n, *t.at(p + "ffn_down.weight"));
        for (std::size_t i = 0; i < n * d; ++i)
            x[i] += down[i];
    }
    Mat last(x.end() - std::ptrdiff_t(d), x.end());
    norm(last.data(), t.at("output_norm.weight")->values, d, s.eps);
    const auto& out = s.tied ? emb : *t.at("output.weight");
    return roundedLinear(last, 1, out);
}

} // namespace gguftest
