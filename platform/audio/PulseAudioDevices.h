#pragma once
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioProcessList.h"

#include <QObject>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tollvane {

// The server's devices through libpulse, asked synchronously: each query locks the connection's loop and waits for
// the answer (or the connection's end), so call it off the GUI thread. Failures give neutral values ("none",
// "unknown", 0, an empty list). The server's subscription events become configurationChanged(), and a removed
// source also inputRemoved(); both are emitted on this object's thread.
//
// openInput() records from one source on the same connection; its samples arrive on the loop's thread.
class PulseAudioDevices final : public QObject {
    Q_OBJECT
public:
    // `server` as for libpulse ("unix:/…/native"); empty means the usual lookup.
    explicit PulseAudioDevices(const QString& server = {}, QObject* parent = nullptr);
    ~PulseAudioDevices() override;

    std::vector<AudioDeviceInfo> sources();
    std::vector<AudioDeviceInfo> sinks();
    std::optional<AudioDeviceInfo> source(uint32_t index);
    std::optional<AudioDeviceInfo> sourceNamed(const QString& name);
    std::optional<AudioDeviceInfo> defaultSource();
    std::optional<AudioDeviceInfo> defaultSink();

    // The microphones (monitors left out), in the server's order, named by description or "unknown".
    std::vector<AudioDeviceIdentity> inputDevices();
    // The default input; id 0 and "none" without one.
    AudioDeviceIdentity currentInputIdentity();
    struct OutputRoute {
        QString name;
        bool isBuiltIn = false;
    };
    // The default output; ("none", false) without one.
    OutputRoute currentOutputRoute();
    std::optional<QString> deviceName(uint32_t index);
    OutputTransport transport(uint32_t index);
    struct InputState {
        uint32_t deviceID = 0;
        int channels = 0;
        QString name;
        QString line; // "audio-hal: <reason> default-input dev=<id> ch=<n> name=<name> transport=<label>"
    };
    InputState inputState(const QString& reason);
    // The processes playing or recording now and the inputs each records from; empty without a server.
    AudioProcessList audioProcesses();
    // The same, but nothing when the server could not be read: a reconnect is no list of processes.
    std::optional<AudioProcessList> readAudioProcesses();

    // One running recording stream. Destroying it disconnects the stream; no callback runs after that.
    class InputStream {
    public:
        virtual ~InputStream() = default;
        virtual AudioDeviceInfo device() const = 0;
        virtual int rate() const = 0;
        virtual int channels() const = 0;
    };
    // Interleaved float frames at the stream's rate and channel count; on the loop's thread.
    using Samples = std::function<void(std::span<const float> interleaved, int rate, int channels)>;
    // The stream ended under its owner (the device went away, the server died); on the loop's thread, once.
    using Lost = std::function<void(const QString& why)>;
    // Opens the source `index` (0: the default input) at its own rate with 1 or 2 channels, and waits until it
    // runs. The stream never moves to another device: its owner decides where to go. Null with `why` on failure.
    std::unique_ptr<InputStream> openInput(uint32_t index, Samples samples, Lost lost, QString* why);

    struct Impl;

signals:
    void configurationChanged();
    void inputRemoved(uint32_t index);
    // A recording stream opened, closed, corked or uncorked.
    void recordingStreamsChanged();

private:
    std::unique_ptr<Impl> d;
};

} // namespace tollvane
