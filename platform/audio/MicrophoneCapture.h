#pragma once
#include "foundation/Result.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tollvane {

enum class MicrophoneFailure { noServer, noMicrophone, deviceLost };

// Why the microphone cannot deliver audio. `reason` is in plain words (the server's own where it gave one).
struct MicrophoneError {
    MicrophoneFailure failure = MicrophoneFailure::noServer;
    QString reason;

    // "microphone unavailable: <reason>"
    QString message() const { return QStringLiteral("microphone unavailable: ") + reason; }
};

// One input device. `id` is the audio server's source name, which stays the same across server restarts and
// replugging, unlike its index.
struct AudioInputDevice {
    QString id;
    QString description;
    int nativeRate = 0;
    int channels = 0;
    bool isDefault = false;

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

// The microphone as the transcriber sees it: 32-bit float, 16 kHz, mono samples accumulated from the start of
// the current capture, and one relative-energy value per buffer. Samples arrive in buffers of kBufferSamples
// (the last buffer of a capture may be shorter); the replay feed hands in buffers through processBuffer(), the
// same road the device's buffers take, so slices and the tail see replayed audio exactly as recorded audio.
//
// Thread rule: the recorded samples and the energy history are guarded by a mutex, so any thread may read them
// while the device thread appends. Start, stop and the device list are called on this object's thread and never
// block it; their answers come back on it. Signals are emitted on this object's thread.
class MicrophoneCapture : public QObject {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kBufferSamples = 1600; // 0.1 s

    using StartHandler = std::function<void(std::optional<MicrophoneError>)>;
    using DevicesHandler = std::function<void(Result<QList<AudioInputDevice>, MicrophoneError>)>;

    explicit MicrophoneCapture(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // Starts recording from the device `deviceId`, or from the default input when it is empty. Clears what an
    // earlier capture recorded. `done` runs later on this object's thread: nothing once the device delivers,
    // else why it cannot.
    virtual void startRecording(const QString& deviceId, StartHandler done) = 0;
    // Stops recording; the samples recorded so far, the device's last partial buffer included, stay readable.
    virtual void stopRecording() = 0;
    virtual bool isRecording() const = 0;
    // The input devices (monitors of outputs left out); `done` runs later on this object's thread.
    virtual void listInputDevices(DevicesHandler done) = 0;

    int sampleCount() const;
    std::vector<float> samples() const;
    // A copy of from..<to, both clamped to the recorded samples; empty when nothing lies between them.
    std::vector<float> slice(qsizetype from, qsizetype to) const;
    std::vector<float> relativeEnergy() const;
    // Replaces the recorded samples and the energy history (the replay feed clears them this way).
    void replaceSamples(std::vector<float> samples, std::vector<float> energy);
    // Adds one buffer of 16 kHz mono samples and its energy value.
    void processBuffer(std::span<const float> buffer);
    // The failure that ended the last capture early, if any.
    std::optional<MicrophoneError> lastError() const;

    // The buffer's level on a 0…1 scale: its RMS in dBFS mapped linearly from -60 dB (and below) to 0 dB.
    static float relativeEnergyOf(std::span<const float> buffer);

signals:
    // The server's default input changed; `deviceId` is the new default's id.
    void defaultInputChanged(const QString& deviceId);
    // A running capture ended because the device or the server went away. The samples stay readable.
    void captureFailed(const tollvane::MicrophoneError& error);

protected:
    void clearRecording();
    void setLastError(const MicrophoneError& error);

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    std::vector<float> m_energy;
    std::optional<MicrophoneError> m_lastError;
};

} // namespace tollvane

Q_DECLARE_METATYPE(tollvane::MicrophoneError)
