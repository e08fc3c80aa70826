#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tollvane {

// The float tensors of an ONNX model file: its initializers and the values of its Constant nodes, subgraphs
// (the branches of If nodes) included, by name. A small protobuf reader of the few fields the weights live in;
// anything else in the file is skipped. Any thread.
struct OnnxTensors {
    struct Tensor {
        std::vector<int64_t> dims;
        std::vector<float> values;
    };
    QHash<QString, Tensor> tensors;

    // Fails with a reason on a file that is not a readable model.
    static std::optional<OnnxTensors> read(const QByteArray& bytes, QString* error);
    // The tensor whose name ends with `suffix` and holds `part` (the branch a weight belongs to), if one does.
    const Tensor* find(const QString& part, const QString& suffix) const;
};

} // namespace tollvane
