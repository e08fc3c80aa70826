#include "packages/KlavonKit/KlavonMLX/TDTDecoder.h"

#include "packages/ArrayKit/Ops.h"
#include "packages/KlavonKit/KlavonContainer/KlavonVocabulary.h"

#include <algorithm>
#include <optional>

namespace klavon {

using namespace arraykit;

Array DenseLinear::apply(const Array& x) const
{
    return addmm(bias, x, transpose(weight));
}

LSTMLayer::Output LSTMLayer::step(const Array& x, const Array& h, const Array& c) const
{
    const Array gates = addmm(addmm(bias, x, transpose(wx)), h, transpose(wh));
    const std::vector<Array> parts = split(gates, 4, -1);
    const Array cNext = sigmoid(parts[1]) * c + sigmoid(parts[0]) * tanh(parts[2]);
    const Array hNext = sigmoid(parts[3]) * tanh(cNext);
    return {hNext, cNext};
}

TDTDecoder::State TDTDecoder::initialState(Dtype dtype) const
{
    const std::int64_t width = layers.empty() ? 0 : layers.front().wh.dim(1);
    const Shape shape {std::int64_t(layers.size()), 1, width};
    return {astype(zeros(shape), dtype), astype(zeros(shape), dtype)};
}

TDTDecoder::Prediction TDTDecoder::predict(const Array& lastToken, const State& state, Dtype type) const
{
    const Array token = reshape(lastToken, {1});
    const Array isBlank = equal(token, double(blank));
    // The blank's row need not exist: read row 0 in its place and zero it out.
    const Array row = take(embedding, select(isBlank, zeros({1}, Dtype::int32), token), 0);
    Array x = select(isBlank, zeros(row.shape(), row.dtype()), row);
    std::vector<Array> hidden, cells;
    for (std::size_t l = 0; l < layers.size(); ++l) {
        const Array h = slice(state.hidden, 0, std::int64_t(l), std::int64_t(l) + 1);
        const Array c = slice(state.cell, 0, std::int64_t(l), std::int64_t(l) + 1);
        const LSTMLayer::Output out = layers[l].step(x, reshape(h, {1, h.dim(2)}), reshape(c, {1, c.dim(2)}));
        hidden.push_back(out.h);
        cells.push_back(out.c);
        x = out.h;
    }
    State next {astype(stack(hidden, 0), type), astype(stack(cells, 0), type)};
    const Array g = reshape(astype(x, type), {1, 1, x.dim(-1)});
    return {jointPred.apply(g), std::move(next)};
}

TDTDecoder::Step TDTDecoder::joint(const Array& projectedFrame, const Prediction& prediction) const
{
    const Array z = jointOut.apply(relu(projectedFrame + prediction.projected));
    const Array logits = reshape(z, {z.dim(-1)});
    const std::int64_t tokens = blank + 1;
    const Array tokenIndex = astype(argmax(slice(logits, 0, 0, tokens), 0), Dtype::int32);
    const Array durationIndex = astype(argmax(slice(logits, 0, tokens, logits.dim(0)), 0), Dtype::int32);
    return {tokenIndex, durationIndex, prediction.state};
}

TDTDecoder::Step TDTDecoder::step(const Array& feature, const Array& lastToken, const State& state) const
{
    return joint(jointEnc.apply(feature), predict(lastToken, state, feature.dtype()));
}

QString TDTDecoder::decode(const Array& features, const KlavonVocabulary& vocabulary) const
{
    const std::int64_t frames = features.dim(1);
    State state = initialState(features.dtype());
    Array lastToken = Array::fromVector(std::vector<std::int32_t> {std::int32_t(blank)}, {1});
    QString text;
    std::int64_t t = 0, emitted = 0;
    const qsizetype pieces = vocabulary.pieces().size();
    // The encoder side of the joint for every frame up front, a few frames per product: each product
    // reads the weights once, however many rows it has.
    std::vector<Array> projectedFrames;
    constexpr std::int64_t rowsPerProduct = 8;
    for (std::int64_t t0 = 0; t0 < frames; t0 += rowsPerProduct)
        projectedFrames.push_back(jointEnc.apply(slice(features, 1, t0, std::min(frames, t0 + rowsPerProduct))));
    // A blank leaves the token and the state as they were, and with them the prediction: it is made
    // again only after a token.
    std::optional<Prediction> prediction;
    while (t < frames) {
        if (!prediction)
            prediction = predict(lastToken, state, features.dtype());
        const std::int64_t i = t % rowsPerProduct;
        Step s = joint(slice(projectedFrames[std::size_t(t / rowsPerProduct)], 1, i, i + 1), *prediction);
        evaluate({s.token, s.duration, s.state.hidden, s.state.cell});
        const std::int64_t token = s.token.item<std::int32_t>();
        const std::int64_t index = s.duration.item<std::int32_t>();
        const std::int64_t d = durations[std::size_t(index)];
        if (token != blank) {
            lastToken = s.token;
            state = std::move(s.state);
            prediction.reset();
            if (token >= 0 && token < pieces && !vocabulary.isSpecial(token))
                text += QString(vocabulary.pieces()[qsizetype(token)]).replace(QChar(0x2581), QChar(u' '));
        }
        t += d;
        if (d != 0) {
            emitted = 0;
        } else if (token == blank || emitted >= maxSymbolsPerFrame - 1) {
            t += 1;
            emitted = 0;
        } else {
            emitted += 1;
        }
    }
    return text.trimmed();
}

std::vector<Array> TDTDecoder::arrays() const
{
    std::vector<Array> all {embedding};
    for (const LSTMLayer& layer : layers) {
        all.push_back(layer.wx);
        all.push_back(layer.wh);
        all.push_back(layer.bias);
    }
    for (const DenseLinear* d : {&jointEnc, &jointPred, &jointOut}) {
        all.push_back(d->weight);
        all.push_back(d->bias);
    }
    return all;
}

} // namespace klavon
