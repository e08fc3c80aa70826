#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/recorder/MeetingFragmentGuard.h"
#include "meetings/recorder/MeetingPartialLine.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/recorder/MeetingSessionMarker.h"

#include "meetings/recorder/tests/RecorderTape.h"
#include "testing/TestEnv.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"
#include "speech/Transcriber.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <deque>
#include <future>
#include <thread>
#include <mutex>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

// A recorder over a tape of audio, with the decoder's texts scripted.
struct RecorderRig {
    QTemporaryDir dir;
    SampleBuffer buffer;
    std::vector<float> tape;
    std::unique_ptr<test::RecorderTape> player;
    std::mutex mutex;
    QStringList log;
    std::deque<QString> script; // the decoder's texts, one per decode
    std::vector<size_t> windows;
    std::function<std::optional<QString>(const QString&)> loadModel;
    std::function<std::optional<QString>()> residentModel;
    std::optional<AudioDeviceIdentity> device;
    MeetingRecorder::InputDevices inputDevices;
    std::vector<std::optional<uint32_t>> startedOn; // the device of each microphone start
    std::function<std::optional<QString>(std::optional<uint32_t>)> switchInput;
    std::function<void()> forgetEchoLag;
    Transcriber* transcriber = nullptr; // decodes through it instead of the script when set
    std::function<void()> beforeDecode; // each chunk's decode calls it first
    std::function<CallMuteFollow::ProbeResult(const std::optional<CallSource>&)> muteProbe;
    std::function<void()> beforePlay; // the loop's thread calls it before each tenth of a second of tape
    std::function<VaultLockState()> lockState = [] { return VaultLockState::plaintext(); };
    std::unique_ptr<MeetingRecorder> recorder;

    QString partialsDir() const { return dir.filePath(QStringLiteral("partials")); }
    QString checkpointURL() const { return dir.filePath(QStringLiteral("meeting-checkpoint.json")); }
    QString markerURL() const { return dir.filePath(QStringLiteral("meeting-session.marker")); }

    void build()
    {
        player = std::make_unique<test::RecorderTape>(tape, buffer);
        MeetingRecorder::Clock c = player->clock();
        if (beforePlay)
            c.sleep = [this, sleep = c.sleep](double seconds) {
                beforePlay();
                sleep(seconds);
            };
        c.wallNow = [] { return QDateTime(QDate(2026, 12, 19), QTime(14, 32, 5)); };
        MeetingRecorder::Options options;
        options.clock = c;
        options.partials = PartialStore {partialsDir()};
        options.checkpoints = MeetingCheckpointStore {checkpointURL()};
        options.markerURL = markerURL();
        options.lockState = lockState;
        options.log = [this](const QString& line) {
            std::lock_guard lock(mutex);
            log.append(line);
        };
        if (residentModel)
            options.residentModel = residentModel;
        options.inputDevices = inputDevices;
        options.loadModel = loadModel ? loadModel : [](const QString& model) { return std::optional<QString>(model); };
        if (!transcriber)
            options.decode = [this](const std::vector<float>& window, MeetingAudioPath, bool, const QString& label) {
                // The script answers the chunks' decodes; a live preview's decode finds nothing.
                if (label.startsWith(QLatin1String("preview")))
                    return QList<DecodedSegment>();
                if (beforeDecode)
                    beforeDecode();
                std::lock_guard lock(mutex);
                windows.push_back(window.size());
                QList<DecodedSegment> out;
                if (!script.empty()) {
                    DecodedSegment segment;
                    segment.text = script.front();
                    segment.end = float(double(window.size()) / 16000.0);
                    script.pop_front();
                    if (!segment.text.isEmpty())
                        out.append(segment);
                }
                return out;
            };
        MeetingRecorder::MicLane lane {
            [](bool) { return std::optional<QString>(); }, [] {}, &buffer, [this] { return device; }};
        if (inputDevices.resolve)
            lane.startOn = [this](bool, std::optional<uint32_t> id) {
                std::lock_guard lock(mutex);
                startedOn.push_back(id);
                return std::optional<QString>();
            };
        lane.switchInput = switchInput;
        options.forgetEchoLag = forgetEchoLag;
        options.callMuteProbe = muteProbe;
        recorder = std::make_unique<MeetingRecorder>(transcriber, std::move(lane), options);
    }

    void waitForTapeEnd() { player->waitForEnd(); }
    QStringList logged()
    {
        std::lock_guard lock(mutex);
        return log;
    }

    QStringList partialRecords() const
    {
        QFile file(QDir(partialsDir()).filePath(recorder->sessionID() + QStringLiteral(".md")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList records;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("rdseg1")))
                records.append(line);
        }
        return records;
    }
};

} // namespace

TEST(MeetingRecorder, DecodesChunksAndStitchesTheSeam)
{
    RecorderRig rig;
    rig.tape.assign(40 * 16000, 0.3f); // speech throughout: the 28 s ceiling cuts
    rig.script = {QStringLiteral("... hello everyone we should ship it"), QStringLiteral("ship it on Friday …")};
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    EXPECT_TRUE(QFile::exists(rig.markerURL()));
    rig.waitForTapeEnd();
    const QString transcript = rig.recorder->stop();

    EXPECT_EQ(transcript, QStringLiteral("Me: hello everyone we should ship it on Friday"));
    EXPECT_EQ(rig.windows, std::vector<size_t>({448000, 16000 + 192000}));
    EXPECT_TRUE(rig.log.contains(QStringLiteral("meeting: chunk boundary cut (hardCeiling) after 28.0s pause=0.30s")));
    const QList<TranscriptSegment> segments = rig.recorder->segments();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_NEAR(segments[0].start, 0, 1e-6);
    EXPECT_NEAR(segments[1].start, 27, 1e-6); // the carried second puts the window one second early
    EXPECT_EQ(rig.recorder->sessionID().left(7), QStringLiteral("143205-"));

    const QStringList records = rig.partialRecords();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(MeetingPartialLine::decode(records[1])->text, QStringLiteral("on Friday"));

    // The stop's drain came 12 s after the first checkpoint: not due yet, the first stays.
    const auto checkpoint = MeetingCheckpointStore::read(rig.checkpointURL(), VaultLockState::plaintext());
    ASSERT_TRUE(checkpoint.has_value());
    EXPECT_EQ(checkpoint->transcript, QStringLiteral("Me: hello everyone we should ship it"));
    EXPECT_EQ(checkpoint->sessionID, rig.recorder->sessionID());
}

