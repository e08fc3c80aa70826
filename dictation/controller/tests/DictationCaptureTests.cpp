// The controller with the real things: right Alt held through XTest on a private X server, flite speaking into a
// private PulseAudio server's virtual microphone, the packaged recognizer; and a dictation killed mid-capture
// in a child process, resumed from its checkpoint and spill.
#include "dictation/controller/DictationController.h"
#include "dictation/controller/tests/ControllerRig.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "dictation/recovery/DictationLaunchRecovery.h"
#include "dictation/recovery/Recovery.h"
#include "dictation/recovery/SpillTranscriber.h"
#include "platform/audio/AudioFileFeed.h"
#include "platform/audio/PulseMicrophoneCapture.h"
#include "platform/hotkeys/X11Hotkeys.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/x11/X11Connection.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/PrivateXServer.h"
#include "testing/SpeechFixtures.h"
#include "testing/XTestKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

#include <xcb/xcb.h>

using namespace tollvane;
using namespace tollvane::test;
using vaultcrypto::VaultLockState;

namespace {

const QString kSentence = QStringLiteral("please send the quarterly report to the marketing team before friday");
const QString kSecond = QStringLiteral("we should ship the new build on friday morning");

constexpr unsigned XK_Alt_R = 0xffea, XK_Control_L = 0xffe3, XK_Alt_L = 0xffe9, XK_y = 'y';

// The other application at the keyboard: XTest presses from a client of its own.
class Typist {
public:
    explicit Typist(const QString& display)
    {
        const QByteArray name = display.toUtf8();
        m_x = X11Connection::open(name.constData(), &m_error);
    }
    bool ready() const { return m_x != nullptr; }
    QString error() const { return m_error; }
    void key(unsigned keysym, bool press) { test::postKey(m_x->connection(), m_x->keycodesFor(keysym).value(0), press); }

private:
    std::unique_ptr<X11Connection> m_x;
    QString m_error;
};

std::unique_ptr<X11Connection> connectionTo(const QString& display)
{
    const QByteArray name = display.toUtf8();
    return X11Connection::open(name.constData(), nullptr);
}

std::optional<std::vector<float>> spoken(const QString& text, const QString& wav, QString* why)
{
    if (!test::canSpeak(QStringLiteral("slt"), why) || !test::speak(text, QStringLiteral("slt"), wav, why))
        return std::nullopt;
    auto samples = AudioFileFeed::readWav(wav);
    if (!samples) {
        *why = samples.error();
        return std::nullopt;
    }
    return samples.value();
}

TranscriberSinks silentSinks()
{
    return {[](const QString&) {}, [](ErrorArea, const QString&, const QString&) {}, [](const QString&, const QString&) {}};
}

// The private servers and the packaged model, or the reason the test cannot run here.
#define REQUIRE_OR_SKIP(condition, why)                                                                                \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                                   \
                FAIL() << (why);                                                                                       \
            GTEST_SKIP() << (why);                                                                                     \
        }                                                                                                              \
    } while (0)

} // namespace

