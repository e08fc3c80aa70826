#pragma once
#include "packages/ArrayKit/Array.h"

#include <QString>
#include <vector>

namespace klavon {

class KlavonVocabulary;

struct DenseLinear {
    arraykit::Array weight; // [out, in]
    arraykit::Array bias; // [out]
    arraykit::Array apply(const arraykit::Array& x) const; // bias + x W^T
};

struct LSTMLayer {
    arraykit::Array wx; // [4 x width, in], gates input, forget, cell, output
    arraykit::Array wh; // [4 x width, width]
    arraykit::Array bias; // [4 x width], the two stored biases summed

    struct Output {
        arraykit::Array h;
        arraykit::Array c;
    };
    Output step(const arraykit::Array& x, const arraykit::Array& h, const arraykit::Array& c) const;
};

// The token-and-duration transducer's decoder: an LSTM prediction network over the tokens emitted so far,
// a joint network over the current encoder frame and the prediction, and a greedy loop that emits one
// token (or the blank) per step and moves ahead by the winning duration. Immutable; no state between calls.
struct TDTDecoder {
    struct State {
        arraykit::Array hidden; // [layers, 1, width]
        arraykit::Array cell;
    };
    struct Step {
        arraykit::Array token; // int32 scalar
        arraykit::Array duration; // int32 scalar: an index into durations
        State state;
    };

    arraykit::Array embedding; // [tokens (+ the blank, optionally), width]
    std::vector<LSTMLayer> layers;
    DenseLinear jointEnc;
    DenseLinear jointPred;
    DenseLinear jointOut; // to vocabulary + 1 token logits, then one logit per duration
    std::int64_t blank = 8192;
    std::vector<std::int64_t> durations {0, 1, 2, 3, 4};
    std::int64_t maxSymbolsPerFrame = 10;

    // The prediction network's part of a step: the projected prediction for the joint and the state
    // after lastToken.
    struct Prediction {
        arraykit::Array projected; // [1, 1, joint width]
        State state;
    };

    State initialState(arraykit::Dtype dtype) const;
    Prediction predict(const arraykit::Array& lastToken, const State& state, arraykit::Dtype dtype) const;
    // projectedFrame: jointEnc applied to one encoder frame.
    Step joint(const arraykit::Array& projectedFrame, const Prediction& prediction) const;
    // feature [1, 1, width], lastToken an int32 array of one element.
    Step step(const arraykit::Array& feature, const arraykit::Array& lastToken, const State& state) const;
    // features [1, T, width]; text with white space trimmed at both ends. Never fails.
    QString decode(const arraykit::Array& features, const KlavonVocabulary& vocabulary) const;

    std::vector<arraykit::Array> arrays() const;
};

} // namespace klavon
