#pragma once
#include "meetings/lane/AudioResampler.h"
#include "meetings/lane/SampleBuffer.h"
#include "platform/audio/PulseAudioDevices.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// What the source reports about a stream whose format it cannot convert.
struct MicConverterDiagnostics {
    // Nothing for a usable converter with 1 or 2 channels, else
    // "mic: tap install unhealthy (converterNil=<bool> channels=<n> sampleRate=<rate>)".
    static std::optional<QString> failureMessage(bool converterIsNil, int channelCount, double sampleRate);
};

// The "Me" lane: records the chosen input (or the default one), converts every buffer to 16 kHz mono and appends
// it to its own SampleBuffer. When its device goes away it logs the loss and moves to the default input, trying
// again every 2.0 s until a device records or the source is stopped. While it records the default input it looks
// once a second whether the default changed (a microphone plugged back in) and follows it.
//
// Thread rule: start, switchInput and stop are called on this object's thread and wait for the server (keep it
// off the GUI thread); losses and retries arrive on it too. Samples are converted on the audio connection's thread,
// which touches only the active stream's converter and the buffer (it has its own lock).
class MicSource final : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString&)>;
    using Report = std::function<void(const QString& code, const QString& message)>;
    static constexpr int retryIntervalMs = 2000;
    static constexpr int followIntervalMs = 1000;

    MicSource(PulseAudioDevices& devices, Log log = {}, Report report = {}, QObject* parent = nullptr);
    ~MicSource() override;

    SampleBuffer& buffer() { return m_buffer; }

    // Records from `inputDeviceID` (0 or none: the default input). An explicit device that cannot be opened falls
    // back to the default input. On failure nothing stays open and the source stays stopped.
    std::optional<QString> start(bool sourceIsLiveCall, std::optional<uint32_t> inputDeviceID);
    // Before a start only records the device. While running the new device is opened first and replaces the old
    // one only once it records; on failure the old device keeps recording and the error is returned.
    std::optional<QString> switchInput(std::optional<uint32_t> deviceID);
    // Safe when stopped; samples still in the buffer stay for the final drain.
    void stop();

    bool isStarted() const { return m_started; }
    bool needsRebuild() const { return m_needsRebuild; }
    // The device recording now.
    std::optional<AudioDeviceIdentity> liveDevice() const;

signals:
    // The source moved to another device by itself (its own went away).
    void inputMoved(const tollvane::AudioDeviceIdentity& device);

private:
    struct Active;
    std::unique_ptr<Active> open(uint32_t deviceID, QString* why);
    void install(std::unique_ptr<Active> next);
    void onLost(quint64 generation, const QString& why);
    void attemptRebuild(bool isRetry);
    void followDefaultInput();
    bool recordsTheDefaultInput() const;
    void logEchoPath();

    PulseAudioDevices& m_devices;
    Log m_log;
    Report m_report;
    SampleBuffer m_buffer;
    std::unique_ptr<Active> m_active;
    std::atomic<quint64> m_activeGeneration {0}; // only the active stream's buffers reach the buffer
    quint64 m_nextGeneration = 0;
    bool m_started = false;
    bool m_needsRebuild = false;
    bool m_sourceIsLiveCall = false;
    std::optional<uint32_t> m_explicitInputDeviceID;
    QTimer m_retry;
    QTimer m_follow;
};

} // namespace tollvane