TEST(MeetingRecorder, CutsAtAPauseAndSkipsTinyWindows)
{
    RecorderRig rig;
    rig.tape.assign(size_t(15.1 * 16000) + 1000, 0.0f);
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson).has_value());
    rig.waitForTapeEnd();
    EXPECT_EQ(rig.recorder->stop(), QString());
    EXPECT_TRUE(rig.log.contains(QStringLiteral("meeting: chunk boundary cut (speechPause) after 15.1s pause=0.30s")));
    EXPECT_TRUE(rig.log.contains(QStringLiteral("meeting: in-person mode, mic only")));
    // The last 1000 samples plus the carry are decoded at stop: after a pause only its quiet 0.3 s is carried, so
    // nothing said before it is decoded twice. Before that decode the checkpoint says how much of the spilled audio
    // the (empty) transcript covers: the first chunk; the spill holds every sample.
    EXPECT_EQ(rig.windows, std::vector<size_t>({151 * 1600, 4800 + 1000}));
    const auto checkpoint = MeetingCheckpointStore::read(rig.checkpointURL(), VaultLockState::plaintext());
    ASSERT_TRUE(checkpoint);
    EXPECT_EQ(checkpoint->transcript, QString());
    EXPECT_EQ(checkpoint->micSamplesCovered, 151 * 1600);
    EXPECT_EQ(rig.recorder->audioSpill().lane(AudioSource::mic).sampleCount(rig.recorder->sessionID()),
        qsizetype(rig.tape.size()));
    EXPECT_EQ(rig.recorder->chunkEpoch(), 2);
}

// A pause of the conversation after some seconds of speech is cut at once: the drains keep up with the meeting and
// the stop's decode holds only what came after the last pause.
TEST(MeetingRecorder, APauseAfterSecondsOfSpeechIsDecodedBeforeTheStop)
{
    RecorderRig rig;
    rig.tape.assign(size_t(6 * 16000), 0.3f);
    rig.tape.resize(size_t(9 * 16000), 0.0f);
    rig.tape.resize(size_t(11 * 16000), 0.3f);
    rig.script = {QStringLiteral("we ship on friday"), QStringLiteral("agreed")};
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson).has_value());
    rig.waitForTapeEnd();
    EXPECT_EQ(rig.recorder->stop(), QStringLiteral("Me: we ship on friday agreed"));
    ASSERT_EQ(rig.windows.size(), 2u);
    // Cut three quiet ticks into the pause; the stop's window is the rest of the pause and the last two seconds.
    EXPECT_EQ(rig.windows[0], size_t(63 * 1600));
    EXPECT_EQ(rig.windows[1], rig.tape.size() - rig.windows[0] + 3 * 1600);
}

// What a kill during Stop's last decode leaves: the checkpoint of the chunks before, with the count of samples
// it covers, and every sample in the spill; recovery decodes the rest from there.
TEST(MeetingRecorder, ADecodeAtStopFindsTheCheckpointAndTheLastChunksAudioOnDisk)
{
    RecorderRig rig;
    rig.tape.assign(35 * 16000, 0.3f); // the 28 s ceiling cuts once; 7 s are left for the stop
    rig.script = {QStringLiteral("we ship on friday"), QStringLiteral("and test on monday")};
    int decodes = 0;
    std::optional<MeetingCheckpoint> atLastDecode;
    qsizetype spilledAtLastDecode = 0;
    rig.beforeDecode = [&] {
        if (++decodes != 2)
            return;
        atLastDecode = MeetingCheckpointStore::read(rig.checkpointURL(), VaultLockState::plaintext());
        spilledAtLastDecode = rig.recorder->audioSpill().lane(AudioSource::mic).sampleCount(atLastDecode->sessionID);
    };
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson).has_value());
    rig.waitForTapeEnd();
    const QString sessionID = rig.recorder->sessionID();
    EXPECT_EQ(rig.recorder->stop(), QStringLiteral("Me: we ship on friday and test on monday"));

    ASSERT_TRUE(atLastDecode.has_value()) << "no checkpoint on disk while the last chunk decoded";
    EXPECT_EQ(atLastDecode->transcript, QStringLiteral("Me: we ship on friday"));
    ASSERT_TRUE(atLastDecode->micSamplesCovered.has_value());
    EXPECT_GT(*atLastDecode->micSamplesCovered, 27 * 16000);
    EXPECT_EQ(spilledAtLastDecode, qsizetype(rig.tape.size())) << "every sample is on disk before the last decode";
    const QFileInfo spillFile(
        QDir(rig.recorder->audioSpill().lane(AudioSource::mic).dir).filePath(sessionID + QStringLiteral(".pcm")));
    EXPECT_EQ(spillFile.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions())
        << "owner only";

    // Recovery decodes only what the checkpoint does not cover.
    std::vector<size_t> decoded;
    const QString recovered = rig.recorder->audioSpill().recoveredTranscript(
        *atLastDecode,
        [&](const std::vector<float>& window, MeetingAudioPath) {
            decoded.push_back(window.size());
            return QList<DecodedSegment> {{QStringLiteral(" and test on monday"), 0, 2, 0, 0}};
        },
        VaultLockState::plaintext());
    EXPECT_EQ(recovered, QStringLiteral("Me: we ship on friday\nMe: and test on monday"));
    EXPECT_EQ(decoded, std::vector<size_t>({size_t(qsizetype(rig.tape.size()) - *atLastDecode->micSamplesCovered)}));
}

