// Generation and prompt processing of a random model shaped like the 0.6B chat model, once in each weight
// type the runtime reads (every matrix in that type, the norms in F32), each beside its floor measured in
// the same process, at one thread and at many:
// - generation against the weights a token reads, read once by a plain loop over the model's own mapping at
//   the same thread count (the bandwidth floor), each run of tokens right after a read, the medians of
//   five such rounds; beside it a token's profile: its products alone (each group of them against the
//   floor's rate for its bytes) and what is left between them;
// - the prompt against the peak of the instruction mix its products run on, measured by a micro kernel in
//   the same run (float multiply-adds for the float kinds and the 32-value kinds' widened products, int8
//   dot products for the kinds multiplied on them);
// - the last logits of short prompts beside a float64 forward pass over the file's own values (the block
//   kinds), and beside the same pass with x rounded as ours rounds it and as the peer's arithmetic does (the
//   peer's own figures came from another processor, so none is printed);
// - peak resident memory beside the file's size and the key-value cache.
// Each type runs in a child process of its own, so that its peak memory is its own.
//
//   bench_gguf_types [thread counts [generated tokens [prompt tokens [layers [types...]]]]]
//   (defaults 1,6,8, 32, 512, 28 and every type: f32 f16 bf16 q8_0 q4_0 q4_K q5_K q6_K)
#include "bench/gguf/BenchGgufWriter.h"
#include "bench/gguf/BenchPeaks.h"
#include "packages/ArrayKit/BlockQuant.h"
#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/Threads.h"
#include "packages/ArrayKit/detail/Gemm.h"
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/ThreadPool.h"
#include "packages/GGUFRuntime/Runtime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using benchgguf::Writer;
using benchgguf::floatPeak;
using benchgguf::int8Peak;

constexpr std::uint64_t dim = 1024, ffn = 3072, heads = 16, kvHeads = 8, headDim = 128, vocab = 151936;
constexpr int contextTokens = 1024;

double seconds(auto&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string text;
    std::getline(in, text);
    return text;
}

struct Type {
    const char* name;
    std::uint32_t id; // as the file numbers it
    std::uint64_t values, bytes; // per block
    bool int8; // multiplied on int8 dot products where the CPU has them
};
const Type types[] = {{"f32", 0, 1, 4, false}, {"f16", 1, 1, 2, false}, {"bf16", 30, 1, 2, false},
    {"q8_0", 8, 32, 34, true}, {"q4_0", 2, 32, 18, true}, {"q4_K", 12, 256, 144, true}, {"q5_K", 13, 256, 176, true},
    {"q6_K", 14, 256, 210, true}};

// Random bytes of a tensor of `type`, kept finite and small: the floats near 0.01, each block's float16
// scales fixed (the K kinds' minimums too).
void fillTensor(Writer& w, const Type& t, std::vector<std::uint8_t>& buf)
{
    for (std::size_t i = 0; i + 8 <= buf.size(); i += 8) {
        const auto r = w.next();
        std::memcpy(&buf[i], &r, 8);
    }
    const std::uint16_t d = 0x1000;
    if (t.id == 0) {
        for (std::size_t i = 0; i < buf.size(); i += 4) {
            std::uint32_t bits;
            std::memcpy(&bits, &buf[i], 4);
            bits = (bits & 0x807fffffu) | 0x3c000000u; // 2^-7 times [1, 2)
            std::memcpy(&buf[i], &bits, 4);
        }
    } else if (t.values == 1) {
        const bool brain = t.id == 30;
        for (std::size_t i = 0; i < buf.size(); i += 2) {
            std::uint16_t bits;
            std::memcpy(&bits, &buf[i], 2);
            bits = brain ? std::uint16_t((bits & 0x807f) | 0x3c00) : std::uint16_t((bits & 0x83ff) | 0x2000);
            std::memcpy(&buf[i], &bits, 2);
        }
    } else {
        const std::size_t at = t.id == 14 ? 208 : 0;
        for (std::size_t b = 0; b < buf.size(); b += t.bytes) {
            std::memcpy(&buf[b + at], &d, 2);
            if (t.id == 12 || t.id == 13)
                std::memcpy(&buf[b + 2], &d, 2);
        }
    }
}

struct Tensor {
    std::string name;
    std::uint64_t inner, rows;
    const Type* type;
    std::uint64_t bytes() const { return inner * rows / type->values * type->bytes; }
};

// The file's size, the bytes of the matrices a token reads (the tied table serves as the head, so all of
// it) and the multiply-adds per prompt token in them.
struct Written {
    std::uint64_t fileBytes = 0, tokenBytes = 0, macsPerToken = 0;
};

