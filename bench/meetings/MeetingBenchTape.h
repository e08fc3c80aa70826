#pragma once
// What the meeting benches share: two cores to run on, ten minutes of flite sentences (the word-error-rate set
// over and over, a second of silence after each) as one 16 kHz tape, the packaged recognizer loaded, and the
// recorder's stores in a temporary folder.
#include "meetings/recorder/MeetingRecorder.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/audio/AudioFileFeed.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "speech/Transcriber.h"
#include "testing/SpeechFixtures.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <sched.h>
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

// None, with the reason, when a sentence cannot be spoken or read back.
inline std::optional<std::vector<float>> tenMinuteTape(const QTemporaryDir& dir, QString* why)
{
    std::vector<std::vector<float>> spoken;
    const QList<test::SpeechSentence> sentences = test::speechSentences(why);
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const QString wav = dir.filePath(QStringLiteral("%1.wav").arg(i));
        if (!test::speak(sentences[i].text, sentences[i].voice, wav, why))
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
    for (size_t i = 0; tape.size() < size_t(600 * 16000); i = (i + 1) % spoken.size()) {
        tape.insert(tape.end(), spoken[i].begin(), spoken[i].end());
        tape.insert(tape.end(), 16000, 0.0f);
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

} // namespace tollvane::bench
