#include "platform/audio/PulseAudioDevices.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/TestEnv.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::PrivatePulseAudio;

TEST(AudioDeviceIdentity, RoundTripsThroughJsonAndNeedsBothKeys)
{
    const AudioDeviceIdentity mic {42, QStringLiteral("Headset")};
    EXPECT_EQ(QJsonDocument(mic.toJson()).toJson(QJsonDocument::Compact), QByteArray(R"({"id":42,"name":"Headset"})"));
    EXPECT_EQ(AudioDeviceIdentity::fromJson(mic.toJson()), mic);
    EXPECT_FALSE(AudioDeviceIdentity::fromJson(QJsonDocument::fromJson(R"({"id":42})").object()));
    EXPECT_FALSE(AudioDeviceIdentity::fromJson(QJsonDocument::fromJson(R"({"name":"x"})").object()));
}

TEST(OutputTransport, ClassifiesTheServersDeviceProperties)
{
    struct Case {
        const char *bus, *formFactor, *deviceClass, *port;
        const char* label;
    };
    const Case cases[] = {
        {"pci", "", "sound", "analog-output-speaker", "builtIn"},
        {"", "internal", "sound", "", "builtIn"},
        {"pci", "", "sound", "hdmi-output-0", "hdmi"},
        {"bluetooth", "headset", "sound", "headset-output", "bluetooth"},
        {"usb", "headset", "sound", "analog-input-mic", "usb"},
        {"", "", "abstract", "", "virtual"},
        {"", "", "filter", "", "virtual"},
        {"thunderbolt", "", "sound", "", "unknown(thunderbolt)"},
        {"", "", "", "", "unknown(0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputTransport::classify(c.bus, c.formFactor, c.deviceClass, c.port).label(), QString(c.label))
            << c.bus << "/" << c.port;
}

TEST(PulseAudioDevices, AnswersNeutralValuesWithoutAServer)
{
    PulseAudioDevices devices(QStringLiteral("unix:/nonexistent/tollvane-no-server"));
    EXPECT_TRUE(devices.inputDevices().empty());
    EXPECT_EQ(devices.currentInputIdentity(), (AudioDeviceIdentity {0, QStringLiteral("none")}));
    EXPECT_EQ(devices.currentOutputRoute().name, QStringLiteral("none"));
    EXPECT_EQ(devices.transport(3).label(), QStringLiteral("unknown(0)"));
    EXPECT_EQ(devices.inputState(QStringLiteral("meeting-start pre-mic")).line,
        QStringLiteral("audio-hal: meeting-start pre-mic default-input dev=0 ch=0 name=none transport=none"));
    QString why;
    // The reason a meeting's failed start shows: the server is missing, not a microphone.
    EXPECT_FALSE(devices.openInput(0, {}, {}, &why));
    EXPECT_EQ(why, QStringLiteral("no audio server"));
    why.clear();
    EXPECT_FALSE(devices.openInput(7, {}, {}, &why));
    EXPECT_EQ(why, QStringLiteral("no audio server"));
}

TEST(PulseAudioDevices, ListsMicrophonesAndTellsWhenOneIsUnplugged)
{
    PrivatePulseAudio server;
    TOLLVANE_START_PRIVATE_PULSE(server);
    ASSERT_TRUE(server.addMicrophone("tollvane_meeting_feed", "tollvane_meeting_mic", "Meeting"));
    PulseAudioDevices devices(server.serverAddress());
    const auto inputs = devices.inputDevices();
    QStringList names;
    for (const auto& d : inputs)
        names << d.name;
    EXPECT_EQ(names, QStringList({"Microphone", "Meeting"})) << "monitors of outputs are no microphones";
    const int meeting = server.sourceIndex("tollvane_meeting_mic");
    ASSERT_GT(meeting, 0);
    EXPECT_EQ(devices.sourceNamed("tollvane_meeting_mic")->index, uint32_t(meeting));
    EXPECT_EQ(devices.deviceName(uint32_t(meeting)), QStringLiteral("Meeting"));
    EXPECT_EQ(devices.source(uint32_t(meeting))->channels, 2);
    EXPECT_EQ(devices.source(uint32_t(meeting))->rate, 48000);

    const auto state = devices.inputState(QStringLiteral("meeting-start pre-mic"));
    const int mic = server.sourceIndex(PrivatePulseAudio::kSource);
    EXPECT_EQ(state.line,
        QStringLiteral("audio-hal: meeting-start pre-mic default-input dev=%1 ch=2 name=Microphone transport=virtual")
            .arg(mic));
    EXPECT_EQ(devices.currentOutputRoute().name, QStringLiteral("Speaker"));
    EXPECT_FALSE(devices.currentOutputRoute().isBuiltIn);

    std::vector<uint32_t> removed;
    QObject::connect(&devices, &PulseAudioDevices::inputRemoved, [&](uint32_t index) { removed.push_back(index); });
    ASSERT_TRUE(server.unplugMicrophone("tollvane_meeting_mic", nullptr));
    ASSERT_TRUE(test::waitFor([&] { return !removed.empty(); }, 10000));
    EXPECT_EQ(removed.front(), uint32_t(meeting));
    EXPECT_FALSE(devices.source(uint32_t(meeting)));
}
