#include "meetings/session/MeetingSession.h"

#include <gtest/gtest.h>
#include <map>

using namespace tollvane;

namespace {

using S = MeetingState;
using E = MeetingEvent;

constexpr S allStates[] = {S::idle, S::recording, S::paused, S::transcribing, S::structuring, S::saved, S::failed};
constexpr E allEvents[]
    = {E::start, E::stop, E::transcriptReady, E::noteSaved, E::discard, E::fail, E::reset, E::pause, E::resume};

} // namespace

// The whole table: every cell not listed is a refusal.
TEST(MeetingSession, TransitionTableAcceptsExactlyItsCells)
{
    const std::map<std::pair<S, E>, S> accepted {
        {{S::idle, E::start}, S::recording},
        {{S::recording, E::stop}, S::transcribing},
        {{S::recording, E::discard}, S::idle},
        {{S::recording, E::fail}, S::failed},
        {{S::recording, E::pause}, S::paused},
        {{S::paused, E::stop}, S::transcribing},
        {{S::paused, E::discard}, S::idle},
        {{S::paused, E::fail}, S::failed},
        {{S::paused, E::resume}, S::recording},
        {{S::transcribing, E::transcriptReady}, S::structuring},
        {{S::transcribing, E::discard}, S::idle},
        {{S::transcribing, E::fail}, S::failed},
        {{S::structuring, E::noteSaved}, S::saved},
        {{S::structuring, E::discard}, S::idle},
        {{S::structuring, E::fail}, S::failed},
        {{S::saved, E::reset}, S::idle},
        {{S::failed, E::reset}, S::idle},
    };
    for (const S from : allStates) {
        for (const E event : allEvents) {
            const auto cell = accepted.find({from, event});
            const std::optional<S> expected = cell == accepted.end() ? std::nullopt : std::optional<S>(cell->second);
            EXPECT_EQ(MeetingSession::transition(from, event), expected)
                << toRaw(from).toStdString() << " on " << toRaw(event).toStdString();
        }
    }
}

TEST(MeetingSession, OnlyTheCapturingAndEndingStatesCountAsActive)
{
    for (const S state : allStates) {
        const bool active
            = state == S::recording || state == S::paused || state == S::transcribing || state == S::structuring;
        EXPECT_EQ(MeetingSession::isActive(state), active) << toRaw(state).toStdString();
    }
}

TEST(MeetingCaptureModeRaw, RoundTripsItsTwoValuesAndNothingElse)
{
    EXPECT_EQ(MeetingCaptureModeRaw::toRaw(MeetingCaptureMode::call), "call");
    EXPECT_EQ(MeetingCaptureModeRaw::toRaw(MeetingCaptureMode::inPerson), "in-person");
    EXPECT_EQ(MeetingCaptureModeRaw::fromRaw("call"), MeetingCaptureMode::call);
    EXPECT_EQ(MeetingCaptureModeRaw::fromRaw("in-person"), MeetingCaptureMode::inPerson);
    for (const char* other : {"Call", "inPerson", "", "in person"})
        EXPECT_FALSE(MeetingCaptureModeRaw::fromRaw(QString::fromLatin1(other))) << other;
}

TEST(MeetingClock, PausedSpansDoNotCountAndASecondPauseAddsNothing)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    MeetingClock clock;
    clock.start(t0);
    clock.pause(t0.addSecs(10));
    clock.pause(t0.addSecs(15));
    EXPECT_DOUBLE_EQ(clock.elapsed(t0.addSecs(18)), 10);
    clock.resume(t0.addSecs(20));
    EXPECT_DOUBLE_EQ(clock.elapsed(t0.addSecs(25)), 15);
    clock.start(t0.addSecs(30));
    EXPECT_DOUBLE_EQ(clock.elapsed(t0.addSecs(31)), 1);
}

TEST(MeetingGeneration, AStartIsStaleOnceAStopBumpedTheGeneration)
{
    MeetingGeneration generation;
    const qint64 token = generation.current;
    EXPECT_TRUE(generation.isCurrent(token));
    generation.bump();
    EXPECT_FALSE(generation.isCurrent(token));
}
