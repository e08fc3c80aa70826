#pragma once
#include "packages/GGUFRuntime/Runtime.h"
#include "packages/GGUFRuntime/WeightMath.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace gguf {

class EmbeddingContext;

// The "gemma-embedding" architecture, a sentence encoder: the token embedding scaled by the square root of its
// width; per layer RMSNorm, grouped-query attention that every token sees both ways (RMSNorm of each query and
// key head, rotary positions with halves rotated; five layers in six see only a window around each token, the
// sixth all of them, each kind with its own rotary base), the attention's output normed before the residual,
// then a GELU-gated feed-forward normed the same way; a final RMSNorm, the mean over the tokens, and the
// optional dense projections "dense_2" and "dense_3" after it. The file is read only; any thread.
class EmbeddingModel {
public:
    // Reads and checks the file and its architecture; throws Error with the reason.
    static std::shared_ptr<EmbeddingModel> load(const std::string& path);
    explicit EmbeddingModel(std::shared_ptr<const GgufFile> file); // throws Error

    const Vocabulary& vocabulary() const { return *m_vocabulary; }
    const GgufFile& file() const { return *m_file; }
    // The width of the pooled embedding (the last projection's, else the model's).
    std::int64_t outputWidth() const;
    // Bytes of the tensors' data.
    std::uint64_t modelBytes() const;

private:
    friend class EmbeddingContext;
    struct Layer {
        std::vector<float> attnNorm, qNorm, kNorm, postAttentionNorm, ffnNorm, postFfnNorm;
        detail::WeightMatrix q, k, v, o, gate, up, down;
        bool windowed = false;
    };

    std::shared_ptr<const GgufFile> m_file;
    std::unique_ptr<Vocabulary> m_vocabulary;
    std::int64_t m_dim = 0, m_ffn = 0, m_headDim = 0, m_window = 0;
    int m_layers = 0, m_heads = 0, m_kvHeads = 0;
    float m_eps = 1e-6f;
    std::vector<float> m_globalFrequency, m_windowFrequency; // inverse frequencies per rotated pair
    const TensorInfo* m_embedding = nullptr;
    std::vector<float> m_outputNorm;
    std::vector<detail::WeightMatrix> m_dense; // applied in order after pooling
    std::vector<Layer> m_blocks;
};

// One input at a time of at most contextTokens tokens: every embed starts from nothing. Not for concurrent use.
class EmbeddingContext {
public:
    // Throws Error when the size is out of range.
    EmbeddingContext(std::shared_ptr<const EmbeddingModel> model, int contextTokens);
    int contextTokens() const { return m_contextTokens; }
    // The mean-pooled embedding of the tokens; empty when there are none, too many, or one is out of the
    // vocabulary, or memory runs out.
    std::vector<float> embed(std::span<const Token> tokens);
    // Bytes of the working buffers a full context needs.
    std::uint64_t stateBytes() const;

private:
    void forward(std::span<const Token> tokens, std::vector<float>& out);

    std::shared_ptr<const EmbeddingModel> m_model;
    int m_contextTokens;
};

} // namespace gguf
