#pragma once
// A small model with random weights for the tests, written into a real container, and plain
// double-precision references of the front end, the encoder and the greedy decode, written from the
// model's definition (PyTorch layouts, direct sums, no shifts or strided views).
#include "packages/ArrayKit/Array.h"
#include "packages/KlavonKit/KlavonContainer/KlavonShape.h"
#include "packages/KlavonKit/KlavonMLX/ConformerEncoder.h"
#include "packages/KlavonKit/KlavonMLX/KlavonConfig.h"
#include "packages/KlavonKit/KlavonMLX/TDTDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

namespace klavon::test {

class Random {
public:
    explicit Random(std::uint32_t seed)
        : m_state(seed * 2654435761u + 1)
    {
    }
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    double uniform(double low, double high) { return low + (high - low) * double(next() >> 8) / double(1 << 24); }

private:
    std::uint32_t m_state;
};

struct Matrix {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    std::vector<double> v;
    Matrix() = default;
    Matrix(std::int64_t r, std::int64_t c)
        : rows(r)
        , cols(c)
        , v(std::size_t(r * c), 0.0)
    {
    }
    double& operator()(std::int64_t r, std::int64_t c) { return v[std::size_t(r * cols + c)]; }
    double operator()(std::int64_t r, std::int64_t c) const { return v[std::size_t(r * cols + c)]; }
};

double toBfloat16(double value);
double toHalf(double value);

// Width 128, one or two blocks, two heads, eight subsampling channels, prediction width 32, 16 pieces.
KlavonConfig reducedConfig(int blocks = 1);

struct StoredTensor {
    QString kind; // "fp16", "int6", "five_value"
    KlavonShape shape;
    std::vector<double> values; // as the record decodes, row-major
    QByteArray bytes;
};

class ReducedModel {
public:
    ReducedModel(KlavonConfig config, std::uint32_t seed, std::int64_t jointWidth = 24, std::int64_t ffWidth = 256);

    const KlavonConfig& config() const { return m_config; }
    std::map<QString, StoredTensor>& tensors() { return m_tensors; }
    const std::map<QString, StoredTensor>& tensors() const { return m_tensors; }
    const std::vector<double>& stored(const QString& name) const { return m_tensors.at(name).values; }
    QByteArray containerBytes() const;

    void setFloats(const QString& name, const KlavonShape& shape, const std::vector<double>& values);
    void setInt6(const QString& name, const KlavonShape& shape, Random& random, double scale);
    void setFiveValue(const QString& name, std::int64_t rows, std::int64_t cols, Random& random, double lo);

    // The weight as the loaded model holds it: dense ones rounded to bfloat16 (the LSTM bias pairs summed
    // and passed through half precision first); packed ones exactly.
    std::vector<double> modelValue(const QString& name) const;
    // 1 / sqrt(running variance + 0.00001) as the loaded model computes it, in bfloat16.
    std::vector<double> modelInvStd(int block) const;

    // Parts of the model built straight from the stored values, in the given type (not through the loader).
    ConformerBlock makeBlock(int index, arraykit::Dtype dtype) const;
    TDTDecoder makeDecoder(arraykit::Dtype dtype) const;

private:
    void addBlock(int index, Random& random, std::int64_t ffWidth);
    KlavonConfig m_config;
    std::map<QString, StoredTensor> m_tensors;
};

// Which weights a reference reads, by name; invStd gives a block's batch-norm inverse deviation.
struct ReferenceWeights {
    std::function<std::vector<double>(const QString&)> value;
    std::function<std::vector<double>(int block)> invStd;
    static ReferenceWeights stored(const ReducedModel& model);
    static ReferenceWeights loaded(const ReducedModel& model);
};

// [T, 128] normalized log-mel features of the samples (each sample first rounded to bfloat16).
Matrix referenceLogMel(const std::vector<float>& samples);
std::vector<double> referenceMelFilters();

Matrix referenceSubsampling(const KlavonConfig& config, const ReferenceWeights& w, const Matrix& features);
Matrix referenceBlock(const KlavonConfig& config, const ReferenceWeights& w, int index, const Matrix& x);
Matrix referenceEncoder(const KlavonConfig& config, const ReferenceWeights& w, const Matrix& features);

struct Decision {
    std::int64_t token;
    std::int64_t durationIndex;
    double tokenMargin; // the winner's lead over the runner-up
    double durationMargin;
};
QString referenceDecode(const KlavonConfig& config, const ReferenceWeights& w, const Matrix& frames,
    const QStringList& pieces, std::vector<Decision>* decisions = nullptr);

Matrix matrixOf(const arraykit::Array& array); // [1, T, C] or [T, C]
arraykit::Array arrayOf(const Matrix& m, arraykit::Dtype dtype); // [1, T, C]
double maxAbsDifference(const Matrix& a, const Matrix& b);
double maxAbs(const Matrix& a);

} // namespace klavon::test