Written writeModel(const std::string& path, const Type& type, int layers)
{
    static const Type f32 = types[0];
    std::vector<Tensor> plan {{"token_embd.weight", dim, vocab, &type}, {"output_norm.weight", dim, 1, &f32}};
    Written written;
    for (int l = 0; l < layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        plan.insert(plan.end(),
            {{p + "attn_norm.weight", dim, 1, &f32}, {p + "ffn_norm.weight", dim, 1, &f32},
                {p + "attn_q_norm.weight", headDim, 1, &f32}, {p + "attn_k_norm.weight", headDim, 1, &f32},
                {p + "attn_q.weight", dim, heads * headDim, &type},
                {p + "attn_k.weight", dim, kvHeads * headDim, &type},
                {p + "attn_v.weight", dim, kvHeads * headDim, &type},
                {p + "attn_output.weight", heads * headDim, dim, &type}, {p + "ffn_gate.weight", dim, ffn, &type},
                {p + "ffn_up.weight", dim, ffn, &type}, {p + "ffn_down.weight", ffn, dim, &type}});
    }
    Writer w {std::ofstream(path, std::ios::binary)};
    writeQwen3Header(
        w, {"bench-qwen3-0.6b-shape", dim, ffn, heads, kvHeads, headDim, vocab, layers, 40960, 1e6f}, plan.size());
    std::uint64_t offset = 0;
    for (const auto& t : plan) {
        benchgguf::writeTensorInfo(w, t.name, t.inner, t.rows, t.type->id, offset);
        offset += (t.bytes() + 31) / 32 * 32;
        if (t.rows != 1) {
            written.tokenBytes += t.bytes();
            written.macsPerToken += t.inner * t.rows;
        }
    }
    w.pad();
    std::vector<std::uint8_t> buf;
    for (const auto& t : plan) {
        buf.resize(t.bytes());
        fillTensor(w, *t.type, buf);
        w.raw(buf.data(), buf.size());
        w.pad();
    }
    written.fileBytes = std::uint64_t(w.out.tellp());
    w.out.close();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return written;
}

// The bytes [from, to) of the model's own mapping read once by the pool's threads, summed so that the
// reads are not left out; the best of `passes`.
double readSeconds(const std::byte* from, const std::byte* to, int passes)
{
    const auto* a = reinterpret_cast<const std::uint64_t*>(from);
    const std::int64_t n = (to - from) / 8;
    std::vector<std::uint64_t> partial(std::size_t(n >> 17) + 1);
    double best = 1e9;
    for (int pass = 0; pass <= passes; ++pass) { // the first warms the threads
        const double t = seconds([&] {
            arraykit::detail::parallelRange(n, 1 << 17, [&](std::int64_t b, std::int64_t e) {
                std::uint64_t s[8] = {};
                for (std::int64_t i = b; i + 8 <= e; i += 8)
                    for (int j = 0; j < 8; ++j)
                        s[j] += a[i + j];
                partial[std::size_t(b >> 17)] += s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + s[7];
            });
        });
        if (pass > 0)
            best = std::min(best, t);
    }
    std::uint64_t sink = 0;
    for (auto v : partial)
        sink += v;
    if (sink == 42)
        std::printf(" ");
    return best;
}

// Mean seconds per token of `count` greedy tokens from an 8-token context.
double generation(gguf::Context& ctx, int count)
{
    gguf::Sampler greedy({});
    ctx.memoryClear();
    std::vector<gguf::Token> start(8);
    for (int i = 0; i < 8; ++i)
        start[std::size_t(i)] = gguf::Token(i * 131 + 7);
    ctx.decode(start);
    ctx.decode(std::vector<gguf::Token> {greedy.sample(ctx.logits())}); // untimed: the first after a batch
    return seconds([&] {
        for (int i = 0; i < count; ++i)
            ctx.decode(std::vector<gguf::Token> {greedy.sample(ctx.logits())});
    }) / count;
}

// Seconds of processor time the process's threads have had (user and system).
double processorSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto of = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

std::optional<arraykit::BlockKind> blockKindOf(std::uint32_t id)
{
    switch (id) {
    case 8: return arraykit::BlockKind::q8_0;
    case 2: return arraykit::BlockKind::q4_0;
    case 12: return arraykit::BlockKind::q4_K;
    case 13: return arraykit::BlockKind::q5_K;
    case 14: return arraykit::BlockKind::q6_K;
    default: return std::nullopt;
    }
}

