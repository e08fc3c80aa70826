#include "packages/WhisperRunner/WhisperNetwork.h"

#include "packages/ArrayKit/BlockQuant.h"
#include "packages/ArrayKit/CachedAttention.h"
#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/Ops.h"
#include "packages/ArrayKit/Threads.h"
#include "packages/ArrayKit/detail/BufferCache.h"
#include "packages/ArrayKit/detail/FastExp.h"
#include "packages/ArrayKit/detail/Gemm.h"
#include "packages/ArrayKit/detail/ThreadPool.h"
#include "packages/WhisperRunner/LogMel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <malloc.h>

namespace whisper {

using arraykit::Array;
using arraykit::Dtype;

namespace {

arraykit::BlockKind blockKind(TensorType t)
{
    switch (t) {
    case TensorType::q4_0:
        return arraykit::BlockKind::q4_0;
    case TensorType::q5_0:
        return arraykit::BlockKind::q5_0;
    case TensorType::q5_1:
        return arraykit::BlockKind::q5_1;
    default:
        return arraykit::BlockKind::q8_0;
    }
}

bool isFloatType(TensorType t)
{
    return t == TensorType::f32 || t == TensorType::f16;
}

// The values of a small float tensor (biases, norms, positions, convolution weights), whatever its kind.
std::vector<float> readFloats(const TensorView& v)
{
    std::int64_t count = 1;
    for (auto e : v.shape)
        count *= e;
    std::vector<float> out(static_cast<std::size_t>(count));
    if (v.type == TensorType::f32) {
        std::memcpy(out.data(), v.data, out.size() * 4);
    } else if (v.type == TensorType::f16) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::uint16_t bits;
            std::memcpy(&bits, v.data + 2 * i, 2);
            out[i] = arraykit::floatFromFloat16(bits);
        }
    } else {
        arraykit::expandBlocks(blockKind(v.type), v.data, count, out.data());
    }
    return out;
}

LayerNorm readNorm(const WhisperModelFile& f, const std::string& prefix)
{
    return {StoredFloats(f.tensor(prefix + ".weight")), StoredFloats(f.tensor(prefix + ".bias"))};
}

AttentionWeights readAttention(const WhisperModelFile& f, const std::string& p)
{
    return {Linear(f, p + ".query.weight", p + ".query.bias"), Linear(f, p + ".key.weight", ""),
        Linear(f, p + ".value.weight", p + ".value.bias"), Linear(f, p + ".out.weight", p + ".out.bias")};
}

// Adds the time of its scope to one field of a profile, when there is one.
class Stage {
public:
    Stage(NetworkProfile* profile, double NetworkProfile::*field)
        : m_profile(profile)
        , m_field(field)
        , m_start(profile ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point())
    {
    }
    ~Stage()
    {
        if (m_profile)
            m_profile->*m_field += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    NetworkProfile* m_profile;
    double NetworkProfile::*m_field;
    std::chrono::steady_clock::time_point m_start;
};

// The exact GELU, 0.5 x (1 + erf(x / sqrt 2)), with erf from Abramowitz and Stegun 7.1.26 (absolute error
// below 1.5e-7, float32's own resolution near 1) so that the loop vectorises; std::erf took a seventh of
// the encoder's time.
void geluRange(float* x, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i) {
        const float v = x[i];
        const float z = std::fabs(v) * float(M_SQRT1_2);
        const float t = 1.0f / (1.0f + 0.3275911f * z);
        const float poly
            = t * (0.254829592f + t * (-0.284496736f + t * (1.421413741f + t * (-1.453152027f + t * 1.061405429f))));
        const float erfAbs = 1.0f - poly * arraykit::detail::expNonPositive(-z * z);
        x[i] = 0.5f * v * (1.0f + std::copysign(erfAbs, v));
    }
}

void gelu(float* x, std::int64_t count)
{
    arraykit::detail::parallelRange(count, 1 << 14, [x](std::int64_t b, std::int64_t e) { geluRange(x + b, e - b); });
}