// A decode that takes seconds (a loaded machine, a turn-on beside it) holds the recorder's queue: what is said
// meanwhile still reaches the spill within a second or so, so a kill during the decode loses no more.
TEST(MeetingRecorder, AudioSaidDuringALongDecodeReachesTheSpillBeforeTheDecodeEnds)
{
    RecorderRig rig;
    rig.tape.assign(29 * 16000, 0.3f); // the 28 s ceiling cuts once
    rig.script = {QStringLiteral("we ship on friday")};
    qsizetype spilledBefore = -1;
    bool reached = false;
    int decodes = 0;
    rig.beforeDecode = [&] {
        if (++decodes != 1)
            return;
        const AudioSpillStore mic = rig.recorder->audioSpill().lane(AudioSource::mic);
        const QString sessionID = mic.list().value(0);
        spilledBefore = mic.sampleCount(sessionID);
        // Two seconds said while this decode runs.
        rig.buffer.append(std::vector<float>(2 * 16000, 0.2f));
        reached = test::waitFor(
            [&] { return mic.sampleCount(sessionID) >= spilledBefore + 2 * 16000; }, test::scaledMs(5000));
    };
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson).has_value());
    rig.waitForTapeEnd();
    EXPECT_EQ(rig.recorder->stop(), QStringLiteral("Me: we ship on friday"));
    ASSERT_GT(spilledBefore, 0) << "the chunk's own audio is spilled before its decode";
    EXPECT_TRUE(reached) << "the audio said during the decode waited for its end";
}

// Encryption turned on while a meeting records: the spill holds no sample plain after the turn-on, from its first
// on, and loses none of those spilled before, meanwhile or after (the turn-on converting it while appends taken
// with the plain state are still on their way).
TEST(MeetingRecorder, ASpillConvertedAtTheTurnOnIsSealedFromItsStartAndLosesNoSample)
{
    RecorderRig rig;
    rig.tape.resize(35 * 16000);
    for (size_t i = 0; i < rig.tape.size(); ++i)
        rig.tape[i] = float(0.4 * std::sin(double(i) * 2 * M_PI * 440 / 16000) + 0.1 * std::sin(double(i) * 0.013));
    rig.script = {QStringLiteral("we ship on friday"), QStringLiteral("and test on monday")};
    const SecureBytes key(QByteArray(32, '\x3c'));
    vaultcrypto::VaultCryptoSession::reset();
    int played = 0;
    rig.beforePlay = [&] {
        if (++played != 100)
            return;
        vaultcrypto::VaultCeremonyBarrier::ceremony([&] {
            for (const AudioSource lane : {AudioSource::mic, AudioSource::system})
                rig.recorder->audioSpill().lane(lane).bringTo(vaultcrypto::VaultMigrationDirection::encrypt, key);
            vaultcrypto::VaultCryptoSession::setCurrent(VaultLockState::unlocked(key));
        });
    };
    int decodes = 0;
    QByteArray onDisk;
    QList<float> spilled;
    rig.beforeDecode = [&] {
        if (++decodes != 2)
            return;
        // The stop holds the recorder: the session is the one spill there is.
        const AudioSpillStore mic = rig.recorder->audioSpill().lane(AudioSource::mic);
        const QString sessionID = mic.list().value(0);
        QFile file(QDir(mic.dir).filePath(sessionID + QStringLiteral(".pcm")));
        if (file.open(QIODevice::ReadOnly))
            onDisk = file.readAll();
        spilled = mic.loadSamples(sessionID, 0, VaultLockState::unlocked(key));
    };
    // As in the program: the session's state as each append is taken.
    rig.lockState = [] { return vaultcrypto::VaultCryptoSession::current(); };
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson).has_value());
    rig.waitForTapeEnd();
    EXPECT_EQ(rig.recorder->stop(), QStringLiteral("Me: we ship on friday and test on monday"))
        << rig.logged().join('\n').toStdString();
    vaultcrypto::VaultCryptoSession::reset();

    ASSERT_FALSE(onDisk.isEmpty());
    EXPECT_TRUE(vaultcrypto::SealedSidecar::isFramed(onDisk.left(32))) << "the spill begins with plain samples";
    // No stretch of the tone, as the spill writes it, is on disk.
    for (const size_t at : {size_t(0), size_t(5 * 16000), size_t(9 * 16000), size_t(20 * 16000)}) {
        QByteArray plain(64, Qt::Uninitialized);
        for (int i = 0; i < 32; ++i)
            qToLittleEndian<qint16>(AudioSpillStore::toInt16(rig.tape[at + size_t(i)]), plain.data() + 2 * i);
        EXPECT_EQ(onDisk.indexOf(plain), -1) << "plain samples at " << at;
    }
    ASSERT_EQ(spilled.size(), qsizetype(rig.tape.size()));
    for (qsizetype i = 0; i < spilled.size(); i += 97)
        ASSERT_NEAR(spilled[i], AudioSpillStore::fromInt16(AudioSpillStore::toInt16(rig.tape[size_t(i)])), 1e-6) << i;
}

// Pause takes nothing said after its click, even while a chunk's decode holds the recorder, and a new meeting
// starts with empty buffers: words said after a stop never land in the next meeting.
TEST(MeetingRecorder, NothingAfterThePauseClickIsTakenInAndTheNextMeetingStartsEmpty)
{
    RecorderRig rig;
    rig.tape.assign(29 * 16000, 0.3f); // the 28 s ceiling cuts once
    rig.script = {QStringLiteral("before the click")};
    std::promise<void> decoding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> decodes = 0;
    rig.beforeDecode = [&] {
        if (++decodes == 1) {
            decoding.set_value();
            released.wait();
        }
    };
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson).has_value());
    decoding.get_future().wait();
    rig.recorder->closeInputs(); // the click, while the first chunk decodes
    const std::vector<float> afterClick(3 * 16000, 0.5f);
    rig.buffer.append(afterClick);
    release.set_value();
    rig.recorder->pause();
    EXPECT_EQ(rig.windows.size(), 1u) << "the pause decoded audio from after its click";

    EXPECT_EQ(rig.recorder->stop(), QStringLiteral("Me: before the click"));
    // The tape's last second, unplayed at the click, would reach the next meeting as speech said in it, whenever its
    // loop got to play it before its stop: only the late buffer is the point here.
    rig.player->runOut();
    rig.buffer.append(afterClick); // a late buffer of the microphone, after the stop
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson).has_value());
    EXPECT_EQ(rig.recorder->stop(), QString());
    EXPECT_EQ(rig.windows.size(), 1u) << "the next meeting decoded the last one's late samples";
}

