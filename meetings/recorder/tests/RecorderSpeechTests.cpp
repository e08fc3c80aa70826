#include "meetings/lane/MicSource.h"
#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/MeetingRecorder.h"

#include "meetings/recorder/tests/BundledTranscriber.h"
#include "meetings/recorder/tests/RecorderTape.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/audio/AudioFileFeed.h"
#include "platform/audio/PulseAudioDevices.h"
#include "speech/Transcriber.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"
#include "testing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <mutex>

using namespace tollvane;

namespace {

// These cases check decoded words: a loaded machine must not have the Stop limit put preview words in their place.
constexpr double kDecodeEveryChunk = 60.0;

struct Spoken {
    QString text;
    std::vector<float> samples;
};

std::vector<Spoken> spokenSet(QString* why)
{
    std::vector<Spoken> out;
    const QString dir = test::makeTempDir(QStringLiteral("recorder-speech"));
    const QList<test::SpeechSentence> sentences = test::speechSentences(why);
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const QString wav = QStringLiteral("%1/%2.wav").arg(dir).arg(i);
        if (!test::canSpeak(sentences[i].voice, why) || !test::speak(sentences[i].text, sentences[i].voice, wav, why))
            return {};
        auto samples = AudioFileFeed::readWav(wav);
        if (!samples) {
            *why = samples.error();
            return {};
        }
        out.push_back({sentences[i].text, std::move(samples.value())});
    }
    return out;
}

QString withoutLabels(const QString& transcript)
{
    QStringList lines = transcript.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line.remove(QRegularExpression(QStringLiteral("^(Me|Them): ")));
    return lines.join(QLatin1Char(' '));
}

} // namespace

// Three minutes of spoken sentences through the recorder's loop on a virtual clock: the chunk seams cost no more
// than a few words against decoding each sentence alone, and no word is doubled across a seam.
TEST(RecorderSpeech, ThreeMinutesDecodeAsWellAsSentenceBySentence)
{
    QString why;
    const std::vector<Spoken> set = spokenSet(&why);
    ASSERT_FALSE(set.empty()) << why.toStdString();

    const std::unique_ptr<Transcriber> loaded = test::bundledTranscriber();
    ASSERT_TRUE(loaded);
    Transcriber& transcriber = *loaded;

    // The tape: the set over and over with a second of silence after each sentence, to three minutes.
    std::vector<float> tape;
    QStringList reference;
    QStringList oneByOne;
    QStringList alone(int(set.size()));
    for (size_t i = 0; tape.size() < size_t(180 * 16000); i = (i + 1) % set.size()) {
        const Spoken& s = set[i];
        if (alone[int(i)].isEmpty()) {
            QStringList words;
            for (const DecodedSegment& d :
                transcriber.transcribeSegments(s.samples, MeetingAudioPath::microphone, false, QStringLiteral("ref")))
                words.append(d.text);
            alone[int(i)] = words.join(QLatin1Char(' '));
        }
        tape.insert(tape.end(), s.samples.begin(), s.samples.end());
        tape.insert(tape.end(), 16000, 0.0f);
        reference.append(s.text);
        oneByOne.append(alone[int(i)]);
    }

    QTemporaryDir dir;
    SampleBuffer buffer;
    test::RecorderTape player(tape, buffer);
    MeetingRecorder::Clock c = player.clock();
    MeetingRecorder::Options options;
    options.clock = c;
    options.partials = PartialStore {dir.filePath(QStringLiteral("partials"))};
    options.checkpoints = MeetingCheckpointStore {dir.filePath(QStringLiteral("meeting-checkpoint.json"))};
    options.markerURL = dir.filePath(QStringLiteral("meeting-session.marker"));
    options.lockState = [] { return vaultcrypto::VaultLockState::plaintext(); };
    options.log = [](const QString&) {};
    options.stopDecodeSeconds = kDecodeEveryChunk;
    MeetingRecorder recorder(
        &transcriber, {[](bool) { return std::optional<QString>(); }, [] {}, &buffer}, std::move(options));
    ASSERT_FALSE(recorder.start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson).has_value());
    player.waitForEnd();
    const QString transcript = withoutLabels(recorder.stop());

    const QString spoken = reference.join(QLatin1Char(' '));
    const double chunked = test::wordErrorRate(spoken, transcript);
    const double separately = test::wordErrorRate(spoken, oneByOne.join(QLatin1Char(' ')));
    std::printf("word error rate: chunked %.3f, sentence by sentence %.3f\n", chunked, separately);
    EXPECT_LE(chunked, separately + 0.05) << "chunked " << chunked << " alone " << separately;
    EXPECT_GE(recorder.chunkEpoch(), 8);

    // At each seam the new chunk's first word is not the previous chunk's last word said again.
    const QList<TranscriptSegment> segments = recorder.segments();
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QStringList before = test::normalizedWords(segments[i - 1].text);
        const QStringList after = test::normalizedWords(segments[i].text);
        if (before.isEmpty() || after.isEmpty())
            continue;
        EXPECT_NE(before.constLast(), after.constFirst())
            << segments[i - 1].text.toStdString() << " | " << segments[i].text.toStdString();
    }
}

