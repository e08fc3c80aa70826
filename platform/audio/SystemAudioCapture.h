#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <span>

namespace tollvane {

// What the other side of a call says: the audio the call application plays (or, without one, everything but the
// media players), recorded beside its playback, which stays untouched. Samples arrive as 16 kHz mono floats on
// the capture's own thread.
class SystemAudioCapture {
public:
    using Samples = std::function<void(std::span<const float> mono16k)>;
    virtual ~SystemAudioCapture() = default;
    // An error text when it cannot start; a failed start leaves nothing open.
    virtual std::optional<QString> start(Samples samples) = 0;
    // Safe when not started; no sample arrives after it returns.
    virtual void stop() = 0;
};

} // namespace tollvane