// A token's products alone, in the order and groups a token multiplies them (each layer's q, k and v in one
// pass, the output projection, gate and up with the activation inside the pass, down; then the head), on the
// model's own weights: the seconds of each group summed over the layers, per token. Beside a whole token's
// time it splits the token into its products and what runs between them; beside the floor's rate for each
// group's bytes, each product's share lost at its start and its idle end. With rows, a prompt's: that many
// rows of x through the layers' products, the last alone through the head.
struct ProductProfile {
    static constexpr int groups = 5;
    static constexpr const char* names[groups] = {"q k v", "output", "gate up", "down", "head"};
    double seconds[groups] = {};
    double bytes[groups] = {};
    double macs[groups] = {};
    double total() const
    {
        double sum = 0;
        for (const double s : seconds)
            sum += s;
        return sum;
    }
};

ProductProfile tokenProducts(const gguf::GgufFile& file, const Type& type, int layers, int count, int rows = 1)
{
    const auto kind = blockKindOf(type.id);
    const auto weightType = type.id == 0 ? arraykit::detail::WeightType::float32
        : type.id == 1                   ? arraykit::detail::WeightType::float16
                                         : arraykit::detail::WeightType::bfloat16;
    const auto r = std::size_t(rows);
    std::vector<float> x(r * ffn, 0.01f), q(r * heads * headDim), k(r * kvHeads * headDim), v(r * kvHeads * headDim),
        o(r * dim), g(r * ffn), u(r * ffn), logits(vocab);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(int(i % 97) - 48) * 0.001f;
    const auto data = [&](const std::string& name) { return file.tensor(name)->data; };
    const std::function<void(std::int64_t, std::int64_t)> gated = [&](std::int64_t c0, std::int64_t c1) {
        for (std::size_t row = 0; row < r; ++row) {
            float* gr = g.data() + row * ffn;
            const float* ur = u.data() + row * ffn;
            arraykit::detail::kernels().silu(gr + c0, gr + c0, c1 - c0);
            for (std::int64_t c = c0; c < c1; ++c)
                gr[c] *= ur[c];
        }
    };
    // One group of matrices of inner extent `inner` against `m` rows of x, as the runtime hands them over.
    const auto run = [&](std::initializer_list<std::pair<const std::byte*, std::pair<std::int64_t, float*>>> ms,
                         std::int64_t inner, bool then, std::int64_t m) {
        if (kind) {
            std::vector<arraykit::BlockMatrix> blocks;
            for (const auto& [w, ny] : ms)
                blocks.push_back({*kind, w, ny.first, ny.second});
            if (then)
                arraykit::blockProductsThen(blocks.data(), blocks.size(), inner, x.data(), m, gated,
                    arraykit::XRounding::allKinds);
            else
                arraykit::blockProducts(blocks.data(), blocks.size(), inner, x.data(), m, arraykit::XRounding::allKinds);
            return;
        }
        std::vector<arraykit::detail::StoredMatrix> stored;
        for (const auto& [w, ny] : ms)
            stored.push_back({w, weightType, ny.first, inner, ny.second});
        arraykit::detail::storedProducts(stored.data(), stored.size(), inner, x.data(), m, then ? &gated : nullptr);
    };
    ProductProfile profile;
    const auto rowBytes = [&](std::uint64_t inner) { return double(inner / type.values * type.bytes); };
    profile.bytes[0] = rowBytes(dim) * double((heads + 2 * kvHeads) * headDim) * layers;
    profile.bytes[1] = rowBytes(heads * headDim) * double(dim) * layers;
    profile.bytes[2] = rowBytes(dim) * double(2 * ffn) * layers;
    profile.bytes[3] = rowBytes(ffn) * double(dim) * layers;
    profile.bytes[4] = rowBytes(dim) * double(vocab);
    profile.macs[0] = double(dim) * double((heads + 2 * kvHeads) * headDim) * layers * rows;
    profile.macs[1] = double(heads * headDim) * double(dim) * layers * rows;
    profile.macs[2] = double(dim) * double(2 * ffn) * layers * rows;
    profile.macs[3] = double(ffn) * double(dim) * layers * rows;
    profile.macs[4] = double(dim) * double(vocab);
    arraykit::detail::ThreadPool::Burst burst; // as a token's pass opens one
    const auto timed = [&](int group, auto&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        profile.seconds[group] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    for (int token = 0; token <= count; ++token) { // the first is untimed
        if (token == 1)
            std::fill(std::begin(profile.seconds), std::end(profile.seconds), 0.0);
        for (int l = 0; l < layers; ++l) {
            const std::string p = "blk." + std::to_string(l) + ".";
            timed(0, [&] {
                run({{data(p + "attn_q.weight"), {std::int64_t(heads * headDim), q.data()}},
                        {data(p + "attn_k.weight"), {std::int64_t(kvHeads * headDim), k.data()}},
                        {data(p + "attn_v.weight"), {std::int64_t(kvHeads * headDim), v.data()}}},
                    dim, false, rows);
            });
            timed(1, [&] {
                run({{data(p + "attn_output.weight"), {std::int64_t(dim), o.data()}}}, heads * headDim, false, rows);
            });
            // A prompt's gating runs after both products, on every row, as the runtime's does: not a product's.
            timed(2, [&] {
                run({{data(p + "ffn_gate.weight"), {std::int64_t(ffn), g.data()}},
                        {data(p + "ffn_up.weight"), {std::int64_t(ffn), u.data()}}},
                    dim, rows <= 16, rows);
            });
            timed(3, [&] { run({{data(p + "ffn_down.weight"), {std::int64_t(dim), o.data()}}}, ffn, false, rows); });
        }
        timed(4, [&] { run({{data("token_embd.weight"), {std::int64_t(vocab), logits.data()}}}, dim, false, 1); });
    }
    for (double& s : profile.seconds)
        s /= count;
    return profile;
}

double peakResidentBytes()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024;
    return 0;
}

