#include "platform/audio/AudioFileFeed.h"

#include "platform/audio/StreamResampler.h"

#include <QFile>
#include <cstring>

namespace tollvane {

namespace {

quint16 le16(const char* p)
{
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

quint32 le32(const char* p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16
        | quint32(quint8(p[3])) << 24;
}

constexpr quint16 kPcm = 1;
constexpr quint16 kFloat = 3;
constexpr quint16 kExtensible = 0xFFFE;
// The rates audio files use, from telephone speech to studio masters.
constexpr quint32 kMinSampleRate = 8000;
constexpr quint32 kMaxSampleRate = 192000;

} // namespace

AudioFileFeed::AudioFileFeed(MicrophoneCapture& capture, std::vector<float> samples, QObject* parent)
    : QObject(parent)
    , m_capture(&capture)
    , m_samples(std::move(samples))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AudioFileFeed::feedDue);
}

int AudioFileFeed::bufferCount() const
{
    return int((m_samples.size() + MicrophoneCapture::kBufferSamples - 1) / MicrophoneCapture::kBufferSamples);
}

void AudioFileFeed::start()
{
    m_next = 0;
    m_clock.start();
    if (bufferCount() == 0) {
        emit finished();
        return;
    }
    m_timer.start(100);
}

void AudioFileFeed::stop()
{
    m_timer.stop();
}

void AudioFileFeed::feedDue()
{
    // Buffer k is due at 100 × (k + 1) ms; feed every buffer whose time has come, then wait for the next.
    const qint64 now = m_clock.elapsed();
    const int count = bufferCount();
    while (m_next < count && now >= 100LL * (m_next + 1)) {
        const size_t from = size_t(m_next) * MicrophoneCapture::kBufferSamples;
        const size_t n = std::min<size_t>(MicrophoneCapture::kBufferSamples, m_samples.size() - from);
        if (m_capture)
            m_capture->processBuffer({m_samples.data() + from, n});
        ++m_next;
    }
    if (m_next >= count) {
        emit finished();
        return;
    }
    m_timer.start(int(std::max<qint64>(0, 100LL * (m_next + 1) - m_clock.elapsed())));
}

Result<std::vector<float>, QString> AudioFileFeed::readWav(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<std::vector<float>, QString>::failure(
            QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return decodeWav(file.readAll(), path);
}

Result<std::vector<float>, QString> AudioFileFeed::decodeWav(const QByteArray& bytes, const QString& name)
{
    using R = Result<std::vector<float>, QString>;
    const auto fail = [&](const QString& why) { return R::failure(QStringLiteral("%1: %2").arg(name, why)); };
    if (bytes.size() < 12 || std::memcmp(bytes.constData(), "RIFF", 4) != 0
        || std::memcmp(bytes.constData() + 8, "WAVE", 4) != 0)
        return fail(QStringLiteral("not a RIFF WAVE file"));

    quint16 format = 0, channels = 0, bits = 0;
    quint32 rate = 0;
    const char* data = nullptr;
    qsizetype dataSize = 0;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const char* chunk = bytes.constData() + at;
        const qsizetype size = qsizetype(le32(chunk + 4));
        const qsizetype body = at + 8;
        // A writer that streamed its output may leave the data size unset or too large: read what is there.
        const qsizetype available = std::min(size, bytes.size() - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (available < 16)
                return fail(QStringLiteral("format chunk too short"));
            format = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = le32(chunk + 12);
            bits = le16(chunk + 22);
            if (format == kExtensible && available >= 26)
                format = le16(chunk + 8 + 24); // the first two bytes of the sub-format GUID carry the format code
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = available;
            break;
        }
        at = body + size + (size & 1);
    }
    if (channels == 0 || rate == 0)
        return fail(QStringLiteral("no format chunk"));
    // A resampler asked for a rate no audio uses runs for minutes on a hostile file.
    if (rate < kMinSampleRate || rate > kMaxSampleRate)
        return fail(QStringLiteral("unsupported sample rate %1 Hz").arg(rate));
    if (!data)
        return fail(QStringLiteral("no data chunk"));
    const bool pcm16 = format == kPcm && bits == 16;
    const bool pcm32 = format == kPcm && bits == 32;
    const bool float32 = format == kFloat && bits == 32;
    if (!pcm16 && !pcm32 && !float32)
        return fail(QStringLiteral("unsupported sample format %1 with %2 bits").arg(format).arg(bits));

    const qsizetype frameBytes = qsizetype(channels) * (bits / 8);
    const qsizetype frames = dataSize / frameBytes;
    std::vector<float> mono(size_t(frames), 0.0f);
    for (qsizetype f = 0; f < frames; ++f) {
        const char* p = data + f * frameBytes;
        float sum = 0;
        for (int c = 0; c < channels; ++c, p += bits / 8) {
            if (pcm16)
                sum += float(qint16(le16(p))) / 32768.0f;
            else if (pcm32)
                sum += float(double(qint32(le32(p))) / 2147483648.0);
            else {
                const quint32 raw = le32(p);
                float v;
                std::memcpy(&v, &raw, sizeof v);
                sum += v;
            }
        }
        mono[size_t(f)] = sum / float(channels);
    }
    if (int(rate) == MicrophoneCapture::kSampleRate)
        return R::ok(std::move(mono));
    StreamResampler resampler(int(rate), MicrophoneCapture::kSampleRate);
    if (!resampler.isValid())
        return fail(QStringLiteral("cannot resample from %1 Hz").arg(rate));
    std::vector<float> out;
    resampler.process(mono, out);
    resampler.flush(out);
    return R::ok(std::move(out));
}

} // namespace tollvane
