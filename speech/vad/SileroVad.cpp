#include "speech/vad/SileroVad.h"

#include "platform/paths/AppPaths.h"
#include "speech/vad/OnnxTensors.h"

#include "packages/ArrayKit/ArrayKit.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace tollvane {

namespace ak = arraykit;

namespace {

constexpr int kFftBins = 129; // the basis holds the real halves, then the imaginary ones
constexpr int kWindow = 256;
constexpr int kHop = 128;
constexpr int kPadRight = 64;

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

} // namespace

struct SileroVad::Weights {
    ak::Array basis; // [258, 256, 1], channels last
    ak::Array conv[4]; // [O, 3, C]
    std::vector<float> bias[4];
    int stride[4] = {1, 2, 2, 1};
    ak::Array inputWeights; // [128, 512]: transposed for x · W
    ak::Array hiddenWeights; // [128, 512]
    std::vector<float> gateBias; // both LSTM biases, summed
    std::vector<float> head; // [128]
    float headBias = 0;
};

SileroVad::SileroVad(std::unique_ptr<Weights> weights)
    : m_weights(std::move(weights))
{
}

SileroVad::~SileroVad() = default;

QByteArray SileroVad::pinnedSha256()
{
    return QByteArrayLiteral(TOLLVANE_VAD_SHA256);
}

QStringList SileroVad::searchPaths()
{
    const QString name = QStringLiteral("vad/") + QLatin1String(fileName);
    QStringList paths {QDir(AppPaths::applicationSupportDir()).filePath(QStringLiteral("models/") + name)};
    // Where `cmake --install` puts it beside a program installed under any prefix.
    if (QCoreApplication::instance())
        paths << QDir::cleanPath(
            QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tollvane/models/") + name);
    for (const QString& path : {QStringLiteral("/usr/local/share/tollvane/models/") + name,
             QStringLiteral("/usr/share/tollvane/models/") + name})
        if (!paths.contains(path))
            paths << path;
    return paths;
}

namespace {

enum class Copy { missing, unreadable, damaged, whole };

// A copy is the pinned file when its bytes hash to the pinned digest: a cut or altered copy is not used.
Copy readCopy(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!file.exists()) {
        *error = QStringLiteral("no model at %1").arg(path);
        return Copy::missing;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return Copy::unreadable;
    }
    *bytes = file.readAll();
    if (QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex() != SileroVad::pinnedSha256()) {
        *error = QStringLiteral("the copy at %1 is truncated or damaged (%2 bytes, not the pinned SHA-256)")
                     .arg(path)
                     .arg(bytes->size());
        return Copy::damaged;
    }
    return Copy::whole;
}

// The first copy that loads (or, without `load`, is whole); the others found on the way are said.
SileroVad::Search walk(const QStringList& paths, bool load)
{
    SileroVad::Search search;
    for (const QString& path : paths) {
        QString why;
        bool damaged = false;
        bool taken = false;
        if (load) {
            if (!QFileInfo::exists(path))
                continue;
            search.model = SileroVad::load(path, &why, &damaged);
            taken = search.model != nullptr;
        } else {
            QByteArray bytes;
            const Copy copy = readCopy(path, &bytes, &why);
            if (copy == Copy::missing)
                continue;
            damaged = copy == Copy::damaged;
            taken = copy == Copy::whole;
        }
        search.found << path;
        if (taken) {
            search.path = path;
            return search;
        }
        if (damaged)
            search.damaged << path;
        search.error = why;
    }
    return search;
}

} // namespace

SileroVad::Search SileroVad::loadFirst(const QStringList& paths)
{
    return walk(paths, true);
}

SileroVad::Search SileroVad::survey(const QStringList& paths)
{
    return walk(paths, false);
}

std::optional<QString> SileroVad::installedModel()
{
    const Search search = survey(searchPaths());
    if (search.path.isEmpty())
        return std::nullopt;
    return search.path;
}

