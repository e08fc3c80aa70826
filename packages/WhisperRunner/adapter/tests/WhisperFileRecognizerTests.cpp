#include "packages/WhisperRunner/adapter/WhisperFileRecognizer.h"
#include "packages/WhisperRunner/tests/WhisperFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include <QDir>
#include <QFile>
#include <cmath>

using namespace tollvane;
using namespace whisper::testing;

namespace {

// A model store holding one reduced model under its download name.
QString storeWithModel()
{
    const QString root = QString::fromStdString((workFolder() / "store").string());
    QDir().mkpath(root);
    const QString target = root + QStringLiteral("/ggml-tiny.en.bin");
    if (!QFile::exists(target))
        QFile::copy(QString::fromStdString(model("f16", "--kind f16")), target);
    return root;
}

} // namespace

TEST(WhisperFileRecognizer, ListsAndLoadsTheFilesOfTheModelStore)
{
    WhisperFileRecognizer recognizer(storeWithModel());
    EXPECT_EQ(recognizer.availableModels(), QStringList {QStringLiteral("tiny.en")});
    auto pipeline = recognizer.load({QStringLiteral("tiny.en"), {}, {}, std::nullopt});
    ASSERT_TRUE(pipeline.isOk()) << pipeline.error().message.toStdString();
    EXPECT_EQ(pipeline.value()->modelName(), QStringLiteral("tiny.en"));

    const RecognizerTokenizer* tokenizer = pipeline.value()->tokenizer();
    ASSERT_NE(tokenizer, nullptr);
    for (int id : tokenizer->encode(QStringLiteral(" the caf\u00e9")))
        EXPECT_LT(id, tokenizer->specialTokenBegin());

    std::vector<float> samples(16000 * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(double(i) * 0.09));
    DecodingOptions options;
    options.sampleLength = 16;
    auto results = pipeline.value()->transcribe(samples, options);
    ASSERT_TRUE(results.isOk()) << results.error().message.toStdString();
    ASSERT_EQ(results.value().size(), 1u);
    const TranscriptionResult& r = results.value().front();
    EXPECT_GT(r.timings.inputAudioSeconds, 0.0);
    EXPECT_GT(r.timings.encoding, 0.0);
    for (const RecognizedSegment& s : r.segments)
        EXPECT_LE(s.start, s.end);
}

TEST(WhisperFileRecognizer, AnswersMissingDamagedAndCancelledWithTheirKinds)
{
    const QString root = storeWithModel();
    WhisperFileRecognizer recognizer(root);
    auto missing = recognizer.load({QStringLiteral("large-v3"), {}, {}, std::nullopt});
    ASSERT_FALSE(missing.isOk());
    EXPECT_EQ(missing.error().kind, RecognizerError::Kind::modelNotFound);
    auto outside = recognizer.load({QStringLiteral("../store/ggml-tiny.en"), {}, {}, std::nullopt});
    ASSERT_FALSE(outside.isOk());
    EXPECT_EQ(outside.error().kind, RecognizerError::Kind::modelNotFound);

    QFile damaged(root + QStringLiteral("/ggml-broken.bin"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a model");
    damaged.close();
    auto broken = recognizer.load({QStringLiteral("broken"), {}, {}, std::nullopt});
    ASSERT_FALSE(broken.isOk());
    EXPECT_EQ(broken.error().kind, RecognizerError::Kind::loadFailed);
    EXPECT_TRUE(broken.error().message.contains(QStringLiteral("bad magic"))) << broken.error().message.toStdString();
    QFile::remove(damaged.fileName());

    auto pipeline = recognizer.load({QStringLiteral("tiny.en"), {}, {}, std::nullopt});
    ASSERT_TRUE(pipeline.isOk());
    std::stop_source stop;
    stop.request_stop();
    auto cancelled = pipeline.value()->transcribe(std::vector<float>(16000 * 2, 0.01f), {}, stop.get_token());
    ASSERT_FALSE(cancelled.isOk());
    EXPECT_EQ(cancelled.error().kind, RecognizerError::Kind::cancelled);
}
