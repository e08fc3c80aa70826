// Dense products through OpenBLAS and the 2-bit quantized product, against plain loops.
#include "packages/ArrayKit/tests/TestSupport.h"

#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/detail/Gemm.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

using namespace arraykit;
using namespace arraykit::test;

namespace {

// Reference of a batched product with broadcast batch axes, in double. Operand shapes are [..., M, K] and
// [..., K, N]; values are row-major.
std::vector<double> referenceProduct(const std::vector<float>& a, const Shape& as, const std::vector<float>& b,
    const Shape& bs, Shape& outShape, std::vector<double>* magnitudes = nullptr)
{
    const std::int64_t m = as[as.size() - 2], k = as.back(), n = bs.back();
    const Shape batchA(as.begin(), as.end() - 2), batchB(bs.begin(), bs.end() - 2);
    Shape batch(std::max(batchA.size(), batchB.size()));
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::size_t fromEnd = batch.size() - i;
        const std::int64_t da = fromEnd <= batchA.size() ? batchA[batchA.size() - fromEnd] : 1;
        const std::int64_t db = fromEnd <= batchB.size() ? batchB[batchB.size() - fromEnd] : 1;
        batch[i] = std::max(da, db);
    }
    outShape = batch;
    outShape.push_back(m);
    outShape.push_back(n);
    std::vector<double> out(static_cast<std::size_t>(elementCount(outShape)));
    if (magnitudes)
        magnitudes->assign(out.size(), 0.0);
    for (std::int64_t p = 0; p < elementCount(batch); ++p) {
        const auto index = unravel(p, batch);
        const std::int64_t pa = broadcastIndex(index, batch, batchA), pb = broadcastIndex(index, batch, batchB);
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j) {
                double s = 0, mag = 0;
                for (std::int64_t t = 0; t < k; ++t) {
                    const double x = a[std::size_t((pa * m + i) * k + t)], y = b[std::size_t((pb * k + t) * n + j)];
                    s += x * y;
                    mag += std::fabs(x * y);
                }
                out[std::size_t((p * m + i) * n + j)] = s;
                if (magnitudes)
                    (*magnitudes)[std::size_t((p * m + i) * n + j)] = mag;
            }
    }
    return out;
}

// Products are compared with a bound that scales with the sum of |a| |b| of each entry.
void expectProduct(const Array& actual, const std::vector<double>& expected, const std::vector<double>& magnitudes,
    Dtype dtype, const std::string& what)
{
    const auto values = actual.toVector<float>();
    ASSERT_EQ(values.size(), expected.size()) << what;
    int reported = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double bound
            = 2e-6 * magnitudes[i] + (dtype == Dtype::float32 ? 0 : unitRoundoff(dtype) * std::fabs(expected[i]));
        if (!(std::fabs(values[i] - expected[i]) <= bound + 1e-30) && reported++ < 5)
            ADD_FAILURE() << what << ": element " << i << " is " << values[i] << ", expected " << expected[i];
    }
}

struct QuantizedMatrix {
    Array codes, scales, biases;
    std::vector<float> dense; // [n][k], the matrix the planes stand for
};

QuantizedMatrix randomQuantized(std::int64_t n, std::int64_t k, std::int64_t groupSize, std::uint32_t seed)
{
    Random random(seed);
    QuantizedMatrix q;
    std::vector<std::uint32_t> words(static_cast<std::size_t>(n * k / 16));
    for (auto& w : words)
        w = random.next();
    std::vector<float> scales(static_cast<std::size_t>(n * k / groupSize)), biases(scales.size());
    for (auto& s : scales)
        s = random.uniform(0.001f, 0.05f);
    for (auto& b : biases)
        b = random.uniform(-0.08f, 0.0f);
    q.dense.resize(static_cast<std::size_t>(n * k));
    for (std::int64_t r = 0; r < n; ++r)
        for (std::int64_t c = 0; c < k; ++c) {
            const std::uint32_t code = (words[std::size_t(r * (k / 16) + c / 16)] >> (2 * (c % 16))) & 3u;
            const std::size_t g = std::size_t(r * (k / groupSize) + c / groupSize);
            q.dense[std::size_t(r * k + c)] = scales[g] * float(code) + biases[g];
        }
    q.codes = Array::fromVector(std::move(words), {n, k / 16});
    q.scales = Array::fromVector(std::move(scales), {n, k / groupSize});
    q.biases = Array::fromVector(std::move(biases), {n, k / groupSize});
    return q;
}

// x [m x k] times the transpose of the matrix q stands for ([n x k]), by referenceProduct.
std::vector<double> referenceQuantized(const std::vector<float>& x, std::int64_t m, const QuantizedMatrix& q,
    std::int64_t n, std::int64_t k, std::vector<double>& magnitudes)
{
    std::vector<float> denseT(q.dense.size());
    for (std::int64_t r = 0; r < n; ++r)
        for (std::int64_t t = 0; t < k; ++t)
            denseT[std::size_t(t * n + r)] = q.dense[std::size_t(r * k + t)];
    Shape shape;
    return referenceProduct(x, {m, k}, denseT, {k, n}, shape, &magnitudes);
}

// x [m x k] whose elements mix magnitudes eight decades apart.
std::vector<float> mixedMagnitudes(std::int64_t m, std::int64_t k, std::uint32_t seed)
{
    Random random(seed);
    std::vector<float> values(std::size_t(m * k));
    for (auto& v : values) {
        const float magnitude = std::pow(10.0f, random.uniform(-4.0f, 4.0f));
        v = random.uniform(-1.0f, 1.0f) < 0 ? -magnitude : magnitude;
    }
    return values;
}

} // namespace

