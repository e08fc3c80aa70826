#include "packages/GGUFRuntime/EmbeddingModel.h"

#include "packages/ArrayKit/Error.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <algorithm>
#include <cmath>

namespace gguf {

namespace {

const std::string arch = "gemma-embedding.";

// The tanh form of GELU the family was trained with.
float geluTanh(float x)
{
    constexpr float root2OverPi = 0.7978845608028654f;
    return 0.5f * x * (1.0f + std::tanh(root2OverPi * (x + 0.044715f * x * x * x)));
}

std::vector<float> inverseFrequencies(double base, std::int64_t headDim)
{
    std::vector<float> f;
    for (std::int64_t i = 0; i < headDim / 2; ++i)
        f.push_back(float(std::pow(base, -2.0 * double(i) / double(headDim))));
    return f;
}

} // namespace

std::shared_ptr<EmbeddingModel> EmbeddingModel::load(const std::string& path)
{
    return std::make_shared<EmbeddingModel>(GgufFile::open(path));
}

EmbeddingModel::EmbeddingModel(std::shared_ptr<const GgufFile> file)
    : m_file(std::move(file))
{
    const auto& f = *m_file;
    const auto architecture = f.string("general.architecture");
    if (architecture != "gemma-embedding")
        throw Error("model architecture \"" + architecture.value_or("") + "\" is not an embedding model");
    auto positive = [&](const std::string& key, std::int64_t limit) {
        const auto v = f.requireInteger(arch + key);
        if (v <= 0 || v > limit)
            throw Error("GGUF metadata \"" + arch + key + "\" is out of range (" + std::to_string(v) + ")");
        return v;
    };
    m_dim = positive("embedding_length", 1 << 16);
    m_layers = int(positive("block_count", 1024));
    m_ffn = positive("feed_forward_length", 1 << 18);
    m_heads = int(positive("attention.head_count", 1024));
    m_kvHeads = int(f.integer(arch + "attention.head_count_kv").value_or(m_heads));
    if (m_kvHeads <= 0 || m_heads % m_kvHeads != 0)
        throw Error("GGUF metadata: " + std::to_string(m_heads) + " query heads do not share "
            + std::to_string(m_kvHeads) + " key-value heads evenly");
    m_headDim = f.integer(arch + "attention.key_length").value_or(m_dim / m_heads);
    if (f.integer(arch + "attention.value_length").value_or(m_headDim) != m_headDim || m_headDim <= 0 || m_headDim % 2
        || m_headDim > 1024)
        throw Error("GGUF metadata: head size " + std::to_string(m_headDim) + " is not supported");
    m_eps = float(f.number(arch + "attention.layer_norm_rms_epsilon").value_or(1e-6));
    m_window = f.integer(arch + "attention.sliding_window").value_or(0);
    if (m_window < 0)
        throw Error("GGUF metadata: the sliding window is negative");
    if (const auto pooling = f.integer(arch + "pooling_type"); pooling && *pooling != 1)
        throw Error("GGUF metadata: pooling type " + std::to_string(*pooling) + " is not the mean");
    m_globalFrequency = inverseFrequencies(f.number(arch + "rope.freq_base").value_or(1000000.0), m_headDim);
    m_windowFrequency = inverseFrequencies(f.number(arch + "rope.freq_base_swa").value_or(10000.0), m_headDim);

    m_vocabulary = std::make_unique<Vocabulary>(f);
    const std::int64_t vocab = m_vocabulary->tokenCount();
    m_embedding = &f.requireTensor("token_embd.weight", {m_dim, vocab});
    m_outputNorm = detail::weightVector(f, "output_norm.weight", m_dim);
    const std::int64_t qDim = m_heads * m_headDim, kvDim = m_kvHeads * m_headDim;
    for (int l = 0; l < m_layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        Layer L;
        L.attnNorm = detail::weightVector(f, p + "attn_norm.weight", m_dim);
        L.qNorm = detail::weightVector(f, p + "attn_q_norm.weight", m_headDim);
        L.kNorm = detail::weightVector(f, p + "attn_k_norm.weight", m_headDim);
        L.postAttentionNorm = detail::weightVector(f, p + "post_attention_norm.weight", m_dim);
        L.ffnNorm = detail::weightVector(f, p + "ffn_norm.weight", m_dim);
        L.postFfnNorm = detail::weightVector(f, p + "post_ffw_norm.weight", m_dim);
        L.q = detail::weightMatrix(f, p + "attn_q.weight", m_dim, qDim);
        L.k = detail::weightMatrix(f, p + "attn_k.weight", m_dim, kvDim);
        L.v = detail::weightMatrix(f, p + "attn_v.weight", m_dim, kvDim);
        L.o = detail::weightMatrix(f, p + "attn_output.weight", qDim, m_dim);
        L.gate = detail::weightMatrix(f, p + "ffn_gate.weight", m_dim, m_ffn);
        L.up = detail::weightMatrix(f, p + "ffn_up.weight", m_dim, m_ffn);
        L.down = detail::weightMatrix(f, p + "ffn_down.weight", m_ffn, m_dim);
        // Five layers in six look through the window; every sixth sees the whole input.
        L.windowed = m_window > 0 && (l + 1) % 6 != 0;
        m_blocks.push_back(std::move(L));
    }
    // The projections after pooling, each reading the width the one before gave.
    std::int64_t width = m_dim;
    for (const char* name : {"dense_2.weight", "dense_3.weight"}) {
        const TensorInfo* t = f.tensor(name);
        if (!t)
            break;
        if (t->dims.size() != 2 || t->dims[0] != width || t->dims[1] <= 0)
            throw Error(std::string("tensor \"") + name + "\" does not follow the width " + std::to_string(width));
        m_dense.push_back(detail::weightMatrix(f, name, width, t->dims[1]));
        width = t->dims[1];
    }
}

std::int64_t EmbeddingModel::outputWidth() const
{
    return m_dense.empty() ? m_dim : m_dense.back().n;
}

std::uint64_t EmbeddingModel::modelBytes() const
{
    std::uint64_t total = 0;
    for (const auto& t : m_file->tensors())
        total += t.bytes;
    return total;
}

EmbeddingContext::EmbeddingContext(std::shared_ptr<const EmbeddingModel> model, int contextTokens)
    : m_model(std::move(model))
    , m_contextTokens(contextTokens)
{
    if (contextTokens <= 0 || contextTokens > (1 << 20))
        throw Error("context size " + std::to_string(contextTokens) + " is out of range");
}

std::uint64_t EmbeddingContext::stateBytes() const
{
    const auto& M = *m_model;
    const std::uint64_t perToken
        = std::uint64_t(2 * M.m_dim + (M.m_heads * 2 + M.m_kvHeads * 2) * M.m_headDim + 2 * M.m_ffn);
    return perToken * std::uint64_t(m_contextTokens) * sizeof(float);
}

std::vector<float> EmbeddingContext::embed(std::span<const Token> tokens)
{
    const auto vocab = m_model->m_vocabulary->tokenCount();
    if (tokens.empty() || tokens.size() > std::size_t(m_contextTokens))
        return {};
    for (const Token t : tokens)
        if (t < 0 || t >= vocab)
            return {};
    std::vector<float> out;
    try {
        arraykit::detail::ThreadPool::Burst burst;
        forward(tokens, out);
    } catch (const arraykit::Error&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    return out;
}

void EmbeddingContext::forward(std::span<const Token> tokens, std::vector<float>& out)
{
    const auto& M = *m_model;
    const std::int64_t n = std::int64_t(tokens.size());
    const std::int64_t d = M.m_dim, hd = M.m_headDim, nh = M.m_heads, nkv = M.m_kvHeads, ffn = M.m_ffn;
    const std::int64_t qDim = nh * hd, kvDim = nkv * hd, group = nh / nkv, half = hd / 2;
    std::vector<float> x(std::size_t(n * d)), h(std::size_t(n * d)), q(std::size_t(n * qDim)),
        k(std::size_t(n * kvDim)), v(std::size_t(n * kvDim)), att(std::size_t(n * qDim)), g(std::size_t(n * ffn)),
        u(std::size_t(n * ffn));
    const auto eachToken = [](std::int64_t count, const auto& body) {
        arraykit::detail::parallelRange(count, 4, [&](std::int64_t b, std::int64_t e) {
            for (std::int64_t i = b; i < e; ++i)
                body(i);
        });
    };
    // The family scales its embedding by the square root of the width, rounded as the trained model was.
    const float embedScale = std::sqrt(float(d));
    eachToken(n, [&](std::int64_t i) {
        float* xi = x.data() + i * d;
        detail::tableRow(*M.m_embedding, d, tokens[std::size_t(i)], xi);
        for (std::int64_t j = 0; j < d; ++j)
            xi[j] *= embedScale;
    });
    const auto rope = [&](float* head, std::int64_t position, const std::vector<float>& frequency) {
        for (std::int64_t j = 0; j < half; ++j) {
            const float angle = float(position) * frequency[std::size_t(j)];
            const float c = std::cos(angle), s = std::sin(angle);
            const float a = head[j], b = head[j + half];
            head[j] = a * c - b * s;
            head[j + half] = a * s + b * c;
        }
    };
    const float scale = 1.0f / std::sqrt(float(hd));
    for (const auto& L : M.m_blocks) {
        const auto& frequency = L.windowed ? M.m_windowFrequency : M.m_globalFrequency;
        eachToken(n, [&](std::int64_t i) {
            detail::rmsNorm(x.data() + i * d, L.attnNorm.data(), d, M.m_eps, h.data() + i * d);
        });
        detail::multiply(L.q, h.data(), n, q.data());
        detail::multiply(L.k, h.data(), n, k.data());
        detail::multiply(L.v, h.data(), n, v.data());
        eachToken(n, [&](std::int64_t i) {
            for (std::int64_t e = 0; e < nh; ++e) {
                float* qh = q.data() + i * qDim + e * hd;
                detail::rmsNorm(qh, L.qNorm.data(), hd, M.m_eps, qh);
                rope(qh, i, frequency);
            }
            for (std::int64_t e = 0; e < nkv; ++e) {
                float* kh = k.data() + i * kvDim + e * hd;
                detail::rmsNorm(kh, L.kNorm.data(), hd, M.m_eps, kh);
                rope(kh, i, frequency);
            }
        });
        // Both ways: row i sees every position, or in a windowed layer those at most half the window away.
        const std::int64_t reach = L.windowed ? M.m_window / 2 : n;
        arraykit::detail::parallelRange(n * nh, 1, [&](std::int64_t b, std::int64_t e) {
            std::vector<float> weights(static_cast<std::size_t>(n));
            for (std::int64_t row = b; row < e; ++row) {
                const std::int64_t i = row / nh, head = row % nh, kvHead = head / group;
                const float* qi = q.data() + i * qDim + head * hd;
                const std::int64_t j0 = std::max<std::int64_t>(0, i - reach), j1 = std::min(n, i + reach + 1);
                float top = -INFINITY;
                for (std::int64_t j = j0; j < j1; ++j) {
                    const float* kj = k.data() + j * kvDim + kvHead * hd;
                    float dot = 0;
                    for (std::int64_t c = 0; c < hd; ++c)
                        dot += qi[c] * kj[c];
                    weights[std::size_t(j)] = dot * scale;
                    top = std::max(top, weights[std::size_t(j)]);
                }
                double total = 0;
                for (std::int64_t j = j0; j < j1; ++j)
                    total += weights[std::size_t(j)] = std::exp(weights[std::size_t(j)] - top);
                float* o = att.data() + i * qDim + head * hd;
                std::fill(o, o + hd, 0.0f);
                for (std::int64_t j = j0; j < j1; ++j) {
                    const float w = float(weights[std::size_t(j)] / total);
                    const float* vj = v.data() + j * kvDim + kvHead * hd;
                    for (std::int64_t c = 0; c < hd; ++c)
                        o[c] += w * vj[c];
                }
            }
        });
        detail::multiply(L.o, att.data(), n, h.data());
        eachToken(n, [&](std::int64_t i) {
            float* xi = x.data() + i * d;
            float* hi = h.data() + i * d;
            detail::rmsNorm(hi, L.postAttentionNorm.data(), d, M.m_eps, hi);
            for (std::int64_t j = 0; j < d; ++j)
                xi[j] += hi[j];
            detail::rmsNorm(xi, L.ffnNorm.data(), d, M.m_eps, hi);
        });
        detail::multiply(L.gate, h.data(), n, g.data());
        detail::multiply(L.up, h.data(), n, u.data());
        eachToken(n, [&](std::int64_t i) {
            float* gi = g.data() + i * ffn;
            const float* ui = u.data() + i * ffn;
            for (std::int64_t c = 0; c < ffn; ++c)
                gi[c] = geluTanh(gi[c]) * ui[c];
        });
        detail::multiply(L.down, g.data(), n, h.data());
        eachToken(n, [&](std::int64_t i) {
            float* xi = x.data() + i * d;
            float* hi = h.data() + i * d;
            detail::rmsNorm(hi, L.postFfnNorm.data(), d, M.m_eps, hi);
            for (std::int64_t j = 0; j < d; ++j)
                xi[j] += hi[j];
        });
    }
    // The mean of the normed outputs, summed in double so a long input loses nothing to the order.
    std::vector<double> sum(static_cast<std::size_t>(d), 0.0);
    for (std::int64_t i = 0; i < n; ++i) {
        float* xi = x.data() + i * d;
        detail::rmsNorm(xi, M.m_outputNorm.data(), d, M.m_eps, xi);
        for (std::int64_t j = 0; j < d; ++j)
            sum[std::size_t(j)] += xi[j];
    }
    std::vector<float> pooled(static_cast<std::size_t>(d));
    for (std::int64_t j = 0; j < d; ++j)
        pooled[std::size_t(j)] = float(sum[std::size_t(j)] / double(n));
    for (const auto& dense : M.m_dense) {
        std::vector<float> next(static_cast<std::size_t>(dense.n));
        detail::multiply(dense, pooled.data(), 1, next.data());
        pooled = std::move(next);
    }
    out = std::move(pooled);
}

} // namespace gguf
