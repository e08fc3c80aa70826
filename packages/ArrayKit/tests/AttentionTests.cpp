// Scaled dot-product attention with an additive mask, against a softmax written out in double.
#include "packages/ArrayKit/tests/TestSupport.h"

using namespace arraykit;
using namespace arraykit::test;

namespace {

std::vector<float> referenceAttention(const Sample& q, const Sample& k, const Sample& v, const Sample* mask,
    const Shape& maskShape, std::int64_t b, std::int64_t h, std::int64_t l, std::int64_t s, std::int64_t d,
    std::int64_t dv, float scale)
{
    std::vector<float> out;
    const Shape scores {b, h, l, s};
    for (std::int64_t bi = 0; bi < b; ++bi)
        for (std::int64_t hi = 0; hi < h; ++hi)
            for (std::int64_t i = 0; i < l; ++i) {
                std::vector<double> w(static_cast<std::size_t>(s));
                double largest = -1e300;
                for (std::int64_t j = 0; j < s; ++j) {
                    double dot = 0;
                    for (std::int64_t t = 0; t < d; ++t)
                        dot += double(q.values[std::size_t(((bi * h + hi) * l + i) * d + t)])
                            * k.values[std::size_t(((bi * h + hi) * s + j) * d + t)];
                    dot *= scale;
                    if (mask)
                        dot += mask->values[std::size_t(broadcastIndex({bi, hi, i, j}, scores, maskShape))];
                    w[std::size_t(j)] = dot;
                    largest = std::max(largest, dot);
                }
                double total = 0;
                for (auto& x : w) {
                    x = std::exp(x - largest);
                    total += x;
                }
                for (std::int64_t t = 0; t < dv; ++t) {
                    double acc = 0;
                    for (std::int64_t j = 0; j < s; ++j)
                        acc += w[std::size_t(j)] * v.values[std::size_t(((bi * h + hi) * s + j) * dv + t)];
                    out.push_back(float(acc / total));
                }
            }
    return out;
}

} // namespace

TEST(Attention, SoftmaxOfScaledScoresPlusMaskTimesValues)
{
    struct Case {
        std::int64_t b, h, l, s, d, dv;
        Shape mask; // empty: no mask
    };
    const Case cases[] = {
        {1, 2, 5, 5, 16, 16, {1, 2, 5, 5}},
        {1, 3, 70, 40, 16, 8, {1, 1, 70, 40}},
        {2, 1, 1, 3, 4, 4, {}},
        {1, 8, 33, 33, 32, 32, {33}},
        {1, 1, 1, 1, 8, 8, {1, 1, 1, 1}},
    };
    forEachIsa([&](detail::Isa) {
        for (Dtype dtype : {Dtype::float32, Dtype::bfloat16}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(dtypeName(dtype)) + " l " + std::to_string(c.l) + " s " + std::to_string(c.s));
                const Sample q = randomSample({c.b, c.h, c.l, c.d}, dtype, 131);
                const Sample k = randomSample({c.b, c.h, c.s, c.d}, dtype, 132);
                const Sample v = randomSample({c.b, c.h, c.s, c.dv}, dtype, 133);
                const Sample mask = randomSample(c.mask.empty() ? Shape {1} : c.mask, dtype, 134, -2, 2);
                const float scale = 1.0f / std::sqrt(float(c.d));
                const Array out = scaledDotProductAttention(
                    q.array, k.array, v.array, scale, c.mask.empty() ? Array() : mask.array);
                EXPECT_EQ(out.shape(), (Shape {c.b, c.h, c.l, c.dv}));
                EXPECT_EQ(out.dtype(), dtype);
                const auto expected = referenceAttention(q, k, v, c.mask.empty() ? nullptr : &mask, mask.array.shape(),
                    c.b, c.h, c.l, c.s, c.d, c.dv, scale);
                expectClose(out.toVector<float>(), expected, 2e-6f,
                    dtype == Dtype::float32 ? 2e-5f : unitRoundoff(dtype), "attention");
            }
        }
    });
}

