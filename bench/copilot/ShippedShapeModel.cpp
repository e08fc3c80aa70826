#include "bench/copilot/ShippedShapeModel.h"

#include "packages/GGUFRuntime/tests/GgufTestModel.h"

#include <QDir>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

namespace benchmodel {

namespace {

constexpr std::uint64_t shippedDim = 2560, shippedFfn = 9728, shippedHeads = 32, shippedKvHeads = 8,
                        shippedHeadDim = 128;

// Random blocks with a small float16 scale, so the activations stay finite through the layers.
gguftest::Tensor randomBlocks(
    std::mt19937_64& rng, const std::string& name, gguftest::Kind kind, std::uint64_t inner, std::uint64_t rows)
{
    const bool q4 = kind == gguftest::Kind::q4_K;
    const std::size_t block = q4 ? 144 : 210;
    gguftest::Tensor t {
        name, {inner, rows}, std::uint32_t(kind), std::vector<std::uint8_t>(inner * rows / 256 * block), {}};
    for (std::size_t i = 0; i + 8 <= t.bytes.size(); i += 8) {
        const std::uint64_t r = rng();
        std::memcpy(&t.bytes[i], &r, 8);
    }
    const std::uint16_t d = 0x1000;
    // q4_K's scale and minimum scale lead its block; q6_K's scale ends it.
    for (std::size_t b = 0; b < t.bytes.size(); b += block) {
        std::memcpy(&t.bytes[b + (q4 ? 0 : 208)], &d, 2);
        if (q4)
            std::memcpy(&t.bytes[b + 2], &d, 2);
    }
    return t;
}

gguftest::Tensor ones(const std::string& name, std::uint64_t n)
{
    gguftest::Tensor t {name, {n}, std::uint32_t(gguftest::Kind::f32), std::vector<std::uint8_t>(n * 4), {}};
    const float one = 1.0f;
    for (std::size_t i = 0; i < t.bytes.size(); i += 4)
        std::memcpy(&t.bytes[i], &one, 4);
    return t;
}

ShapeFile write(const QString& file, int layers)
{
    using gguftest::Kind;
    // The tests' tokenizer and chat template, on the shipped layer shape.
    auto model = gguftest::makeQwen3({.layers = 1}, 7, "bench-qwen3-4b-layer-shape");
    auto& w = model.writer;
    for (auto& [key, value] : w.meta) {
        if (key == "qwen3.embedding_length")
            value = {std::uint32_t(shippedDim)};
        else if (key == "qwen3.feed_forward_length")
            value = {std::uint32_t(shippedFfn)};
        else if (key == "qwen3.block_count")
            value = {std::uint32_t(layers)};
        else if (key == "qwen3.attention.head_count")
            value = {std::uint32_t(shippedHeads)};
        else if (key == "qwen3.attention.head_count_kv")
            value = {std::uint32_t(shippedKvHeads)};
        else if (key == "qwen3.attention.key_length" || key == "qwen3.attention.value_length")
            value = {std::uint32_t(shippedHeadDim)};
        else if (key == "qwen3.context_length")
            value = {std::uint32_t(262144)};
    }
    const std::uint64_t vocab = std::get<std::vector<std::string>>(
        std::find_if(w.meta.begin(), w.meta.end(), [](auto& kv) { return kv.first == "tokenizer.ggml.tokens"; })
            ->second.data)
                                    .size();
    const std::uint64_t q = shippedHeads * shippedHeadDim, kv = shippedKvHeads * shippedHeadDim;
    std::mt19937_64 rng(7);
    w.tensors.clear();
    w.add(randomBlocks(rng, "token_embd.weight", Kind::q4_K, shippedDim, vocab));
    w.add(ones("output_norm.weight", shippedDim));
    w.add(randomBlocks(rng, "output.weight", Kind::q6_K, shippedDim, vocab));
    for (int l = 0; l < layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        // Q4_K_M keeps half the value and down projections in Q6_K.
        const Kind wide = l % 2 == 0 ? Kind::q6_K : Kind::q4_K;
        for (const char* norm : {"attn_norm.weight", "ffn_norm.weight"})
            w.add(ones(p + norm, shippedDim));
        for (const char* norm : {"attn_q_norm.weight", "attn_k_norm.weight"})
            w.add(ones(p + norm, shippedHeadDim));
        w.add(randomBlocks(rng, p + "attn_q.weight", Kind::q4_K, shippedDim, q));
        w.add(randomBlocks(rng, p + "attn_k.weight", Kind::q4_K, shippedDim, kv));
        w.add(randomBlocks(rng, p + "attn_v.weight", wide, shippedDim, kv));
        w.add(randomBlocks(rng, p + "attn_output.weight", Kind::q4_K, q, shippedDim));
        w.add(randomBlocks(rng, p + "ffn_gate.weight", Kind::q4_K, shippedDim, shippedFfn));
        w.add(randomBlocks(rng, p + "ffn_up.weight", Kind::q4_K, shippedDim, shippedFfn));
        w.add(randomBlocks(rng, p + "ffn_down.weight", wide, shippedFfn, shippedDim));
    }
    std::uint64_t perToken = 0;
    for (const auto& t : w.tensors)
        if (t.name != "token_embd.weight")
            perToken += t.bytes.size();
    w.write(file.toStdString());
    return {file, perToken, std::uint64_t(layers) * 2 * kv * 2};
}

} // namespace

ShapeFile shippedShape(const QString& folder, int layers)
{
    static std::mutex lock;
    static std::map<int, ShapeFile> written;
    std::lock_guard guard(lock);
    if (const auto it = written.find(layers); it != written.end())
        return it->second;
    const ShapeFile file = write(QDir(folder).filePath(QStringLiteral("model-%1-layers.gguf").arg(layers)), layers);
    written.emplace(layers, file);
    return file;
}

} // namespace benchmodel
