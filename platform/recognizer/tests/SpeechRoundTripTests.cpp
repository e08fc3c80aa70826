// Speech spoken by flite into a private PulseAudio server's virtual microphone, captured through our libpulse
// path and resampler, and transcribed by the packaged recognizer: the words must come back, not merely audio.
#include "platform/audio/AudioFileFeed.h"
#include "platform/audio/tests/SpeechCapture.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// Bounds measured with bench/speech on this set (pocketsphinx 5prealpha, en-us): the sentence below comes back
// word for word from every voice through most captures; over the whole set the word error rate was 4.7 % from
// the files and 3.7 % through the capture, with one sentence at 36 %.
constexpr double kSetBound = 0.08;

const QString kSentence = QStringLiteral("please send the quarterly report to the marketing team before friday");

std::unique_ptr<RecognizerPipeline> loadPocketsphinx(QString* why)
{
    auto loaded = PocketsphinxRecognizer().load({QStringLiteral("en-us"), {}, {}, {}});
    if (!loaded) {
        *why = loaded.error().message;
        return nullptr;
    }
    return std::move(loaded).value();
}

QString transcript(RecognizerPipeline& pipeline, const std::vector<float>& samples, bool provisional = false)
{
    DecodingOptions options;
    options.provisional = provisional;
    auto results = pipeline.transcribe(samples, options);
    EXPECT_TRUE(results.isOk());
    QStringList texts;
    if (results) {
        for (const auto& r : results.value())
            texts.append(r.text);
    }
    return texts.join(QLatin1Char(' '));
}

TEST(SpeechRoundTrip, EveryVoiceSpeakingIntoTheMicrophoneComesBackAsItsWords)
{
    test::PrivatePulseAudio server;
    TOLLVANE_START_PRIVATE_PULSE(server);
    QString why;
    auto pipeline = loadPocketsphinx(&why);
    if (!pipeline)
        GTEST_SKIP() << why.toStdString();
    const QString dir = test::makeTempDir(QStringLiteral("roundtrip"));
    for (const QString& voice : {QStringLiteral("slt"), QStringLiteral("awb"), QStringLiteral("rms")}) {
        SCOPED_TRACE(voice.toStdString());
        ASSERT_TRUE(test::canSpeak(voice, &why)) << why.toStdString();
        const QString wav = dir + QLatin1Char('/') + voice + QStringLiteral(".wav");
        ASSERT_TRUE(test::speak(kSentence, voice, wav, &why)) << why.toStdString();
        auto recording = test::recordPlayback(server, wav);
        ASSERT_TRUE(recording.isOk()) << recording.error().toStdString();
        const QString text = transcript(*pipeline, recording.value().samples);
        EXPECT_LE(test::wordErrorRate(kSentence, text), test::kCapturedSentenceBound)
            << "heard: " << text.toStdString();
    }
}

// A live preview's narrower search is held to the same bound.
TEST(SpeechRoundTrip, TheSentenceSetStaysWithinItsMeasuredWordErrorRate)
{
    QString why;
    auto pipeline = loadPocketsphinx(&why);
    if (!pipeline)
        GTEST_SKIP() << why.toStdString();
    const QList<test::SpeechSentence> sentences = test::speechSentences(&why);
    ASSERT_GE(sentences.size(), 20) << why.toStdString();
    const QString dir = test::makeTempDir(QStringLiteral("set"));
    double errors = 0;
    double previewErrors = 0;
    int words = 0;
    for (int i = 0; i < sentences.size(); ++i) {
        const QString wav = dir + QStringLiteral("/%1.wav").arg(i);
        ASSERT_TRUE(test::speak(sentences[i].text, sentences[i].voice, wav, &why)) << why.toStdString();
        auto samples = AudioFileFeed::readWav(wav);
        ASSERT_TRUE(samples.isOk());
        const int n = int(test::normalizedWords(sentences[i].text).size());
        errors += test::wordErrorRate(sentences[i].text, transcript(*pipeline, samples.value())) * n;
        previewErrors += test::wordErrorRate(sentences[i].text, transcript(*pipeline, samples.value(), true)) * n;
        words += n;
    }
    EXPECT_LE(errors / words, kSetBound);
    EXPECT_LE(previewErrors / words, kSetBound);
}

TEST(WordErrorRate, CountsSubstitutionsInsertionsAndDeletionsOverTheReference)
{
    struct Case {
        const char* reference;
        const char* hypothesis;
        double expected;
    };
    const Case cases[] = {
        {"Please send the report.", "please send the report", 0.0}, // case and punctuation do not count
        {"send the report", "send a report", 1.0 / 3},
        {"send the report", "send the report now", 1.0 / 3},
        {"send the report", "report", 2.0 / 3},
        {"it's three o'clock", "its three o'clock", 1.0 / 3},
        {"", "", 0.0},
        {"", "hello", 1.0},
        {"one two", "", 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(
            test::wordErrorRate(QString::fromUtf8(c.reference), QString::fromUtf8(c.hypothesis)), c.expected, 1e-9)
            << c.reference << " / " << c.hypothesis;
}

} // namespace
