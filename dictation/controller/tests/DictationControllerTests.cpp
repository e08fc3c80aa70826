#include "dictation/controller/DictationController.h"
#include "dictation/controller/PeriodicWork.h"
#include "dictation/controller/TranscriptionRace.h"
#include "dictation/controller/tests/ControllerRig.h"
#include "dictation/recovery/DictationSpillResume.h"
#include "dictation/recovery/PartialTranscript.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "platform/crypto/SecureBytes.h"
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/hotkeys/MemoryHotkeys.h"
#include "platform/hotkeys/PushToTalkKey.h"
#include "platform/hotkeys/SessionMenu.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"
#include "vault/GlossaryVocabulary.h"

#include <QDir>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::test;
using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultLockState;

namespace {

VaultLockState unlocked()
{
    return VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x33')));
}

// The checkpoint fixture with the session's own identifier and start time put in.
QByteArray expectedCheckpoint(const QString& fixture, const QString& session, const QString& startedAt)
{
    QByteArray text = fileBytes(test::sourcePath(QStringLiteral("dictation/controller/tests/data/") + fixture));
    text.replace("@SESSION@", session.toUtf8());
    text.replace("@STARTED@", startedAt.toUtf8());
    return text;
}

QString startedAtOf(const QByteArray& checkpoint)
{
    for (const QByteArray& line : checkpoint.split('\n'))
        if (line.startsWith("startedAt: "))
            return QString::fromUtf8(line.mid(11));
    return {};
}

QList<qint16> int16s(const QByteArray& bytes)
{
    QList<qint16> out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.append(qFromLittleEndian<qint16>(bytes.constData() + i));
    return out;
}

// A rig whose processing stays open until the test finishes it, with the bar's notices for a refused press.
struct HeldProcessingRig : ControllerRig {
    std::optional<FinalizedDictation> held;
    QList<std::optional<QString>> heldNotices;

