#pragma once
#include "meetings/recorder/CallMuteFollow.h"

#include "dictation/bar/CallSource.h"

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tollvane {

class MeetingRecorder;
class MicSource;
class PulseAudioDevices;
class PulseSystemAudioCapture;
class SampleBuffer;
class Transcriber;

// The application's meeting recorder over the shared transcriber, with the microphone lane it owns for its whole
// life: the sound server's device list and the microphone source on a thread of its own (the source waits for the
// server), and the system lane's capture, made anew at every start. Made by the application object; torn down
// recorder first, then the microphone, then its thread.
class MeetingRecorderService {
public:
    // Asks the call's mute state over this service's connection to the sound server (blocking, off the recorder's
    // queue); unset, the mute state stays unknown.
    using MuteProbe = std::function<CallMuteFollow::ProbeResult(PulseAudioDevices&, const std::optional<CallSource>&)>;
    explicit MeetingRecorderService(Transcriber& transcriber, MuteProbe muteProbe = {});
    ~MeetingRecorderService();
    MeetingRecorderService(const MeetingRecorderService&) = delete;
    MeetingRecorderService& operator=(const MeetingRecorderService&) = delete;

    MeetingRecorder& recorder() { return *m_recorder; }

private:
    std::unique_ptr<PulseAudioDevices> m_devices;
    std::unique_ptr<QThread> m_micThread;
    MicSource* m_mic = nullptr; // lives on m_micThread
    // The system lane: its buffer lives as long as the recorder, the capture from one start or resume to its stop.
    std::unique_ptr<SampleBuffer> m_systemBuffer;
    std::unique_ptr<PulseSystemAudioCapture> m_system;
    std::unique_ptr<MeetingRecorder> m_recorder;
};

} // namespace tollvane
