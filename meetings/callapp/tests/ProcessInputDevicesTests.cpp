#include "meetings/callapp/ProcessInputDevices.h"
#include "platform/audio/PulseAudioDevices.h"
#include "testing/BuildTree.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/SpeechFixtures.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(ProcessInputDevices, NormalizeDropsZerosAndRepeatsInOrder)
{
    EXPECT_EQ(ProcessInputDevices::normalize({0, 5, 5, 3, 0, 5}), (std::vector<uint32_t> {5, 3}));
    EXPECT_TRUE(ProcessInputDevices::normalize({}).empty());
}

TEST(ProcessInputDevices, PlanOverTheServersProcesses)
{
    const ProcessInputDevices::Own own {QStringLiteral("tollvane"), QStringLiteral("/opt/tollvane")};
    AudioProcessList list;
    list.processes = {{1, QStringLiteral("tollvane"), true, QStringLiteral("/opt/tollvane")},
        {2, QStringLiteral("spotify"), false, std::nullopt}, {3, QStringLiteral("chrome"), true, std::nullopt},
        {4, QStringLiteral("WebKitWebProcess"), true, std::nullopt},
        {5, QStringLiteral("com.loom.desktop"), true, std::nullopt}};
    list.inputDevicesByObjectID = {{1, {8}}, {3, {6, 0, 6}}, {4, {7}}, {5, {8}}};
    using CallProcess = MeetingInputDevicePolicy::CallProcess;
    struct Case {
        const char* name;
        std::optional<CallSource> source;
        QStringList running;
        std::vector<CallProcess> processes;
    };
    const Case cases[] = {
        {"no source: every process recording but this one and the recorder", std::nullopt, {},
            {{QStringLiteral("chrome"), {6}}, {QStringLiteral("WebKitWebProcess"), {7}}}},
        {"a web meeting without the WebKit browser running", CallSource::googleMeet, {},
            {{QStringLiteral("chrome"), {6}}}},
        {"a web meeting while the WebKit browser runs", CallSource::googleMeet, {QStringLiteral("epiphany")},
            {{QStringLiteral("chrome"), {6}}, {QStringLiteral("WebKitWebProcess"), {7}}}},
        {"a native call that is not running", CallSource::zoom, {}, {}},
    };
    for (const Case& c : cases) {
        const auto plan = ProcessInputDevices::plan(list, c.source, own, c.running);
        EXPECT_EQ(plan.callProcesses, c.processes) << c.name;
        EXPECT_EQ(plan.ignoredRecorders, QStringList {QStringLiteral("com.loom.desktop")}) << c.name;
    }
}

TEST(ProcessInputDevices, FollowsTheMicrophoneTheCallAppRecords)
{
    test::PrivatePulseAudio server;
    TOLLVANE_START_PRIVATE_PULSE(server);
    ASSERT_TRUE(server.addMicrophone("tollvane_headset_feed", "tollvane_headset", "Headset"));
    const int headset = server.sourceIndex("tollvane_headset");
    const int defaultMic = server.sourceIndex(test::PrivatePulseAudio::kSource);
    ASSERT_GT(headset, 0);
    QTemporaryDir dir;
    const QString far = dir.filePath(QStringLiteral("far.wav"));
    QString why;
    ASSERT_TRUE(test::speak(QStringLiteral("hello there"), QStringLiteral("slt"), far, &why)) << why.toStdString();

    // The call records the headset while the default input stays the built-in microphone.
    QProcess callApp;
    callApp.start(test::buildPath(QStringLiteral(TOLLVANE_TEST_CALLAPP)),
        {server.serverAddress(), far, QStringLiteral("60000"), QStringLiteral("tollvane_headset")});
    ASSERT_TRUE(callApp.waitForStarted());
    PulseAudioDevices devices(server.serverAddress());
    const ProcessInputDevices::Own own {QStringLiteral("tollvane"), std::nullopt};
    MeetingInputResolver::Resolution followed;
    QDeadlineTimer deadline(20000);
    do {
        followed = ProcessInputDevices::resolveChoice(devices, true, std::nullopt, std::nullopt, own);
        if (followed.choice.reason.kind == MeetingInputDevicePolicy::ReasonKind::followsCallApp)
            break;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    EXPECT_EQ(followed.choice.deviceID, uint32_t(headset));
    EXPECT_EQ(
        MeetingInputDevicePolicy::label(followed.choice), QStringLiteral("follows-call-app:tollvane_test_callapp"));

    const auto unfollowed = ProcessInputDevices::resolveChoice(devices, false, std::nullopt, std::nullopt, own);
    EXPECT_EQ(unfollowed.choice.deviceID, uint32_t(defaultMic));
    // A native call of another program is not this one: the default input.
    const auto zoom = ProcessInputDevices::resolveChoice(devices, true, CallSource::zoom, std::nullopt, own);
    EXPECT_EQ(zoom.choice.deviceID, uint32_t(defaultMic));
    callApp.kill();
    callApp.waitForFinished();
}