    HeldProcessingRig()
    {
        hooks.processTranscript = [this](const FinalizedDictation& d) { held = d; };
        hooks.heldNotice = [this](const std::optional<QString>& text) { heldNotices.append(text); };
    }
    // One right Alt dictation, up to its processing.
    ::testing::AssertionResult dictateOnce()
    {
        held.reset();
        controller->route(PTTEvent::optionDown, CaptureTrigger::rightOption, false);
        if (!waitRecording())
            return ::testing::AssertionFailure() << "no recording began";
        controller->route(PTTEvent::optionUp, CaptureTrigger::rightOption, false);
        if (!waitFor([&] { return held.has_value(); }))
            return ::testing::AssertionFailure() << "the dictation never reached its processing";
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST(DictationControllerRoute, HoldAndToggleModesStartAndStopAsTheTableSays)
{
    struct Step {
        PTTEvent event;
        bool commandHeld;
        bool running; // whether a session is under way afterwards
    };
    struct Case {
        const char* name;
        bool hold;
        std::vector<Step> steps;
    } cases[] = {
        {"toggle: the shortcut starts on release, the next release stops", false,
            {{PTTEvent::shortcutDown, false, false}, {PTTEvent::shortcutUp, false, true},
                {PTTEvent::shortcutDown, false, true}, {PTTEvent::shortcutUp, false, false}}},
        {"hold: press starts, release stops", true,
            {{PTTEvent::shortcutDown, false, true}, {PTTEvent::shortcutUp, false, false}}},
        {"right Alt with Ctrl held starts nothing", false, {{PTTEvent::optionDown, true, false}}},
        {"right Alt release stops what a shortcut started", true,
            {{PTTEvent::shortcutDown, false, true}, {PTTEvent::optionUp, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        rig.defaults->set(QLatin1String(PrefsKey::dictateHoldToTalk), c.hold);
        DictationController& controller = rig.make();
        int sessions = 0;
        for (const Step& step : c.steps) {
            controller.route(step.event, CaptureTrigger::dictateShortcut, step.commandHeld);
            if (step.running) {
                ASSERT_TRUE(rig.waitRecording());
                ++sessions;
            } else {
                ASSERT_TRUE(waitFor([&] { return !controller.isRecording() && !controller.isStarting(); }));
            }
        }
        EXPECT_TRUE(rig.waitFinalized(sessions > 0 ? 1 : 0));
        EXPECT_EQ(rig.finalized.size(), qsizetype(sessions > 0 ? 1 : 0));
    }
}

// X11: the press refused while processing is seen as a chord (keys went out meanwhile) and its release is never
// reported; the next dictation still stops at its own release instead of leaving the microphone open.
TEST(DictationControllerRoute, ARefusedPressWhoseReleaseNeverCameDoesNotSwallowTheNextRelease)
{
    for (const bool chorded : {true, false}) {
        SCOPED_TRACE(chorded ? "the refused press became a chord" : "its release was lost");
        HeldProcessingRig rig;
        DictationController& controller = rig.make();
        ASSERT_TRUE(rig.dictateOnce());

        controller.route(PTTEvent::optionDown, CaptureTrigger::rightOption, false);
        ASSERT_EQ(rig.heldNotices.size(), 1);
        if (chorded) {
            controller.cancelCapture();
            ASSERT_EQ(rig.heldNotices.size(), 2);
            EXPECT_EQ(rig.heldNotices[1], std::nullopt);
        }
        controller.finishProcessing(QStringLiteral("Ready"));

        ASSERT_TRUE(rig.dictateOnce()) << "the release was swallowed";
        EXPECT_FALSE(controller.isRecording());
    }
}

// A press while the last dictation is processing opens no microphone, and the bar says so for as long as the key
// is held; its release, even after the processing ended, starts nothing (in toggle mode a release starts).
TEST(DictationControllerRoute, APressWhileProcessingIsRefusedOnTheBarUntilItsRelease)
{
    for (const bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "hold to talk" : "toggle");
        HeldProcessingRig rig;
        rig.defaults->set(QLatin1String(PrefsKey::dictateHoldToTalk), hold);
        DictationController& controller = rig.make();
        ASSERT_TRUE(rig.dictateOnce());
        EXPECT_TRUE(controller.processing());

        controller.route(PTTEvent::shortcutDown, CaptureTrigger::dictateShortcut, false);
        controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
        EXPECT_FALSE(controller.isStarting());
        EXPECT_FALSE(controller.isRecording());
        ASSERT_EQ(rig.heldNotices.size(), 1);
        EXPECT_EQ(rig.heldNotices[0], QStringLiteral("Still transcribing the last dictation")) << "no cleanup runs yet";
        controller.route(PTTEvent::shortcutDown, CaptureTrigger::dictateShortcut, false); // the key's repeat
        EXPECT_EQ(rig.heldNotices.size(), 1);
        controller.setStatus(QStringLiteral("Cleaning up…"));
        controller.refuseStartWhileProcessing();
        controller.route(PTTEvent::shortcutDown, CaptureTrigger::dictateShortcut, false);
        EXPECT_EQ(rig.heldNotices.size(), 1) << "still the one held press";

        controller.finishProcessing(QStringLiteral("Ready"));
        EXPECT_FALSE(controller.processing());
        // The text is ready and its paste waits for the held key: the notice says so, no longer that it transcribes.
        controller.deliveryWaitsForKeyRelease();
        ASSERT_EQ(rig.heldNotices.size(), 2);
        EXPECT_EQ(rig.heldNotices[1], QStringLiteral("The last dictation pastes when you release the key"));
        controller.route(PTTEvent::shortcutUp, CaptureTrigger::dictateShortcut, false);
        ASSERT_EQ(rig.heldNotices.size(), 3);
        EXPECT_EQ(rig.heldNotices[2], std::nullopt) << "the release ends the notice";
        controller.deliveryWaitsForKeyRelease();
        EXPECT_EQ(rig.heldNotices.size(), 3) << "another key held says nothing over the bar";
        EXPECT_FALSE(controller.isStarting() || controller.isRecording()) << "the refused press starts nothing";
        EXPECT_EQ(rig.held->trigger, CaptureTrigger::rightOption);
        EXPECT_EQ(rig.held->destination, CaptureDestination::paste);
    }
}

// X11 with cleanup off: the bar said "Still tidying the last dictation" while the words were still being
// transcribed, because a status line written meanwhile (a listening step landing after the stop) was taken for
// the cleanup. The notice names the stage the dictation is in.
TEST(DictationControllerRoute, ThePressRefusedWhileProcessingNamesTheStageTheDictationIsIn)
{
    HeldProcessingRig rig;
    DictationController& controller = rig.make();
    const struct {
        const char* status;
        const char* stage;
        const char* notice;
    } stages[] = {
        {"No voice detected. Check your microphone.", nullptr, "Still transcribing the last dictation"},
        {"Ready", nullptr, "Still transcribing the last dictation"},
        {"Cleaning up…", "cleaning", "Still tidying the last dictation"},
    };
    for (const auto& s : stages) {
        SCOPED_TRACE(s.status);
        rig.heldNotices.clear();
        ASSERT_TRUE(rig.dictateOnce());
        controller.setStatus(QString::fromUtf8(s.status));
        if (s.stage)
            controller.logHudStage(QString::fromLatin1(s.stage));
        controller.route(PTTEvent::optionDown, CaptureTrigger::rightOption, false);
        ASSERT_EQ(rig.heldNotices.size(), 1);
        EXPECT_EQ(rig.heldNotices[0], QString::fromUtf8(s.notice));
        controller.route(PTTEvent::optionUp, CaptureTrigger::rightOption, false);
        controller.finishProcessing(QStringLiteral("Ready"));
    }
}

// The release of a quick tap reaches the controller while the start task is still waiting for the transcriber:
// it must not be dropped (the microphone would stay on until the next press).
TEST(DictationControllerFaults, AKeyReleaseBeforeRecordingBeganStopsAsSoonAsRecordingBegins)
{
    ControllerRig rig;
    DictationController& controller = rig.make();
    controller.route(PTTEvent::optionDown, CaptureTrigger::rightOption, false);
    ASSERT_TRUE(controller.isStarting());
    ASSERT_FALSE(controller.isRecording());
    controller.route(PTTEvent::optionUp, CaptureTrigger::rightOption, false);
    EXPECT_TRUE(
        rig.logged(QStringLiteral("dictation: stop requested before recording began — will stop as soon as it has")));

    ASSERT_TRUE(rig.waitFinalized());
    EXPECT_TRUE(
        rig.logged(QStringLiteral("dictation: key released before recording began — stopping now that it has")));
    EXPECT_FALSE(controller.isRecording());
    EXPECT_FALSE(rig.microphone->isRecording()) << "the microphone was left on";
    // Nothing was said: the empty capture leaves no files behind.
    EXPECT_TRUE(QDir(rig.partials).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(controller.status(), QStringLiteral("Heard nothing"));
}

TEST(DictationControllerStart, RefusalsAndAFailedCaptureLeaveNoSession)
{
    {
        SCOPED_TRACE("meeting recording");
        ControllerRig rig;
        bool meeting = true;
        rig.hooks.meetingRecording = [&] { return meeting; };
        DictationController& controller = rig.make();
        controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
        EXPECT_EQ(controller.status(), QStringLiteral("Meeting recording. Stop it to dictate."));
        EXPECT_TRUE(rig.logged(QStringLiteral("dictation: blocked, meeting capture is active")));
        EXPECT_FALSE(controller.isStarting());
        meeting = false;
        controller.meetingStateChanged(false);
        EXPECT_EQ(controller.status(), QStringLiteral("Ready"));
    }
    {
        SCOPED_TRACE("vault locked");
        ControllerRig rig;
        DictationController& controller = rig.make();
        VaultCryptoSession::setCurrent(VaultLockState::locked());
        controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
        EXPECT_EQ(controller.status(), QStringLiteral("Vault locked. Unlock it to dictate."));
        EXPECT_TRUE(rig.logged(QStringLiteral("dictation: blocked, vault is locked")));
        EXPECT_FALSE(controller.isStarting());
    }
    {
        SCOPED_TRACE("capture start fails");
        ControllerRig rig;
        rig.microphone->startFailure = MicrophoneError {MicrophoneFailure::noMicrophone, QStringLiteral("unplugged")};
        DictationController& controller = rig.make();
        controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
        ASSERT_TRUE(waitFor([&] { return controller.status() == QStringLiteral("Mic error"); }));
        // The bar says it too, with the reason, not only the tray's first row.
        ASSERT_FALSE(rig.bar.isEmpty());
        EXPECT_TRUE(rig.bar.last().startsWith(
            QString::number(int(DictationBarStage::attention)) + QStringLiteral(":Mic error: ")))
            << rig.bar.last().toStdString();
        EXPECT_TRUE(rig.bar.last().contains(QStringLiteral("unplugged"))) << rig.bar.last().toStdString();
        EXPECT_FALSE(controller.isRecording());
        EXPECT_FALSE(controller.isStarting());
        EXPECT_TRUE(QDir(rig.partials).entryList(QDir::Files).isEmpty());
    }
    EXPECT_EQ(MeetingBlockedDictationStatus::next(QStringLiteral("Listening…"), false), QStringLiteral("Listening…"));
    EXPECT_EQ(MeetingBlockedDictationStatus::next(QStringLiteral("Meeting recording. Stop it to dictate."), true),
        QStringLiteral("Meeting recording. Stop it to dictate."));
}

TEST(DictationControllerStart, BeforeTheModelIsLoadedAPressLoadsItAndRecordsNothing)
{
    ControllerRig rig(false);
    DictationController& controller = rig.make();
    QStringList statuses;
    QObject::connect(&controller, &DictationController::statusChanged, [&](const QString& s) { statuses.append(s); });
    controller.route(PTTEvent::optionDown, CaptureTrigger::rightOption, false);
    controller.route(PTTEvent::optionUp, CaptureTrigger::rightOption, false);
    ASSERT_TRUE(waitFor([&] { return controller.status() == QStringLiteral("Model ready, press to dictate"); }));
    EXPECT_EQ(statuses,
        (QStringList {
            QStringLiteral("Loading model… (first launch, ~30s)"), QStringLiteral("Model ready, press to dictate")}));
    EXPECT_TRUE(controller.modelWarm());
    EXPECT_FALSE(controller.isRecording());
    EXPECT_FALSE(controller.isStarting());
    EXPECT_TRUE(rig.finalized.isEmpty());
    // The next press records.
    controller.route(PTTEvent::optionDown, CaptureTrigger::rightOption, false);
    EXPECT_TRUE(rig.waitRecording());
}

TEST(DictationControllerStart, TheSessionGetsItsIdentifierHeaderAndEmptySpill)
{
    ControllerRig rig;
    DictationController& controller = rig.make();
    controller.startRecording(CaptureTrigger::quickCaptureShortcut, DictationStartSurface::windowButton);
    ASSERT_TRUE(waitFor([&] { return controller.isRecording() && !controller.isStarting(); }));
    EXPECT_TRUE(PartialStore::isValidSessionID(controller.sessionID())) << controller.sessionID().toStdString();
    const QByteArray header = fileBytes(rig.checkpointPath());
    EXPECT_EQ(
        header, expectedCheckpoint(QStringLiteral("header-only.md"), controller.sessionID(), startedAtOf(header)));
    EXPECT_TRUE(QDateTime::fromString(startedAtOf(header), Qt::ISODate).isValid());
    EXPECT_TRUE(QFile::exists(rig.spillPath()));
    EXPECT_TRUE(rig.loggedStart(QStringLiteral("dictation start: trigger=quickCaptureShortcut surface=window-button "
                                               "origin=unknown frontmost=0 keyWindow=0 textView=0 textField=0 "
                                               "editable=0 measured=0 trusted=1")));
    controller.stopAndProcess();
    ASSERT_TRUE(rig.waitFinalized());
    EXPECT_EQ(rig.finalized[0].destination, CaptureDestination::vault);
}

// 45 seconds of speech with quiet points near 19 s and 38 s: two cuts at the quiet points, their texts and
// coverage in the checkpoint, every sample in the spill, and the tail joined after them.
TEST(DictationChunkLoop, ALongDictationIsDecodedInChunksWhileItRecords)
{
    ControllerRig rig;
    rig.recognizer->pipeline->script(said(QStringLiteral("First part of the dictation.")));
    rig.recognizer->pipeline->script(said(QStringLiteral("Second part.")));
    rig.recognizer->pipeline->script(said(QStringLiteral("And the tail.")));
    DictationController& controller = rig.make();
    controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
    ASSERT_TRUE(waitFor([&] { return controller.isRecording() && !controller.isStarting(); }));

    std::vector<float> audio = speechLike(720000);
    // One quiet buffer at 19.0 s and one at 38.0 s (entries 190 and 380).
    for (qsizetype quiet : {qsizetype(190 * 1600), qsizetype(380 * 1600)})
        std::fill(audio.begin() + quiet, audio.begin() + quiet + 1600, 0.0f);
    rig.feed(audio);
    ASSERT_TRUE(waitFor([&] { return rig.loggedStart(QStringLiteral("dictation: chunk 1 cut")); }, 10000));
    ASSERT_TRUE(waitFor([&] { return fileBytes(rig.checkpointPath()).contains("covered-samples: 608000"); }, 10000));
    ASSERT_TRUE(waitFor([&] { return controller.spillStore().sampleCount(controller.sessionID()) == 720000; }));
    EXPECT_TRUE(rig.logged(QStringLiteral("dictation: chunk 0 cut @ 304000 (samplesPerEntry=1600)")));
    EXPECT_TRUE(rig.logged(QStringLiteral("dictation: chunk 1 cut @ 608000 (samplesPerEntry=1600)")));

    const QString session = controller.sessionID();
    const QByteArray checkpoint = fileBytes(rig.checkpointPath());
    EXPECT_EQ(checkpoint, expectedCheckpoint(QStringLiteral("two-chunks.md"), session, startedAtOf(checkpoint)));
    // The spill is the capture, sample for sample, as 16-bit little-endian integers.
    const QList<qint16> spilled = int16s(fileBytes(rig.spillPath()));
    ASSERT_EQ(spilled.size(), 720000);
    for (qsizetype i : {qsizetype(0), qsizetype(31), qsizetype(190 * 1600), qsizetype(719999)})
        EXPECT_EQ(spilled[i], AudioSpillStore::toInt16(audio[size_t(i)])) << i;

    rig.controller->route(PTTEvent::optionUp, CaptureTrigger::rightOption, false);
    ASSERT_TRUE(rig.waitFinalized());
    EXPECT_EQ(rig.finalized[0].text, QStringLiteral("First part of the dictation. Second part. And the tail."));
    EXPECT_EQ(rig.finalized[0].chunkCount, 2);
    EXPECT_TRUE(rig.logged(QStringLiteral("dictation: 2 streamed chunk(s) + tail (112000 samples)")));
    EXPECT_TRUE(rig.loggedStart(QStringLiteral("release: chunk-wait ")));
    EXPECT_TRUE(rig.loggedStart(QStringLiteral("dictation hud: transcribing at ")));
    // No delivery pipeline here: the text stays on disk for the launch recovery.
    EXPECT_TRUE(QFile::exists(rig.checkpointPath()));
    const auto back = PartialStore::read(rig.checkpointPath(), VaultLockState::plaintext());
    ASSERT_TRUE(back);
    EXPECT_EQ(DictationSpillResume::parse(back->transcript).coveredSamples, 608000);
}

TEST(DictationChunkLoop, AnEmptyChunkWritesOnlyItsCoverageAndADoubleFailureExtendsTheTail)
{
    ControllerRig rig;
    rig.recognizer->pipeline->script(said(QString())); // chunk 0: nothing said
    rig.recognizer->pipeline->script(decodeError()); // chunk 1: fails
    rig.recognizer->pipeline->script(decodeError()); // and fails again
    rig.recognizer->pipeline->script(said(QStringLiteral("Everything after the first chunk.")));
    DictationController& controller = rig.make();
    controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
    ASSERT_TRUE(waitFor([&] { return controller.isRecording() && !controller.isStarting(); }));
    rig.feed(speechLike(1000000));
    ASSERT_TRUE(waitFor(
        [&] { return rig.logged(QStringLiteral("dictation: chunk 1 decode failed twice — continuing without it")); },
        10000));
    // Later 20-second spans are not cut.
    ASSERT_TRUE(waitFor([&] { return controller.spillStore().sampleCount(controller.sessionID()) == 1000000; }));
    EXPECT_FALSE(rig.loggedStart(QStringLiteral("dictation: chunk 2 cut")));
    const QByteArray checkpoint = fileBytes(rig.checkpointPath());
    EXPECT_TRUE(checkpoint.endsWith("---\n<!-- covered-samples: 320000 -->\n")) << checkpoint.constData();

    controller.stopAndProcess();
    ASSERT_TRUE(rig.waitFinalized());
    EXPECT_TRUE(rig.logged(QStringLiteral("dictation: tail extended to cover 320000 undecoded samples")));
    EXPECT_EQ(rig.finalized[0].text, QStringLiteral("Everything after the first chunk."));
    EXPECT_TRUE(rig.finalized[0].anyDecodeFailed);
}

TEST(DictationChunkLoop, AnEmptyTranscriptAfterADecodeFailureKeepsBothFiles)
{
    ControllerRig rig;
    rig.recognizer->pipeline->script(decodeError());
    rig.recognizer->pipeline->script(decodeError());
    DictationController& controller = rig.make();
    controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
    ASSERT_TRUE(waitFor([&] { return controller.isRecording() && !controller.isStarting(); }));
    rig.feed(speechLike(16000));
    ASSERT_TRUE(waitFor([&] { return controller.spillStore().sampleCount(controller.sessionID()) == 16000; }));
    controller.stopAndProcess();
    ASSERT_TRUE(rig.waitFinalized());
    EXPECT_TRUE(rig.logged(QStringLiteral("dictation: tail decode failed twice, continuing without it")));
    EXPECT_TRUE(rig.logged(QStringLiteral("dictation: empty transcript after a DECODE FAILURE — keeping the "
                                          "checkpoint and 16000 spilled samples for launch recovery")));
    EXPECT_TRUE(QFile::exists(rig.checkpointPath()));
    EXPECT_TRUE(QFile::exists(rig.spillPath()));
}

// While an encrypted vault is unlocked every checkpoint line is one Base64 envelope and every spill append one
// frame; once it locks, nothing more is written.
TEST(DictationChunkLoop, FilesAreSealedWhileUnlockedAndNotWrittenWhileLocked)
{
    ControllerRig rig;
    rig.recognizer->pipeline->script(said(QStringLiteral("Sealed words.")));
    VaultCryptoSession::setCurrent(unlocked());
    DictationController& controller = rig.make();
    controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
    ASSERT_TRUE(waitFor([&] { return controller.isRecording() && !controller.isStarting(); }));
    const std::vector<float> audio = speechLike(330000);
    rig.feed(audio);
    ASSERT_TRUE(waitFor([&] { return fileBytes(rig.checkpointPath()).split('\n').size() == 7 + 2 + 1; }, 10000));
    ASSERT_TRUE(waitFor([&] { return controller.spillStore().sampleCount(controller.sessionID()) == 330000; }));

    const QByteArray checkpoint = fileBytes(rig.checkpointPath());
    EXPECT_FALSE(checkpoint.contains("Sealed words"));
    for (const QByteArray& line : checkpoint.split('\n')) {
        if (!line.isEmpty()) {
            EXPECT_TRUE(vaultcrypto::SealedSidecar::isSealed(QByteArray::fromBase64(line))) << line.constData();
        }
    }
    const QByteArray spill = fileBytes(rig.spillPath());
    EXPECT_TRUE(vaultcrypto::SealedSidecar::isFramed(spill.left(32)));
    EXPECT_TRUE(controller.spillStore().loadSamples(controller.sessionID(), 0, VaultLockState::plaintext()).isEmpty());
    const QList<float> opened = controller.spillStore().loadSamples(controller.sessionID(), 0, unlocked());
    ASSERT_EQ(opened.size(), 330000);
    EXPECT_FLOAT_EQ(opened[100], AudioSpillStore::fromInt16(AudioSpillStore::toInt16(audio[100])));
    const auto back = PartialStore::read(rig.checkpointPath(), unlocked());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->transcript, QStringLiteral("Sealed words.\n<!-- covered-samples: 320000 -->"));

    // Locked: more audio and a further chunk change nothing on disk.
    VaultCryptoSession::setCurrent(VaultLockState::locked());
    rig.feed(speechLike(330000));
    ASSERT_TRUE(waitFor([&] { return rig.loggedStart(QStringLiteral("dictation: chunk 1 cut")); }, 10000));
    QThread::msleep(100);
    waitFor([] { return false; }, 100);
    EXPECT_EQ(fileBytes(rig.checkpointPath()), checkpoint);
    EXPECT_EQ(fileBytes(rig.spillPath()), spill);
    controller.stopAndProcess();
    ASSERT_TRUE(rig.waitFinalized());
}

TEST(DictationChunkLoop, SilenceTurnsTheBarToTheNoVoiceHintAndSpeechTurnsItBack)
{
    ControllerRig rig;
    DictationController& controller = rig.make();
    controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
    ASSERT_TRUE(waitFor([&] { return controller.isRecording() && !controller.isStarting(); }));
    rig.feed(std::vector<float>(16000, 0.0f));
    ASSERT_TRUE(waitFor(
        [&] {
            rig.feed(std::vector<float>(1600, 0.0f));
            return controller.status() == QStringLiteral("No voice detected. Check your microphone.");
        },
        6000));
    EXPECT_EQ(controller.noVoiceVerdict(), NoVoiceMonitor::Verdict::noVoice);
    rig.feed(speechLike(1600));
    ASSERT_TRUE(waitFor([&] { return controller.status() == QStringLiteral("Listening…"); }));
    EXPECT_EQ(controller.noVoiceVerdict(), NoVoiceMonitor::Verdict::voiceDetected);
    EXPECT_TRUE(rig.bar.contains(QStringLiteral("1:No voice detected. Check your microphone.")));
    controller.stopAndProcess();
    ASSERT_TRUE(rig.waitFinalized());
}

TEST(DictationTail, TheInHouseEngineRacesTheWhisperPath)
{
    struct Case {
        const char* name;
        std::optional<QString> klavon;
        QString expected;
        QString engineLine;
    } cases[] = {
        {"in-house text wins as it stands", QStringLiteral(" In-house words "), QStringLiteral(" In-house words "),
            QStringLiteral("dictation: engine=klavon ")},
        {"white space only: Whisper", QStringLiteral("   "), QStringLiteral("Whisper words."),
            QStringLiteral("dictation: engine=whisper ")},
        {"failed: Whisper", std::nullopt, QStringLiteral("Whisper words."),
            QStringLiteral("dictation: engine=whisper ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        rig.recognizer->pipeline->script(said(QStringLiteral("Whisper words.")));
        rig.hooks.activeEngine = [] { return TranscriptionEngine::klavon; };
        std::optional<QString> klavon = c.klavon;
        qsizetype wholeSamples = 0;
        rig.hooks.klavonTranscribe = [&, klavon](const std::vector<float>& samples) {
            wholeSamples = qsizetype(samples.size());
            return klavon;
        };
        DictationController& controller = rig.make();
        controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
        ASSERT_TRUE(waitFor([&] { return controller.isRecording() && !controller.isStarting(); }));
        rig.feed(speechLike(24000));
        controller.stopAndProcess();
        ASSERT_TRUE(rig.waitFinalized());
        EXPECT_EQ(rig.finalized[0].text, c.expected);
        EXPECT_EQ(wholeSamples, 24000);
        EXPECT_TRUE(rig.loggedStart(c.engineLine)) << rig.log.join(QLatin1Char('\n')).toStdString();
    }

    // The race itself: a non-empty in-house text stops the Whisper side without waiting for it.
    std::atomic<bool> stopped {false};
    std::jthread parked;
    const auto outcome = TranscriptionRace::run<int>([] { return std::optional<QString>(QStringLiteral("x")); },
        [&](std::stop_token stop) {
            while (!stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped = true;
            return 1;
        },
        [&](std::jthread&& side) { parked = std::move(side); });
    EXPECT_TRUE(outcome.isKlavon());
    parked.join();
    EXPECT_TRUE(stopped);
}

TEST(DictationTail, AShortDictationIsDecodedWholeAndATenthOfASecondIsNot)
{
    for (const auto& [samples, decoded] : {std::pair {qsizetype(1600), false}, std::pair {qsizetype(1601), true}}) {
        SCOPED_TRACE(samples);
        ControllerRig rig;
        rig.recognizer->pipeline->script(said(QStringLiteral("Short.")));
        DictationController& controller = rig.make();
        controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
        ASSERT_TRUE(waitFor([&] { return controller.isRecording() && !controller.isStarting(); }));
        rig.feed(speechLike(samples));
        controller.stopAndProcess();
        ASSERT_TRUE(rig.waitFinalized());
        EXPECT_EQ(rig.finalized[0].text, decoded ? QStringLiteral("Short.") : QString());
        EXPECT_EQ(rig.finalized[0].chunkCount, 0);
        EXPECT_FALSE(rig.loggedStart(QStringLiteral("dictation: 0 streamed")));
        // Stopped without a key release: no release timing lines.
        EXPECT_FALSE(rig.loggedStart(QStringLiteral("dictation hud: transcribing")));
        EXPECT_FALSE(rig.loggedStart(QStringLiteral("dictation stop: key release")));
    }
}

// Where right Alt reaches nothing (Wayland without the keyboard device), the idle bar offers the shortcut, or the
// bar itself where there is none, and never right Alt; with hold-to-talk it keeps right Alt.
TEST(DictationControllerLaunch, TheIdleBarOffersWhatTheSessionHasInPlaceOfRightAlt)
{
    class NoTalkKey final : public PushToTalkKey {
    public:
        bool isAvailable() const override { return false; }
        QString unavailableReason() const override { return QStringLiteral("no keyboard device"); }
        void start(Handler) override { }
    };
    struct Case {
        bool talk;
        bool shortcuts;
        QStringList hint;
    };
    const Case cases[] = {
        {true, true, {}},
        {false, true, {QStringLiteral("Press"), QStringLiteral("Ctrl+Alt+Y")}},
        {false, false, {QStringLiteral("Click"), QString()}},
    };
    for (const Case& c : cases) {
        ControllerRig rig;
        QStringList hint;
        rig.hooks.setTalkHint = [&](const QString& verb, const QString& key) { hint = {verb, key}; };
        DictationController& controller = rig.make();
        MemoryGlobalHotkeys keys(*rig.defaults);
        keys.available = c.shortcuts;
        MemoryPushToTalkKey talk;
        NoTalkKey none;
        controller.start(&keys, c.talk ? static_cast<PushToTalkKey*>(&talk) : &none);
        EXPECT_EQ(hint, c.hint) << c.talk << c.shortcuts;
    }
}

TEST(DictationControllerLaunch, ShortcutsAndRightAltDriveTheControllerAndCopilotLosesItsBinding)
{
    ControllerRig rig;
    rig.defaults->set(QStringLiteral("hotkey.copilot"), QStringLiteral("Ctrl+Alt+K"));
    rig.defaults->set(QLatin1String(PrefsKey::dictateHoldToTalk), true);
    int meetingToggles = 0;
    rig.hooks.toggleMeeting = [&] { ++meetingToggles; };
    DictationController& controller = rig.make();
    MemoryGlobalHotkeys keys(*rig.defaults);
    MemoryPushToTalkKey talk;
    controller.start(&keys, &talk);
    EXPECT_EQ(keys.binding(QStringLiteral("copilot")), std::nullopt);
    EXPECT_EQ(keys.binding(QStringLiteral("dictate")), KeyChord::fromString(QStringLiteral("Ctrl+Alt+Y")));

    keys.press(*KeyChord::fromString(QStringLiteral("Ctrl+Alt+M")));
    EXPECT_EQ(meetingToggles, 0); // the meeting acts on key-up
    keys.release(Qt::Key_M);
    EXPECT_EQ(meetingToggles, 1);

    keys.press(*KeyChord::fromString(QStringLiteral("Ctrl+Alt+U")));
    ASSERT_TRUE(rig.waitRecording());
    keys.release(Qt::Key_U);
    ASSERT_TRUE(rig.waitFinalized());
    EXPECT_EQ(rig.finalized[0].destination, CaptureDestination::vault);

    talk.send(true, false);
    talk.send(true, false); // a repeated report while held starts nothing more
    ASSERT_TRUE(rig.waitRecording());
    talk.send(false, false);
    ASSERT_TRUE(rig.waitFinalized(2));
    EXPECT_EQ(rig.finalized[1].trigger, CaptureTrigger::rightOption);
}

// An AltGr character typed with right Alt must not dictate: the capture it started is dropped, files and all.
TEST(DictationControllerLaunch, RightAltWithAnotherKeyDropsItsCaptureAndDeliversNothing)
{
    ControllerRig rig;
    rig.recognizer->pipeline->script(said(QStringLiteral("Not for anyone.")));
    DictationController& controller = rig.make();
    MemoryGlobalHotkeys keys(*rig.defaults);
    MemoryPushToTalkKey talk;
    controller.start(&keys, &talk);

    // The chord arrives while the capture is still starting, and once it records.
    for (const bool whileStarting : {true, false}) {
        SCOPED_TRACE(whileStarting ? "while starting" : "while recording");
        rig.log.clear();
        talk.send(true, false);
        if (!whileStarting) {
            ASSERT_TRUE(waitFor([&] { return controller.isRecording() && !controller.isStarting(); }));
            rig.feed(speechLike(16000));
        }
        talk.sendChord();
        ASSERT_TRUE(waitFor([&] {
            return rig.logged(QStringLiteral("dictation: right Alt was part of a key chord — capture dropped"))
                && !controller.isRecording() && !controller.isStarting();
        }));
        EXPECT_TRUE(rig.finalized.isEmpty());
        EXPECT_FALSE(QFile::exists(rig.checkpointPath()));
        EXPECT_FALSE(QFile::exists(rig.spillPath()));
    }

    // Right Alt alone still dictates.
    talk.send(true, false);
    ASSERT_TRUE(waitFor([&] { return controller.isRecording() && !controller.isStarting(); }));
    rig.feed(speechLike(16000));
    talk.send(false, false);
    ASSERT_TRUE(rig.waitFinalized());
    EXPECT_EQ(rig.finalized[0].text, QStringLiteral("Not for anyone."));
}

TEST(DictationControllerLaunch, WithoutAnyKeyFacilityTheUserIsToldAndTheTrayStillStarts)
{
    ControllerRig rig;
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray session = qgetenv("XDG_SESSION_TYPE");
    qputenv("DISPLAY", ":9871");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    std::unique_ptr<GlobalHotkeys> keys = GlobalHotkeys::createForSession(*rig.defaults);
    std::unique_ptr<PushToTalkKey> talk = PushToTalkKey::createForSession();
    qputenv("DISPLAY", display);
    if (!wayland.isEmpty())
        qputenv("WAYLAND_DISPLAY", wayland);
    if (!session.isEmpty())
        qputenv("XDG_SESSION_TYPE", session);
    ASSERT_FALSE(keys->isAvailable());
    ASSERT_FALSE(talk->isAvailable());

    DictationController& controller = rig.make();
    controller.start(keys.get(), talk.get());
    ASSERT_EQ(rig.notices.size(), 2);
    EXPECT_TRUE(rig.notices[0].startsWith(QStringLiteral("Dictation shortcuts unavailable: ")));
    EXPECT_TRUE(rig.notices[1].startsWith(QStringLiteral("Push-to-talk unavailable: ")));
    // This test's display has no tray: the window's menu is named, never a tray that is not there.
    EXPECT_TRUE(rig.notices[1].endsWith(QStringLiteral("Start Dictation in %1 still works.").arg(SessionMenu::place())))
        << rig.notices[1].toStdString();
    EXPECT_FALSE(SessionMenu::trayAvailable() || rig.notices[1].contains(QStringLiteral("tray")))
        << rig.notices[1].toStdString();
    EXPECT_TRUE(rig.loggedStart(QStringLiteral("dictation: push-to-talk unavailable — ")));
    controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
    EXPECT_TRUE(waitFor([&] { return controller.isRecording() && !controller.isStarting(); }));
}

TEST(DictationController, CurrentVaultRootExpandsTheTildeAndIgnoresBlanks)
{
    ControllerRig rig;
    EXPECT_EQ(DictationController::currentVaultRoot(), std::nullopt);
    rig.defaults->set(QLatin1String(PrefsKey::vaultFolderPath), QStringLiteral("   "));
    EXPECT_EQ(DictationController::currentVaultRoot(), std::nullopt);
    rig.defaults->set(QLatin1String(PrefsKey::vaultFolderPath), QStringLiteral(" ~/Notes "));
    EXPECT_EQ(DictationController::currentVaultRoot(), QDir::homePath() + QStringLiteral("/Notes/"));
}

// The vault's people, projects and tags reach a capture's glossary from the documents the browser published.
TEST(DictationGlossary, TheVaultsPeopleProjectsAndTagsJoinTheCustomWords)
{
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    Prefs::d().set(QLatin1String(PrefsKey::vaultFolderPath), vault);
    Prefs::d().set(QLatin1String(PrefsKey::customTerms), QStringLiteral("Kubernetes"));
    GlossaryVocabulary::publish(vault,
        {{QStringLiteral("projects"), {}, {}, QStringLiteral("Marigold.md")},
            {QString(), {QStringLiteral("Ingrid Bakke")}, {QStringLiteral("roadmap")}, QStringLiteral("Kickoff")}});
    const QStringList glossary = DictationController::standardGlossary();
    for (const char* term : {"Kubernetes", "Ingrid Bakke", "Marigold", "roadmap"})
        EXPECT_TRUE(glossary.contains(QString::fromUtf8(term))) << term << ": " << glossary.join(", ").toStdString();
    GlossaryVocabulary::clear();
    EXPECT_FALSE(DictationController::standardGlossary().contains(QStringLiteral("Ingrid Bakke")));
    Prefs::d().remove(QLatin1String(PrefsKey::vaultFolderPath));
    Prefs::d().remove(QLatin1String(PrefsKey::customTerms));
}

// The spill's writer relies on a last run after the stop (the samples since its last run), also when the stop
// comes before the first period or during a run; the live feeder's stop at the release must not feed on the main
// thread what the tail's finish feeds anyway.
TEST(PeriodicWork, AStopRunsTheWorkOnceMoreEvenRightAfterTheStartUnlessToldNot)
{
    for (const bool runOnceMore : {true, false}) {
        SCOPED_TRACE(runOnceMore ? "once more" : "no last run");
        std::atomic<int> runs {0};
        PeriodicWork work;
        work.start(60000, [&] { ++runs; }); // no period ends while the test runs
        work.stop(runOnceMore);
        EXPECT_FALSE(work.running());
        EXPECT_EQ(runs.load(), runOnceMore ? 1 : 0);
    }
}