TEST(Matmul, BatchedBroadcastProductsMatchTheLoop)
{
    struct Case {
        Shape a, b;
    };
    const Case cases[] = {
        {{3, 4}, {4, 5}},
        {{1, 7}, {7, 9}},
        {{2, 3, 4}, {4, 6}},
        {{2, 1, 3, 5}, {4, 5, 2}},
        {{37, 64}, {64, 33}},
        {{5, 0}, {0, 3}},
        // Batches of more than a few rows run on the pool, one product per task.
        {{3, 20, 16}, {16, 37}},
        {{2, 1, 70, 33}, {4, 33, 19}},
    };
    for (Dtype dtype : {Dtype::float32, Dtype::bfloat16, Dtype::float16}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(dtypeName(dtype)) + " " + std::to_string(c.a.back()));
            const Sample a = randomSample(c.a, dtype, 41), b = randomSample(c.b, dtype, 42);
            Shape shape;
            std::vector<double> mags;
            const auto expected = referenceProduct(a.values, c.a, b.values, c.b, shape, &mags);
            const Array r = matmul(a.array, b.array);
            EXPECT_EQ(r.shape(), shape);
            EXPECT_EQ(r.dtype(), dtype);
            expectProduct(r, expected, mags, dtype, "matmul");
        }
    }
}

TEST(Matmul, TransposedAndStridedOperandsNeedNoCopyToBeRight)
{
    // x times W^T with W stored [N, K] (every linear layer), and attention's per-head views.
    const Sample x = randomSample({6, 10}, Dtype::float32, 43);
    const Sample w = randomSample({8, 10}, Dtype::float32, 44);
    std::vector<float> wt(80);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 10; ++j)
            wt[std::size_t(j * 8 + i)] = w.values[std::size_t(i * 10 + j)];
    Shape shape;
    std::vector<double> mags;
    auto expected = referenceProduct(x.values, {6, 10}, wt, {10, 8}, shape, &mags);
    expectProduct(matmul(x.array, transpose(w.array)), expected, mags, Dtype::float32, "x W^T");
    // Both operands transposed views: (W x^T)^T.
    expectProduct(transpose(matmul(w.array, transpose(x.array))), expected, mags, Dtype::float32, "(W x^T)^T");
    // A sliced left operand (every other row) and a broadcast one.
    const Array rows = slice(x.array, 0, 0, 6, 2);
    const auto sliced = matmul(rows, transpose(w.array)).toVector<float>();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 8; ++j)
            EXPECT_NEAR(sliced[std::size_t(i * 8 + j)], expected[std::size_t(2 * i * 8 + j)], 1e-5);
    const Array same = broadcastTo(slice(x.array, 0, 1, 2), {4, 10});
    const auto repeated = matmul(same, transpose(w.array)).toVector<float>();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(repeated[std::size_t(i * 8 + 3)], expected[std::size_t(8 + 3)], 1e-5);
    // Heads as views: q [1, T, H, D] reordered to [1, H, T, D] times p reordered to [1, H, D, P].
    for (const int t : {5, 12}) {
        const Sample q = randomSample({1, t, 2, 4}, Dtype::float32, 45);
        const Sample p = randomSample({1, 7, 2, 4}, Dtype::float32, 46);
        const Array bd = matmul(transpose(q.array, {0, 2, 1, 3}), swapaxes(transpose(p.array, {0, 2, 1, 3}), 2, 3));
        ASSERT_EQ(bd.shape(), (Shape {1, 2, t, 7}));
        const auto got = bd.toVector<float>();
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < t; ++i)
                for (int j = 0; j < 7; ++j) {
                    double s = 0;
                    for (int d = 0; d < 4; ++d)
                        s += double(q.values[std::size_t((i * 2 + h) * 4 + d)])
                            * p.values[std::size_t((j * 2 + h) * 4 + d)];
                    EXPECT_NEAR(got[std::size_t((h * t + i) * 7 + j)], s, 1e-5) << t;
                }
    }
}

TEST(Matmul, SingleProductsOfManyRowsOnThePool)
{
    // Inner extents over one cache block, more columns than one task takes, edge tiles, the bias added
    // into the sum, a stored-transposed right factor (a linear layer) and a plain one.
    struct Case {
        std::int64_t m, k, n;
        bool transposedWeight, bias;
    };
    forEachIsa([](detail::Isa) {
        for (const Case c :
            {Case {9, 600, 300, true, true}, Case {100, 257, 530, false, false}, Case {37, 513, 17, true, false}}) {
            SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.k) + " x " + std::to_string(c.n));
            const Sample x = randomSample({c.m, c.k}, Dtype::float32, 61);
            const Sample w = randomSample({c.k, c.n}, Dtype::float32, 62);
            const Sample bias = randomSample({c.n}, Dtype::float32, 63);
            Shape shape;
            std::vector<double> mags;
            auto expected = referenceProduct(x.values, {c.m, c.k}, w.values, {c.k, c.n}, shape, &mags);
            const Array right = c.transposedWeight ? transpose(contiguous(transpose(w.array))) : w.array;
            if (c.bias)
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    expected[i] += bias.values[i % std::size_t(c.n)];
                    mags[i] += std::fabs(bias.values[i % std::size_t(c.n)]);
                }
            const Array r = c.bias ? addmm(bias.array, x.array, right) : matmul(x.array, right);
            expectProduct(r, expected, mags, Dtype::float32, "product");
        }
    });
}