TEST(DictationCapture, HoldingRightAltWhileFliteSpeaksGivesTheFinalizedWords)
{
    PocketsphinxRecognizer probe;
    REQUIRE_OR_SKIP(probe.availableModels().contains(QStringLiteral("en-us")), "pocketsphinx-en-us is not installed");
    PrivateXServer x;
    TOLLVANE_START_PRIVATE_X(x);
    PrivatePulseAudio pulse;
    TOLLVANE_START_PRIVATE_PULSE(pulse);
    QString why;
    const QString wav = makeTempDir(QStringLiteral("speech")) + QStringLiteral("/sentence.wav");
    ASSERT_TRUE(spoken(kSentence, wav, &why)) << why.toStdString();

    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    TranscriberBackends backends;
    backends.bundled = std::make_shared<PocketsphinxRecognizer>();
    backends.storeRoot = makeTempDir(QStringLiteral("store"));
    auto microphone = std::make_shared<PulseMicrophoneCapture>(pulse.serverAddress());
    Transcriber transcriber(backends, microphone, silentSinks());
    ASSERT_TRUE(transcriber.warmUp(QStringLiteral("small.en")));

    DictationController::Hooks hooks;
    QStringList log;
    hooks.log = [&](const QString& line) { log.append(line); };
    hooks.activeEngine = [] { return TranscriptionEngine::whisper; };
    hooks.partialsDir = makeTempDir(QStringLiteral("partials"));
    QList<FinalizedDictation> finalized;
    auto controller = std::make_unique<DictationController>(transcriber, hooks);
    QObject::connect(controller.get(), &DictationController::transcriptFinalized,
        [&](const FinalizedDictation& d) { finalized.append(d); });

    X11PushToTalkKey talk(connectionTo(x.display()));
    ASSERT_TRUE(talk.isAvailable()) << talk.unavailableReason().toStdString();
    X11GlobalHotkeys keys(connectionTo(x.display()), *defaults);
    controller->start(&keys, &talk);
    Typist typist(x.display());
    ASSERT_TRUE(typist.ready()) << typist.error().toStdString();
    waitFor([] { return false; }, 100);

    typist.key(XK_Alt_R, true);
    ASSERT_TRUE(waitFor([&] { return controller->isRecording() && !controller->isStarting(); }, 10000));
    waitFor([] { return false; }, 300);
    bool played = false;
    QString playError;
    std::thread player([&] { played = pulse.play(wav, &playError); });
    waitFor([&] { return false; }, 200);
    player.join();
    ASSERT_TRUE(played) << playError.toStdString();
    waitFor([] { return false; }, 600); // the last words reach the capture
    typist.key(XK_Alt_R, false);
    ASSERT_TRUE(waitFor([&] { return controller->processing() || !finalized.isEmpty(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return !finalized.isEmpty(); }, 60000));

    EXPECT_EQ(finalized[0].trigger, CaptureTrigger::rightOption);
    EXPECT_LE(test::wordErrorRate(kSentence, finalized[0].text), test::kCapturedSentenceBound) << "heard: " << finalized[0].text.toStdString();
    EXPECT_FALSE(microphone->isRecording());
    EXPECT_TRUE(log.contains(QStringLiteral("dictation start: trigger=rightOption surface=hotkey origin=unknown "
                                            "frontmost=0 keyWindow=0 textView=0 textField=0 editable=0 measured=0 "
                                            "trusted=0")));

    // The dictate shortcut held (hold mode) starts and its release stops, whatever window has the focus.
    defaults->set(QStringLiteral("dictateHoldToTalk"), true);
    typist.key(XK_Control_L, true);
    typist.key(XK_Alt_L, true);
    typist.key(XK_y, true);
    ASSERT_TRUE(waitFor([&] { return controller->isRecording(); }, 10000));
    typist.key(XK_Alt_L, false);
    typist.key(XK_Control_L, false);
    typist.key(XK_y, false);
    ASSERT_TRUE(waitFor([&] { return finalized.size() == 2 && !controller->processing(); }, 30000));
    EXPECT_EQ(finalized[1].trigger, CaptureTrigger::dictateShortcut);

    controller.reset();
    UserDefaults::setStandard(nullptr);
}

// The microphone unplugged mid-dictation: the capture stops there and what was heard is finalized, marked as cut
// short, with no release; the next start records from the input that is the default now.
TEST(DictationCapture, AMicrophoneUnpluggedMidDictationStopsThereAndTheNextStartUsesTheNewDefault)
{
    PocketsphinxRecognizer probe;
    REQUIRE_OR_SKIP(probe.availableModels().contains(QStringLiteral("en-us")), "pocketsphinx-en-us is not installed");
    PrivatePulseAudio pulse;
    TOLLVANE_START_PRIVATE_PULSE(pulse);
    QString why;
    const QString wav = makeTempDir(QStringLiteral("speech")) + QStringLiteral("/sentence.wav");
    ASSERT_TRUE(spoken(kSentence, wav, &why)) << why.toStdString();

    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    TranscriberBackends backends;
    backends.bundled = std::make_shared<PocketsphinxRecognizer>();
    backends.storeRoot = makeTempDir(QStringLiteral("store"));
    auto microphone = std::make_shared<PulseMicrophoneCapture>(pulse.serverAddress());
    Transcriber transcriber(backends, microphone, silentSinks());
    ASSERT_TRUE(transcriber.warmUp(QStringLiteral("small.en")));

    DictationController::Hooks hooks;
    QStringList log;
    hooks.log = [&](const QString& line) { log.append(line); };
    hooks.activeEngine = [] { return TranscriptionEngine::whisper; };
    hooks.partialsDir = makeTempDir(QStringLiteral("partials"));
    QList<FinalizedDictation> finalized;
    auto controller = std::make_unique<DictationController>(transcriber, hooks);
    QObject::connect(controller.get(), &DictationController::transcriptFinalized,
        [&](const FinalizedDictation& d) { finalized.append(d); });

    controller->startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::hotkey);
    ASSERT_TRUE(waitFor([&] { return controller->isRecording() && !controller->isStarting(); }, 10000));
    std::atomic<bool> played = false;
    QString playError;
    std::thread player([&] { played = pulse.play(wav, &playError); });
    waitFor([&] { return played.load(); }, 30000); // the event loop turns while the sentence plays
    player.join();
    ASSERT_TRUE(played) << playError.toStdString();
    waitFor([] { return false; }, 600); // the last words reach the capture
    ASSERT_TRUE(pulse.unplugMicrophone(&why)) << why.toStdString();

    // No stop is asked for: the loss alone ends the capture.
    ASSERT_TRUE(waitFor([&] { return !finalized.isEmpty() && !controller->processing(); }, 60000))
        << "the capture went on after the microphone was unplugged";
    EXPECT_TRUE(finalized[0].microphoneLost);
    EXPECT_LE(test::wordErrorRate(kSentence, finalized[0].text), test::kCapturedSentenceBound)
        << "heard: " << finalized[0].text.toStdString();
    EXPECT_FALSE(controller->isRecording());
    EXPECT_FALSE(microphone->isRecording());
    EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(), [](const QString& line) {
        return line.startsWith(QStringLiteral("dictation: the microphone went away during the capture"));
    })) << log.join(QLatin1Char('\n')).toStdString();

    // A new microphone becomes the default input; the next dictation records from it.
    ASSERT_TRUE(
        pulse.addMicrophone(QStringLiteral("desk_feed"), QStringLiteral("desk_mic"), QStringLiteral("Desk"), &why))
        << why.toStdString();
    ASSERT_TRUE(pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("desk_mic")}, nullptr, &why))
        << why.toStdString();
    controller->startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::hotkey);
    ASSERT_TRUE(waitFor([&] { return controller->isRecording() && !controller->isStarting(); }, 10000))
        << controller->status().toStdString();
    played = false;
    std::thread second([&] { played = pulse.playInto(QStringLiteral("desk_feed"), wav, &playError); });
    waitFor([&] { return played.load(); }, 30000);
    second.join();
    ASSERT_TRUE(played) << playError.toStdString();
    waitFor([] { return false; }, 600);
    controller->stopAndProcess();
    ASSERT_TRUE(waitFor([&] { return finalized.size() == 2 && !controller->processing(); }, 60000));
    EXPECT_FALSE(finalized[1].microphoneLost);
    EXPECT_LE(test::wordErrorRate(kSentence, finalized[1].text), test::kCapturedSentenceBound)
        << "heard: " << finalized[1].text.toStdString();

    controller.reset();
    UserDefaults::setStandard(nullptr);
}

