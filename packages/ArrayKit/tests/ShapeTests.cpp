// Views and copies: reshape, transpose, broadcast, strided framing, slicing, padding, split, concatenate,
// stack and take.
#include "packages/ArrayKit/detail/ArrayAccess.h"
#include "packages/ArrayKit/tests/TestSupport.h"

#include <numeric>

using namespace arraykit;
using namespace arraykit::test;

namespace {

Array iota(const Shape& shape, Dtype dtype = Dtype::float32)
{
    std::vector<float> values(static_cast<std::size_t>(elementCount(shape)));
    std::iota(values.begin(), values.end(), 0.0f);
    return astype(Array::fromVector(values, shape), dtype);
}

} // namespace

TEST(Shape, ReshapeIsAViewOfContiguousArraysAndACopyOtherwise)
{
    const Array a = iota({2, 3, 4});
    const Array r = reshape(a, {4, -1});
    EXPECT_EQ(r.shape(), (Shape {4, 6}));
    EXPECT_EQ(r.data<float>(), a.data<float>());
    const Array t = transpose(a, {2, 0, 1});
    EXPECT_FALSE(t.isContiguous());
    const Array flat = reshape(t, {-1});
    EXPECT_TRUE(flat.isContiguous());
    std::vector<float> expected;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                expected.push_back(float(i * 12 + j * 4 + k));
    EXPECT_EQ(flat.toVector<float>(), expected);
    EXPECT_THROW(reshape(a, {5, -1}), Error);
    EXPECT_THROW(reshape(a, {-1, -1}), Error);
    EXPECT_THROW(reshape(a, {2, 3}), Error);
}

TEST(Shape, TransposeSwapExpandSqueezeAndBroadcast)
{
    const Array a = iota({2, 3});
    EXPECT_EQ(transpose(a).toVector<float>(), (std::vector<float> {0, 3, 1, 4, 2, 5}));
    EXPECT_EQ(swapaxes(expandDims(a, 0), 0, 2).shape(), (Shape {3, 2, 1}));
    EXPECT_EQ(squeeze(expandDims(a, -1), 2).shape(), (Shape {2, 3}));
    EXPECT_THROW(squeeze(a, 0), Error);
    EXPECT_THROW(transpose(a, {0, 0}), Error);
    EXPECT_THROW(transpose(a, {0}), Error);
    const Array b = broadcastTo(Array::fromVector(std::vector<float> {1, 2}, {2, 1}), {3, 2, 2});
    EXPECT_EQ(b.strides()[0], 0);
    EXPECT_EQ(b.toVector<float>(), (std::vector<float> {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}));
    EXPECT_THROW(broadcastTo(a, {3, 3}), Error);
    // The attention layout: [1, T, 8, 128] reordered to [1, 8, T, 128] reads the same elements.
    const Array q = iota({1, 3, 2, 4});
    const Array heads = transpose(q, {0, 2, 1, 3});
    const auto values = heads.toVector<float>();
    for (int h = 0; h < 2; ++h)
        for (int t = 0; t < 3; ++t)
            for (int d = 0; d < 4; ++d)
                ASSERT_EQ(values[std::size_t((h * 3 + t) * 4 + d)], float((t * 2 + h) * 4 + d));
}

TEST(Shape, AsStridedFramesASignalWithoutCopying)
{
    // 20 samples, frames of 8 every 3: the front end's framing in small.
    const Array signal = iota({20});
    const std::int64_t frames = (20 - 8) / 3 + 1;
    const Array framed = asStrided(signal, {frames, 8}, {3, 1}, 0);
    EXPECT_EQ(detail::ArrayAccess::bytes(framed), detail::ArrayAccess::bytes(signal)); // same storage
    EXPECT_FALSE(framed.isContiguous());
    const auto values = framed.toVector<float>();
    for (std::int64_t t = 0; t < frames; ++t)
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(values[std::size_t(t * 8 + i)], float(t * 3 + i));
    // Frames of a padded signal, with an offset and a negative stride.
    const Array padded = pad(signal, {{2, 2}}, 0.0);
    EXPECT_EQ(asStrided(padded, {3}, {-2}, 6).toVector<float>(), (std::vector<float> {4, 2, 0}));
    // A view reaching one element past the end, or before the start, is refused.
    EXPECT_THROW(asStrided(signal, {frames + 1, 8}, {3, 1}), Error);
    EXPECT_THROW(asStrided(signal, {2}, {-1}, 0), Error);
    EXPECT_THROW(asStrided(signal, {2, 2}, {1}), Error);
    EXPECT_EQ(asStrided(signal, {0, 8}, {100, 1}, 0).size(), 0);
    // From a non-contiguous source: its row-major copy is framed.
    const Array t = transpose(iota({2, 3}));
    EXPECT_EQ(asStrided(t, {2}, {2}, 1).toVector<float>(), (std::vector<float> {3, 4}));
}

TEST(Shape, SlicesWithStepsAndNegativeBounds)
{
    const Array a = iota({4, 5});
    EXPECT_EQ(slice(a, {1, 1}, {4, 5}, {2, 3}).toVector<float>(), (std::vector<float> {6, 9, 16, 19}));
    EXPECT_EQ(slice(a, {-1, 0}, {4, -3}).toVector<float>(), (std::vector<float> {15, 16}));
    EXPECT_EQ(slice(a, 1, 2, 3).toVector<float>(), (std::vector<float> {2, 7, 12, 17}));
    // The decoder's features[0, t ..< t + 1, all].
    const Array frames = iota({1, 6, 3});
    EXPECT_EQ(slice(frames, 1, 4, 5).toVector<float>(), (std::vector<float> {12, 13, 14}));
    EXPECT_EQ(slice(a, 0, 2, 2).shape(), (Shape {0, 5}));
    EXPECT_THROW(slice(a, 0, 3, 6), Error);
    EXPECT_THROW(slice(a, 0, 3, 1), Error);
    EXPECT_THROW(slice(a, 0, 0, 4, 0), Error);
    EXPECT_THROW(slice(a, {0}, {1}), Error);
}

