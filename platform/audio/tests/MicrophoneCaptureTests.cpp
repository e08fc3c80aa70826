#include "platform/audio/AudioFileFeed.h"
#include "platform/audio/MemoryMicrophoneCapture.h"
#include "testing/TestEnv.h"

#include <QElapsedTimer>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

std::vector<float> ramp(int n)
{
    std::vector<float> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out[size_t(i)] = float(i) / float(n);
    return out;
}

TEST(MicrophoneCapture, SlicesAreClampedToWhatWasRecorded)
{
    MemoryMicrophoneCapture capture;
    const std::vector<float> samples = ramp(100);
    capture.processBuffer(samples);
    struct Case {
        qsizetype from, to;
        qsizetype expectedFrom, expectedTo;
    };
    const Case cases[] = {
        {-5, 10, 0, 10}, // a negative start counts from the first sample
        {10, 5, 0, 0}, // a reversed range is empty
        {90, 1000, 90, 100}, // an end beyond the recording is cut to it
        {100, 105, 0, 0}, // starting at the end gives nothing
        {250, 300, 0, 0},
        {0, 100, 0, 100},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = capture.slice(c.from, c.to);
        const std::vector<float> want(samples.begin() + c.expectedFrom, samples.begin() + c.expectedTo);
        EXPECT_EQ(got, want) << c.from << ".." << c.to;
    }
}

TEST(MicrophoneCapture, KeepsOneEnergyValuePerBufferOnAZeroToOneScale)
{
    struct Case {
        double amplitude; // of a sine, so RMS = amplitude / √2
        float expected;
    };
    const Case cases[] = {
        {0.0, 0.0f}, {std::sqrt(2.0) * 1e-4, 0.0f}, // -80 dBFS: below the floor
        {std::sqrt(2.0) * 0.001, 0.0f}, // -60 dBFS
        {std::sqrt(2.0) * 0.0316228, 0.5f}, // -30 dBFS
        {std::sqrt(2.0), 1.0f}, // 0 dBFS
    };
    MemoryMicrophoneCapture capture;
    for (const Case& c : cases) {
        std::vector<float> buffer(MicrophoneCapture::kBufferSamples);
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = float(c.amplitude * std::sin(2 * 3.141592653589793 * 400.0 * double(i) / 16000.0));
        capture.processBuffer(buffer);
    }
    const std::vector<float> energy = capture.relativeEnergy();
    ASSERT_EQ(energy.size(), std::size(cases));
    for (size_t i = 0; i < energy.size(); ++i)
        EXPECT_NEAR(energy[i], cases[i].expected, 0.01f) << "case " << i;
    EXPECT_EQ(capture.sampleCount(), int(std::size(cases)) * MicrophoneCapture::kBufferSamples);

    capture.replaceSamples({}, {});
    EXPECT_EQ(capture.sampleCount(), 0);
    EXPECT_TRUE(capture.relativeEnergy().empty());
}

// RIFF WAVE bytes with one format chunk (plus an unrelated chunk before the data, as some writers add).
QByteArray wav(
    quint16 format, quint16 channels, quint32 rate, quint16 bits, const QByteArray& data, bool extensible = false)
{
    const auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    const auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    QByteArray fmt = u16(extensible ? 0xFFFE : format) + u16(channels) + u32(rate) + u32(rate * channels * bits / 8)
        + u16(quint16(channels * bits / 8)) + u16(bits);
    if (extensible)
        fmt += u16(22) + u16(bits) + u32(0) + u16(format) + QByteArray(14, '\0');
    QByteArray body = QByteArray("WAVE") + "fmt " + u32(quint32(fmt.size())) + fmt + "LIST" + u32(3) + "abc"
        + QByteArray(1, '\0') + "data" + u32(quint32(data.size())) + data;
    return QByteArray("RIFF") + u32(quint32(body.size())) + body;
}

template<typename T> QByteArray bytesOf(const std::vector<T>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * sizeof(T)));
}

TEST(AudioFileFeed, ReadsTheCommonWaveLayoutsAsMono16kHz)
{
    // 16-bit stereo at 16 kHz: the channels are averaged.
    auto stereo
        = AudioFileFeed::decodeWav(wav(1, 2, 16000, 16, bytesOf(std::vector<qint16> {16384, 0, -32768, -32768})), "a");
    ASSERT_TRUE(stereo.isOk()) << stereo.error().toStdString();
    EXPECT_EQ(stereo.value(), (std::vector<float> {0.25f, -1.0f}));

    // 32-bit float mono, plain and in the extensible layout.
    const std::vector<float> floats {0.5f, -0.25f, 0.125f};
    for (bool extensible : {false, true}) {
        auto mono = AudioFileFeed::decodeWav(wav(3, 1, 16000, 32, bytesOf(floats), extensible), "b");
        ASSERT_TRUE(mono.isOk()) << mono.error().toStdString();
        EXPECT_EQ(mono.value(), floats);
    }

    // 48 kHz goes through the resampler: a third as many samples.
    std::vector<qint16> long48(4800, 1000);
    auto resampled = AudioFileFeed::decodeWav(wav(1, 1, 48000, 16, bytesOf(long48)), "c");
    ASSERT_TRUE(resampled.isOk());
    EXPECT_NEAR(double(resampled.value().size()), 1600.0, 2.0);
}