namespace {

constexpr const char* kChildDirVariable = "TOLLVANE_RECORDER_CRASH_DIR";

} // namespace

// The child of the crash check: records the first sentences of the set on a virtual clock, then waits, still
// recording, for the parent's SIGKILL. Skipped unless the parent started it.
TEST(RecorderCrash, Child)
{
    const QString folder = qEnvironmentVariable(kChildDirVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by RecorderCrash.KilledRecorderLeavesItsWords";
    QString why;
    const std::vector<Spoken> set = spokenSet(&why);
    ASSERT_FALSE(set.empty()) << why.toStdString();
    const std::unique_ptr<Transcriber> loaded = test::bundledTranscriber();
    ASSERT_TRUE(loaded);
    Transcriber& transcriber = *loaded;
    std::vector<float> tape;
    for (size_t i = 0; tape.size() < size_t(20 * 16000); ++i) {
        tape.insert(tape.end(), set[i].samples.begin(), set[i].samples.end());
        tape.insert(tape.end(), 16000, 0.0f);
    }
    SampleBuffer buffer;
    test::RecorderTape player(tape, buffer);
    MeetingRecorder::Clock c = player.clock();
    MeetingRecorder::Options options;
    options.clock = c;
    options.partials = PartialStore {folder + QStringLiteral("/partials")};
    options.checkpoints = MeetingCheckpointStore {folder + QStringLiteral("/meeting-checkpoint.json")};
    options.markerURL = folder + QStringLiteral("/meeting-session.marker");
    options.lockState = [] { return vaultcrypto::VaultLockState::plaintext(); };
    options.log = [](const QString&) {};
    options.stopDecodeSeconds = kDecodeEveryChunk;
    MeetingRecorder recorder(
        &transcriber, {[](bool) { return std::optional<QString>(); }, [] {}, &buffer}, std::move(options));
    ASSERT_FALSE(recorder.start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson).has_value());
    player.waitForEnd();
    for (;;)
        QThread::sleep(60); // until killed
}

TEST(RecorderCrash, KilledRecorderLeavesItsWords)
{
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDirVariable), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RecorderCrash.Child")});
    ASSERT_TRUE(child.waitForStarted());
    const QString checkpointPath = dir.filePath(QStringLiteral("meeting-checkpoint.json"));
    QElapsedTimer waited;
    waited.start();
    std::optional<MeetingCheckpoint> checkpoint;
    // The first checkpoint, written at the start, holds no words yet. The kill waits for audio spilled past what the
    // checkpoint covers: on a loaded machine the check may come before the next samples reached the disk.
    const MeetingAudioSpill spilled = MeetingAudioSpill::besideCheckpoint(checkpointPath);
    const auto spilledPast = [&] {
        return checkpoint && spilled.lane(AudioSource::mic).sampleCount(checkpoint->sessionID)
            > checkpoint->micSamplesCovered.value_or(0);
    };
    while ((!checkpoint || checkpoint->transcript.isEmpty() || !spilledPast()) && waited.elapsed() < 120000
        && child.state() == QProcess::Running) {
        child.waitForFinished(200);
        checkpoint = MeetingCheckpointStore::read(checkpointPath, vaultcrypto::VaultLockState::plaintext());
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    ASSERT_TRUE(checkpoint.has_value()) << child.readAllStandardOutput().toStdString();

    // The first chunk's words are the first sentences.
    QString why;
    const QList<test::SpeechSentence> sentences = test::speechSentences(&why);
    ASSERT_GE(sentences.size(), 2);
    const QString firstTwo = sentences[0].text + QLatin1Char(' ') + sentences[1].text;
    const QString heard = withoutLabels(checkpoint->transcript);
    EXPECT_LE(test::wordErrorRate(firstTwo, heard.section(QLatin1Char(' '), 0, 20)), 0.5) << heard.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("meeting-session.marker"))));
    const QStringList partials = QDir(dir.filePath(QStringLiteral("partials"))).entryList(QDir::Files);
    EXPECT_EQ(partials.size(), 1);
    // The audio after what the checkpoint covers is on disk for recovery.
    const MeetingAudioSpill spill = MeetingAudioSpill::besideCheckpoint(checkpointPath);
    EXPECT_GT(
        spill.lane(AudioSource::mic).sampleCount(checkpoint->sessionID), checkpoint->micSamplesCovered.value_or(0));
}