TEST(Matmul, FewRowsReadEveryWeightLayoutAndType)
{
    // One token or frame at a time: the weights read once as stored, along rows (a linear layer's
    // [N, K]) or along runs of columns, with leading dimensions wider than the matrix, a left operand that
    // is a transposed view, and (last layout) a right one that neither kernel reads, which is copied.
    struct Case {
        std::int64_t m, k, n;
    };
    const Case cases[]
        = {{1, 1, 1}, {1, 3, 17}, {3, 17, 3}, {1, 1035, 37}, {2, 1000, 33}, {8, 1031, 17}, {5, 129, 1037}};
    enum class Layout { asStored, linear, widerRows, widerLinear, everyOther };
    for (const Dtype dtype : {Dtype::float32, Dtype::float16, Dtype::bfloat16}) {
        for (const Case c : cases) {
            SCOPED_TRACE(std::string(dtypeName(dtype)) + " " + std::to_string(c.m) + " x " + std::to_string(c.k) + " x "
                + std::to_string(c.n));
            const Sample x = randomSample({c.m, c.k}, dtype, 91);
            const Sample w = randomSample({c.k, c.n}, dtype, 92);
            Shape shape;
            std::vector<double> mags;
            const auto expected = referenceProduct(x.values, {c.m, c.k}, w.values, {c.k, c.n}, shape, &mags);
            // The same k x n values inside a larger matrix, where (i, j) sits at (i, 2 j) or (2 j, i).
            const auto spread = [&](bool transposed) {
                std::vector<float> values(std::size_t(c.k * c.n * 2), 0.5f);
                for (std::int64_t i = 0; i < c.k; ++i)
                    for (std::int64_t j = 0; j < c.n; ++j)
                        values[std::size_t(transposed ? 2 * j * c.k + i : i * 2 * c.n + 2 * j)]
                            = w.values[std::size_t(i * c.n + j)];
                return astype(
                    Array::fromVector(values, transposed ? Shape {2 * c.n, c.k} : Shape {c.k, 2 * c.n}), dtype);
            };
            const Array left = transpose(contiguous(transpose(x.array)));
            for (const Layout layout :
                {Layout::asStored, Layout::linear, Layout::widerRows, Layout::widerLinear, Layout::everyOther}) {
                SCOPED_TRACE("layout " + std::to_string(int(layout)));
                Array right;
                switch (layout) {
                case Layout::asStored:
                    right = w.array;
                    break;
                case Layout::linear:
                    right = transpose(contiguous(transpose(w.array)));
                    break;
                case Layout::widerRows:
                    right = slice(concatenate({w.array, w.array}, 1), 1, 0, c.n);
                    break;
                case Layout::widerLinear:
                    right = transpose(slice(spread(true), 0, 0, 2 * c.n, 2));
                    break;
                case Layout::everyOther:
                    right = slice(spread(false), 1, 0, 2 * c.n, 2);
                    break;
                }
                forEachIsa([&](detail::Isa) {
                    const Array r = matmul(int(layout) % 2 ? left : x.array, right);
                    EXPECT_EQ(r.dtype(), dtype);
                    expectProduct(r, expected, mags, dtype, "matmul");
                });
            }
        }
    }
}

TEST(Matmul, PackedWeightsGiveTheProductOfTheirTranspose)
{
    // x W^T for W [N, K] packed once: few rows and the blocked product, edge panels, 16-bit panels
    // widened block by block, W given as a transposed view, and weights packed for one instruction set
    // used while another is chosen.
    struct Case {
        std::int64_t n, k;
    };
    for (const Dtype dtype : {Dtype::float32, Dtype::float16, Dtype::bfloat16}) {
        for (const Case c : {Case {1, 1}, Case {17, 3}, Case {33, 1000}, Case {1037, 17}, Case {70, 300}}) {
            const Sample w = randomSample({c.n, c.k}, dtype, 93);
            std::vector<float> wt(w.values.size());
            for (std::int64_t r = 0; r < c.n; ++r)
                for (std::int64_t t = 0; t < c.k; ++t)
                    wt[std::size_t(t * c.n + r)] = w.values[std::size_t(r * c.k + t)];
            std::vector<PackedWeights> packed;
            forEachIsa([&](detail::Isa) {
                packed.emplace_back(int(packed.size()) % 2 ? transpose(contiguous(transpose(w.array))) : w.array);
            });
            // 375 rows: an encoder's, split into row groups when the columns give the threads too few tasks.
            for (const std::int64_t m : {1, 3, 8, 9, 37, 375}) {
                SCOPED_TRACE(std::string(dtypeName(dtype)) + " " + std::to_string(m) + " x " + std::to_string(c.k)
                    + " x " + std::to_string(c.n));
                const Sample x = randomSample({m, c.k}, Dtype::float32, 94);
                Shape shape;
                std::vector<double> mags;
                const auto expected = referenceProduct(x.values, {m, c.k}, wt, {c.k, c.n}, shape, &mags);
                forEachIsa([&](detail::Isa) {
                    for (const PackedWeights& p : packed) {
                        EXPECT_EQ(p.outputs(), c.n);
                        EXPECT_EQ(p.inputs(), c.k);
                        expectProduct(matmul(x.array, p), expected, mags, Dtype::float32, "packed");
                    }
                });
            }
        }
    }
    const PackedWeights w(ones({4, 6}, Dtype::bfloat16));
    const Array y = matmul(ones({2, 3, 6}, Dtype::bfloat16), w);
    EXPECT_EQ(y.shape(), (Shape {2, 3, 4}));
    EXPECT_EQ(y.dtype(), Dtype::bfloat16);
    EXPECT_EQ(y.toVector<float>(), std::vector<float>(24, 6.0f));
    const Array empty = matmul(ones({2, 0}), PackedWeights(zeros({3, 0})));
    EXPECT_EQ(empty.toVector<float>(), std::vector<float>(6, 0.0f));
    EXPECT_THROW(matmul(ones({2, 5}), w), Error);
    EXPECT_THROW(matmul(ones({2, 6}), PackedWeights()), Error);
    EXPECT_THROW(PackedWeights(ones({6})), Error);
    EXPECT_THROW(PackedWeights(ones({2, 6}, Dtype::int32)), Error);
}