// How the float64 pass rounds each product's input: not at all (the reference); as the runtime does on
// integer dot products (int8 per block of 32 with a float step); or as the peer's arithmetic does (the
// 32-value kinds' steps in float16, the 256-value kinds' blocks of 256 values). The rounded passes keep the
// keys and values in float16, as both caches do.
enum class Rounding { none, ours, peers };

double nearestHalf(double v)
{
    return double(arraykit::floatFromFloat16(arraykit::float16FromFloat(float(v))));
}

std::vector<double> rounded(const std::vector<double>& x, arraykit::BlockKind kind, Rounding rounding)
{
    if (rounding == Rounding::none)
        return x;
    const bool large = arraykit::blockValueCount(kind) == 256;
    const std::size_t size = rounding == Rounding::peers && large ? 256 : 32;
    const bool halfStep = rounding == Rounding::peers && !large;
    std::vector<double> out(x.size());
    for (std::size_t b = 0; b < x.size() / size; ++b) {
        float amax = 0;
        for (std::size_t j = 0; j < size; ++j)
            amax = std::max(amax, std::abs(float(x[b * size + j])));
        const float step = amax / 127.0f, inverse = amax > 0 ? 127.0f / amax : 0.0f;
        const double kept = halfStep ? nearestHalf(step) : double(step);
        for (std::size_t j = 0; j < size; ++j)
            out[b * size + j] = double(std::nearbyint(float(x[b * size + j]) * inverse)) * kept;
    }
    return out;
}

