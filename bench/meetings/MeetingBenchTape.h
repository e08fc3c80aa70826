#pragma once
// What the meeting benches share: two cores to run on, ten minutes (or another length) of flite sentences (the word-error-rate set
// over and over, a second of silence after each) as one 16 kHz tape, the packaged recognizer loaded, and the
// recorder's stores in a temporary folder.
#include "meetings/recorder/MeetingRecorder.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/audio/AudioFileFeed.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "speech/Transcriber.h"
#include "testing/SpeechFixtures.h"
#include "testing/VirtualClock.h"

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sched.h>
#include <thread>
#include <vector>

namespace tollvane::bench {

inline bool pinToTwoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    return taken == 2 && sched_setaffinity(0, sizeof(two), &two) == 0;
}

// None, with the reason, when a sentence cannot be spoken or read back. `voiceOf` may give the i-th sentence
// another voice than the set's; `pauseSamples` follow each sentence. `script` (when given) gets the tape's
// sentences in the order they play.
inline std::optional<std::vector<float>> tenMinuteTape(const QTemporaryDir& dir, QString* why,
    const std::function<QString(qsizetype)>& voiceOf = {}, size_t pauseSamples = 16000, double tapeSeconds = 600,
    QStringList* script = nullptr)
{
    std::vector<std::vector<float>> spoken;
    const QList<test::SpeechSentence> sentences = test::speechSentences(why);
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const QString wav = dir.filePath(QStringLiteral("%1.wav").arg(i));
        const QString voice = voiceOf ? voiceOf(i) : sentences[i].voice;
        if (!test::speak(sentences[i].text, voice, wav, why))
            return std::nullopt;
        auto samples = AudioFileFeed::readWav(wav);
        if (!samples) {
            *why = samples.error();
            return std::nullopt;
        }
        spoken.push_back(std::move(samples.value()));
    }
    if (spoken.empty())
        return std::nullopt;
    std::vector<float> tape;
    for (size_t i = 0; tape.size() < size_t(tapeSeconds * 16000); i = (i + 1) % spoken.size()) {
        if (script)
            script->append(sentences[qsizetype(i)].text);
        tape.insert(tape.end(), spoken[i].begin(), spoken[i].end());
        tape.insert(tape.end(), pauseSamples, 0.0f);
    }
    return tape;
}

// The packaged recognizer behind a transcriber that reports nothing; none when it does not load.
inline std::unique_ptr<Transcriber> loadedTranscriber()
{
    TranscriberBackends backends;
    backends.bundled = std::make_shared<PocketsphinxRecognizer>();
    auto transcriber = std::make_unique<Transcriber>(std::move(backends), nullptr,
        TranscriberSinks {[](const QString&) {}, [](ErrorArea, const QString&, const QString&) {},
            [](const QString&, const QString&) {}});
    if (!transcriber->ensureLoaded(QStringLiteral("small.en")))
        return nullptr;
    return transcriber;
}

// The recorder's partials, checkpoint and session marker in `dir`, a plain vault and no log, on `clock`.
inline MeetingRecorder::Options recorderOptions(const QTemporaryDir& dir, MeetingRecorder::Clock clock)
{
    MeetingRecorder::Options options;
    options.clock = std::move(clock);
    options.partials = PartialStore {dir.filePath(QStringLiteral("partials"))};
    options.checkpoints = MeetingCheckpointStore {dir.filePath(QStringLiteral("meeting-checkpoint.json"))};
    options.markerURL = dir.filePath(QStringLiteral("meeting-session.marker"));
    options.lockState = [] { return vaultcrypto::VaultLockState::plaintext(); };
    options.log = [](const QString&) {};
    return options;
}

// The other side of a call: the same sentences half a tape later, softer, as a call's far end sounds.
inline std::vector<float> farSide(const std::vector<float>& mic)
{
    std::vector<float> system(mic.size());
    for (size_t i = 0; i < mic.size(); ++i)
        system[i] = 0.6f * mic[(i + mic.size() / 2) % mic.size()];
    return system;
}

constexpr size_t kBenchTick = 1600;

// Both lanes played 100 ms a tick on a virtual clock; `pace` runs before each tick and may wait for the work the
// last one started; while `realPace` answers true a tick also waits until 100 ms of wall time have passed since the
// one before.
class TwoLanePlayer {
public:
    TwoLanePlayer(const std::vector<float>& mic, const std::vector<float>& system, SampleBuffer& micBuffer,
        SampleBuffer& systemBuffer)
        : m_mic(mic)
        , m_system(system)
        , m_micBuffer(micBuffer)
        , m_systemBuffer(systemBuffer)
    {
    }
    std::function<void()> pace;
    std::function<bool()> realPace;

    MeetingRecorder::Clock clock()
    {
        MeetingRecorder::Clock c;
        c.now = [clock = m_clock] { return clock->now(); };
        c.sleep = [this](double) { play(); };
        c.wake = [clock = m_clock] { clock->close(); };
        return c;
    }
    void waitForEnd()
    {
        std::unique_lock lock(m_mutex);
        m_ended.wait(lock, [&] { return m_done; });
    }

private:
    void play()
    {
        if (m_played >= m_mic.size()) {
            {
                std::lock_guard lock(m_mutex);
                m_done = true;
            }
            m_ended.notify_all();
            m_clock->sleep(1e9);
            return;
        }
        if (pace)
            pace();
        if (realPace && realPace())
            std::this_thread::sleep_until(m_lastTick + std::chrono::milliseconds(100));
        m_lastTick = std::chrono::steady_clock::now();
        const size_t n = std::min(kBenchTick, m_mic.size() - m_played);
        m_micBuffer.append(std::span<const float>(m_mic.data() + m_played, n));
        m_systemBuffer.append(std::span<const float>(m_system.data() + m_played, n));
        m_played += n;
        m_clock->advance(0.1);
    }

    const std::vector<float>& m_mic;
    const std::vector<float>& m_system;
    SampleBuffer& m_micBuffer;
    SampleBuffer& m_systemBuffer;
    std::shared_ptr<test::VirtualClock> m_clock = std::make_shared<test::VirtualClock>();
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::chrono::steady_clock::time_point m_lastTick = std::chrono::steady_clock::now();
    size_t m_played = 0;
    bool m_done = false;
};

// Runs `work` over both lanes at once; the wall seconds.
template<typename F> double bothLanesInParallel(const std::vector<float>& mic, const std::vector<float>& system, F work)
{
    QElapsedTimer wall;
    wall.start();
    std::thread a([&] { work(mic); });
    std::thread b([&] { work(system); });
    a.join();
    b.join();
    return double(wall.nsecsElapsed()) / 1e9;
}

} // namespace tollvane::bench
