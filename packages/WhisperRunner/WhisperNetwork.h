#pragma once
#include "packages/ArrayKit/Array.h"
#include "packages/WhisperRunner/MappedFloats.h"
#include "packages/WhisperRunner/WhisperModelFile.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace whisper {

// A small float tensor (a bias, a norm's weights) read in place from the mapping when stored as float32,
// at whatever address it lies; expanded once otherwise.
class StoredFloats {
public:
    StoredFloats() = default;
    explicit StoredFloats(const TensorView& view);
    std::int64_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    float operator[](std::int64_t i) const
    {
        if (!m_stored)
            return m_expanded[std::size_t(i)];
        float v;
        std::memcpy(&v, m_stored + 4 * i, 4);
        return v;
    }

private:
    const std::byte* m_stored = nullptr;
    std::vector<float> m_expanded;
    std::int64_t m_size = 0;
};

// y = x W^T + b for a weight of any stored kind: float32 and float16 through the array library's product
// of stored float weights, the block kinds through its block product, each read in place from the mapping
// at whatever address it lies (no copy of any weight).
class Linear {
public:
    Linear() = default;
    Linear(const WhisperModelFile& file, const std::string& weight, const std::string& bias);
    // y [m x n] from x [m x k].
    void apply(const float* x, std::int64_t m, float* y) const;
    std::int64_t inputs() const { return m_k; }
    std::int64_t outputs() const { return m_n; }
    // Row r of W as floats (the token embedding is looked up this way).
    void row(std::int64_t r, float* out) const;
    std::size_t storedBytes() const { return m_view.bytes; }

private:
    TensorView m_view;
    std::int64_t m_n = 0, m_k = 0;
    StoredFloats m_bias;
};

// A float table (the position embeddings) read in place from the mapping when stored as float32 at
// whatever address it lies, expanded once otherwise.
class FloatTable {
public:
    FloatTable() = default;
    explicit FloatTable(const TensorView& view);
    // x[i] += table[offset + i] for i < count.
    void addTo(std::size_t offset, std::size_t count, float* x) const;

private:
    const std::byte* m_stored = nullptr;
    std::vector<float> m_expanded;
};

// A convolution of kernel 3, padding 1, its weight [out, in, 3] read in place from the mapping when stored
// as floats (expanded once otherwise): each output position's inputs gathered as a row of in x 3 values,
// a few hundred positions at a time, and multiplied by the weight as the matrix [out x in * 3] it is.
class Convolution {
public:
    Convolution() = default;
    explicit Convolution(const TensorView& weight);
    // y [positions x out] from `length` positions of `in` channels, channel c of position t at
    // x[c * channelPitch + t * positionPitch]; positions = (length - 1) / stride + 1.
    void apply(const float* x, std::int64_t channelPitch, std::int64_t positionPitch, std::int64_t length, int stride,
        float* y) const;
    std::int64_t outputs() const { return m_out; }

private:
    TensorView m_view;
    std::vector<float> m_expanded;
    std::int64_t m_out = 0, m_in = 0;
};

struct LayerNorm {
    StoredFloats weight, bias;
    void apply(const float* x, std::int64_t rows, std::int64_t n, float* y) const;
    void applyRows(const float* x, std::int64_t r0, std::int64_t r1, std::int64_t n, float* y) const;
};

struct AttentionWeights {
    Linear query, key, value, out;
};

struct EncoderLayer {
    LayerNorm attnLn, mlpLn;
    AttentionWeights attn;
    Linear fc1, fc2;
};

struct DecoderLayer {
    LayerNorm attnLn, crossLn, mlpLn;
    AttentionWeights attn, cross;
    Linear fc1, fc2;
};

// Keys and values of one window: the self-attention cache grows by one row per token fed; the
// cross-attention cache is computed once from the encoder output.
struct DecoderCache {
    std::vector<MappedFloats> selfKeys, selfValues; // per layer [heads][nTextCtx][head width]
    std::vector<MappedFloats> crossKeys, crossValues; // per layer [heads][nAudioCtx][head width]
    int length = 0;
};

// Where the time of the network went, in seconds, when a caller asks (the benchmark does).
struct NetworkProfile {
    double convolutions = 0, norms = 0, projections = 0, attention = 0, mlp = 0, gelu = 0, logits = 0;
};

// Where the time of a transcription went, in seconds.
struct StageTimes {
    double logMel = 0, encoder = 0, crossCache = 0, prefill = 0, decodeLoop = 0;
    int decodedTokens = 0;
};

// The network of a loaded file: the encoder (two convolutions with GELU, positions, pre-norm attention
// blocks, final norm) and the decoder (token and position embeddings, causal self-attention over a cache,
// cross-attention over the encoder output, logits against the token embedding). Const and stateless after
// load: several threads may run it, each with its own cache.
class WhisperNetwork {
public:
    explicit WhisperNetwork(std::shared_ptr<const WhisperModelFile> file);

    const WhisperModelFile& file() const { return *m_file; }
    const HyperParameters& hparams() const { return m_file->hparams(); }

    // [nAudioCtx x n] from one window of features [mels x 3000].
    std::vector<float> encode(const std::vector<float>& melWindow, NetworkProfile* profile = nullptr) const;

    DecoderCache newCache(const std::vector<float>& encoderOutput) const;
    // Feeds `count` tokens at the cache's next positions; logits [rows.size() x nVocab] of the requested
    // rows (indices into the tokens fed) go to logits.
    void feed(DecoderCache& cache, const int* tokens, int count, const std::vector<int>& rows,
        std::vector<float>& logits, NetworkProfile* profile = nullptr) const;
    // Bytes one decode step reads: the decoder's weights (the cross-attention keys and values are
    // computed once per window, so not theirs) and the token embedding for the logits.
    std::size_t decodeStepWeightBytes() const;

private:
    std::shared_ptr<const WhisperModelFile> m_file;
    std::int64_t m_n = 0;
    Convolution m_conv1, m_conv2;
    StoredFloats m_conv1Bias, m_conv2Bias;
    FloatTable m_audioPositions, m_textPositions;
    std::vector<EncoderLayer> m_encoder;
    LayerNorm m_lnPost;
    Linear m_tokenEmbedding;
    std::vector<DecoderLayer> m_decoder;
    LayerNorm m_lnFinal;
};

} // namespace whisper