TEST(Matmul, StoredWeightsAreMultipliedInPlaceAtAnyAddress)
{
    // W [N, K] as a model file holds it: rows wider than K apart, 16-bit types at an odd address. Few rows
    // stream it as stored; from 17 rows on it is widened block by block for the blocked product (edge
    // panels, K past one cache block, 375 rows split into row groups).
    struct Case {
        std::int64_t n, k;
    };
    const std::pair<Dtype, detail::WeightType> types[] = {{Dtype::float32, detail::WeightType::float32},
        {Dtype::float16, detail::WeightType::float16}, {Dtype::bfloat16, detail::WeightType::bfloat16}};
    for (const auto& [dtype, storedType] : types) {
        const detail::WeightType type = storedType; // a lambda below takes it: clang 14 captures no binding
        for (const Case c : {Case {1, 1}, Case {17, 3}, Case {33, 1000}, Case {1037, 16}, Case {70, 300}}) {
            const Sample w = randomSample({c.n, c.k}, dtype, 95);
            const std::int64_t ldw = c.k + 3;
            const std::size_t size = dtype == Dtype::float32 ? 4 : 2;
            std::vector<std::byte> file(std::size_t(c.n * ldw) * size + 8, std::byte {0x7f});
            std::byte* at = file.data() + (size == 2 ? 1 : 4);
            for (std::int64_t r = 0; r < c.n; ++r)
                for (std::int64_t t = 0; t < c.k; ++t) {
                    const float v = w.values[std::size_t(r * c.k + t)];
                    std::byte* to = at + std::size_t(r * ldw + t) * size;
                    const std::uint16_t bits = dtype == Dtype::float16 ? float16FromFloat(v) : bfloat16FromFloat(v);
                    std::memcpy(to, size == 4 ? static_cast<const void*>(&v) : &bits, size);
                }
            std::vector<float> wt(w.values.size());
            for (std::int64_t r = 0; r < c.n; ++r)
                for (std::int64_t t = 0; t < c.k; ++t)
                    wt[std::size_t(t * c.n + r)] = w.values[std::size_t(r * c.k + t)];
            for (const std::int64_t m : {1, 3, 16, 17, 375}) {
                SCOPED_TRACE(std::string(dtypeName(dtype)) + " " + std::to_string(m) + " x " + std::to_string(c.k)
                    + " x " + std::to_string(c.n));
                const Sample x = randomSample({m, c.k}, Dtype::float32, 96);
                Shape shape;
                std::vector<double> mags;
                const auto expected = referenceProduct(x.values, {m, c.k}, wt, {c.k, c.n}, shape, &mags);
                forEachIsa([&](detail::Isa) {
                    std::vector<float> y(std::size_t(m * c.n), -1.0f);
                    detail::storedProduct(at, type, c.n, c.k, ldw, x.values.data(), m, y.data());
                    expectProduct(Array::fromVector(y, {m, c.n}), expected, mags, Dtype::float32, "stored");
                });
            }
        }
    }
}

// On one thread a long prompt's rows all fall to each column task: its sums then go in parts of the rows, each
// meeting every column panel again (two parts on AVX2, three on AVX-512), the last row panel short.
TEST(Matmul, StoredWeightsOfManyRowsOnOneThreadGoInParts)
{
    const std::int64_t n = 512, k = 300, m = 803;
    const Sample w = randomSample({n, k}, Dtype::float16, 97);
    std::vector<std::uint16_t> halves(w.values.size());
    std::vector<float> wt(w.values.size());
    for (std::int64_t r = 0; r < n; ++r)
        for (std::int64_t t = 0; t < k; ++t) {
            halves[std::size_t(r * k + t)] = float16FromFloat(w.values[std::size_t(r * k + t)]);
            wt[std::size_t(t * n + r)] = w.values[std::size_t(r * k + t)];
        }
    const Sample x = randomSample({m, k}, Dtype::float32, 98);
    Shape shape;
    std::vector<double> mags;
    const auto expected = referenceProduct(x.values, {m, k}, wt, {k, n}, shape, &mags);
    const int saved = threadCount();
    setThreadCount(1);
    forEachIsa([&](detail::Isa) {
        std::vector<float> y(std::size_t(m * n), -1.0f);
        detail::storedProduct(halves.data(), detail::WeightType::float16, n, k, k, x.values.data(), m, y.data());
        expectProduct(Array::fromVector(y, {m, n}), expected, mags, Dtype::float32, "parts");
    });
    setThreadCount(saved);
}

// Several stored matrices of one k in one pass, as a layer's q, k and v or its gate and up go: each comes out
// as its own product (to rounding: a row's sums depend on the group of rows it is read with), at any thread
// count, and then() sees every output column once, after both matrices have it. From 17 rows of x on each
// matrix goes alone.
TEST(Matmul, StoredMatricesTogetherMatchEachAlone)
{
    const std::int64_t k = 192;
    const std::pair<detail::WeightType, std::int64_t> shapes[]
        = {{detail::WeightType::float16, 4100}, {detail::WeightType::bfloat16, 300}, {detail::WeightType::float32, 1}};
    std::vector<std::vector<std::uint16_t>> halves;
    std::vector<std::vector<float>> singles;
    std::vector<detail::StoredMatrix> ms;
    for (const auto& [type, n] : shapes) {
        const Sample w = randomSample({n, k}, Dtype::float32, std::uint32_t(31 + n));
        const void* at = nullptr;
        if (type == detail::WeightType::float32) {
            singles.push_back(w.values);
            at = singles.back().data();
        } else {
            std::vector<std::uint16_t> bits;
            for (const float v : w.values)
                bits.push_back(type == detail::WeightType::float16 ? float16FromFloat(v) : bfloat16FromFloat(v));
            halves.push_back(std::move(bits));
            at = halves.back().data();
        }
        ms.push_back({at, type, n, k, nullptr});
    }
    const int saved = threadCount();
    for (const int threads : {1, 3, 8})
        for (const std::int64_t m : {1, 5, 16, 17}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(m) + " rows");
            setThreadCount(threads);
            const Sample x = randomSample({m, k}, Dtype::float32, 7);
            std::vector<std::vector<float>> together, alone;
            for (auto& matrix : ms) {
                together.emplace_back(std::size_t(m * matrix.n), NAN);
                alone.emplace_back(std::size_t(m * matrix.n));
                matrix.y = together.back().data();
                detail::storedProduct(matrix.w, matrix.type, matrix.n, k, k, x.values.data(), m, alone.back().data());
            }
            detail::storedProducts(ms.data(), ms.size(), k, x.values.data(), m);
            // NaN, an output left out, is never near.
            const auto expectClose = [](const std::vector<float>& a, const std::vector<float>& b) {
                ASSERT_EQ(a.size(), b.size());
                for (std::size_t i = 0; i < a.size(); ++i)
                    ASSERT_NEAR(a[i], b[i], 1e-5f * (1 + std::abs(b[i]))) << i;
            };
            for (std::size_t j = 0; j < ms.size(); ++j)
                expectClose(together[j], alone[j]);

            // The first matrix twice over, as gate and up share a shape.
            std::vector<float> gate(together[0].size(), NAN), up(gate.size(), NAN);
            const detail::StoredMatrix pair[2]
                = {{ms[0].w, ms[0].type, ms[0].n, k, gate.data()}, {ms[0].w, ms[0].type, ms[0].n, k, up.data()}};
            std::vector<int> seen(std::size_t(ms[0].n), 0);
            const std::function<void(std::int64_t, std::int64_t)> then = [&](std::int64_t c0, std::int64_t c1) {
                for (std::int64_t c = c0; c < c1; ++c) {
                    ++seen[std::size_t(c)];
                    for (std::int64_t i = 0; i < m; ++i)
                        EXPECT_EQ(gate[std::size_t(i * ms[0].n + c)], up[std::size_t(i * ms[0].n + c)]);
                }
            };
            detail::storedProducts(pair, 2, k, x.values.data(), m, &then);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), ms[0].n);
            expectClose(gate, alone[0]);
            EXPECT_EQ(gate, up);
        }
    setThreadCount(saved);
}