TEST(MeetingRecorder, StopDuringTheModelLoadClearsOnlyThisSessionsFiles)
{
    RecorderRig rig;
    MeetingCheckpointStore {rig.checkpointURL()}.write(
        {QStringLiteral("t0"), QStringLiteral("t1"), QStringLiteral("Me: left by a crash"), QStringLiteral("zoom"),
            QStringLiteral("090000-AAAAAAAA"), std::nullopt},
        VaultLockState::plaintext());
    rig.loadModel = [&](const QString&) {
        rig.recorder->stop();
        return std::optional<QString>(QStringLiteral("small.en"));
    };
    rig.build();
    EXPECT_EQ(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call),
        QString::fromLatin1(MeetingRecorder::startAborted));
    EXPECT_TRUE(rig.log.contains(QStringLiteral("meeting: start aborted, stop arrived while the model was loading")));
    EXPECT_FALSE(QFile::exists(rig.markerURL()));
    EXPECT_TRUE(QDir(rig.partialsDir()).entryList(QDir::Files).isEmpty());
    // The crash's checkpoint was moved aside by this session's first one, and stays.
    const std::optional<QString> aside
        = MeetingCheckpointStore {rig.checkpointURL()}.fileFor(QStringLiteral("090000-AAAAAAAA"));
    ASSERT_TRUE(aside.has_value());
    const auto kept = MeetingCheckpointStore::read(*aside, VaultLockState::plaintext());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->transcript, QStringLiteral("Me: left by a crash"));
    EXPECT_FALSE(MeetingCheckpointStore {rig.checkpointURL()}.fileFor(rig.recorder->sessionID()));
    EXPECT_FALSE(rig.recorder->audioSpill().exists(rig.recorder->sessionID()));
}

TEST(MeetingRecorder, FallbackModelIsLogged)
{
    RecorderRig rig;
    rig.loadModel = [](const QString&) { return std::optional<QString>(QStringLiteral("base.en")); };
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("distil-large-v3"), MeetingCaptureMode::call).has_value());
    EXPECT_EQ(rig.recorder->meetingModel(), QStringLiteral("base.en"));
    EXPECT_TRUE(rig.log.contains(QStringLiteral("meeting: whisper model base.en reason=fallback")));
    rig.recorder->stop();
}

namespace {

// A recognizer whose every decode answers with the same segments, for the path through the real transcriber.
class RepeatingRecognizer final : public SpeechRecognizer {
public:
    explicit RepeatingRecognizer(QString text)
        : m_text(std::move(text))
    {
    }
    QString backendName() const override { return QStringLiteral("repeating"); }
    QStringList availableModels() const override { return {QStringLiteral("en-us")}; }
    Result<std::unique_ptr<RecognizerPipeline>, RecognizerError> load(const RecognizerConfig&) override
    {
        using Loaded = Result<std::unique_ptr<RecognizerPipeline>, RecognizerError>;
        return Loaded::ok(std::make_unique<Pipeline>(m_text));
    }

private:
    class Pipeline final : public RecognizerPipeline {
    public:
        explicit Pipeline(QString text)
            : m_text(std::move(text))
        {
        }
        QString modelName() const override { return QStringLiteral("en-us"); }
        Result<std::vector<TranscriptionResult>, RecognizerError> transcribe(
            const std::vector<float>& samples, const DecodingOptions&, std::stop_token) override
        {
            TranscriptionResult result;
            result.text = m_text;
            RecognizedSegment segment;
            segment.text = m_text;
            segment.start = 0;
            segment.end = float(double(samples.size()) / 16000.0);
            result.segments.push_back(segment);
            return Result<std::vector<TranscriptionResult>, RecognizerError>::ok({result});
        }
        const RecognizerTokenizer* tokenizer() const override { return nullptr; }
        QSet<DecodingOption> honouredOptions() const override { return {}; }

    private:
        QString m_text;
    };
    QString m_text;
};

} // namespace

// The recognizer path of the recorder runs the hallucination filter as the in-house path does: a decoder stuck in
// a loop over real speech leaves nothing in the transcript.
TEST(MeetingRecorder, RecognizerLoopsAreFilteredLikeTheInHousePath)
{
    TranscriberBackends backends;
    backends.bundled = std::make_shared<RepeatingRecognizer>(
        QStringLiteral("we will we will we will we will we will we will we will we will"));
    QStringList lines;
    std::mutex linesMutex;
    TranscriberSinks sinks {[&](const QString& line) {
                                std::lock_guard lock(linesMutex);
                                lines.append(line);
                            },
        [](ErrorArea, const QString&, const QString&) {}, [](const QString&, const QString&) {}};
    Transcriber transcriber(std::move(backends), nullptr, sinks); // built with no meeting checks, as the live one
    ASSERT_TRUE(transcriber.ensureLoaded(QStringLiteral("small.en")).has_value());

    RecorderRig rig;
    rig.tape.resize(4 * 16000);
    for (size_t i = 0; i < rig.tape.size(); ++i)
        rig.tape[i] = 0.2f * float(std::sin(double(i) * 0.05));
    rig.transcriber = &transcriber;
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson).has_value());
    rig.waitForTapeEnd();
    EXPECT_EQ(rig.recorder->stop(), QString());
    EXPECT_TRUE(rig.recorder->segments().isEmpty());
    std::lock_guard lock(linesMutex);
    EXPECT_TRUE(lines.filter(QStringLiteral("suppressed segment (repetition-loop)")).size() == 1)
        << lines.join(QLatin1Char('\n')).toStdString();
}