std::shared_ptr<const SileroVad> SileroVad::load(const QString& path, QString* error, bool* damaged)
{
    QByteArray bytes;
    const Copy copy = readCopy(path, &bytes, error);
    if (damaged)
        *damaged = copy == Copy::damaged;
    if (copy != Copy::whole)
        return nullptr;
    const std::optional<OnnxTensors> tensors = OnnxTensors::read(bytes, error);
    if (!tensors)
        return nullptr;
    const QString branch = QStringLiteral("then_branch"); // the 16 kHz one
    const auto take = [&](const QString& name, std::vector<int64_t> dims) -> const OnnxTensors::Tensor* {
        const OnnxTensors::Tensor* t = tensors->find(branch, name);
        if (!t || t->dims != dims) {
            *error = QStringLiteral("the model has no weight %1 of the expected shape").arg(name);
            return nullptr;
        }
        return t;
    };
    // Channels last for ArrayKit's convolution: [O, C, K] becomes [O, K, C].
    const auto channelsLast = [](const OnnxTensors::Tensor& t) {
        const ak::Array a = ak::Array::fromVector(std::vector<float>(t.values), {t.dims[0], t.dims[1], t.dims[2]});
        return ak::contiguous(ak::transpose(a, {0, 2, 1}));
    };
    auto w = std::make_unique<Weights>();
    const OnnxTensors::Tensor* basis = take(QStringLiteral("__stft.forward_basis_buffer"), {2 * kFftBins, 1, kWindow});
    if (!basis)
        return nullptr;
    w->basis = channelsLast(*basis);
    const int64_t shapes[4][2] = {{128, 129}, {64, 128}, {64, 64}, {128, 64}};
    for (int i = 0; i < 4; ++i) {
        const QString prefix = QStringLiteral("__encoder.%1.reparam_conv.").arg(i);
        const OnnxTensors::Tensor* weight = take(prefix + QStringLiteral("weight"), {shapes[i][0], shapes[i][1], 3});
        const OnnxTensors::Tensor* bias = weight ? take(prefix + QStringLiteral("bias"), {shapes[i][0]}) : nullptr;
        if (!bias)
            return nullptr;
        w->conv[i] = channelsLast(*weight);
        w->bias[i] = bias->values;
    }
    const OnnxTensors::Tensor* wih = take(QStringLiteral("__decoder.rnn.weight_ih"), {4 * stateSize, stateSize});
    const OnnxTensors::Tensor* whh = wih ? take(QStringLiteral("__decoder.rnn.weight_hh"), {4 * stateSize, stateSize}) : nullptr;
    const OnnxTensors::Tensor* bih = whh ? take(QStringLiteral("__decoder.rnn.bias_ih"), {4 * stateSize}) : nullptr;
    const OnnxTensors::Tensor* bhh = bih ? take(QStringLiteral("__decoder.rnn.bias_hh"), {4 * stateSize}) : nullptr;
    const OnnxTensors::Tensor* head = bhh ? take(QStringLiteral("__decoder.decoder.2.weight"), {1, stateSize, 1}) : nullptr;
    const OnnxTensors::Tensor* headBias = head ? take(QStringLiteral("__decoder.decoder.2.bias"), {1}) : nullptr;
    if (!headBias)
        return nullptr;
    const auto transposed = [](const OnnxTensors::Tensor& t) {
        return ak::contiguous(ak::transpose(
            ak::Array::fromVector(std::vector<float>(t.values), {t.dims[0], t.dims[1]}), {1, 0}));
    };
    w->inputWeights = transposed(*wih);
    w->hiddenWeights = transposed(*whh);
    w->gateBias.resize(size_t(4 * stateSize));
    for (size_t i = 0; i < w->gateBias.size(); ++i)
        w->gateBias[i] = bih->values[i] + bhh->values[i];
    w->head = head->values;
    w->headBias = headBias->values[0];
    return std::shared_ptr<const SileroVad>(new SileroVad(std::move(w)));
}