TEST(AudioFileFeed, RefusesWhatItCannotReadWithTheReason)
{
    struct Case {
        QByteArray bytes;
        const char* reason;
    };
    QByteArray noData = wav(1, 1, 16000, 16, {});
    noData.truncate(noData.indexOf("data"));
    const Case cases[] = {
        {QByteArray("hello world, not audio"), "not a RIFF WAVE file"},
        {wav(1, 1, 16000, 8, QByteArray(10, '\x80')), "unsupported sample format 1 with 8 bits"},
        {noData, "no data chunk"},
    };
    for (const Case& c : cases) {
        auto r = AudioFileFeed::decodeWav(c.bytes, QStringLiteral("x.wav"));
        ASSERT_FALSE(r.isOk()) << c.reason;
        EXPECT_EQ(r.error(), QStringLiteral("x.wav: ") + QLatin1String(c.reason));
    }
    EXPECT_FALSE(AudioFileFeed::readWav(test::testHome() + QStringLiteral("/missing.wav")).isOk());
}

// A file declaring 1,157,643,904 Hz kept the reader busy for minutes; rates no audio uses are refused at once.
TEST(AudioFileFeed, RefusesSampleRatesOutsideWhatAudioUses)
{
    const QByteArray samples = bytesOf(std::vector<qint16>(64, 100));
    for (const quint32 rate : {1157643904u, 192001u, 7999u, 1u}) {
        auto r = AudioFileFeed::decodeWav(wav(1, 1, rate, 16, samples), QStringLiteral("x.wav"));
        ASSERT_FALSE(r.isOk()) << rate;
        EXPECT_EQ(r.error(), QStringLiteral("x.wav: unsupported sample rate %1 Hz").arg(rate));
    }
    for (const quint32 rate : {8000u, 44100u, 192000u})
        EXPECT_TRUE(AudioFileFeed::decodeWav(wav(1, 1, rate, 16, samples), QStringLiteral("x.wav")).isOk()) << rate;
}

TEST(AudioFileFeed, AWriterThatNeverFixedTheDataSizeStillReads)
{
    // Streamed writers leave 0xFFFFFFFF in the data size; what is actually there is read.
    QByteArray bytes = wav(1, 1, 16000, 16, bytesOf(std::vector<qint16> {100, 200, 300}));
    const qsizetype sizeAt = bytes.indexOf("data") + 4;
    std::memset(bytes.data() + sizeAt, 0xFF, 4);
    auto r = AudioFileFeed::decodeWav(bytes, "s");
    ASSERT_TRUE(r.isOk()) << r.error().toStdString();
    EXPECT_EQ(r.value().size(), 3u);
}

TEST(AudioFileFeed, FeedsOneBufferPer100MillisecondsTheFirstAfter100)
{
    MemoryMicrophoneCapture capture;
    std::vector<float> samples = ramp(3 * MicrophoneCapture::kBufferSamples + 400); // the last buffer is short
    AudioFileFeed feed(capture, samples);
    bool finished = false;
    QObject::connect(&feed, &AudioFileFeed::finished, [&] { finished = true; });
    QElapsedTimer clock;
    clock.start();
    feed.start();
    // Never early: whenever we look, at most one buffer per 100 ms that have passed has arrived. A late turn of
    // the event loop may bring two at once, so only the bound is checked, not each arrival.
    qint64 firstArrival = -1;
    ASSERT_TRUE(test::waitFor(
        [&] {
            const qint64 now = clock.elapsed();
            const auto buffers = qint64(capture.relativeEnergy().size());
            EXPECT_LE(buffers, now / 100) << "at " << now << " ms";
            if (buffers > 0 && firstArrival < 0)
                firstArrival = now;
            return finished;
        },
        5000));
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_LT(firstArrival, 300) << "the first buffer is due at 100 ms";
    EXPECT_EQ(feed.buffersFed(), 4);
    EXPECT_EQ(capture.samples(), samples) << "buffers arrive whole and in order";
    EXPECT_EQ(capture.relativeEnergy().size(), 4u);
}

} // namespace