// After a stop the controller and the digest read what the capture did: the cuts on the time line, what the energy
// gate would have dropped, the forensics lines of each drain and emitted segment, and the summary lines in order.
TEST(MeetingRecorder, StopLeavesTheRecordsAndTheSummaryLines)
{
    RecorderRig rig;
    rig.tape.assign(40 * 16000, 0.3f);
    rig.script = {QStringLiteral("hello everyone we should ship it"), QStringLiteral("ship it on Friday")};
    rig.device = AudioDeviceIdentity {42, QStringLiteral("USB headset")};
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    rig.waitForTapeEnd();
    rig.recorder->stop();

    const QList<MeetingChunkBoundary> cuts = rig.recorder->chunkBoundaries();
    ASSERT_EQ(cuts.size(), 1); // the stop's drain is no cut of the loop
    EXPECT_EQ(cuts[0].index, 0);
    EXPECT_EQ(cuts[0].start, 0);
    EXPECT_NEAR(cuts[0].end, 28.1, 0.11);
    EXPECT_EQ(cuts[0].reason, QStringLiteral("hardCeiling"));

    const QList<MeetingEnergyVerdictRecord> verdicts = rig.recorder->energyVerdicts();
    ASSERT_EQ(verdicts.size(), 2);
    for (const MeetingEnergyVerdictRecord& v : verdicts) {
        EXPECT_EQ(v.verdict, QStringLiteral("keep")); // no system lane: nothing would drop
        EXPECT_FLOAT_EQ(v.micPeak, 0.3f);
        EXPECT_EQ(v.sysPeak, 0.0f);
        EXPECT_GT(v.windowsFound, 0);
    }
    EXPECT_EQ(rig.recorder->energyGateSummary().totalMic, 2);
    EXPECT_EQ(rig.recorder->energyGateSummary().dropped, 0);
    EXPECT_GE(rig.recorder->forensicsTick(), 399);

    const QStringList log = rig.logged();
    EXPECT_TRUE(log.contains(QStringLiteral("meeting-forensics: drain mic ms=28000 micRMS=0.3000 sysRMS=0.0000 "
                                            "aec[ran=0 aligned=0 lag=none] lagTracked=nil lagRaw=nil conf=0.00 "
                                            "accepted=no")))
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("meeting: energy observe: would drop 0 of 1 mic segments")));
    // The line's words stay out of the plain log: its length and hash tell lines apart.
    EXPECT_TRUE(log.contains(QStringLiteral("meeting-forensics: line t=0.00 label=Me source=mic len=32 seg=mic@0.00 hash=")
        + MeetingEchoPairDigest::hash(QStringLiteral("hello everyone we should ship it"))));
    EXPECT_TRUE(log.filter(QStringLiteral("ship it")).isEmpty());
    const QStringList summary {QStringLiteral("meeting: energy gate dropped 0 of 2 mic segments (window=0.1s)"),
        MeetingFragmentGuard::summaryLine(0, 2),
        QStringLiteral("meeting: mute-follow never learned the call mute state (0 probes, 0 timeouts)"),
        QStringLiteral("meeting: preview echo gate hid 0 mic previews")};
    const qsizetype first = log.indexOf(summary.first());
    ASSERT_GE(first, 0);
    EXPECT_EQ(log.mid(first, summary.size()), summary);
}

// The companion window's one read: the transcript with its line starts, the microphone it records from, and the
// system audio's state, which a call without a system lane shows as unavailable and an in-person meeting as fine.
TEST(MeetingRecorder, LiveSnapshotReadsTheTranscriptDeviceAndSystemAudio)
{
    using Status = CompanionMicLabel::SystemAudioStatus;
    struct Case {
        MeetingCaptureMode mode;
        MeetingThemHealth::Verdict verdict;
        Status shown;
    };
    const Case cases[] = {
        {MeetingCaptureMode::call, MeetingThemHealth::Verdict::unavailable, Status::unavailable},
        {MeetingCaptureMode::inPerson, MeetingThemHealth::Verdict::notApplicable, Status::ok},
    };
    for (const Case& c : cases) {
        RecorderRig rig;
        rig.tape.assign(30 * 16000, 0.3f);
        rig.script = {QStringLiteral("first words"), QStringLiteral("more words")};
        rig.device = AudioDeviceIdentity {7, QStringLiteral("Built-in Audio Analog Stereo")};
        rig.build();
        ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), c.mode).has_value());
        rig.waitForTapeEnd();
        const MeetingRecorder::LiveDisplaySnapshot live = rig.recorder->liveDisplaySnapshot();
        EXPECT_EQ(live.transcript, QStringLiteral("Me: first words"));
        ASSERT_EQ(live.lineStartSeconds.size(), 1);
        EXPECT_NEAR(live.lineStartSeconds[0].value_or(-1), 0, 1e-6);
        EXPECT_EQ(live.micName, QStringLiteral("Built-in Audio Analog Stereo"));
        EXPECT_EQ(live.micDeviceID, 7u);
        EXPECT_EQ(live.provisional, QString());
        EXPECT_FALSE(live.callMuted);
        EXPECT_EQ(live.systemAudio, c.shown);
        EXPECT_EQ(rig.recorder->themHealthVerdict(), c.verdict);
        rig.recorder->stop();
        EXPECT_EQ(rig.recorder->micSegmentCount(), 2);
        EXPECT_EQ(rig.recorder->systemSegmentCount(), 0);
        EXPECT_EQ(rig.recorder->displayLineStartSeconds().size(), 1); // both segments are one turn
    }
}

TEST(MeetingRecorder, PreviewTextDropsEllipsesAndBlankPreviews)
{
    const auto mic = [](const char* text) {
        return TranscriptSegment {AudioSource::mic, 0, 1, QString::fromUtf8(text)};
    };
    EXPECT_EQ(
        MeetingRecorder::previewText({mic("we should ship it…")}, {mic("   ")}), QStringLiteral("we should ship it"));
    EXPECT_EQ(MeetingRecorder::previewText({mic(" held ")}, {mic("and new ...")}), QStringLiteral("held and new"));
    EXPECT_EQ(MeetingRecorder::previewText({}, {}), QString());
}

