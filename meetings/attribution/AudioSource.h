#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The capture lane of a meeting: the microphone (shown as "Me") or the system audio (shown as "Them"). The order
// of the cases is the order two segments with the same start take.
enum class AudioSource { mic, system };

// Raw texts "mic" and "system", for logs and stored records.
struct AudioSourceRaw {
    static QString toRaw(AudioSource source);
    static std::optional<AudioSource> fromRaw(const QString& raw);
};

} // namespace tollvane