TEST(Matmul, VectorsAndRefusals)
{
    const Array v = Array::fromVector(std::vector<float> {1, 2, 3}, {3});
    const Array m = Array::fromVector(std::vector<float> {1, 0, 0, 1, 1, 1}, {3, 2});
    EXPECT_EQ(matmul(v, m).shape(), (Shape {2}));
    EXPECT_EQ(matmul(v, m).toVector<float>(), (std::vector<float> {4, 5}));
    EXPECT_EQ(matmul(transpose(m), v).toVector<float>(), (std::vector<float> {4, 5}));
    EXPECT_EQ(matmul(v, v).shape(), Shape {});
    EXPECT_EQ(matmul(v, v).item<float>(), 14.0f);
    EXPECT_THROW(matmul(m, m), Error);
    EXPECT_THROW(matmul(zeros({2, 3, 4}), zeros({3, 4, 5})), Error);
    EXPECT_THROW(matmul(zeros({2, 2}, Dtype::int32), zeros({2, 2})), Error);
}

TEST(Addmm, AddsTheBroadcastBiasWithBothFactors)
{
    // Rows of one to a few (the decoder's steps) against 16-bit weights read in place, and many rows.
    forEachIsa([](detail::Isa) {
        for (std::int64_t rows : {1, 2, 3, 4, 5, 8, 9, 40}) {
            for (Dtype dtype : {Dtype::float32, Dtype::bfloat16, Dtype::float16}) {
                SCOPED_TRACE(std::string(dtypeName(dtype)) + " rows " + std::to_string(rows));
                const Sample x = randomSample({1, rows, 70}, dtype, 51);
                const Sample w = randomSample({300, 70}, dtype, 52);
                const Sample bias = randomSample({300}, dtype, 53);
                std::vector<float> wt(300 * 70);
                for (int i = 0; i < 300; ++i)
                    for (int j = 0; j < 70; ++j)
                        wt[std::size_t(j * 300 + i)] = w.values[std::size_t(i * 70 + j)];
                Shape shape;
                std::vector<double> mags;
                auto expected = referenceProduct(x.values, {1, rows, 70}, wt, {70, 300}, shape, &mags);
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    expected[i] = bias.values[i % 300] + expected[i];
                    mags[i] += std::fabs(bias.values[i % 300]);
                }
                const Array r = addmm(bias.array, x.array, transpose(w.array));
                EXPECT_EQ(r.shape(), (Shape {1, rows, 300}));
                EXPECT_EQ(r.dtype(), dtype);
                expectProduct(r, expected, mags, dtype, "addmm");
            }
        }
    });
    // alpha and beta, and beta 0 ignoring c.
    const Array a = Array::fromVector(std::vector<float> {1, 2}, {1, 2});
    const Array b = Array::fromVector(std::vector<float> {3, 4}, {2, 1});
    EXPECT_EQ(addmm(full({1, 1}, 10), a, b, 2.0f, 0.5f).item<float>(), 27.0f);
    EXPECT_EQ(addmm(full({1}, 10), a, b, 1.0f, 0.0f).item<float>(), 11.0f);
    EXPECT_THROW(addmm(zeros({3}), a, b), Error);
}