// A dictation while the meeting was paused may leave another model in the transcriber: resume loads the meeting's
// again and says whether it got it; with the meeting's model still held it loads and logs nothing.
TEST(MeetingRecorder, ResumeReloadsTheMeetingsModel)
{
    struct Case {
        const char* resident;
        const char* loads;
        const char* line; // nullptr: no load and no line
        const char* model;
    };
    const Case cases[] = {
        {"small.en", "small.en", nullptr, "small.en"},
        {"base.en", "small.en", "meeting: whisper model small.en reason=resume", "small.en"},
        {"base.en", "base.en", "meeting: whisper model base.en reason=fallback", "base.en"},
    };
    for (const Case& c : cases) {
        QString resident = QStringLiteral("small.en");
        QString answer = QStringLiteral("small.en"); // what the transcriber holds after a load
        int loads = 0;
        RecorderRig rig;
        rig.loadModel = [&](const QString&) {
            ++loads;
            resident = answer;
            return std::optional<QString>(resident);
        };
        rig.residentModel = [&] { return std::optional<QString>(resident); };
        rig.build();
        ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
        rig.recorder->pause();
        resident = QString::fromLatin1(c.resident);
        answer = QString::fromLatin1(c.loads);
        loads = 0;
        ASSERT_FALSE(rig.recorder->resume().has_value());
        EXPECT_EQ(loads, c.line ? 1 : 0) << c.resident;
        EXPECT_EQ(rig.recorder->meetingModel(), QString::fromLatin1(c.model));
        const QStringList lines = rig.logged().filter(QStringLiteral("meeting: whisper model"));
        EXPECT_EQ(lines, c.line ? QStringList {QString::fromLatin1(c.line)} : QStringList()) << c.resident;
        rig.recorder->stop();
    }
}

// The input at start and resume: the resolved device is the one the microphone starts on, the server's input states
// are logged around it, a recording tool the resolution ignores is logged once, the user's pick from the menu reaches
// the next resume's resolution, and the state after the stop is kept.
TEST(MeetingRecorder, TheResolvedInputIsRecordedAndLogged)
{
    struct Case {
        MeetingCaptureMode mode;
        bool followsCallApp;
    };
    for (const Case c : {Case {MeetingCaptureMode::call, true}, Case {MeetingCaptureMode::inPerson, false}}) {
        RecorderRig rig;
        std::vector<std::pair<bool, std::optional<uint32_t>>> resolved;
        rig.inputDevices.resolve = [&](bool follow, std::optional<uint32_t> userOverride,
                                       const std::optional<CallSource>&) {
            resolved.emplace_back(follow, userOverride);
            MeetingInputResolver::Resolution r;
            r.choice.deviceID = userOverride.value_or(9);
            r.choice.reason.kind = userOverride ? MeetingInputDevicePolicy::ReasonKind::userOverride
                                                : MeetingInputDevicePolicy::ReasonKind::defaultInput;
            r.ignoredRecorders = {QStringLiteral("org.example.recorder")};
            return r;
        };
        rig.inputDevices.inputState = [](const QString& reason) {
            return PulseAudioDevices::InputState {
                3, 1, QStringLiteral("Default Mic"), QStringLiteral("audio-hal: %1 default-input dev=3").arg(reason)};
        };
        rig.inputDevices.deviceName
            = [](uint32_t id) { return id == 9 ? std::optional<QString>(QStringLiteral("Headset")) : std::nullopt; };
        rig.inputDevices.jackMicRisk = [](uint32_t id) { return id == 9; };
        QString output = QStringLiteral("Built-in Audio Analog Stereo");
        rig.inputDevices.outputRoute = [&] {
            return PulseAudioDevices::OutputRoute {output, output.startsWith("Built-in")};
        };
        rig.build();
        ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), c.mode).has_value());

        EXPECT_EQ(rig.startedOn, std::vector<std::optional<uint32_t>> {9u});
        EXPECT_EQ(rig.recorder->inputDeviceAtStart(), (AudioDeviceIdentity {3, QStringLiteral("Default Mic")}));
        EXPECT_EQ(rig.recorder->activeInputChoice()->deviceID, 9u);
        MeetingRecorder::LiveDisplaySnapshot live = rig.recorder->liveDisplaySnapshot();
        EXPECT_EQ(live.micName, QStringLiteral("Headset"));
        EXPECT_EQ(live.micDeviceID, 9u);
        EXPECT_TRUE(live.jackMicRisk);
        QStringList log = rig.logged();
        const QStringList states = log.filter(QStringLiteral("audio-hal: "));
        EXPECT_EQ(states,
            QStringList({QStringLiteral("audio-hal: meeting-start pre-mic default-input dev=3"),
                QStringLiteral("audio-hal: meeting-start post-mic default-input dev=3"),
                QStringLiteral("audio-hal: meeting-start post-tap default-input dev=3")}));

        rig.recorder->pause();
        rig.recorder->setInputDeviceOverride(4u);
        ASSERT_FALSE(rig.recorder->resume().has_value());
        EXPECT_EQ(rig.startedOn, std::vector<std::optional<uint32_t>>({9u, 4u}));
        live = rig.recorder->liveDisplaySnapshot();
        EXPECT_EQ(live.micName, QStringLiteral("unknown")); // the server has no name for it
        EXPECT_FALSE(live.jackMicRisk);
        output = QStringLiteral("WH-1000 Headphones");
        rig.recorder->stop();

        EXPECT_EQ(rig.recorder->outputRouteAtStart(),
            (MeetingOutputRoute {QStringLiteral("Built-in Audio Analog Stereo"), QStringLiteral("builtIn"),
                QStringLiteral("speakers")}));
        EXPECT_EQ(rig.recorder->outputRouteAtStop(),
            (MeetingOutputRoute {
                QStringLiteral("WH-1000 Headphones"), QStringLiteral("external"), QStringLiteral("headphones")}));
        // The start's resolution, then the resume's with the pick; on a slow run the once-a-second checks while
        // recording add more of the same in between.
        ASSERT_GE(resolved.size(), 2u);
        EXPECT_EQ(resolved.front(), std::make_pair(c.followsCallApp, std::optional<uint32_t>()));
        const auto picked = std::find(resolved.begin(), resolved.end(),
            std::make_pair(c.followsCallApp, std::optional<uint32_t>(4u)));
        ASSERT_NE(picked, resolved.end());
        EXPECT_TRUE(std::all_of(resolved.begin(), picked,
            [&](const auto& r) { return r == std::make_pair(c.followsCallApp, std::optional<uint32_t>()); }));
        EXPECT_TRUE(std::all_of(picked, resolved.end(),
            [&](const auto& r) { return r == std::make_pair(c.followsCallApp, std::optional<uint32_t>(4u)); }));
        log = rig.logged();
        EXPECT_EQ(log.filter(QStringLiteral("meeting(mic): ignored recorder org.example.recorder")).size(), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("meeting: mic menu picked 4")));
        EXPECT_TRUE(log.contains(QStringLiteral("audio-hal: meeting-stop post-mic default-input dev=3")));
        EXPECT_EQ(rig.recorder->inputDeviceAtStop(), (AudioDeviceIdentity {3, QStringLiteral("Default Mic")}));
    }
}

