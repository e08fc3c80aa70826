#include "meetings/session/MeetingTemplateSwapPlan.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(MeetingTemplateSwapPlan, RefusalTable)
{
    using Reason = MeetingTemplateSwapPlan::Reason;
    struct Case {
        MeetingState state;
        std::optional<QString> active, requested;
        std::optional<Reason> expected;
    };
    const QString a = "builtin.standup", b = "c1";
    const QList<Case> cases {
        {MeetingState::recording, std::nullopt, std::nullopt, Reason::unchanged},
        {MeetingState::paused, a, a, Reason::unchanged},
        {MeetingState::recording, a, b, std::nullopt},
        {MeetingState::paused, a, std::nullopt, std::nullopt},
        {MeetingState::transcribing, a, b, Reason::finalizing},
        {MeetingState::structuring, std::nullopt, b, Reason::finalizing},
        {MeetingState::saved, a, a, Reason::finalizing},
        {MeetingState::failed, a, b, Reason::finalizing},
        {MeetingState::idle, a, b, Reason::notCapturing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingTemplateSwapPlan::refusal(c.state, c.active, c.requested), c.expected) << int(c.state);
    EXPECT_EQ(MeetingTemplateSwapPlan::name(Reason::notCapturing), "notCapturing");
}