// The logits of the last of `tokens` by the model's forward pass in double, from the file's own values (each
// matrix expanded a few rows at a time, the norms in F32): the reference the runtime's logits are measured by.
std::vector<double> referenceLogits(const gguf::GgufFile& file, arraykit::BlockKind kind,
    const std::vector<gguf::Token>& tokens, int layers, Rounding rounding = Rounding::none)
{
    const std::int64_t T = std::int64_t(tokens.size()), D = dim, H = heads, KV = kvHeads, HD = headDim, F = ffn;
    const double eps = double(1e-6f);
    const auto norms = [&](const std::string& name, std::int64_t n) {
        const float* p = reinterpret_cast<const float*>(file.tensor(name)->data);
        return std::vector<double>(p, p + n);
    };
    // y[t][r] = W[r] . x[t] for W's n rows of k values.
    const auto product = [&](const std::string& name, std::int64_t k, std::int64_t n, const std::vector<double>& exact,
                             std::int64_t rows) {
        const std::vector<double> x = rounded(exact, kind, rounding);
        const std::byte* w = file.tensor(name)->data;
        const std::size_t rowBytes = std::size_t(k / arraykit::blockValueCount(kind)) * arraykit::blockBytes(kind);
        std::vector<double> y(std::size_t(rows * n));
        arraykit::detail::parallelRange(n, 16, [&](std::int64_t r0, std::int64_t r1) {
            std::vector<float> row(static_cast<std::size_t>(k));
            for (std::int64_t r = r0; r < r1; ++r) {
                arraykit::expandBlocks(kind, w + std::size_t(r) * rowBytes, k, row.data());
                for (std::int64_t t = 0; t < rows; ++t) {
                    double sum = 0;
                    for (std::int64_t c = 0; c < k; ++c)
                        sum += double(row[std::size_t(c)]) * x[std::size_t(t * k + c)];
                    y[std::size_t(t * n + r)] = sum;
                }
            }
        });
        return y;
    };
    const auto rmsNorm = [&](double* v, std::int64_t n, const std::vector<double>& w) {
        double squares = 0;
        for (std::int64_t i = 0; i < n; ++i)
            squares += v[i] * v[i];
        const double inverse = 1.0 / std::sqrt(squares / double(n) + eps);
        for (std::int64_t i = 0; i < n; ++i)
            v[i] *= inverse * w[std::size_t(i)];
    };
    const auto rope = [&](double* h, std::int64_t position) {
        for (std::int64_t j = 0; j < HD / 2; ++j) {
            const double angle = double(position) * std::pow(1e6, -2.0 * double(j) / double(HD));
            const double a = h[j], b = h[j + HD / 2];
            h[j] = a * std::cos(angle) - b * std::sin(angle);
            h[j + HD / 2] = a * std::sin(angle) + b * std::cos(angle);
        }
    };
    const std::byte* table = file.tensor("token_embd.weight")->data;
    const std::size_t tableRow = std::size_t(D / arraykit::blockValueCount(kind)) * arraykit::blockBytes(kind);
    std::vector<double> x(std::size_t(T * D));
    std::vector<float> row(static_cast<std::size_t>(D));
    for (std::int64_t t = 0; t < T; ++t) {
        arraykit::expandBlocks(kind, table + std::size_t(tokens[std::size_t(t)]) * tableRow, D, row.data());
        std::copy(row.begin(), row.end(), x.begin() + t * D);
    }
    for (int l = 0; l < layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        std::vector<double> h = x;
        const auto attnNorm = norms(p + "attn_norm.weight", D), qNorm = norms(p + "attn_q_norm.weight", HD),
                   kNorm = norms(p + "attn_k_norm.weight", HD), ffnNorm = norms(p + "ffn_norm.weight", D);
        for (std::int64_t t = 0; t < T; ++t)
            rmsNorm(h.data() + t * D, D, attnNorm);
        auto q = product(p + "attn_q.weight", D, H * HD, h, T), k = product(p + "attn_k.weight", D, KV * HD, h, T),
             v = product(p + "attn_v.weight", D, KV * HD, h, T);
        for (std::int64_t t = 0; t < T; ++t) {
            for (std::int64_t e = 0; e < H; ++e) {
                rmsNorm(q.data() + (t * H + e) * HD, HD, qNorm);
                rope(q.data() + (t * H + e) * HD, t);
            }
            for (std::int64_t e = 0; e < KV; ++e) {
                rmsNorm(k.data() + (t * KV + e) * HD, HD, kNorm);
                rope(k.data() + (t * KV + e) * HD, t);
            }
        }
        if (rounding != Rounding::none)
            for (auto* m : {&k, &v})
                for (double& e : *m)
                    e = double(float(nearestHalf(e)));
        std::vector<double> att(std::size_t(T * H * HD), 0.0);
        for (std::int64_t t = 0; t < T; ++t)
            for (std::int64_t e = 0; e < H; ++e) {
                const std::int64_t kv = e / (H / KV);
                std::vector<double> scores(std::size_t(t + 1));
                double top = -1e300, total = 0;
                for (std::int64_t s = 0; s <= t; ++s) {
                    double dot = 0;
                    for (std::int64_t j = 0; j < HD; ++j)
                        dot += q[std::size_t((t * H + e) * HD + j)] * k[std::size_t((s * KV + kv) * HD + j)];
                    scores[std::size_t(s)] = dot / std::sqrt(double(HD));
                    top = std::max(top, scores[std::size_t(s)]);
                }
                for (auto& sc : scores)
                    total += (sc = std::exp(sc - top));
                for (std::int64_t s = 0; s <= t; ++s)
                    for (std::int64_t j = 0; j < HD; ++j)
                        att[std::size_t((t * H + e) * HD + j)]
                            += scores[std::size_t(s)] / total * v[std::size_t((s * KV + kv) * HD + j)];
            }
        const auto o = product(p + "attn_output.weight", H * HD, D, att, T);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += o[i];
        h = x;
        for (std::int64_t t = 0; t < T; ++t)
            rmsNorm(h.data() + t * D, D, ffnNorm);
        auto g = product(p + "ffn_gate.weight", D, F, h, T);
        const auto u = product(p + "ffn_up.weight", D, F, h, T);
        for (std::size_t i = 0; i < g.size(); ++i)
            g[i] = g[i] / (1.0 + std::exp(-g[i])) * u[i];
        const auto down = product(p + "ffn_down.weight", F, D, g, T);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += down[i];
    }
    std::vector<double> last(x.end() - D, x.end());
    rmsNorm(last.data(), D, norms("output_norm.weight", D));
    return product("token_embd.weight", D, std::int64_t(vocab), last, 1); // the tied head
}

// Mean |logit - reference| over the vocabulary.
double meanDistance(std::span<const float> got, const std::vector<double>& want)
{
    double total = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
        total += std::abs(double(got[i]) - want[i]);
    return total / double(want.size());
}

// A prompt's rate as a type's child reports it to the parent, for the types' figures side by side.
struct PromptRate {
    std::uint32_t type;
    int threads;
    double tokensPerSecond;
    double peakShare; // of its products' multiply-adds against the peak of their instruction mix
};

