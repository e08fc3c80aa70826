#pragma once
#include "meetings/recorder/CallMuteFollow.h"

#include "dictation/bar/CallSource.h"

#include <optional>

namespace tollvane {

class PulseAudioDevices;

// One live probe of the call's mute state: the call's processes pick the target (a native application cannot be
// asked; a browser's meeting tab can, through the debugging port its user opened). Blocks up to 6 s.
struct CallMuteProbeRunner {
    static CallMuteFollow::ProbeResult probe(PulseAudioDevices& devices, const std::optional<CallSource>& source);
};

} // namespace tollvane
