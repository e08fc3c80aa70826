// A stand-in for a call application in the audio tests: one process that records the default input (as a call
// sends the user's voice) while it plays a WAV file into the default output (the other side's voice).
// Usage: tollvane_test_callapp <server> <file.wav> [delay-ms before playing] [source to record, "-": the default]
//        [ms to go on recording after playing]
// A delay or hold of "wait" waits for a line on standard input instead (or its end), as a test's cue. It plays into
// the default output, or the sink PULSE_SINK names.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

struct Wav {
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::vector<char> data;
};

uint32_t le32(const char* p)
{
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16
        | uint32_t(uint8_t(p[3])) << 24;
}

// 16-bit PCM only, which is what flite and sox write for the tests.
bool readWav(const char* path, Wav& wav)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = le32(bytes.data() + at + 4);
        const char* body = bytes.data() + at + 8;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            wav.channels = uint16_t(uint8_t(body[2]) | uint8_t(body[3]) << 8);
            wav.rate = le32(body + 4);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8);
            wav.data.assign(body, body + n);
        }
        at += 8 + size + (size & 1);
    }
    return wav.channels > 0 && wav.rate > 0 && !wav.data.empty();
}

// A line on standard input, or its end.
void waitForCue()
{
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) { }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <server> <file.wav> [delay-ms] [source] [hold-ms]\n", argv[0]);
        return 2;
    }
    Wav wav;
    if (!readWav(argv[2], wav)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    const auto cue = [](const char* arg) { return std::strcmp(arg, "wait") == 0; };
    const int delayMs = argc > 3 && !cue(argv[3]) ? std::atoi(argv[3]) : 0;
    const bool waitToPlay = argc > 3 && cue(argv[3]);
    const bool waitToEnd = argc > 5 && cue(argv[5]);
    const char* source = argc > 4 && std::strcmp(argv[4], "-") != 0 ? argv[4] : nullptr;
    const int holdMs = argc > 5 && !waitToEnd ? std::atoi(argv[5]) : 0;
    int error = 0;
    const pa_sample_spec micSpec {PA_SAMPLE_S16LE, 16000, 1};
    pa_simple* mic = pa_simple_new(
        argv[1], "tollvane-test-callapp", PA_STREAM_RECORD, source, "call", &micSpec, nullptr, nullptr, &error);
    if (!mic) {
        std::fprintf(stderr, "record: %s\n", pa_strerror(error));
        return 1;
    }
    std::atomic<bool> done {false};
    std::thread recorder([&] {
        std::vector<char> block(640);
        while (!done)
            if (pa_simple_read(mic, block.data(), block.size(), nullptr) < 0)
                break;
    });
    std::puts("recording");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    if (waitToPlay)
        waitForCue();
    const pa_sample_spec playSpec {PA_SAMPLE_S16LE, wav.rate, uint8_t(wav.channels)};
    pa_simple* speaker = pa_simple_new(
        argv[1], "tollvane-test-callapp", PA_STREAM_PLAYBACK, nullptr, "call", &playSpec, nullptr, nullptr, &error);
    int rc = 0;
    if (!speaker || pa_simple_write(speaker, wav.data.data(), wav.data.size(), &error) < 0
        || pa_simple_drain(speaker, &error) < 0) {
        std::fprintf(stderr, "play: %s\n", pa_strerror(error));
        rc = 1;
    }
    std::puts("played");
    std::fflush(stdout);
    // The call goes on after the other side spoke: the user may still be talking.
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    if (waitToEnd)
        waitForCue();
    done = true;
    recorder.join();
    if (speaker)
        pa_simple_free(speaker);
    pa_simple_free(mic);
    return rc;
}