// The steps between the encoder's products run on the pool too, a few rows a piece: on one thread they
// were a tenth of a window on six.
void addBias(float* x, std::int64_t rows, const StoredFloats& bias)
{
    const std::int64_t n = bias.size();
    arraykit::detail::parallelRange(rows, 32, [&](std::int64_t r0, std::int64_t r1) {
        for (std::int64_t r = r0; r < r1; ++r)
            for (std::int64_t j = 0; j < n; ++j)
                x[r * n + j] += bias[j];
    });
}

void addBiasGelu(float* x, std::int64_t rows, const StoredFloats& bias)
{
    const std::int64_t n = bias.size();
    arraykit::detail::parallelRange(rows, 32, [&](std::int64_t r0, std::int64_t r1) {
        for (std::int64_t r = r0; r < r1; ++r)
            for (std::int64_t j = 0; j < n; ++j)
                x[r * n + j] += bias[j];
        geluRange(x + r0 * n, (r1 - r0) * n);
    });
}

void addInto(std::vector<float>& x, const std::vector<float>& y)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += y[i];
}

void addInto(float* x, const float* y, std::int64_t count)
{
    arraykit::detail::parallelRange(count, 1 << 14, [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i)
            x[i] += y[i];
    });
}

// Rows [count x n] of a projection into a per-head cache [heads][stride][d] at positions pos...
// (rows `pitch` floats apart).
void scatterHeads(const float* rows, int count, std::int64_t pitch, std::int64_t n, int heads, std::int64_t stride,
    int pos, float* cache)
{
    const std::int64_t d = n / heads;
    for (int i = 0; i < count; ++i)
        for (int h = 0; h < heads; ++h)
            std::memcpy(cache + (h * stride + pos + i) * d, rows + i * pitch + h * d, std::size_t(d) * 4);
}

} // namespace

StoredFloats::StoredFloats(const TensorView& view)
{
    m_size = 1;
    for (auto e : view.shape)
        m_size *= e;
    if (view.type == TensorType::f32)
        m_stored = view.data;
    else
        m_expanded = readFloats(view);
}

Linear::Linear(const WhisperModelFile& file, const std::string& weight, const std::string& bias)
    : m_view(file.tensor(weight))
{
    m_n = m_view.shape[0];
    m_k = m_view.shape[1];
    if (!bias.empty())
        m_bias = StoredFloats(file.tensor(bias));
}

// Every kind is read in place from the mapping: the file packs tensors without padding, so about half of
// the float ones start at an odd address, which the float product reads as they lie.
void Linear::apply(const float* x, std::int64_t m, float* y) const
{
    if (isFloatType(m_view.type))
        arraykit::detail::storedProduct(m_view.data,
            m_view.type == TensorType::f32 ? arraykit::detail::WeightType::float32
                                           : arraykit::detail::WeightType::float16,
            m_n, m_k, m_k, x, m, y);
    else
        arraykit::blockProduct(blockKind(m_view.type), m_view.data, m_n, m_k, x, m, y);
    if (!m_bias.empty())
        addBias(y, m, m_bias);
}

void Linear::row(std::int64_t r, float* out) const
{
    if (m_view.type == TensorType::f32) {
        std::memcpy(out, m_view.data + std::size_t(r * m_k) * 4, std::size_t(m_k) * 4);
    } else if (m_view.type == TensorType::f16) {
        for (std::int64_t j = 0; j < m_k; ++j) {
            std::uint16_t bits;
            std::memcpy(&bits, m_view.data + std::size_t(r * m_k + j) * 2, 2);
            out[j] = arraykit::floatFromFloat16(bits);
        }
    } else {
        const auto kind = blockKind(m_view.type);
        const std::size_t rowBytes = std::size_t(m_k / arraykit::blockValues) * arraykit::blockBytes(kind);
        arraykit::expandBlocks(kind, m_view.data + std::size_t(r) * rowBytes, m_k, out);
    }
}