TEST(QuantizedMatmul, MatchesTheDequantisedDenseProduct)
{
    struct Case {
        std::int64_t m, n, k, group;
    };
    const Case cases[] = {
        {1, 1, 128, 128},
        {5, 31, 256, 128},
        {14, 32, 128, 128},
        {15, 33, 384, 128},
        {37, 100, 1024, 128},
        {3, 64, 512, 64},
        {29, 70, 96, 32},
        // Many rows and few columns: the rows are split between tasks too.
        {150, 70, 384, 128},
        // A few rows stream the codes as stored: group sizes and counts of words, rows beyond a group of
        // four, columns that fill no vector.
        {1, 1031, 1040, 16},
        {3, 17, 2048, 128},
        {8, 1000, 1024, 64},
        {7, 3, 48, 16},
        // Groups that no vector's words divide into (3 words), and groups as wide as a vector or wider.
        {2, 9, 960, 48},
        {1, 5, 1024, 256},
        {1, 70, 2048, 512},
        // One x row meets four weight rows per pass, two meet pairs: every layout of groups with a last
        // block of fewer than four, and six rows as four and two.
        {1, 13, 960, 48},
        {2, 7, 1024, 256},
        {2, 1003, 272, 16},
        {6, 1003, 272, 16},
        {1, 3, 4096, 128},
        // Many rows take 8-bit dot products where the CPU has them: rows and columns past whole tiles,
        // groups of one word, of three, of five (scale blocks of 16, 48 and 80 elements), of 17 words
        // (blocks of one word) and of 512 (two blocks each).
        {9, 1, 128, 128},
        {17, 3, 48, 16},
        {12, 65, 96, 48},
        {13, 1031, 1040, 80},
        {1003, 17, 272, 272},
        {33, 33, 1024, 512},
    };
    forEachIsa([&](detail::Isa isa) {
        for (const auto& c : cases) {
            SCOPED_TRACE(
                isaName(isa) + " m " + std::to_string(c.m) + " n " + std::to_string(c.n) + " k " + std::to_string(c.k));
            const QuantizedMatrix q = randomQuantized(c.n, c.k, c.group, std::uint32_t(c.m * 7 + c.n));
            const Sample x = randomSample({c.m, c.k}, Dtype::float32, 61);
            std::vector<double> mags;
            const auto expected = referenceQuantized(x.values, c.m, q, c.n, c.k, mags);
            const Array y = quantizedMatmul(x.array, q.codes, q.scales, q.biases, true, int(c.group), 2);
            EXPECT_EQ(y.shape(), (Shape {c.m, c.n}));
            expectProduct(y, expected, mags, Dtype::float32, "quantized");
            // The same matrix expanded and multiplied densely through OpenBLAS.
            const Array dense = Array::fromVector(q.dense, {c.n, c.k});
            expectProduct(matmul(x.array, transpose(dense)), expected, mags, Dtype::float32, "dense");
            // Inputs of mixed magnitudes, each output within the bound of its own.
            const std::vector<float> mixed = mixedMagnitudes(c.m, c.k, std::uint32_t(c.k));
            const auto mixedExpected = referenceQuantized(mixed, c.m, q, c.n, c.k, mags);
            expectProduct(quantizedMatmul(
                              Array::fromVector(mixed, {c.m, c.k}), q.codes, q.scales, q.biases, true, int(c.group), 2),
                mixedExpected, mags, Dtype::float32, "mixed magnitudes");
        }
    });
}

TEST(QuantizedMatmul, ReadsStridedAndTransposedInputs)
{
    // x as a transposed view and as every other column of a wider matrix: the product of the same values
    // laid out densely.
    forEachIsa([](detail::Isa) {
        for (const std::int64_t m : {1, 2, 3, 17}) {
            SCOPED_TRACE(std::to_string(m) + " rows");
            const QuantizedMatrix q = randomQuantized(37, 1040, 16, std::uint32_t(m + 90));
            const Sample x = randomSample({m, 1040}, Dtype::float32, 91);
            std::vector<double> mags;
            const auto expected = referenceQuantized(x.values, m, q, 37, 1040, mags);
            const Array transposed = transpose(contiguous(transpose(x.array)));
            std::vector<float> wide(std::size_t(m * 2080), std::numeric_limits<float>::quiet_NaN());
            for (std::size_t i = 0; i < x.values.size(); ++i)
                wide[2 * i] = x.values[i];
            const Array strided = slice(Array::fromVector(wide, {m, 2080}), 1, 0, 2080, 2);
            // One row transposed is a row still.
            ASSERT_EQ(transposed.isContiguous(), m == 1);
            ASSERT_FALSE(strided.isContiguous());
            for (const Array& in : {transposed, strided})
                expectProduct(quantizedMatmul(in, q.codes, q.scales, q.biases, true, 16, 2), expected, mags,
                    Dtype::float32, "view");
        }
    });
}

TEST(QuantizedMatmul, SplitsTheRowsOverAnyThreadCount)
{
    // The weight rows go to the pool in pieces that shrink toward the end: every row once, at row counts
    // under one piece, of a few pieces and of many, on one thread, three and eight.
    struct Case {
        std::int64_t m, n, k, group;
    };
    const Case cases[] = {{1, 1, 1024, 128}, {1, 3, 1024, 128}, {3, 17, 1024, 128}, {1, 103, 1024, 128},
        {2, 1000, 1024, 64}, {1, 4099, 1024, 128}, {1, 4099, 64, 64}, {5, 1031, 272, 16}};
    const int saved = threadCount();
    forEachIsa([&](detail::Isa isa) {
        for (const auto& c : cases) {
            const QuantizedMatrix q = randomQuantized(c.n, c.k, c.group, std::uint32_t(c.n + c.k));
            const Sample x = randomSample({c.m, c.k}, Dtype::float32, 95);
            std::vector<double> mags;
            const auto expected = referenceQuantized(x.values, c.m, q, c.n, c.k, mags);
            for (const int threads : {1, 3, 8}) {
                SCOPED_TRACE(isaName(isa) + " m " + std::to_string(c.m) + " n " + std::to_string(c.n) + " k "
                    + std::to_string(c.k) + " threads " + std::to_string(threads));
                setThreadCount(threads);
                // The result's buffer is likely the one this product of -x leaves: a row left out shows.
                (void)quantizedMatmul(negative(x.array), q.codes, q.scales, q.biases, true, int(c.group), 2);
                expectProduct(quantizedMatmul(x.array, q.codes, q.scales, q.biases, true, int(c.group), 2), expected,
                    mags, Dtype::float32, "split");
            }
        }
    });
    setThreadCount(saved);
}