void runType(const Type& type, const std::vector<int>& threadCounts, int generated, int promptTokens, int layers,
    int reportTo)
{
    const auto path = (std::filesystem::temp_directory_path()
        / ("bench-qwen3-0.6b-" + std::string(type.name) + "-" + std::to_string(::getpid()) + ".gguf"))
                          .string();
    const Written written = writeModel(path, type, layers);
    const auto model = gguf::Model::load(path);
    auto ctx = model->newContext({contextTokens});
    // The matrices lie one after another from the table on: one span of the mapping.
    const auto& tensors = model->file().tensors();
    const std::byte* from = tensors.front().data;
    const std::byte* to = tensors.back().data + tensors.back().bytes;
    const double cacheBytes = double(layers) * 2 * kvHeads * headDim * 2 * contextTokens;
    std::printf("%s: file %.2f GB, a token reads %.2f GB of weights, load %s\n", type.name,
        double(written.fileBytes) / 1e9, double(written.tokenBytes) / 1e9, loadAverage().c_str());

    // Rounds of a read of the weights and a run of tokens right after it, so that each ratio compares the
    // two at the same load: on a shared machine the bandwidth moves by half within seconds, and a floor
    // taken as the best of its own passes met the generation's slower moments. The medians are printed.
    constexpr int rounds = 5;
    for (const int t : threadCounts) {
        arraykit::setThreadCount(t);
        std::vector<double> floors, tokens, ratios, products, between, held;
        std::vector<ProductProfile> profiles;
        const int count = t == 1 ? std::max(4, generated / 4) : generated;
        for (int round = 0; round < rounds; ++round) {
            floors.push_back(readSeconds(from, to, 2) * double(written.tokenBytes) / double(to - from));
            const double processor = processorSeconds();
            const auto started = std::chrono::steady_clock::now();
            tokens.push_back(generation(*ctx, count));
            // The pool's threads spin while they wait, so that on a machine of its own they hold their
            // processors all along: a share under 1 is what other processes took from them.
            held.push_back((processorSeconds() - processor)
                / (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() * t));
            ratios.push_back(floors.back() / tokens.back());
            profiles.push_back(tokenProducts(model->file(), type, layers, count));
            products.push_back(profiles.back().total());
            between.push_back(tokens.back() - products.back());
        }
        const double token = median(tokens), floor = median(floors);
        const double rate = double(written.tokenBytes) / floor;
        std::printf("  generation, %2d thread%s: %7.2f tokens/s (%6.1f ms); bandwidth floor %7.2f tokens/s (%.1f GB/s):"
                    " %.2fx (goal >= 0.9; medians of %d rounds, the rounds' ratios %.2f-%.2f), load %s\n",
            t, t == 1 ? " " : "s", 1 / token, token * 1e3, 1 / floor, rate / 1e9, median(ratios), rounds,
            *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
            loadAverage().c_str());
        // Where a token goes: its products alone, the same weights in the same groups (medians of the same
        // rounds), and the rest of the token (norms, rotations, the cache, attention, x's rounding between them).
        std::printf("    a token's profile: products alone %.2f ms (%.2fx of the floor), between them %.2f ms (%.1f%%);"
                    " each group's time beside its bytes at the floor's rate:",
            median(products) * 1e3, floor / median(products), median(between) * 1e3,
            100 * median(between) / token);
        for (int group = 0; group < ProductProfile::groups; ++group) {
            std::vector<double> each;
            for (const auto& profile : profiles)
                each.push_back(profile.seconds[group]);
            const double seconds = median(each), least = profiles.front().bytes[group] / rate;
            std::printf("%s %s %.2f ms (%.2fx)", group ? "," : "", ProductProfile::names[group], seconds * 1e3,
                least / seconds);
        }
        std::printf("\n");
        std::printf("    the threads held their processors %.0f%% of the tokens' time (median of the rounds; the rest"
                    " went to other processes)\n",
            100 * median(held));
    }
    const bool vnni = arraykit::detail::kernels().isa == arraykit::detail::Isa::avx512vnni;
    const bool onInt8 = type.int8 && arraykit::detail::kernels().isa != arraykit::detail::Isa::generic;
    const auto kind = blockKindOf(type.id);
    // One thread takes a shorter prompt: the figures are rates.
    for (const int t : threadCounts) {
        arraykit::setThreadCount(t);
        const int tokens = t == 1 ? std::min(promptTokens, 128) : promptTokens;
        std::vector<gguf::Token> prompt(static_cast<std::size_t>(tokens));
        for (int i = 0; i < tokens; ++i)
            prompt[std::size_t(i)] = gguf::Token((i * 7919) % int(vocab));
        double promptSeconds = 1e9;
        for (int round = 0; round < 2; ++round) {
            ctx->memoryClear();
            promptSeconds = std::min(promptSeconds, seconds([&] { ctx->decode(prompt); }));
        }
        const double peak = onInt8 ? int8Peak(vnni) : floatPeak();
        // The head runs for the last token only.
        const double macs = double(written.macsPerToken - dim * vocab) * tokens + double(dim * vocab);
        // The blocked product alone, the goal's figure: the prompt's rows against one layer's up projection
        // (k = 1024, n = 3072) as the runtime multiplies it, best of three.
        const auto& up = *model->file().tensor("blk.0.ffn_up.weight");
        const std::int64_t k = std::int64_t(dim), n = std::int64_t(ffn), m = tokens;
        std::vector<float> x(std::size_t(m * k)), y(std::size_t(m * n));
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = float(int(i % 97) - 48) * 0.001f;
        double blocked = 1e9;
        for (int round = 0; round < 4; ++round) {
            const double time = seconds([&] {
                if (kind)
                    arraykit::blockProduct(*kind, up.data, n, k, x.data(), m, y.data(), arraykit::XRounding::allKinds);
                else
                    arraykit::detail::storedProduct(up.data,
                        type.id == 0       ? arraykit::detail::WeightType::float32
                            : type.id == 1 ? arraykit::detail::WeightType::float16
                                           : arraykit::detail::WeightType::bfloat16,
                        n, k, k, x.data(), m, y.data());
            });
            if (round > 0)
                blocked = std::min(blocked, time);
        }
        const double rate = double(m * k * n) / blocked;
        std::printf("  blocked product, %2d thread%s, %lld x %lld x %lld: %.0f G multiply-adds/s; peak of %s %.0f G/s:"
                    " %.2fx (goal >= 0.5)\n",
            t, t == 1 ? " " : "s", static_cast<long long>(m), static_cast<long long>(k), static_cast<long long>(n),
            rate / 1e9, onInt8 ? (vnni ? "int8 dot products (VNNI)" : "int8 dot products (AVX2)") : "float multiply-adds",
            peak / 1e9, rate / peak);
        std::printf("  prompt, %2d thread%s: %.1f tokens/s (%d in %.2f s), %.0f G multiply-adds/s in its products; the"
                    " same peak: %.2fx\n",
            t, t == 1 ? " " : "s", tokens / promptSeconds, tokens, promptSeconds, macs / promptSeconds / 1e9,
            macs / promptSeconds / peak);
        // Where the prompt goes: its products alone at its rows, group by group, against the same peak; the
        // rest is attention, the norms, rotations and x's rounding between them. The best of three passes.
        ProductProfile products;
        for (int pass = 0; pass < 3; ++pass) {
            const ProductProfile each = tokenProducts(model->file(), type, layers, 1, tokens);
            if (pass == 0 || each.total() < products.total())
                products = each;
        }
        std::printf("    the prompt's profile: products alone %.3f s (%.2fx of the peak), between them %.3f s (%.1f%%);"
                    " each group's multiply-adds beside the peak:",
            products.total(), macs / products.total() / peak, promptSeconds - products.total(),
            100 * (promptSeconds - products.total()) / promptSeconds);
        for (int group = 0; group < ProductProfile::groups; ++group)
            std::printf("%s %s %.0f G/s (%.2fx)", group ? "," : "", ProductProfile::names[group],
                products.macs[group] / products.seconds[group] / 1e9,
                products.macs[group] / products.seconds[group] / peak);
        std::printf("\n");
        const PromptRate reported {type.id, t, tokens / promptSeconds, macs / promptSeconds / peak};
        if (::write(reportTo, &reported, sizeof reported) != sizeof reported)
            std::perror("bench_gguf_types: report");
    }
    if (kind) {
        // Agreement, on the pool's threads: 16-token prompts' last logits in one batch and token by token, beside
        // the same float64 pass with x rounded as ours rounds it and as the peer's arithmetic does. A float's
        // last bits tip some codes over, so that each run's rounding is a draw of its own, and on these files
        // one draw's distance can be several times another's: the figures are means over a few prompts.
        arraykit::setThreadCount(threadCounts.back());
        constexpr int prompts = 4;
        double batch = 0, single = 0, size = 0, ours = 0, peers = 0;
        for (int p = 0; p < prompts; ++p) {
            std::vector<gguf::Token> prompt(16);
            for (std::size_t i = 0; i < prompt.size(); ++i)
                prompt[i] = gguf::Token((i * 7919 + 11 + std::size_t(p) * 104729) % vocab);
            const auto want = referenceLogits(model->file(), *kind, prompt, layers);
            ctx->memoryClear();
            ctx->decode(prompt);
            batch += meanDistance(ctx->logits(), want) / prompts;
            ctx->memoryClear();
            for (const auto token : prompt)
                ctx->decode(std::vector<gguf::Token> {token});
            single += meanDistance(ctx->logits(), want) / prompts;
            for (const double w : want)
                size += std::abs(w) / double(want.size()) / prompts;
            const auto roundedDistance = [&](Rounding rounding) {
                const auto logits = referenceLogits(model->file(), *kind, prompt, layers, rounding);
                return meanDistance(std::vector<float>(logits.begin(), logits.end()), want) / prompts;
            };
            ours += roundedDistance(Rounding::ours);
            peers += roundedDistance(Rounding::peers);
        }
        std::printf("  agreement with the float64 reference, mean |logit - reference| over %d prompts: %.3g in one batch,"
                    " %.3g token by token, %.2f%% and %.2f%% of the mean |reference| %.3g\n",
            prompts, batch, single, 100 * batch / size, 100 * single / size, size);
        std::printf("  x rounded in float64: as ours rounds it %.3g, as the peer's arithmetic rounds it %.3g; the"
                    " runtime's worse of batch and token by token %.2fx of the latter (goal <= 1)\n",
            ours, peers, std::max(batch, single) / peers);
    }
    const double resident = peakResidentBytes();
    std::printf("  peak resident %.2f GB; file %.2f GB + key-value cache %.2f GB (%d positions) = %.2f GB: %.2fx"
                " (goal <= 1.10)\n",
        resident / 1e9, double(written.fileBytes) / 1e9, cacheBytes / 1e9, contextTokens,
        (double(written.fileBytes) + cacheBytes) / 1e9, resident / (double(written.fileBytes) + cacheBytes));
    std::fflush(stdout);
    std::filesystem::remove(path);
}

} // namespace