Convolution::Convolution(const TensorView& weight)
    : m_view(weight)
    , m_out(weight.shape[0])
    , m_in(weight.shape[1])
{
    if (!isFloatType(weight.type))
        m_expanded = readFloats(weight);
}

void Convolution::apply(const float* x, std::int64_t channelPitch, std::int64_t positionPitch, std::int64_t length,
    int stride, float* y) const
{
    constexpr std::int64_t chunk = 256;
    const std::int64_t width = m_in * 3, positions = (length - 1) / stride + 1;
    const auto patches = arraykit::detail::allocateFloats(std::min(chunk, positions) * width);
    for (std::int64_t p0 = 0; p0 < positions; p0 += chunk) {
        const std::int64_t rows = std::min(chunk, positions - p0);
        arraykit::detail::parallelRange(rows, 16, [&](std::int64_t r0, std::int64_t r1) {
            for (std::int64_t r = r0; r < r1; ++r) {
                float* row = patches.get() + r * width;
                const std::int64_t t0 = (p0 + r) * stride - 1;
                for (std::int64_t c = 0; c < m_in; ++c)
                    for (std::int64_t j = 0; j < 3; ++j) {
                        const std::int64_t t = t0 + j;
                        row[c * 3 + j] = t >= 0 && t < length ? x[c * channelPitch + t * positionPitch] : 0.0f;
                    }
            }
        });
        float* out = y + p0 * m_out;
        if (!m_expanded.empty())
            arraykit::detail::storedProduct(m_expanded.data(), arraykit::detail::WeightType::float32, m_out, width,
                width, patches.get(), rows, out);
        else
            arraykit::detail::storedProduct(m_view.data,
                m_view.type == TensorType::f32 ? arraykit::detail::WeightType::float32
                                               : arraykit::detail::WeightType::float16,
                m_out, width, width, patches.get(), rows, out);
    }
}

FloatTable::FloatTable(const TensorView& view)
{
    if (view.type == TensorType::f32)
        m_stored = view.data;
    else
        m_expanded = readFloats(view);
}

void FloatTable::addTo(std::size_t offset, std::size_t count, float* x) const
{
    if (!m_stored) {
        for (std::size_t i = 0; i < count; ++i)
            x[i] += m_expanded[offset + i];
        return;
    }
    const std::byte* from = m_stored + 4 * offset;
    for (std::size_t i = 0; i < count; ++i) {
        float value;
        std::memcpy(&value, from + 4 * i, 4);
        x[i] += value;
    }
}

void LayerNorm::apply(const float* x, std::int64_t rows, std::int64_t n, float* y) const
{
    arraykit::detail::parallelRange(rows, 32, [&](std::int64_t r0, std::int64_t r1) { applyRows(x, r0, r1, n, y); });
}

void LayerNorm::applyRows(const float* x, std::int64_t r0, std::int64_t r1, std::int64_t n, float* y) const
{
    for (std::int64_t r = r0; r < r1; ++r) {
        const float* xr = x + r * n;
        double mean = 0, var = 0;
        for (std::int64_t j = 0; j < n; ++j)
            mean += xr[j];
        mean /= double(n);
        for (std::int64_t j = 0; j < n; ++j)
            var += (xr[j] - mean) * (xr[j] - mean);
        const float inv = float(1.0 / std::sqrt(var / double(n) + 1e-5));
        for (std::int64_t j = 0; j < n; ++j)
            y[r * n + j] = float(xr[j] - mean) * inv * weight[j] + bias[j];
    }
}