// While recording, the input is resolved again once a second and at every menu pick: the microphone moves to the
// call application's headset, the canceller learns its lag afresh, a switch that fails keeps the old device, and a
// pick made while an older resolution runs is the one applied.
TEST(MeetingRecorder, FollowsTheCallAppsInputAndTheMenuPickWhileRecording)
{
    RecorderRig rig;
    rig.tape.assign(3 * 16000, 0.0f);
    std::atomic<int> resolves {0};
    rig.inputDevices.resolve = [&](bool, std::optional<uint32_t> userOverride, const std::optional<CallSource>&) {
        MeetingInputResolver::Resolution r;
        if (resolves++ == 0)
            return r; // at start the call app records nothing yet: the default input
        r.choice.deviceID = userOverride.value_or(7);
        r.choice.reason.kind = userOverride ? MeetingInputDevicePolicy::ReasonKind::userOverride
                                            : MeetingInputDevicePolicy::ReasonKind::followsCallApp;
        r.choice.reason.bundleID = QStringLiteral("org.example.call");
        return r;
    };
    rig.inputDevices.inputState = [](const QString& reason) {
        return PulseAudioDevices::InputState {3, 1, QStringLiteral("Default Mic"), reason};
    };
    rig.inputDevices.deviceName
        = [](uint32_t id) { return id == 7 ? std::optional<QString>(QStringLiteral("Headset")) : std::nullopt; };
    std::atomic<bool> switchFails {false};
    std::vector<std::optional<uint32_t>> switched;
    rig.switchInput = [&](std::optional<uint32_t> id) -> std::optional<QString> {
        if (switchFails)
            return QStringLiteral("busy");
        std::lock_guard lock(rig.mutex);
        switched.push_back(id);
        return std::nullopt;
    };
    std::atomic<int> lagsForgotten {0};
    rig.forgetEchoLag = [&] { ++lagsForgotten; };
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    rig.waitForTapeEnd();

    ASSERT_TRUE(test::waitFor([&] {
        return rig.logged().contains(QStringLiteral("meeting: input device -> Headset reason=follows-call-app:org.example.call"));
    }));
    EXPECT_EQ(lagsForgotten.load(), 1);
    EXPECT_EQ(rig.recorder->liveDisplaySnapshot().micDeviceID, 7u);

    switchFails = true;
    rig.recorder->setInputDeviceOverride(4u);
    ASSERT_TRUE(test::waitFor([&] {
        return rig.logged().contains(QStringLiteral("meeting: input device switch to unknown failed (busy), staying on Headset"));
    }));
    EXPECT_EQ(rig.recorder->liveDisplaySnapshot().micDeviceID, 7u);
    EXPECT_EQ(lagsForgotten.load(), 1);

    switchFails = false;
    rig.recorder->setInputDeviceOverride(4u);
    ASSERT_TRUE(test::waitFor(
        [&] { return rig.logged().contains(QStringLiteral("meeting: input device -> unknown reason=user")); }));
    EXPECT_EQ(lagsForgotten.load(), 2);
    EXPECT_EQ(rig.recorder->activeInputChoice()->deviceID, 4u);
    rig.recorder->stop();
    std::lock_guard lock(rig.mutex);
    EXPECT_EQ(switched, std::vector<std::optional<uint32_t>>({7u, 4u}));
}

TEST(MeetingOutputRoute, ClassifiesTransportAndRoute)
{
    struct Case {
        const char* name;
        bool builtIn;
        const char* transport;
        const char* route;
    };
    const Case cases[] = {
        {"Built-in Audio Analog Stereo", true, "builtIn", "speakers"},
        {"Built-in Audio Headphones", true, "builtIn", "headphones"},
        {"Jabra HEADSET", false, "external", "headphones"},
        {"Galaxy Earbuds", false, "external", "headphones"},
        {"EarPods", false, "external", "headphones"},
        {"AirPods Pro", false, "external", "headphones"},
        {"HDMI Monitor", false, "external", "speakers"},
        {"none", false, "external", "speakers"},
    };
    for (const Case& c : cases) {
        const MeetingOutputRoute r = MeetingOutputRoute::classify(QString::fromLatin1(c.name), c.builtIn);
        EXPECT_EQ(r.name, QString::fromLatin1(c.name));
        EXPECT_EQ(r.transport, QString::fromLatin1(c.transport)) << c.name;
        EXPECT_EQ(r.route, QString::fromLatin1(c.route)) << c.name;
    }
}