TEST(QuantizedMatmul, ReadsStridedAndConvertedWeightParts)
{
    // Codes as every other row of a taller array, scales as a transposed view, biases every other column
    // of a wider array and in float16: the product of the same values stored densely.
    forEachIsa([](detail::Isa) {
        for (const std::int64_t m : {1, 3}) {
            SCOPED_TRACE(std::to_string(m) + " rows");
            const std::int64_t n = 19, k = 512, groups = 4;
            QuantizedMatrix q = randomQuantized(n, k, 128, std::uint32_t(m + 120));
            q.biases = astype(astype(q.biases, Dtype::float16), Dtype::float32);
            const auto biases = q.biases.toVector<float>();
            const auto scales = q.scales.toVector<float>();
            const auto codes = q.codes.toVector<std::uint32_t>();
            for (std::int64_t r = 0; r < n; ++r)
                for (std::int64_t c = 0; c < k; ++c) {
                    const std::uint32_t code = (codes[std::size_t(r * (k / 16) + c / 16)] >> (2 * (c % 16))) & 3u;
                    const std::size_t g = std::size_t(r * groups + c / 128);
                    q.dense[std::size_t(r * k + c)] = scales[g] * float(code) + biases[g];
                }
            std::vector<std::uint32_t> tall(std::size_t(2 * n * k / 16), 0xffffffffu);
            for (std::int64_t r = 0; r < n; ++r)
                std::copy_n(codes.begin() + r * (k / 16), k / 16, tall.begin() + 2 * r * (k / 16));
            const Array stridedCodes = slice(Array::fromVector(tall, {2 * n, k / 16}), 0, 0, 2 * n, 2);
            const Array transposedScales = transpose(contiguous(transpose(q.scales)));
            std::vector<float> wide(std::size_t(n * groups * 2), std::numeric_limits<float>::quiet_NaN());
            for (std::size_t i = 0; i < biases.size(); ++i)
                wide[2 * i] = biases[i];
            const Array halfBiases
                = astype(slice(Array::fromVector(wide, {n, 2 * groups}), 1, 0, 2 * groups, 2), Dtype::float16);
            ASSERT_FALSE(stridedCodes.isContiguous());
            ASSERT_FALSE(transposedScales.isContiguous());
            const Sample x = randomSample({m, k}, Dtype::float32, 121);
            std::vector<double> mags;
            const auto expected = referenceQuantized(x.values, m, q, n, k, mags);
            expectProduct(quantizedMatmul(x.array, stridedCodes, transposedScales, halfBiases), expected, mags,
                Dtype::float32, "strided parts");
            expectProduct(quantizedMatmulSum(x.array, {{stridedCodes, transposedScales, halfBiases}}), expected, mags,
                Dtype::float32, "strided parts, as a sum");
        }
    });
}

TEST(QuantizedMatmul, HoldsInputsOfEveryMagnitude)
{
    // Inputs whose words mix magnitudes eight decades apart, rows of tiny values only, and values that no
    // integer form holds (infinities, NaN): each row within the bound of its own magnitudes, or as the
    // plain float products give it; a few rows and many.
    struct Case {
        std::int64_t m, n, k, group;
    };
    const Case cases[] = {
        {1, 40, 1024, 128}, {3, 17, 48, 16}, {4, 9, 960, 48}, {6, 33, 2048, 512}, {37, 40, 1024, 128}, {9, 33, 96, 32}};
    forEachIsa([&](detail::Isa) {
        for (const auto& c : cases) {
            SCOPED_TRACE("m " + std::to_string(c.m) + " k " + std::to_string(c.k));
            const QuantizedMatrix q = randomQuantized(c.n, c.k, c.group, std::uint32_t(c.k + c.m));
            std::vector<float> values = mixedMagnitudes(c.m, c.k, std::uint32_t(c.n));
            // The last row of several: a zero word, the rest tiny.
            for (std::int64_t i = 0; c.m > 1 && i < c.k; ++i)
                values[std::size_t((c.m - 1) * c.k + i)] = i < 16 ? 0.0f : 3e-22f * float(i % 7 + 1);
            std::vector<double> mags;
            const auto expected = referenceQuantized(values, c.m, q, c.n, c.k, mags);
            const Array y = quantizedMatmul(
                Array::fromVector(values, {c.m, c.k}), q.codes, q.scales, q.biases, true, int(c.group), 2);
            const auto got = y.toVector<float>();
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_LE(std::fabs(got[i] - expected[i]), 2e-6 * mags[i] + 1e-40) << "element " << i;
            // An infinity in one row and NaN in another give no finite result in those rows; the other
            // rows stay within their bound.
            values[5] = std::numeric_limits<float>::infinity();
            if (c.m > 1)
                values[std::size_t(c.k + 7)] = std::numeric_limits<float>::quiet_NaN();
            const auto special = quantizedMatmul(
                Array::fromVector(values, {c.m, c.k}), q.codes, q.scales, q.biases, true, int(c.group), 2)
                                     .toVector<float>();
            for (std::int64_t o = 0; o < c.n; ++o) {
                EXPECT_FALSE(std::isfinite(special[std::size_t(o)])) << o;
                if (c.m > 1) {
                    EXPECT_TRUE(std::isnan(special[std::size_t(c.n + o)])) << o;
                }
                for (std::int64_t r = 2; r < c.m; ++r) {
                    const std::size_t i = std::size_t(r * c.n + o);
                    EXPECT_LE(std::fabs(special[i] - expected[i]), 2e-6 * mags[i] + 1e-40) << r << " " << o;
                }
            }
        }
    });
}