TEST(Shape, PadSplitConcatenateStack)
{
    const Array a = iota({2, 2}, Dtype::bfloat16);
    const Array p = pad(a, {{0, 0}, {1, 0}}, 0.0); // the relative shift's one zero column in front
    EXPECT_EQ(p.dtype(), Dtype::bfloat16);
    EXPECT_EQ(p.toVector<float>(), (std::vector<float> {0, 0, 1, 0, 2, 3}));
    EXPECT_EQ(pad(iota({1}), {{1, 2}}, -1.0).toVector<float>(), (std::vector<float> {-1, 0, -1, -1}));
    EXPECT_THROW(pad(a, {{0, 1}}), Error);
    EXPECT_THROW(pad(a, {{0, -1}, {0, 0}}), Error);

    // The gated linear unit's halves and the LSTM's four gates.
    const Array gates = iota({1, 8});
    const auto halves = split(gates, 2, -1);
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_EQ(halves[1].toVector<float>(), (std::vector<float> {4, 5, 6, 7}));
    const auto four = split(gates, 4, 1);
    EXPECT_EQ(four[2].toVector<float>(), (std::vector<float> {4, 5}));
    const auto cut = split(gates, std::vector<std::int64_t> {1, 1, 6}, 1);
    ASSERT_EQ(cut.size(), 4u);
    EXPECT_EQ(cut[1].size(), 0);
    EXPECT_EQ(cut[3].toVector<float>(), (std::vector<float> {6, 7}));
    EXPECT_THROW(split(gates, 3, 1), Error);
    EXPECT_THROW(split(gates, std::vector<std::int64_t> {5, 2}, 1), Error);

    const Array joined = concatenate({iota({2, 1}), astype(iota({2, 2}), Dtype::bfloat16)}, 1);
    EXPECT_EQ(joined.dtype(), Dtype::float32);
    EXPECT_EQ(joined.toVector<float>(), (std::vector<float> {0, 0, 1, 1, 2, 3}));
    EXPECT_THROW(concatenate({iota({2, 1}), iota({3, 1})}, 1), Error);

    // Two LSTM states stacked on a new leading axis: [2, 1, 640] in small.
    const Array h0 = iota({1, 3}), h1 = iota({1, 3}) + 10.0;
    const Array states = stack({h0, h1}, 0);
    EXPECT_EQ(states.shape(), (Shape {2, 1, 3}));
    EXPECT_EQ(states.toVector<float>(), (std::vector<float> {0, 1, 2, 10, 11, 12}));
    EXPECT_EQ(stack({h0, h1}, -1).toVector<float>(), (std::vector<float> {0, 10, 1, 11, 2, 12}));
    EXPECT_THROW(stack({h0, iota({3})}), Error);
}

TEST(Shape, TakeGathersEmbeddingRows)
{
    const Array table = iota({5, 3}, Dtype::bfloat16);
    const Array token = Array::fromVector(std::vector<std::int32_t> {3}, {1});
    const Array row = take(table, token, 0);
    EXPECT_EQ(row.shape(), (Shape {1, 3}));
    EXPECT_EQ(row.dtype(), Dtype::bfloat16);
    EXPECT_EQ(row.toVector<float>(), (std::vector<float> {9, 10, 11}));
    const Array many = Array::fromVector(std::vector<std::int32_t> {0, -1, 2, 0}, {2, 2});
    EXPECT_EQ(take(table, many, 0).shape(), (Shape {2, 2, 3}));
    EXPECT_EQ(take(table, many, 0).toVector<float>(), (std::vector<float> {0, 1, 2, 12, 13, 14, 6, 7, 8, 0, 1, 2}));
    EXPECT_EQ(take(transpose(table), Array::fromVector(std::vector<std::uint32_t> {4, 1}, {2}), 1).toVector<float>(),
        (std::vector<float> {12, 3, 13, 4, 14, 5}));
    // Reading past the table (the blank token of a table without its row) is refused.
    EXPECT_THROW(take(table, Array::fromVector(std::vector<std::int32_t> {5}, {1}), 0), Error);
    EXPECT_THROW(take(table, Array::fromVector(std::vector<std::int32_t> {-6}, {1}), 0), Error);
    EXPECT_THROW(take(table, zeros({1}), 0), Error);
}

TEST(Shape, RelativeShiftByPadAndReshape)
{
    // pad a zero column in front, reshape [P + 1, T], drop the first row, reshape [T, P], keep T columns:
    // entry (i, j) is the score against relative distance i - j, here for T = 2, P = 3.
    const std::int64_t t = 2, positions = 3;
    const Array scores = iota({1, 1, t, positions}); // row i: scores against positions 1, 0, -1
    Array x = pad(scores, {{0, 0}, {0, 0}, {0, 0}, {1, 0}});
    x = reshape(x, {1, 1, positions + 1, t});
    x = slice(x, 2, 1, positions + 1);
    x = reshape(x, {1, 1, t, positions});
    x = slice(x, 3, 0, t);
    // Distances 0, -1, 1, 0 are score columns 1, 2 of row 0 and 0, 1 of row 1.
    EXPECT_EQ(x.toVector<float>(), (std::vector<float> {1, 2, 3, 4}));
}
