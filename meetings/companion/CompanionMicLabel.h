#pragma once

namespace tollvane {

// What the companion window's microphone label shows of the system audio.
struct CompanionMicLabel {
    enum class SystemAudioStatus { ok, silent, unavailable };
};

} // namespace tollvane
