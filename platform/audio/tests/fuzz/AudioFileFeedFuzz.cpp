// Fuzz entry for the WAV reader of the audio-file feed: any bytes give samples or a reason, never a crash, and
// never a run of more than a few seconds (a declared rate no audio uses is refused before any resampling).
#include "platform/audio/AudioFileFeed.h"
#include "testing/fuzz/FuzzCheck.h"

#include <QElapsedTimer>
#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QElapsedTimer clock;
    clock.start();
    const auto samples = AudioFileFeed::decodeWav(bytes, QStringLiteral("fuzz.wav"));
    require(clock.elapsed() < 10000, "a file of a few kilobytes reads in seconds");
    if (!samples.isOk())
        require(samples.error().startsWith(QStringLiteral("fuzz.wav: ")), "a refusal names the file");
    return 0;
}
