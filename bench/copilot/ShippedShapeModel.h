#pragma once
// A random model shaped like the shipped 4B chat model (its width, heads, feed-forward and the kinds of a Q4_K_M
// file) on the tests' tokenizer and chat template, for the benches that run the built-in model's engine.
#include <QString>
#include <cstdint>

namespace benchmodel {

struct ShapeFile {
    QString path;
    // The weights a generated token reads: every tensor but the embedding, of which it reads one row.
    std::uint64_t weightBytesPerToken = 0;
    // The float16 keys and values one position holds in every layer, which each later token reads again.
    std::uint64_t cacheBytesPerPosition = 0;
};

// Writes the model with `layers` layers into `folder` once per process and layer count.
ShapeFile shippedShape(const QString& folder, int layers);

} // namespace benchmodel
