#pragma once
#include "packages/GGUFRuntime/Runtime.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace gguf {

// The "qwen3" architecture: token embedding, per layer RMSNorm, grouped-query attention with RMSNorm of
// each query and key head and rotary positions (halves rotated), SwiGLU feed-forward; a final RMSNorm and
// the output head (the embedding when the file has no "output.weight").
class Qwen3Model final : public Model {
public:
    explicit Qwen3Model(std::shared_ptr<const GgufFile> file); // throws Error

    const Vocabulary& vocabulary() const override { return *m_vocabulary; }
    const GgufFile& file() const override { return *m_file; }
    std::unique_ptr<Context> newContext(const ContextParams& params) const override;

private:
    friend class Qwen3Context;
    struct Matrix {
        const TensorInfo* tensor = nullptr;
        std::int64_t n = 0, k = 0;
    };
    struct Layer {
        std::vector<float> attnNorm, qNorm, kNorm, ffnNorm;
        Matrix q, k, v, o, gate, up, down;
    };
    Matrix matrix(const std::string& name, std::int64_t k, std::int64_t n) const;
    std::vector<float> vector(const std::string& name, std::int64_t n) const;
    // y[m x n] = x[m x k] times W's transpose.
    static void multiply(const Matrix& w, const float* x, std::int64_t m, float* y);
    // The same for several matrices of one x (query, key and value; gate and up), in one pass when all are
    // quantized or all are floats.
    static void multiplyAll(
        std::initializer_list<std::pair<const Matrix*, float*>> products, const float* x, std::int64_t m);
    // The products of a and b (of one shape) with x, then(c0, c1) on their output columns [c0, c1) as each
    // range is done, in the same pass over the threads where both are quantized or both are floats.
    static void multiplyThen(const Matrix& a, float* ya, const Matrix& b, float* yb, const float* x, std::int64_t m,
        const std::function<void(std::int64_t, std::int64_t)>& then);
    void embeddingRow(Token token, float* out) const;

    std::shared_ptr<const GgufFile> m_file;
    std::unique_ptr<Vocabulary> m_vocabulary;
    std::int64_t m_dim = 0, m_ffn = 0, m_headDim = 0, m_trainedContext = 0;
    int m_layers = 0, m_heads = 0, m_kvHeads = 0;
    float m_eps = 1e-6f, m_positionScale = 1;
    std::vector<float> m_inverseFrequency;
    Matrix m_embedding, m_output;
    std::vector<float> m_outputNorm;
    std::vector<Layer> m_blocks;
};

class Qwen3Context final : public Context {
public:
    Qwen3Context(const Qwen3Model& model, int contextTokens);
    int contextTokens() const override { return m_contextTokens; }
    int memoryLength() const override { return m_length; }
    void memoryClear() override { m_length = 0; }
    void memoryRemoveFrom(int from) override;
    bool decode(std::span<const Token> tokens) override;
    std::span<const float> logits() const override { return m_logits; }

private:
    void forward(std::span<const Token> tokens);
    void reservePositions(int end);

    const Qwen3Model& m_model;
    int m_contextTokens;
    int m_length = 0;
    int m_reserved = 0; // positions whose cache pages are mapped
    // Per layer, [kv head][position][head size], as float16 bits: a long context's cache is a good part of
    // what each token reads, and half of it in floats.
    std::vector<std::unique_ptr<std::uint16_t[]>> m_keys, m_values;
    std::vector<float> m_logits;
};

} // namespace gguf