WhisperNetwork::WhisperNetwork(std::shared_ptr<const WhisperModelFile> file)
    : m_file(std::move(file))
{
    const WhisperModelFile& f = *m_file;
    const HyperParameters& h = f.hparams();
    m_n = h.nAudioState;
    m_conv1 = Convolution(f.tensor("encoder.conv1.weight"));
    m_conv2 = Convolution(f.tensor("encoder.conv2.weight"));
    m_conv1Bias = StoredFloats(f.tensor("encoder.conv1.bias"));
    m_conv2Bias = StoredFloats(f.tensor("encoder.conv2.bias"));
    m_audioPositions = FloatTable(f.tensor("encoder.positional_embedding"));
    m_textPositions = FloatTable(f.tensor("decoder.positional_embedding"));
    for (int i = 0; i < h.nAudioLayer; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i);
        m_encoder.push_back({readNorm(f, p + ".attn_ln"), readNorm(f, p + ".mlp_ln"), readAttention(f, p + ".attn"),
            Linear(f, p + ".mlp.0.weight", p + ".mlp.0.bias"), Linear(f, p + ".mlp.2.weight", p + ".mlp.2.bias")});
    }
    m_lnPost = readNorm(f, "encoder.ln_post");
    m_tokenEmbedding = Linear(f, "decoder.token_embedding.weight", "");
    for (int i = 0; i < h.nTextLayer; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i);
        m_decoder.push_back({readNorm(f, p + ".attn_ln"), readNorm(f, p + ".cross_attn_ln"), readNorm(f, p + ".mlp_ln"),
            readAttention(f, p + ".attn"), readAttention(f, p + ".cross_attn"),
            Linear(f, p + ".mlp.0.weight", p + ".mlp.0.bias"), Linear(f, p + ".mlp.2.weight", p + ".mlp.2.bias")});
    }
    m_lnFinal = readNorm(f, "decoder.ln");
}

std::vector<float> WhisperNetwork::encode(const std::vector<float>& melWindow, NetworkProfile* profile) const
{
    using P = NetworkProfile;
    const HyperParameters& h = hparams();
    const std::int64_t mels = h.nMels, frames = windowFrames, n = m_n;
    if (melWindow.size() != std::size_t(mels * frames))
        throw std::invalid_argument("WhisperNetwork::encode: a window is " + std::to_string(mels) + " x "
            + std::to_string(frames) + " features, not " + std::to_string(melWindow.size()));
    std::vector<float> x;
    std::int64_t ctx = 0;
    {
        Stage stage(profile, &P::convolutions);
        // The window is [mels x frames]; the first convolution's output [frames x n].
        std::vector<float> x1(std::size_t(frames * n));
        m_conv1.apply(melWindow.data(), frames, 1, frames, 1, x1.data());
        addBiasGelu(x1.data(), frames, m_conv1Bias);
        ctx = (frames - 1) / 2 + 1;
        if (ctx != h.nAudioCtx)
            throw ModelError(m_file->path() + ": the convolutions give " + std::to_string(ctx)
                + " positions, not n_audio_ctx " + std::to_string(h.nAudioCtx));
        x.resize(std::size_t(ctx * n));
        m_conv2.apply(x1.data(), 1, n, frames, 2, x.data());
        addBiasGelu(x.data(), ctx, m_conv2Bias);
        m_audioPositions.addTo(0, x.size(), x.data());
    }

    const int heads = h.nAudioHead;
    const std::int64_t d = n / heads;
    {
        // From the library's buffers, which it maps and unmaps itself and gives back below; the allocator kept
        // the pages of large vectors after they were freed. Two buffers serve the whole layer: the MLP's wide
        // one holds q, k and v (and the attention's projected output) while attention runs, and the narrow one
        // holds each norm, then the attention's merged heads, then the MLP's output.
        const std::int64_t size = ctx * n;
        const auto narrow = arraykit::detail::allocateFloats(size), wide = arraykit::detail::allocateFloats(4 * size);
        float* const q = wide.get();
        float* const k = q + size;
        float* const v = k + size;
        const auto addToStream = [&](const float* y) { addInto(x.data(), y, size); };
        for (const EncoderLayer& layer : m_encoder) {
            {
                Stage stage(profile, &P::norms);
                layer.attnLn.apply(x.data(), ctx, n, narrow.get());
            }
            {
                Stage stage(profile, &P::projections);
                layer.attn.query.apply(narrow.get(), ctx, q);
                layer.attn.key.apply(narrow.get(), ctx, k);
                layer.attn.value.apply(narrow.get(), ctx, v);
            }
            {
                Stage stage(profile, &P::attention);
                arraykit::multiHeadAttention(q, k, v, n, ctx, heads, d, 1.0f / std::sqrt(float(d)), narrow.get(), n);
            }
            {
                Stage stage(profile, &P::projections);
                layer.attn.out.apply(narrow.get(), ctx, q);
                addToStream(q);
            }
            {
                Stage stage(profile, &P::norms);
                layer.mlpLn.apply(x.data(), ctx, n, narrow.get());
            }
            {
                Stage stage(profile, &P::mlp);
                layer.fc1.apply(narrow.get(), ctx, wide.get());
            }
            {
                Stage stage(profile, &P::gelu);
                gelu(wide.get(), 4 * size);
            }
            {
                Stage stage(profile, &P::mlp);
                layer.fc2.apply(wide.get(), ctx, narrow.get());
                addToStream(narrow.get());
            }
        }
    }
    // The buffers the layers kept for their next pass wait a whole window's decode, while the decoder's
    // caches are made beside them: given back, they do not add to the transcription's peak.
    arraykit::detail::dropKeptBuffers();
    // So are the C allocator's free pages: the convolutions' large vectors raised its threshold for mapping,
    // after which it serves large vectors from its heaps and keeps their pages once they are freed.
    ::malloc_trim(0);
    Stage stage(profile, &P::norms);
    m_lnPost.apply(x.data(), ctx, n, x.data());
    return x;
}