// The child side of the kill test: the controller records a memory microphone fed with speech ten times faster
// than real time, then silence, until the parent kills it. Disabled in ordinary runs.
TEST(DictationCaptureChild, DISABLED_RecordsUntilKilled)
{
    const QString dir = qEnvironmentVariable("TOLLVANE_CONTROLLER_CHILD_DIR");
    const QString raw = qEnvironmentVariable("TOLLVANE_CONTROLLER_CHILD_SAMPLES");
    ASSERT_FALSE(dir.isEmpty() || raw.isEmpty()) << "run by the kill test only";
    const QByteArray bytes = fileBytes(raw);
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));

    UserDefaults::setStandard(std::make_shared<MemoryUserDefaults>());
    TranscriberBackends backends;
    backends.bundled = std::make_shared<PocketsphinxRecognizer>();
    backends.storeRoot = makeTempDir(QStringLiteral("store"));
    auto microphone = std::make_shared<MemoryMicrophoneCapture>();
    Transcriber transcriber(backends, microphone, silentSinks());
    ASSERT_TRUE(transcriber.warmUp(QStringLiteral("small.en")));
    DictationController::Hooks hooks;
    hooks.activeEngine = [] { return TranscriptionEngine::whisper; };
    hooks.partialsDir = dir;
    hooks.loopIntervalMs = 200;
    hooks.log = [](const QString& line) { fprintf(stderr, "child: %s\n", qPrintable(line)); };
    DictationController controller(transcriber, hooks);
    controller.route(PTTEvent::optionDown, CaptureTrigger::rightOption, false);
    ASSERT_TRUE(waitFor([&] { return controller.isRecording() && !controller.isStarting(); }, 20000));

    size_t at = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (at < samples.size()) {
            const size_t n = std::min<size_t>(1600, samples.size() - at);
            microphone->processBuffer(std::span<const float>(samples).subspan(at, n));
            at += n;
        } else {
            const std::vector<float> quiet(1600, 0.0f);
            microphone->processBuffer(quiet);
        }
    });
    feeder.start(10);
    waitFor([] { return false; }, 600000);
}

