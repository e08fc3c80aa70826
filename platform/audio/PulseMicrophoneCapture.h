#pragma once
#include "platform/audio/MicrophoneCapture.h"

#include <memory>

namespace tollvane {

// The microphone through libpulse (PulseAudio, and PipeWire's pulse server). A threaded main loop of libpulse
// owns the connection; its callbacks run on the loop's thread and hand results to this object's thread with
// queued calls, so no call here waits for the server. The device's native rate is resampled to 16 kHz by one
// StreamResampler per capture. A stream never moves to another device: when its device goes away the capture
// ends with "microphone unavailable" rather than silently recording from a different microphone.
class PulseMicrophoneCapture final : public MicrophoneCapture {
    Q_OBJECT
public:
    // `server` is a libpulse server address ("unix:/run/…/native"); empty means the usual lookup
    // (PULSE_SERVER, then the user's runtime folder). Connecting starts at once, in the background, so the
    // default-input signal works before the first capture.
    explicit PulseMicrophoneCapture(const QString& server = {}, QObject* parent = nullptr);
    ~PulseMicrophoneCapture() override;

    void startRecording(const QString& deviceId, StartHandler done) override;
    void stopRecording() override;
    bool isRecording() const override;
    void listInputDevices(DevicesHandler done) override;

    // The native rate of the device the running (or last) capture opened; 0 before the first.
    int deviceRate() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace tollvane
