#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

// Writes reduced GGUF files in the real layout, and keeps the exact values each tensor stands for so a
// reference forward pass in double precision can be run beside the runtime. The block encoders here are
// written from the block layouts, as the inverse of a decoder: they take the integer codes and scales and
// pack them, so the reference never reads packed bytes.
namespace gguftest {

enum class Kind : std::uint32_t { f32 = 0, f16 = 1, q4_0 = 2, q8_0 = 8, q4_K = 12, q5_K = 13, q6_K = 14, bf16 = 30 };

struct Tensor {
    std::string name;
    std::vector<std::uint64_t> dims; // innermost first
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<double> values; // what the bytes decode to, row-major [rows][inner]
};

// Random values of `kind` for a [rows x inner] matrix (or a vector when rows is 0).
Tensor randomTensor(
    std::mt19937& rng, const std::string& name, Kind kind, std::uint64_t inner, std::uint64_t rows, double scale = 1.0);
double halfToDouble(std::uint16_t h);

struct MetaValue {
    std::variant<std::uint32_t, std::int32_t, float, bool, std::string, std::vector<std::string>,
        std::vector<std::int32_t>, std::vector<float>, std::uint64_t>
        data;
};

class GgufWriter {
public:
    void set(const std::string& key, MetaValue value) { meta.emplace_back(key, std::move(value)); }
    void add(Tensor t) { tensors.push_back(std::move(t)); }
    std::vector<std::uint8_t> bytes(std::uint32_t alignment = 32) const;
    void write(const std::string& path) const;

    std::vector<std::pair<std::string, MetaValue>> meta;
    std::vector<Tensor> tensors;
};

// A tiny vocabulary: the 256 byte tokens, a few merges, and the chat's special tokens.
struct TinyVocab {
    std::vector<std::string> tokens;
    std::vector<std::int32_t> types;
    std::vector<std::string> merges;
    std::int32_t imStart = 0, imEnd = 0, endOfText = 0;
};
TinyVocab tinyVocab();
std::string byteToken(unsigned char b); // the byte-mapped text of one byte

struct ModelShape {
    std::uint64_t dim = 256, ffn = 512, heads = 4, kvHeads = 2, headDim = 64;
    int layers = 2;
    bool tied = false;
    // Every layer's matrices in float types (mixed among them) rather than the kinds of a quantized file.
    bool floatLayers = false;
    // Every layer's matrices in this one kind, as in a file of that kind (the table and the head as before).
    std::optional<Kind> layerKind;
    double ropeBase = 1000000.0;
    double eps = 1e-6;
};

// A qwen3 model of `shape` with random weights, every weight kind used at least once.
struct TestModel {
    ModelShape shape;
    GgufWriter writer;
    std::map<std::string, const Tensor*> byName() const;
};
TestModel makeQwen3(const ModelShape& shape, std::uint32_t seed, const std::optional<std::string>& name = "tiny-qwen3");

// A "gemma-embedding" sentence encoder with random float weights (F32, F16 and BF16 mixed), every sixth layer
// global and the others windowed, with the two projections after pooling; its vocabulary adds a beginning and an
// end token to every text.
struct EmbeddingShape {
    std::uint64_t dim = 64, ffn = 128, heads = 2, kvHeads = 1, headDim = 32, window = 6;
    std::uint64_t denseInner = 128, outputWidth = 256; // no projections when outputWidth is 0
    int layers = 6;
    double ropeBase = 1000000.0, ropeBaseWindow = 10000.0, eps = 1e-6;
};
GgufWriter makeGemmaEmbedding(const EmbeddingShape& shape, std::uint32_t seed);

// Whether the reference rounds each block kind's input x as the runtime's integer dot products do (to int8
// per block of 32, with a float step), its keys and values then kept in float16 as the cache keeps them.
enum class XRounding { exact, int8Blocks };

// Logits after the last token, by plain double loops over the whole sequence.
std::vector<double> referenceLogits(
    const TestModel& model, const std::vector<std::int32_t>& tokens, XRounding rounding = XRounding::exact);

} // namespace gguftest