namespace {

template<typename F> auto onThreadOf(QObject* object, F work)
{
    decltype(work()) result {};
    QMetaObject::invokeMethod(
        object, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

// Forty seconds of the sentence set spoken into the private server's microphone and recorded as it is said, on the
// real clock: the transcript is as good as the sentences decoded one by one, and no word is doubled at a seam.
TEST(RecorderSpeech, FortySecondsRecordedInRealTime)
{
    test::PrivatePulseAudio server;
    TOLLVANE_START_PRIVATE_PULSE(server);
    QString why;
    const QList<test::SpeechSentence> sentences = test::speechSentences(&why);
    ASSERT_FALSE(sentences.isEmpty()) << why.toStdString();
    const QString dir = test::makeTempDir(QStringLiteral("recorder-realtime"));

    const std::unique_ptr<Transcriber> loaded = test::bundledTranscriber();
    ASSERT_TRUE(loaded);
    Transcriber& transcriber = *loaded;

    // The tape: sentences with a second of quiet after each, to forty seconds, as one file for the player.
    QStringList parts;
    QStringList reference;
    QStringList oneByOne;
    double seconds = 0;
    for (qsizetype i = 0; seconds < 40; ++i) {
        const test::SpeechSentence& s = sentences[i % sentences.size()];
        const QString wav = QStringLiteral("%1/%2.wav").arg(dir).arg(i);
        const QString padded = QStringLiteral("%1/%2-padded.wav").arg(dir).arg(i);
        ASSERT_TRUE(test::canSpeak(s.voice, &why) && test::speak(s.text, s.voice, wav, &why)) << why.toStdString();
        ASSERT_TRUE(test::sox({wav, padded, QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("1")}, &why))
            << why.toStdString();
        const auto samples = AudioFileFeed::readWav(padded);
        ASSERT_TRUE(samples) << samples.error().toStdString();
        seconds += double(samples.value().size()) / 16000.0;
        QStringList words;
        for (const DecodedSegment& d :
            transcriber.transcribeSegments(samples.value(), MeetingAudioPath::microphone, false, QStringLiteral("ref")))
            words.append(d.text);
        oneByOne.append(words.join(QLatin1Char(' ')));
        reference.append(s.text);
        parts.append(padded);
    }
    const QString tape = dir + QStringLiteral("/tape.wav");
    ASSERT_TRUE(test::sox(parts + QStringList {tape}, &why)) << why.toStdString();

    // The microphone on a thread of its own, as the application runs it.
    PulseAudioDevices devices(server.serverAddress());
    QThread micThread;
    micThread.start();
    auto* mic = new MicSource(devices);
    mic->moveToThread(&micThread);
    QTemporaryDir files;
    MeetingRecorder::Options options;
    options.partials = PartialStore {files.filePath(QStringLiteral("partials"))};
    options.checkpoints = MeetingCheckpointStore {files.filePath(QStringLiteral("meeting-checkpoint.json"))};
    options.markerURL = files.filePath(QStringLiteral("meeting-session.marker"));
    options.lockState = [] { return vaultcrypto::VaultLockState::plaintext(); };
    options.log = [](const QString&) {};
    options.stopDecodeSeconds = kDecodeEveryChunk;
    auto recorder = std::make_unique<MeetingRecorder>(&transcriber,
        MeetingRecorder::MicLane {
            [mic](bool live) { return onThreadOf(mic, [&] { return mic->start(live, std::nullopt); }); },
            [mic] {
                onThreadOf(mic, [&] {
                    mic->stop();
                    return true;
                });
            },
            &mic->buffer(), [mic] { return onThreadOf(mic, [&] { return mic->liveDevice(); }); }},
        std::move(options));

    ASSERT_FALSE(recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson).has_value());
    EXPECT_TRUE(recorder->liveDisplaySnapshot().micName.has_value());
    QElapsedTimer clock;
    clock.start();
    QString playError;
    const bool played = server.play(tape, &playError);
    const qint64 playedMs = clock.elapsed();
    QThread::msleep(1500); // the player's last samples reach the capture
    const QString transcript = withoutLabels(recorder->stop());
    const int chunks = recorder->chunkEpoch();
    const QList<TranscriptSegment> segments = recorder->segments();
    recorder.reset();
    QMetaObject::invokeMethod(
        mic, [mic] { delete mic; }, Qt::BlockingQueuedConnection);
    micThread.quit();
    micThread.wait();
    ASSERT_TRUE(played) << playError.toStdString();
    EXPECT_GE(playedMs, 38000); // played as it is said

    const QString spoken = reference.join(QLatin1Char(' '));
    const double live = test::wordErrorRate(spoken, transcript);
    const double separately = test::wordErrorRate(spoken, oneByOne.join(QLatin1Char(' ')));
    std::printf("real time: word error rate %.3f, sentence by sentence %.3f, %d chunks in %.1f s\n", live, separately,
        chunks, double(playedMs) / 1000.0);
    EXPECT_LE(live, separately + 0.05) << transcript.toStdString();
    EXPECT_GE(chunks, 3); // at least two cuts of the loop and the stop's drain
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QStringList before = test::normalizedWords(segments[i - 1].text);
        const QStringList after = test::normalizedWords(segments[i].text);
        if (before.isEmpty() || after.isEmpty())
            continue;
        EXPECT_NE(before.constLast(), after.constFirst())
            << segments[i - 1].text.toStdString() << " | " << segments[i].text.toStdString();
    }
}
