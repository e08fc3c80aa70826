#pragma once
#include "foundation/Result.h"
#include "platform/audio/MicrophoneCapture.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <vector>

namespace tollvane {

// Replays recorded audio into a capture through the same road as the device: one buffer of
// MicrophoneCapture::kBufferSamples every 100 ms, the first 100 ms after start(), each handed to
// processBuffer(). The schedule is kept against the start time, so a late turn of the event loop does not
// push every later buffer back. Runs on the thread that owns it.
class AudioFileFeed : public QObject {
    Q_OBJECT
public:
    AudioFileFeed(MicrophoneCapture& capture, std::vector<float> samples, QObject* parent = nullptr);

    // Reads a RIFF WAVE file (16-bit PCM, 32-bit PCM or 32-bit float; any rate and channel count) as 16 kHz
    // mono float samples: channels are averaged, the rate is changed by the capture's resampler.
    static Result<std::vector<float>, QString> readWav(const QString& path);
    // Decodes WAVE bytes the same way; `name` only names the file in errors.
    static Result<std::vector<float>, QString> decodeWav(const QByteArray& bytes, const QString& name);

    void start();
    void stop();
    int buffersFed() const { return m_next; }
    int bufferCount() const;

signals:
    void finished();

private:
    void feedDue();

    QPointer<MicrophoneCapture> m_capture;
    std::vector<float> m_samples;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_next = 0;
};

} // namespace tollvane