TEST(CallMuteFollow, DecidesFromTheProbesTextAndMutesOverlappingSegments)
{
    using S = CallMuteFollow::State;
    const std::pair<const char*, S> texts[] = {{"mic-muted=true aria=Turn off microphone", S::muted},
        {"MIC-MUTED=FALSE aria=Microphone", S::unmuted}, {"mic-muted=true", S::unknown}, {"no-tab", S::unknown},
        {"no-button", S::unknown}};
    for (const auto& [text, state] : texts)
        EXPECT_EQ(CallMuteFollow::decide(QString::fromLatin1(text)), state) << text;

    const QList<CallMuteFollow::StateChange> open = {{10, S::muted}};
    EXPECT_TRUE(CallMuteFollow::isSegmentMuted(50, 51, open));
    EXPECT_FALSE(CallMuteFollow::isSegmentMuted(2, 10, open)) << "touching at one point is no overlap";
    const QList<CallMuteFollow::StateChange> shuffled = {{20, S::unmuted}, {10, S::muted}};
    EXPECT_TRUE(CallMuteFollow::isSegmentMuted(12, 14, shuffled));
    EXPECT_FALSE(CallMuteFollow::isSegmentMuted(21, 25, shuffled));
    EXPECT_FALSE(CallMuteFollow::isSegmentMuted(1, 2, {}));
    EXPECT_EQ(CallMuteFollow::dropLogLine(1234.5), QStringLiteral("meeting: mute-follow dropped mic segment 1235 ms (call muted)"));
    EXPECT_EQ(CallMuteFollow::dropLogLine(999.4), QStringLiteral("meeting: mute-follow dropped mic segment 999 ms (call muted)"));
    EXPECT_EQ(CallMuteFollow::resultToken(QStringLiteral("Mic-Muted=True aria=Microphone"), std::nullopt),
        QStringLiteral("mic-muted=true"));
    EXPECT_EQ(CallMuteFollow::resultToken(QStringLiteral("no-tab"), QStringLiteral("x")), QStringLiteral("unavailable"));
}

TEST(MeetingRecorder, WordsSpokenWhileTheCallIsMutedStayOutOfTheTranscript)
{
    RecorderRig rig;
    rig.tape.assign(40 * 16000, 0.3f);
    rig.script = {QStringLiteral("said while muted"), QStringLiteral("said over the unmute")};
    // Muted until the first chunk is decoded (at 28 s of the meeting), unmuted after.
    std::atomic<bool> unmuted = false;
    rig.beforeDecode = [&] { unmuted = true; };
    rig.muteProbe = [&](const std::optional<CallSource>&) {
        CallMuteFollow::ProbeResult r;
        r.result = unmuted ? QStringLiteral("mic-muted=false aria=Microphone") : QStringLiteral("mic-muted=true aria=Microphone");
        r.source = QStringLiteral("chromium");
        return r;
    };
    // The tape plays faster than real time, and on a busy machine the probe's thread could answer only after the
    // decode has turned the mute off: the tape waits at one second for the muted answer to be taken in, and after
    // the decode for the unmuted one.
    const auto waitForAnswer = [&](const QString& token) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::scaledMs(10000));
        while (rig.logged().filter(token).isEmpty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    int plays = 0;
    bool waitedForUnmute = false;
    rig.beforePlay = [&] {
        if (++plays == 10) {
            waitForAnswer(QStringLiteral("result=mic-muted=true"));
        } else if (unmuted && !waitedForUnmute) {
            waitedForUnmute = true;
            waitForAnswer(QStringLiteral("result=mic-muted=false"));
        }
    };
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    rig.waitForTapeEnd();
    const QString transcript = rig.recorder->stop();
    // Both chunks overlap the muted stretch: the first lies in it, the stop's (from 27 s) begins before its end.
    EXPECT_EQ(transcript, QString()) << rig.logged().join(u'\n').toStdString();
    const QStringList log = rig.logged();
    EXPECT_TRUE(log.contains(QStringLiteral("meeting: mute-follow hid the live mic preview (call muted)")));
    EXPECT_TRUE(log.contains(QStringLiteral("meeting: mute-follow shows the live mic preview again (call unmuted)")));
    EXPECT_TRUE(log.contains(QStringLiteral("meeting: mute-follow dropped 2 mic segments (call muted)")));
    EXPECT_EQ(log.count(QStringLiteral("meeting: mute-follow probe took 0 ms result=mic-muted=true gap=0 ms")), 1)
        << "a probe's line is written when its answer changes";
}

TEST(MeetingRecorder, AMuteProbeOfAnEarlierCaptureDoesNotMuteTheNextOne)
{
    RecorderRig rig;
    rig.tape.assign(2 * 16000, 0.3f);
    rig.script = {QStringLiteral("first meeting words"), QStringLiteral("second meeting words")};
    std::promise<void> asked;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls = 0;
    std::atomic<bool> lateReturned = false;
    rig.muteProbe = [&](const std::optional<CallSource>&) {
        CallMuteFollow::ProbeResult r;
        if (++calls == 1) {
            asked.set_value();
            released.wait();
            r.result = QStringLiteral("mic-muted=true aria=Microphone");
            lateReturned = true;
            return r;
        }
        // The later probes learn nothing, so a wrongly applied state would stay.
        r.targetUnavailable = true;
        r.unavailableReason = QStringLiteral("no in-family browser");
        return r;
    };
    rig.build();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    asked.get_future().wait();
    rig.waitForTapeEnd();
    rig.recorder->stop();
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    release.set_value();
    ASSERT_TRUE(test::waitFor([&] { return lateReturned.load(); }));
    EXPECT_FALSE(test::waitFor([&] { return rig.recorder->liveDisplaySnapshot().callMuted; }, 500))
        << "the first capture's probe marked the second one muted";
    const std::vector<float> speech(2 * 16000, 0.3f);
    rig.buffer.append(speech);
    EXPECT_EQ(rig.recorder->stop(), QStringLiteral("Me: second meeting words")) << rig.logged().join(u'\n').toStdString();
}
