#include "packages/GGUFRuntime/Qwen3Model.h"

#include "packages/GGUFRuntime/WeightMath.h"

#include "packages/ArrayKit/BlockQuant.h"
#include "packages/ArrayKit/CachedAttention.h"
#include "packages/ArrayKit/Error.h"
#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/detail/Gemm.h"
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace gguf {

namespace {

using detail::blockKind;
using detail::floatType;
using detail::rmsNorm;

// SiLU(gate) * up over columns [c0, c1) of one row, into the gate; with e^-|a| so that the loop vectorises
// and nothing overflows.
// gate * sigmoid(gate) * up, the activation on the kernels of the CPU's instruction set: this file's own
// build is the baseline one, and its loop took a twelfth of a prompt.
void gateColumns(float* gate, const float* up, std::int64_t c0, std::int64_t c1)
{
    arraykit::detail::kernels().silu(gate + c0, gate + c0, c1 - c0);
    for (std::int64_t c = c0; c < c1; ++c)
        gate[c] *= up[c];
}

// Every block kind multiplies x rounded to int8 where the CPU has integer dot products: within the
// reference checks' tolerance, and the 32-value kinds' tokens would otherwise pay for expanding their blocks.
constexpr auto rounding = arraykit::XRounding::allKinds;

} // namespace

// A weight matrix [n x k] as stored: every kind is multiplied in place from the file's mapping.
Qwen3Model::Matrix Qwen3Model::matrix(const std::string& name, std::int64_t k, std::int64_t n) const
{
    Matrix m;
    m.tensor = &m_file->requireTensor(name, {k, n});
    m.n = n;
    m.k = k;
    return m;
}

std::vector<float> Qwen3Model::vector(const std::string& name, std::int64_t n) const
{
    return detail::weightVector(*m_file, name, n);
}

void Qwen3Model::multiply(const Matrix& w, const float* x, std::int64_t m, float* y)
{
    detail::multiply({w.tensor, w.n, w.k}, x, m, y);
}

void Qwen3Model::multiplyAll(
    std::initializer_list<std::pair<const Matrix*, float*>> products, const float* x, std::int64_t m)
{
    // One pass over matrices all in blocks or all in floats; a mix, each alone.
    arraykit::BlockMatrix blocks[4];
    arraykit::detail::StoredMatrix floats[4];
    std::size_t blocked = 0, stored = 0;
    const std::int64_t k = products.begin()->first->k;
    for (const auto& [w, y] : products) {
        if (blocked + stored == 4 || w->k != k) {
            blocked = stored = 0;
            break;
        }
        if (const auto kind = blockKind(w->tensor->type))
            blocks[blocked++] = {*kind, w->tensor->data, w->n, y};
        else
            floats[stored++] = {w->tensor->data, floatType(w->tensor->type), w->n, w->k, y};
    }
    if (blocked == products.size())
        return arraykit::blockProducts(blocks, blocked, k, x, m, rounding);
    if (stored == products.size())
        return arraykit::detail::storedProducts(floats, stored, k, x, m);
    for (const auto& [w, y] : products)
        multiply(*w, x, m, y);
}

void Qwen3Model::multiplyThen(const Matrix& a, float* ya, const Matrix& b, float* yb, const float* x, std::int64_t m,
    const std::function<void(std::int64_t, std::int64_t)>& then)
{
    const auto ka = blockKind(a.tensor->type), kb = blockKind(b.tensor->type);
    if (a.n != b.n || a.k != b.k || bool(ka) != bool(kb)) {
        multiply(a, x, m, ya);
        multiply(b, x, m, yb);
        then(0, a.n);
        return;
    }
    if (ka) {
        const arraykit::BlockMatrix both[2] = {{*ka, a.tensor->data, a.n, ya}, {*kb, b.tensor->data, b.n, yb}};
        return arraykit::blockProductsThen(both, 2, a.k, x, m, then, rounding);
    }
    const arraykit::detail::StoredMatrix both[2] = {{a.tensor->data, floatType(a.tensor->type), a.n, a.k, ya},
        {b.tensor->data, floatType(b.tensor->type), b.n, b.k, yb}};
    arraykit::detail::storedProducts(both, 2, a.k, x, m, &then);
}

void Qwen3Model::embeddingRow(Token token, float* out) const
{
    detail::tableRow(*m_embedding.tensor, m_dim, token, out);
}

Qwen3Model::Qwen3Model(std::shared_ptr<const GgufFile> file)
    : m_file(std::move(file))
{
    const auto& f = *m_file;
    const std::string a = "qwen3.";
    auto positive = [&](const std::string& key, std::int64_t limit) {
        const auto v = f.requireInteger(a + key);
        if (v <= 0 || v > limit)
            throw Error("GGUF metadata \"" + a + key + "\" is out of range (" + std::to_string(v) + ")");
        return v;
    };
    m_dim = positive("embedding_length", 1 << 16);
    m_layers = int(positive("block_count", 1024));
    m_ffn = positive("feed_forward_length", 1 << 18);
    m_heads = int(positive("attention.head_count", 1024));
    m_kvHeads = int(f.integer(a + "attention.head_count_kv").value_or(m_heads));
    if (m_kvHeads <= 0 || m_heads % m_kvHeads != 0)
        throw Error("GGUF metadata: " + std::to_string(m_heads) + " query heads do not share "
            + std::to_string(m_kvHeads) + " key-value heads evenly");
    m_headDim = f.integer(a + "attention.key_length").value_or(m_dim / m_heads);
    if (f.integer(a + "attention.value_length").value_or(m_headDim) != m_headDim || m_headDim <= 0 || m_headDim % 2
        || m_headDim > 1024)
        throw Error("GGUF metadata: head size " + std::to_string(m_headDim) + " is not supported");
    m_eps = float(f.number(a + "attention.layer_norm_rms_epsilon").value_or(1e-6));
    m_trainedContext = f.integer(a + "context_length").value_or(0);
    const double base = f.number(a + "rope.freq_base").value_or(10000.0);
    double positionScale = 1.0;
    if (const auto type = f.string(a + "rope.scaling.type"); type && *type != "none") {
        if (*type != "linear")
            throw Error("rope scaling \"" + *type + "\" is not supported");
        const double factor = f.number(a + "rope.scaling.factor").value_or(1.0);
        if (!(factor > 0))
            throw Error("GGUF metadata: rope scaling factor is not positive");
        positionScale = 1.0 / factor;
    }
    m_positionScale = float(positionScale);
    for (std::int64_t i = 0; i < m_headDim / 2; ++i)
        m_inverseFrequency.push_back(float(std::pow(base, -2.0 * double(i) / double(m_headDim))));

    m_vocabulary = std::make_unique<Vocabulary>(f);
    const std::int64_t vocab = m_vocabulary->tokenCount();
    m_embedding = matrix("token_embd.weight", m_dim, vocab);
    m_outputNorm = vector("output_norm.weight", m_dim);
    m_output = f.tensor("output.weight") ? matrix("output.weight", m_dim, vocab) : m_embedding;
    const std::int64_t qDim = m_heads * m_headDim, kvDim = m_kvHeads * m_headDim;
    for (int l = 0; l < m_layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        Layer L;
        L.attnNorm = vector(p + "attn_norm.weight", m_dim);
        L.qNorm = vector(p + "attn_q_norm.weight", m_headDim);
        L.kNorm = vector(p + "attn_k_norm.weight", m_headDim);
        L.ffnNorm = vector(p + "ffn_norm.weight", m_dim);
        L.q = matrix(p + "attn_q.weight", m_dim, qDim);
        L.k = matrix(p + "attn_k.weight", m_dim, kvDim);
        L.v = matrix(p + "attn_v.weight", m_dim, kvDim);
        L.o = matrix(p + "attn_output.weight", qDim, m_dim);
        L.gate = matrix(p + "ffn_gate.weight", m_dim, m_ffn);
        L.up = matrix(p + "ffn_up.weight", m_dim, m_ffn);
        L.down = matrix(p + "ffn_down.weight", m_ffn, m_dim);
        m_blocks.push_back(std::move(L));
    }
}

std::unique_ptr<Context> Qwen3Model::newContext(const ContextParams& params) const
{
    if (params.contextTokens <= 0 || params.contextTokens > (1 << 20))
        throw Error("context size " + std::to_string(params.contextTokens) + " is out of range");
    return std::make_unique<Qwen3Context>(*this, params.contextTokens);
}

Qwen3Context::Qwen3Context(const Qwen3Model& model, int contextTokens)
    : m_model(model)
    , m_contextTokens(contextTokens)
{
    const std::size_t perLayer = std::size_t(contextTokens) * std::size_t(model.m_kvHeads * model.m_headDim);
    // Left uninitialised: only the pages of positions decoded or about to be (reservePositions) are touched.
    for (int l = 0; l < model.m_layers; ++l) {
        m_keys.emplace_back(new std::uint16_t[perLayer]);
        m_values.emplace_back(new std::uint16_t[perLayer]);
    }
    m_logits.resize(std::size_t(model.m_vocabulary->tokenCount()));
}

void Qwen3Context::memoryRemoveFrom(int from)
{
    if (from >= 0 && from < m_length)
        m_length = from;
}

bool Qwen3Context::decode(std::span<const Token> tokens)
{
    const auto& M = m_model;
    const std::int64_t n = std::int64_t(tokens.size());
    const std::int64_t vocab = M.m_vocabulary->tokenCount();
    if (n == 0 || m_length + n > m_contextTokens)
        return false;
    for (const Token t : tokens)
        if (t < 0 || t >= vocab)
            return false;
    try {
        // The pass's products follow each other within microseconds.
        arraykit::detail::ThreadPool::Burst burst;
        reservePositions(m_length + int(n));
        forward(tokens);
    } catch (const arraykit::Error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_length += int(n);
    return true;
}

// Maps the cache's pages for positions up to `end` and a step beyond, all at once and on every thread: a
// page fault per page as the positions first came was the cost of every sixteenth token (each head's page
// holds sixteen positions), and on a virtual machine a page's first write costs again after it is mapped.
// The step lies beyond the batch too: a prompt maps the pages of the tokens that follow it, which would
// otherwise make the first reply token pay for 128 positions of every head at once.
void Qwen3Context::reservePositions(int end)
{
    if (end <= m_reserved)
        return;
    constexpr int step = 128;
    const int from = m_reserved, upTo = std::min(m_contextTokens, end + step);
    const auto& M = m_model;
    static const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::size_t position = std::size_t(M.m_headDim) * sizeof(std::uint16_t);
    const std::int64_t heads = std::int64_t(M.m_layers) * 2 * M.m_kvHeads;
    arraykit::detail::parallelRange(heads, 1, [&](std::int64_t h0, std::int64_t h1) {
        for (std::int64_t h = h0; h < h1; ++h) {
            const std::int64_t l = h / (2 * M.m_kvHeads), e = h % M.m_kvHeads;
            std::uint16_t* cache = (h / M.m_kvHeads % 2 ? m_values : m_keys)[std::size_t(l)].get();
            char* const first = reinterpret_cast<char*>(cache + e * m_contextTokens * M.m_headDim) + from * position;
            char* const last = first + std::size_t(upTo - from) * position;
#ifdef MADV_POPULATE_WRITE
            // Whole pages around the range: they belong to this buffer's allocation, and populating a page
            // changes none of its bytes. Best effort: without it the writes below fault the pages in.
            const std::uintptr_t a = std::uintptr_t(first) & ~(page - 1);
            const std::uintptr_t b = (std::uintptr_t(last) + page - 1) & ~(page - 1);
            ::madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
#endif
            // One write per page, inside the range: its positions are not yet written, and no other head's.
            for (char* c = first; c < last; c = reinterpret_cast<char*>((std::uintptr_t(c) | (page - 1)) + 1))
                *c = 0;
        }
    });
    m_reserved = upTo;
}

void Qwen3Context::forward(std::span<const Token> tokens)
{
    const auto& M = m_model;
    const std::int64_t n = std::int64_t(tokens.size());
    const std::int64_t d = M.m_dim, hd = M.m_headDim, nh = M.m_heads, nkv = M.m_kvHeads;
    const std::int64_t qDim = nh * hd, kvDim = nkv * hd;
    const std::int64_t p0 = m_length;
    std::vector<float> x(std::size_t(n * d)), h(std::size_t(n * d)), q(std::size_t(n * qDim)),
        k(std::size_t(n * kvDim)), v(std::size_t(n * kvDim)), att(std::size_t(n * qDim)), g(std::size_t(n * M.m_ffn)),
        u(std::size_t(n * M.m_ffn));
    for (std::int64_t i = 0; i < n; ++i)
        M.embeddingRow(tokens[std::size_t(i)], x.data() + i * d);

    // The rotation's cosines and sines depend only on the position: once per token, for every head.
    const std::int64_t half = hd / 2;
    std::vector<float> cosines(std::size_t(n * half)), sines(cosines.size());
    for (std::int64_t i = 0; i < n; ++i) {
        const float p = float(p0 + i) * M.m_positionScale;
        for (std::int64_t j = 0; j < half; ++j) {
            const float angle = p * M.m_inverseFrequency[std::size_t(j)];
            cosines[std::size_t(i * half + j)] = std::cos(angle);
            sines[std::size_t(i * half + j)] = std::sin(angle);
        }
    }
    auto rope = [&](float* head, std::int64_t i) {
        const float* c = cosines.data() + i * half;
        const float* s = sines.data() + i * half;
        for (std::int64_t j = 0; j < half; ++j) {
            const float a = head[j], b = head[j + half];
            head[j] = a * c[j] - b * s[j];
            head[j + half] = a * s[j] + b * c[j];
        }
    };
    const float scale = 1.0f / std::sqrt(float(hd));
    // A prompt's per-token steps (norms, rotations, the cache's copies, the gate) on the pool, a few tokens
    // a piece; a single token's run inline.
    const auto eachToken = [](std::int64_t count, const auto& body) {
        arraykit::detail::parallelRange(count, 4, [&](std::int64_t b, std::int64_t e) {
            for (std::int64_t i = b; i < e; ++i)
                body(i);
        });
    };

    // The cache keeps float16: the keys and values are rounded as they are stored.
    const auto toHalf = arraykit::detail::kernels().floatToFloat16;
    for (int l = 0; l < M.m_layers; ++l) {
        const auto& L = M.m_blocks[std::size_t(l)];
        // The last layer's outputs matter only for the last token, whose logits are kept.
        const bool last = l == M.m_layers - 1;
        const std::int64_t r0 = last ? n - 1 : 0;
        const std::int64_t rows = n - r0;
        // A token's keys and values land on a page of each head's run, sixteen pages a layer whose address
        // translations the last token's pass over the weights evicted: asked for now, they and the lines
        // arrive while the products below stream.
        if (n == 1)
            for (std::uint16_t* cache : {m_keys[std::size_t(l)].get(), m_values[std::size_t(l)].get()})
                for (std::int64_t e = 0; e < nkv; ++e)
                    for (std::int64_t j = 0; j < hd; j += 32) // 64-byte lines
                        __builtin_prefetch(cache + (e * m_contextTokens + p0) * hd + j, 1, 3);
        // Later layers' first norm ran with the previous layer's residual.
        if (l == 0)
            eachToken(
                n, [&](std::int64_t i) { rmsNorm(x.data() + i * d, L.attnNorm.data(), d, M.m_eps, h.data() + i * d); });
        if (r0 == 0) {
            Qwen3Model::multiplyAll({{&L.q, q.data()}, {&L.k, k.data()}, {&L.v, v.data()}}, h.data(), n);
        } else {
            Qwen3Model::multiply(L.q, h.data() + r0 * d, rows, q.data());
            Qwen3Model::multiplyAll({{&L.k, k.data()}, {&L.v, v.data()}}, h.data(), n);
        }
        std::uint16_t* keys = m_keys[std::size_t(l)].get();
        std::uint16_t* values = m_values[std::size_t(l)].get();
        // A token's keys and values into the cache and its query heads normed and turned, in one pass.
        eachToken(n, [&](std::int64_t i) {
            for (std::int64_t e = 0; e < nkv; ++e) {
                float* kh = k.data() + i * kvDim + e * hd;
                rmsNorm(kh, L.kNorm.data(), hd, M.m_eps, kh);
                rope(kh, i);
            }
            // Each key-value head keeps its positions together, so attention streams them.
            for (std::int64_t e = 0; e < nkv; ++e) {
                const std::int64_t at = (e * m_contextTokens + p0 + i) * hd;
                toHalf(k.data() + i * kvDim + e * hd, keys + at, hd);
                toHalf(v.data() + i * kvDim + e * hd, values + at, hd);
            }
            if (i < r0)
                return;
            for (std::int64_t e = 0; e < nh; ++e) {
                float* qh = q.data() + (i - r0) * qDim + e * hd;
                rmsNorm(qh, L.qNorm.data(), hd, M.m_eps, qh);
                rope(qh, i);
            }
        });
        // Causal: row i sees itself and everything before it.
        arraykit::cachedAttention(q.data(), qDim, int(rows), int(nh), int(nkv), hd, keys, values, m_contextTokens,
            int(p0 + r0), true, scale, att.data(), qDim);
        Qwen3Model::multiply(L.o, att.data(), rows, h.data());
        eachToken(rows, [&](std::int64_t i) {
            float* xi = x.data() + (r0 + i) * d;
            float* hi = h.data() + i * d;
            for (std::int64_t j = 0; j < d; ++j)
                xi[j] += hi[j];
            rmsNorm(xi, L.ffnNorm.data(), d, M.m_eps, hi);
        });
        if (rows <= 16) {
            // On each range of columns as soon as both products have it.
            const auto gated = [&](std::int64_t c0, std::int64_t c1) {
                for (std::int64_t i = 0; i < rows; ++i)
                    gateColumns(g.data() + i * M.m_ffn, u.data() + i * M.m_ffn, c0, c1);
            };
            Qwen3Model::multiplyThen(L.gate, g.data(), L.up, u.data(), h.data(), rows, gated);
        } else {
            Qwen3Model::multiplyAll({{&L.gate, g.data()}, {&L.up, u.data()}}, h.data(), rows);
            eachToken(
                rows, [&](std::int64_t t) { gateColumns(g.data() + t * M.m_ffn, u.data() + t * M.m_ffn, 0, M.m_ffn); });
        }
        Qwen3Model::multiply(L.down, g.data(), rows, h.data());
        // The residual, and with it the next layer's first norm while the row is in cache.
        const float* nextNorm = last ? nullptr : M.m_blocks[std::size_t(l + 1)].attnNorm.data();
        eachToken(rows, [&](std::int64_t i) {
            float* xi = x.data() + (r0 + i) * d;
            float* hi = h.data() + i * d;
            for (std::int64_t j = 0; j < d; ++j)
                xi[j] += hi[j];
            if (nextNorm)
                rmsNorm(xi, nextNorm, d, M.m_eps, hi);
        });
    }
    rmsNorm(x.data() + (n - 1) * d, M.m_outputNorm.data(), d, M.m_eps, h.data());
    Qwen3Model::multiply(M.m_output, h.data(), 1, m_logits.data());
}

} // namespace gguf