TEST(Attention, ReadsHeadViewsAndRefusesMismatches)
{
    // q, k, v as [1, T, H, D] reordered to [1, H, T, D], as the encoder hands them over.
    const Sample q = randomSample({1, 6, 2, 8}, Dtype::float32, 141);
    const Sample k = randomSample({1, 6, 2, 8}, Dtype::float32, 142);
    const Sample v = randomSample({1, 6, 2, 8}, Dtype::float32, 143);
    const auto heads = [](const Array& x) { return transpose(x, {0, 2, 1, 3}); };
    const Array viewed = scaledDotProductAttention(heads(q.array), heads(k.array), heads(v.array), 0.3f);
    const Array copied = scaledDotProductAttention(
        contiguous(heads(q.array)), contiguous(heads(k.array)), contiguous(heads(v.array)), 0.3f);
    EXPECT_EQ(viewed.toVector<float>(), copied.toVector<float>());
    // A large negative mask entry removes a key.
    const Array mask = Array::fromVector(std::vector<float> {0, -1e30f}, {1, 1, 1, 2});
    const Array one = scaledDotProductAttention(zeros({1, 1, 1, 2}), zeros({1, 1, 2, 2}),
        Array::fromVector(std::vector<float> {1, 2, 3, 4}, {1, 1, 2, 2}), 1.0f, mask);
    EXPECT_EQ(one.toVector<float>(), (std::vector<float> {1, 2}));
    EXPECT_THROW(scaledDotProductAttention(zeros({1, 2, 3, 4}), zeros({1, 2, 3, 5}), zeros({1, 2, 3, 4}), 1.0f), Error);
    EXPECT_THROW(scaledDotProductAttention(zeros({1, 2, 3, 4}), zeros({1, 2, 3, 4}), zeros({1, 2, 4, 4}), 1.0f), Error);
    EXPECT_THROW(scaledDotProductAttention(zeros({2, 3, 4}), zeros({2, 3, 4}), zeros({2, 3, 4}), 1.0f), Error);
    EXPECT_THROW(scaledDotProductAttention(
                     zeros({1, 1, 3, 4}), zeros({1, 1, 3, 4}), zeros({1, 1, 3, 4}), 1.0f, zeros({1, 1, 3, 2})),
        Error);
}

TEST(Attention, RowsAsProjectionsLeaveThemGiveTheHeadViewsResultInPlace)
{
    struct Case {
        std::int64_t t, h, d;
    };
    const Case cases[] = {{70, 3, 16}, {1, 2, 8}, {129, 4, 8}};
    forEachIsa([&](detail::Isa) {
        for (const auto& c : cases) {
            SCOPED_TRACE("t " + std::to_string(c.t) + " h " + std::to_string(c.h));
            const std::int64_t n = c.h * c.d;
            const Sample q = randomSample({1, c.t, c.h, c.d}, Dtype::float32, 151);
            const Sample k = randomSample({1, c.t, c.h, c.d}, Dtype::float32, 152);
            const Sample v = randomSample({1, c.t, c.h, c.d}, Dtype::float32, 153);
            const auto heads = [](const Array& x) { return transpose(x, {0, 2, 1, 3}); };
            const Array expected = contiguous(transpose(
                scaledDotProductAttention(heads(q.array), heads(k.array), heads(v.array), 0.25f), {0, 2, 1, 3}));
            // Output rows wider than the heads: what lies past them stays as it was.
            const std::int64_t outPitch = n + 3;
            std::vector<float> out(std::size_t(c.t * outPitch), -7.0f);
            multiHeadAttention(
                q.values.data(), k.values.data(), v.values.data(), n, c.t, c.h, c.d, 0.25f, out.data(), outPitch);
            std::vector<float> rows, past;
            for (std::int64_t i = 0; i < c.t; ++i) {
                rows.insert(rows.end(), out.begin() + i * outPitch, out.begin() + i * outPitch + n);
                past.insert(past.end(), out.begin() + i * outPitch + n, out.begin() + (i + 1) * outPitch);
            }
            expectClose(rows, expected.toVector<float>(), 1e-6f, 1e-5f, "rows");
            EXPECT_EQ(past, std::vector<float>(past.size(), -7.0f));
        }
    });
}
