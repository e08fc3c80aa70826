#include "meetings/session/MeetingConsentPlan.h"
#include "meetings/session/MeetingIdlePlan.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Effect = MeetingIdlePlan::Effect;

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

QDateTime at(double seconds)
{
    return t0.addMSecs(qint64(seconds * 1000));
}

} // namespace

TEST(MeetingIdlePlan, MeaningfulTextsNeedThreeWordsWithALetterOrDigit)
{
    struct Case {
        const char* text;
        int count;
    };
    const Case cases[] = {
        {"we ship friday", 1},
        {"sounds good", 0},
        {"- - 42 two words", 1},
        {"", 0},
        {"um... ... ok", 0},
        {"line\nbreaks\tcount too", 1},
        {"\xF0\x9F\x98\x80 \xF0\x9F\x98\x80 \xF0\x9F\x98\x80", 0},
        {"\xD0\xB4\xD0\xB0 \xE6\x98\xAF \xD9\x86\xD8\xB9\xD9\x85", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingIdlePlan::meaningfulCount({QString::fromUtf8(c.text)}), c.count) << c.text;
    EXPECT_EQ(MeetingIdlePlan::meaningfulCount({QStringLiteral("one two three"), QStringLiteral("four five six")}), 2);
}

TEST(MeetingIdlePlan, NudgesAtExactlyThreeHundredSecondsOfSilence)
{
    MeetingIdlePlan plan(t0);
    EXPECT_EQ(plan.observe(0, at(299.9)), std::nullopt);
    EXPECT_EQ(plan.observe(0, at(300.0)), Effect::showNudge);
    EXPECT_TRUE(plan.nudgeVisible);
    EXPECT_EQ(plan.nudgeShownAt, at(300.0));
}

TEST(MeetingIdlePlan, SpeechClearsTheNudgeAndSilenceAfterItAutoPausesOnce)
{
    MeetingIdlePlan plan(t0);
    ASSERT_EQ(plan.observe(0, at(300)), Effect::showNudge);
    EXPECT_EQ(plan.observe(1, at(599)), Effect::clearNudge);
    EXPECT_FALSE(plan.nudgeVisible);
    EXPECT_EQ(plan.lastActivityAt, at(599));

    ASSERT_EQ(plan.observe(1, at(899)), Effect::showNudge);
    EXPECT_EQ(plan.observe(1, at(1198)), std::nullopt);
    EXPECT_EQ(plan.observe(1, at(1199)), Effect::autoPause);
    EXPECT_TRUE(plan.autoPaused);
    EXPECT_EQ(plan.observe(1, at(1500)), std::nullopt);
    EXPECT_EQ(plan.observe(9, at(1600)), std::nullopt) << "silent until re-armed";
    EXPECT_EQ(plan.lastSegmentTotal, 1);

    plan.rearm(at(1700), 9);
    EXPECT_FALSE(plan.autoPaused);
    EXPECT_EQ(plan.lastSegmentTotal, 9);
    EXPECT_EQ(plan.observe(9, at(1999)), std::nullopt) << "speech from before the pause is not new";
    EXPECT_EQ(plan.observe(9, at(2000)), Effect::showNudge);
}

TEST(MeetingIdlePlan, AFallingTotalNeitherResetsTheClockNorLowersTheTotal)
{
    MeetingIdlePlan plan(t0);
    ASSERT_EQ(plan.observe(5, at(10)), std::nullopt);
    EXPECT_EQ(plan.observe(3, at(200)), std::nullopt);
    EXPECT_EQ(plan.lastSegmentTotal, 5);
    EXPECT_EQ(plan.lastActivityAt, at(10));
    EXPECT_EQ(plan.observe(5, at(310)), Effect::showNudge) << "an equal total is no growth";
}

TEST(MeetingIdlePlan, ASnoozeHoldsTheNudgeBackForThreeHundredSeconds)
{
    MeetingIdlePlan plan(t0);
    ASSERT_EQ(plan.observe(0, at(300)), Effect::showNudge);
    plan.snooze(at(400));
    EXPECT_FALSE(plan.nudgeVisible);
    EXPECT_EQ(plan.snoozedUntil, at(700));
    EXPECT_EQ(plan.observe(0, at(699)), std::nullopt);
    EXPECT_EQ(plan.observe(0, at(700)), Effect::showNudge);
}

TEST(MeetingEndLogLines, NameTheThresholdAndTheSession)
{
    EXPECT_EQ(MeetingEndLogLines::idleNudgeShown(300, QStringLiteral("101500-ABCD")),
        "meeting: idle nudge shown, no speech for 300s session=101500-ABCD");
    EXPECT_EQ(MeetingEndLogLines::idleAutoPaused(300, QStringLiteral("101500-ABCD")),
        "meeting: idle auto-paused, no answer for 300s session=101500-ABCD");
}

TEST(MeetingConsentPlan, TheFirstNoticeIsTheFullOneAndInPersonHasItsOwnBody)
{
    using Plan = MeetingConsentPlan::Plan;
    EXPECT_EQ(MeetingConsentPlan::plan(false), Plan::fullNotice);
    EXPECT_EQ(MeetingConsentPlan::plan(true), Plan::perMeetingConfirm);
    EXPECT_EQ(MeetingConsentPlan::body(Plan::fullNotice, MeetingCaptureMode::call),
        "Let the other participants know. Recording without consent may not be legal where you are.");
    EXPECT_EQ(MeetingConsentPlan::body(Plan::perMeetingConfirm, MeetingCaptureMode::call),
        "Let the other participants know.");
    for (const Plan plan : {Plan::fullNotice, Plan::perMeetingConfirm})
        EXPECT_EQ(MeetingConsentPlan::body(plan, MeetingCaptureMode::inPerson),
            "Let everyone in the room know Tollvane will record your microphone and save a note.");
}