// A dictation killed with SIGKILL while it records leaves its checkpoint (the decoded first chunk and its
// coverage) and its spill; the launch recovery decodes only the audio after the covered mark and files both.
TEST(DictationCapture, ADictationKilledDuringCaptureIsResumedFromCheckpointAndSpill)
{
    PocketsphinxRecognizer pocketsphinx;
    REQUIRE_OR_SKIP(
        pocketsphinx.availableModels().contains(QStringLiteral("en-us")), "pocketsphinx-en-us is not installed");
    QString why;
    const QString speech = makeTempDir(QStringLiteral("speech"));
    const auto first = spoken(kSentence, speech + QStringLiteral("/first.wav"), &why);
    ASSERT_TRUE(first) << why.toStdString();
    const auto second = spoken(kSecond, speech + QStringLiteral("/second.wav"), &why);
    ASSERT_TRUE(second) << why.toStdString();
    // The first sentence and silence up to 21 s, so the first 20 s are cut and decoded while recording.
    std::vector<float> samples = *first;
    samples.resize(336000, 0.0f);
    samples.insert(samples.end(), second->begin(), second->end());

    const QString dir = makeTempDir(QStringLiteral("child-partials"));
    const QString raw = makeTempDir(QStringLiteral("child-input")) + QStringLiteral("/samples.f32");
    {
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLLVANE_CONTROLLER_CHILD_DIR"), dir);
    env.insert(QStringLiteral("TOLLVANE_CONTROLLER_CHILD_SAMPLES"), raw);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=DictationCaptureChild.DISABLED_RecordsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());

    const PartialStore store {dir};
    const AudioSpillStore spill {dir};
    QString session;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 90000) {
        const QStringList files = store.list();
        if (!files.isEmpty()) {
            session = QFileInfo(files.first()).completeBaseName();
            if (fileBytes(files.first()).contains("<!-- covered-samples: 320000 -->")
                && spill.sampleCount(session) >= qsizetype(samples.size()) + 8000)
                break;
        }
        QThread::msleep(20);
    }
    ASSERT_FALSE(session.isEmpty()) << "the child never wrote a checkpoint";
    ASSERT_TRUE(fileBytes(store.list().first()).contains("<!-- covered-samples: 320000 -->"))
        << "the child never settled its first chunk";
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    DictationLaunchRecovery recovery;
    recovery.history = DictationHistoryLog {makeTempDir(QStringLiteral("support"))};
    recovery.log = [](const QString&) {};
    recovery.notices.warn = [](const QString&, const QString&) {};
    recovery.notices.showRecoveredOnBar = [](const QString&) {};
    recovery.notices.refreshBanner = [] {};
    RecognizerSpillTranscriber transcriber(pocketsphinx, QStringLiteral("en-us"));
    Recovery sweep = recovery.recovery(transcriber);
    sweep.store = store;
    sweep.spill = spill;
    qsizetype decodedFrom = -1;
    const Recovery::DecodeSpill decode = sweep.decodeSpill;
    sweep.decodeSpill = [&](const QList<float>& tail, qsizetype from) {
        decodedFrom = from;
        return decode(tail, from);
    };
    sweep.run();

    EXPECT_EQ(decodedFrom, 320000) << "only the audio after the covered mark is decoded again";
    const auto records = recovery.history.allRecords(VaultLockState::plaintext());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].sessionID, session);
    const QString text = records[0].rawTranscript;
    EXPECT_LE(test::wordErrorRate(kSentence + QLatin1Char(' ') + kSecond, text), 0.25) << text.toStdString();
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
}