float SileroVad::predict(std::span<const float> frame, State& state) const
{
    const Weights& w = *m_weights;
    // The context, the frame, and a reflection of the last 64 samples (the edge sample not repeated).
    std::vector<float> x(size_t(contextSamples + frameSamples + kPadRight));
    std::copy(state.context.begin(), state.context.end(), x.begin());
    std::copy(frame.begin(), frame.end(), x.begin() + contextSamples);
    const size_t n = size_t(contextSamples + frameSamples);
    for (size_t j = 0; j < size_t(kPadRight); ++j)
        x[n + j] = x[n - 2 - j];
    state.context.assign(x.begin() + qsizetype(n - contextSamples), x.begin() + qsizetype(n));

    const ak::Array input = ak::Array::fromVector(std::move(x), {1, int64_t(n + kPadRight), 1});
    const ak::Array spectrum = ak::conv1d(input, w.basis, kHop); // [1, 4, 258]
    const ak::Array real = ak::slice(spectrum, 2, 0, kFftBins);
    const ak::Array imaginary = ak::slice(spectrum, 2, kFftBins, 2 * kFftBins);
    ak::Array features = ak::sqrt(ak::add(ak::square(real), ak::square(imaginary)));
    for (int i = 0; i < 4; ++i) {
        const ak::Array bias = ak::Array::fromVector(std::vector<float>(w.bias[i]), {int64_t(w.bias[i].size())});
        features = ak::relu(ak::add(ak::conv1d(features, w.conv[i], w.stride[i], 1), bias));
    }
    // One step remains in time: the LSTM cell's input.
    const ak::Array step = ak::reshape(features, {1, stateSize});
    const ak::Array hidden = ak::Array::fromVector(std::vector<float>(state.hidden), {1, stateSize});
    const std::vector<float> gates
        = ak::add(ak::matmul(step, w.inputWeights), ak::matmul(hidden, w.hiddenWeights)).toVector<float>();
    float logit = w.headBias;
    for (int k = 0; k < stateSize; ++k) {
        const float in = sigmoid(gates[size_t(k)] + w.gateBias[size_t(k)]);
        const float forget = sigmoid(gates[size_t(stateSize + k)] + w.gateBias[size_t(stateSize + k)]);
        const float cell = std::tanh(gates[size_t(2 * stateSize + k)] + w.gateBias[size_t(2 * stateSize + k)]);
        const float out = sigmoid(gates[size_t(3 * stateSize + k)] + w.gateBias[size_t(3 * stateSize + k)]);
        state.cell[size_t(k)] = forget * state.cell[size_t(k)] + in * cell;
        state.hidden[size_t(k)] = out * std::tanh(state.cell[size_t(k)]);
        logit += std::max(0.0f, state.hidden[size_t(k)]) * w.head[size_t(k)];
    }
    return sigmoid(logit);
}

std::vector<float> SileroVad::frameProbabilities(std::span<const float> samples) const
{
    std::vector<float> out;
    State state;
    std::vector<float> frame(static_cast<size_t>(frameSamples), 0.0f);
    for (size_t at = 0; at < samples.size(); at += size_t(frameSamples)) {
        const size_t n = std::min(size_t(frameSamples), samples.size() - at);
        std::copy(samples.begin() + qsizetype(at), samples.begin() + qsizetype(at + n), frame.begin());
        std::fill(frame.begin() + qsizetype(n), frame.end(), samples[at + n - 1]);
        out.push_back(predict(frame, state));
    }
    return out;
}

std::vector<float> SileroVad::hopProbabilities(std::span<const float> samples, int hopSamples) const
{
    const std::vector<float> frames = frameProbabilities(samples);
    const size_t per = size_t(std::max(1, hopSamples / frameSamples));
    std::vector<float> out;
    for (size_t at = 0; at < frames.size(); at += per)
        out.push_back(*std::max_element(frames.begin() + qsizetype(at),
            frames.begin() + qsizetype(std::min(frames.size(), at + per))));
    return out;
}

} // namespace tollvane