DecoderCache WhisperNetwork::newCache(const std::vector<float>& encoderOutput) const
{
    const HyperParameters& h = hparams();
    const std::int64_t ctx = h.nAudioCtx;
    const int heads = h.nTextHead;
    DecoderCache cache;
    // One projection's rows at a time, before they are laid out by head.
    MappedFloats rows(std::size_t(ctx * m_n));
    for (const DecoderLayer& layer : m_decoder) {
        cache.selfKeys.emplace_back(std::size_t(h.nTextCtx * m_n));
        cache.selfValues.emplace_back(std::size_t(h.nTextCtx * m_n));
        for (const auto& [projection, target] :
            {std::pair {&layer.cross.key, &cache.crossKeys}, std::pair {&layer.cross.value, &cache.crossValues}}) {
            projection->apply(encoderOutput.data(), ctx, rows.data());
            MappedFloats byHead(rows.size());
            scatterHeads(rows.data(), int(ctx), m_n, m_n, heads, ctx, 0, byHead.data());
            target->push_back(std::move(byHead));
        }
    }
    // The projections' packed copy of the encoder output would otherwise wait among the library's kept
    // buffers through the whole decode, which never multiplies that many rows again.
    arraykit::detail::dropKeptBuffers();
    return cache;
}

void WhisperNetwork::feed(DecoderCache& cache, const int* tokens, int count, const std::vector<int>& rows,
    std::vector<float>& logits, NetworkProfile* profile) const
{
    using P = NetworkProfile;
    const HyperParameters& h = hparams();
    const std::int64_t n = m_n;
    const int pos = cache.length;
    if (count <= 0 || pos + count > h.nTextCtx)
        throw std::out_of_range(
            "WhisperNetwork::feed: the text context holds " + std::to_string(h.nTextCtx) + " tokens");
    std::vector<float> x(static_cast<std::size_t>(count * n)), hb(x.size()), q(x.size()), o(x.size()), a(x.size());
    std::vector<float> wide(static_cast<std::size_t>(count * 4 * n)), kv(x.size());
    for (int i = 0; i < count; ++i) {
        if (tokens[i] < 0 || tokens[i] >= h.nVocab)
            throw std::out_of_range(
                "WhisperNetwork::feed: token " + std::to_string(tokens[i]) + " is not in the vocabulary");
        m_tokenEmbedding.row(tokens[i], x.data() + i * n);
        m_textPositions.addTo(std::size_t((pos + i) * n), std::size_t(n), x.data() + i * n);
    }
    const int heads = h.nTextHead;
    const int audio = h.nAudioCtx;
    const float scale = 1.0f / std::sqrt(float(n / heads));
    for (std::size_t l = 0; l < m_decoder.size(); ++l) {
        const DecoderLayer& layer = m_decoder[l];
        float* keys = cache.selfKeys[l].data();
        float* values = cache.selfValues[l].data();
        {
            Stage stage(profile, &P::norms);
            layer.attnLn.apply(x.data(), count, n, hb.data());
        }
        {
            Stage stage(profile, &P::projections);
            layer.attn.query.apply(hb.data(), count, q.data());
            layer.attn.key.apply(hb.data(), count, kv.data());
            scatterHeads(kv.data(), count, n, n, heads, h.nTextCtx, pos, keys);
            layer.attn.value.apply(hb.data(), count, kv.data());
            scatterHeads(kv.data(), count, n, n, heads, h.nTextCtx, pos, values);
        }
        {
            Stage stage(profile, &P::attention);
            arraykit::cachedAttention(
                q.data(), n, count, heads, heads, n / heads, keys, values, h.nTextCtx, pos, true, scale, a.data(), n);
        }
        {
            Stage stage(profile, &P::projections);
            layer.attn.out.apply(a.data(), count, o.data());
            addInto(x, o);
        }
        {
            Stage stage(profile, &P::norms);
            layer.crossLn.apply(x.data(), count, n, hb.data());
        }
        {
            Stage stage(profile, &P::projections);
            layer.cross.query.apply(hb.data(), count, q.data());
        }
        {
            Stage stage(profile, &P::attention);
            arraykit::cachedAttention(q.data(), n, count, heads, heads, n / heads, cache.crossKeys[l].data(),
                cache.crossValues[l].data(), audio, audio, false, scale, a.data(), n);
        }
        {
            Stage stage(profile, &P::projections);
            layer.cross.out.apply(a.data(), count, o.data());
            addInto(x, o);
        }
        {
            Stage stage(profile, &P::norms);
            layer.mlpLn.apply(x.data(), count, n, hb.data());
        }
        {
            Stage stage(profile, &P::mlp);
            layer.fc1.apply(hb.data(), count, wide.data());
        }
        {
            Stage stage(profile, &P::gelu);
            gelu(wide.data(), std::int64_t(wide.size()));
        }
        {
            Stage stage(profile, &P::mlp);
            layer.fc2.apply(wide.data(), count, o.data());
            addInto(x, o);
        }
    }
    cache.length += count;
    Stage stage(profile, &P::logits);
    std::vector<float> picked(rows.size() * std::size_t(n));
    for (std::size_t r = 0; r < rows.size(); ++r)
        m_lnFinal.apply(x.data() + rows[r] * n, 1, n, picked.data() + r * std::size_t(n));
    logits.resize(rows.size() * std::size_t(h.nVocab));
    if (!rows.empty())
        m_tokenEmbedding.apply(picked.data(), std::int64_t(rows.size()), logits.data());
}

std::size_t WhisperNetwork::decodeStepWeightBytes() const
{
    std::size_t bytes = m_tokenEmbedding.storedBytes();
    for (const DecoderLayer& layer : m_decoder)
        for (const Linear* w : {&layer.attn.query, &layer.attn.key, &layer.attn.value, &layer.attn.out,
                 &layer.cross.query, &layer.cross.out, &layer.fc1, &layer.fc2})
            bytes += w->storedBytes();
    return bytes;
}

} // namespace whisper