TEST(QuantizedMatmul, KeepsTheInputTypeAndShape)
{
    const QuantizedMatrix q = randomQuantized(48, 256, 128, 71);
    const Sample x = randomSample({1, 6, 256}, Dtype::bfloat16, 72);
    const Array y = quantizedMatmul(x.array, q.codes, q.scales, q.biases);
    EXPECT_EQ(y.dtype(), Dtype::bfloat16);
    EXPECT_EQ(y.shape(), (Shape {1, 6, 48}));
    // Same as the 2-d product of the same rows, rounded once.
    const Array flat = quantizedMatmul(astype(reshape(x.array, {6, 256}), Dtype::float32), q.codes, q.scales, q.biases);
    EXPECT_EQ(y.toVector<float>(), astype(flat, Dtype::bfloat16).toVector<float>());
    // Applied to the identity, the product gives W^T as decoded; the kernel forms scale * code + bias with
    // one rounding, the loop above with two, hence a bound of a few steps of the terms' size.
    std::vector<float> identity(256 * 256, 0.0f);
    for (int i = 0; i < 256; ++i)
        identity[std::size_t(i * 256 + i)] = 1.0f;
    const auto wt
        = quantizedMatmul(Array::fromVector(identity, {256, 256}), q.codes, q.scales, q.biases).toVector<float>();
    for (int c = 0; c < 256; ++c)
        for (int r = 0; r < 48; ++r)
            ASSERT_NEAR(wt[std::size_t(c * 48 + r)], q.dense[std::size_t(r * 256 + c)], 2e-8);
}

TEST(QuantizedMatmul, TwoPlanesInOnePassEqualTheSumOfTheirProducts)
{
    // A matrix kept as base + residual: one pass over both planes against two products added, on one
    // piece of weight rows and (1003 rows) on pieces split over the pool.
    forEachIsa([](detail::Isa) {
        using Shape2 = std::pair<std::int64_t, std::int64_t>; // weight rows, x rows
        for (const auto& [n, rows] :
            {Shape2 {70, 1}, Shape2 {70, 5}, Shape2 {70, 23}, Shape2 {1003, 1}, Shape2 {1003, 5}}) {
            SCOPED_TRACE(std::to_string(n) + " weight rows, " + std::to_string(rows) + " rows");
            const QuantizedMatrix base = randomQuantized(n, 384, 128, 74);
            const QuantizedMatrix residual = randomQuantized(n, 384, 128, 75);
            const Sample x = randomSample({1, rows, 384}, Dtype::bfloat16, 76);
            const Array fused = quantizedMatmulSum(
                x.array, {{base.codes, base.scales, base.biases}, {residual.codes, residual.scales, residual.biases}});
            EXPECT_EQ(fused.dtype(), Dtype::bfloat16);
            EXPECT_EQ(fused.shape(), (Shape {1, rows, n}));
            std::vector<float> sumT(std::size_t(n * 384));
            for (std::int64_t r = 0; r < n; ++r)
                for (std::int64_t c = 0; c < 384; ++c)
                    sumT[std::size_t(c * n + r)]
                        = base.dense[std::size_t(r * 384 + c)] + residual.dense[std::size_t(r * 384 + c)];
            Shape shape;
            std::vector<double> mags;
            const auto expected = referenceProduct(x.values, {1, rows, 384}, sumT, {384, n}, shape, &mags);
            expectProduct(fused, expected, mags, Dtype::bfloat16, "fused planes");
            const Array xf = astype(x.array, Dtype::float32);
            const Array separate = quantizedMatmul(xf, base.codes, base.scales, base.biases)
                + quantizedMatmul(xf, residual.codes, residual.scales, residual.biases);
            expectProduct(astype(separate, Dtype::bfloat16), expected, mags, Dtype::bfloat16, "separate planes");
        }
    });
    const QuantizedMatrix a = randomQuantized(4, 128, 128, 77), b = randomQuantized(4, 256, 128, 78);
    EXPECT_THROW(
        quantizedMatmulSum(zeros({1, 128}), {{a.codes, a.scales, a.biases}, {b.codes, b.scales, b.biases}}), Error);
    EXPECT_THROW(quantizedMatmulSum(zeros({1, 128}), {}), Error);
}

TEST(QuantizedMatmul, BiasIsAddedInFloat32BeforeTheRounding)
{
    // Exactly the float32 product plus the bias, then rounded: per block inside the product, on every
    // block of a product with several row groups and column tasks.
    const QuantizedMatrix w = randomQuantized(300, 256, 128, 81);
    const std::vector<QuantizedPlane> planes {{w.codes, w.scales, w.biases}};
    const Sample bias = randomSample({300}, Dtype::float32, 82);
    for (const Dtype dtype : {Dtype::float32, Dtype::bfloat16}) {
        const Sample x = randomSample({1, 150, 256}, dtype, 83);
        const Array unrounded = quantizedMatmulSum(astype(x.array, Dtype::float32), planes) + bias.array;
        const Array fused = quantizedMatmulSum(x.array, planes, bias.array);
        EXPECT_EQ(fused.dtype(), dtype);
        EXPECT_EQ(fused.toVector<float>(), astype(unrounded, dtype).toVector<float>()) << dtypeName(dtype);
    }
    EXPECT_THROW(quantizedMatmulSum(zeros({1, 256}), planes, zeros({299})), Error);
}

TEST(QuantizedMatmul, RefusesWhatItDoesNotComputeWithReasons)
{
    const QuantizedMatrix q = randomQuantized(4, 128, 128, 73);
    const Array x = zeros({2, 128});
    EXPECT_THROW(quantizedMatmul(x, q.codes, q.scales, q.biases, true, 128, 4), Error);
    EXPECT_THROW(quantizedMatmul(x, q.codes, q.scales, q.biases, false, 128, 2), Error);
    EXPECT_THROW(quantizedMatmul(x, q.codes, q.scales, q.biases, true, 100, 2), Error);
    EXPECT_THROW(quantizedMatmul(zeros({2, 100}), q.codes, q.scales, q.biases), Error);
    EXPECT_THROW(quantizedMatmul(x, astype(q.codes, Dtype::int32), q.scales, q.biases), Error);
    EXPECT_THROW(quantizedMatmul(x, q.codes, zeros({4, 2}), q.biases), Error);
    EXPECT_THROW(quantizedMatmul(x, q.codes, q.scales, q.biases, true, 256, 2), Error);
}