int main(int argc, char** argv)
{
    // The thread counts, one or several separated by commas.
    std::vector<int> threadCounts;
    for (const char* at = argc > 1 ? argv[1] : "1,6,8"; *at;) {
        char* end = nullptr;
        threadCounts.push_back(std::max(1, int(std::strtol(at, &end, 10))));
        at = *end == ',' ? end + 1 : end + std::strlen(end);
    }
    const int generated = argc > 2 ? std::max(4, std::atoi(argv[2])) : 32;
    const int promptTokens = argc > 3 ? std::clamp(std::atoi(argv[3]), 17, contextTokens - 16) : 512;
    const int layers = argc > 4 ? std::max(1, std::atoi(argv[4])) : 28;
    std::vector<const Type*> chosen;
    for (int i = 5; i < argc; ++i)
        for (const Type& t : types)
            if (std::strcmp(argv[i], t.name) == 0)
                chosen.push_back(&t);
    if (chosen.empty())
        for (const Type& t : types)
            chosen.push_back(&t);
    std::printf("0.6B-shaped model, %d layers, kernels %s, load %s\n", layers, arraykit::detail::kernels().name,
        loadAverage().c_str());
    std::fflush(stdout);
    std::vector<PromptRate> rates;
    for (const Type* type : chosen) {
        // A child per type: the pool's threads start in it, and its peak memory is its own.
        int report[2];
        if (::pipe(report) != 0)
            return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            runType(*type, threadCounts, generated, promptTokens, layers, report[1]);
            std::_Exit(0);
        }
        ::close(report[1]);
        PromptRate rate {};
        while (::read(report[0], &rate, sizeof rate) == sizeof rate)
            rates.push_back(rate);
        ::close(report[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    // F16 weights are twice Q8_0's bytes but need no rounding of x: their prompt should be no slower. Where the
    // float multiply-adds' peak is below the Q8_0 products' int8 rate, as on AVX2 here, that goal is out of reach
    // of any F16 product on floats. The peer's own F16 figure is not printed: measured on one processor, it said
    // nothing of another of the same family, and the peer does not run here.
    const auto rateOf = [&](std::uint32_t id, int threads) -> std::optional<PromptRate> {
        for (const PromptRate& r : rates)
            if (r.type == id && r.threads == threads)
                return r;
        return std::nullopt;
    };
    for (const int t : threadCounts)
        if (const auto f16 = rateOf(1, t), q8 = rateOf(8, t); f16 && q8)
            std::printf("F16 prompt beside the Q8_0 prompt, %2d thread%s: %.2fx (goal >= %.1f);"
                        " F16's products at %.2fx of the float multiply-adds' peak\n",
                t, t == 1 ? " " : "s", f16->tokensPerSecond / q8->tokensPerSecond, t == 1 ? 1.0 : 1.1,
                f16->peakShare);
    std::printf("load %s (after)\n", loadAverage().c_str());
    return 0;
}
