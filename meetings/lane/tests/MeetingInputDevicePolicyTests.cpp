#include "meetings/lane/MeetingInputDevicePolicy.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(MeetingInputDevicePolicy, ChoiceTable)
{
    using P = MeetingInputDevicePolicy;
    using K = P::ReasonKind;
    using List = std::optional<std::vector<uint32_t>>;
    struct Case {
        const char* name;
        std::vector<P::CallProcess> processes;
        std::optional<uint32_t> userOverride;
        List available;
        uint32_t device;
        QString label;
    };
    const Case cases[] = {
        {"override wins", {{"app", {4}}}, 7, std::nullopt, 7, "user"},
        {"override 0 is none", {}, 0, std::nullopt, 9, "default"},
        {"override gone", {}, 7, List {{3, 5}}, 9, "default"},
        {"override gone, call app follows", {{"app", {3}}}, 7, List {{3, 5}}, 3, "follows-call-app:app"},
        {"two processes, one device", {{"first", {4}}, {"second", {4}}}, std::nullopt, std::nullopt, 4,
            "follows-call-app:first"},
        {"one process, two devices", {{"app", {4, 6}}}, std::nullopt, std::nullopt, 9, "default"},
        {"no bundle", {{std::nullopt, {4, 0}}}, std::nullopt, std::nullopt, 4, "follows-call-app:?"},
        {"empty bundle", {{QString(), {4}}}, std::nullopt, std::nullopt, 4, "follows-call-app:?"},
        {"call device gone", {{"app", {4}}}, std::nullopt, List {{5}}, 9, "default"},
        {"no call process", {}, std::nullopt, std::nullopt, 9, "default"},
    };
    for (const Case& c : cases) {
        const auto choice = P::choose(c.processes, 9, c.userOverride, c.available);
        EXPECT_EQ(choice.deviceID, c.device) << c.name;
        EXPECT_EQ(P::label(choice), c.label) << c.name;
    }
    const auto none = P::choose({}, 0, std::nullopt, std::nullopt);
    EXPECT_EQ(none.deviceID, 0u);
    EXPECT_EQ(none.reason.kind, K::defaultInput);
    EXPECT_EQ(P::label(std::nullopt), "default");
}

TEST(JackMicRisk, OnlyAHeadsetOnTheBuiltInJack)
{
    using Port = JackMicRisk::Port;
    const Port headsetMic {true, " analog-input-headset-mic ", false};
    const Port headphones {true, "analog-output-headphones", false};
    struct Case {
        const char* name;
        std::optional<Port> in, out;
        bool risk;
    };
    const Case cases[] = {
        {"headset on the jack", headsetMic, headphones, true},
        {"port types say headset", Port {true, "x", true}, Port {true, "y", true}, true},
        {"internal mic", Port {true, "analog-input-internal-mic", false}, headphones, false},
        {"speakers", headsetMic, Port {true, "analog-output-speaker", false}, false},
        {"usb input", Port {false, "analog-input-headset-mic", false}, headphones, false},
        {"usb output", headsetMic, Port {false, "analog-output-headphones", false}, false},
        {"no input", std::nullopt, headphones, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JackMicRisk::evaluate(c.in, c.out), c.risk) << c.name;
}
