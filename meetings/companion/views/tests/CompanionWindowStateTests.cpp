#include "meetings/companion/views/CompanionFooterPlan.h"
#include "meetings/companion/CompanionPalette.h"
#include "meetings/companion/views/CompanionWindowState.h"

#include <gtest/gtest.h>

namespace tollvane {
namespace {

using Rgba = CompanionPalette::Rgba;

TEST(CompanionPalette, ReadsBothFormsAndDrawsTheRestClear)
{
    const struct {
        const char* colour;
        Rgba expected;
    } cases[] = {
        {"#FFC300", {1.0, 195 / 255.0, 0.0, 1.0}},
        {"#ffc300", {1.0, 195 / 255.0, 0.0, 1.0}},
        {"  #FFC300\t", {1.0, 195 / 255.0, 0.0, 1.0}},
        {"rgba(27,27,26,.10)", {27 / 255.0, 27 / 255.0, 26 / 255.0, 0.1}},
        {"rgba( 255 , 255 , 255 , 1 )", {1, 1, 1, 1}},
        {"#FFF", {}},
        {"#GGGGGG", {}},
        {"#FFC3000", {}},
        {"", {}},
        {"rgba(1,2,3)", {}},
        {"rgba(1,2,x,1)", {}},
        {"#FFC300\n", {}},
        {"red", {}},
    };
    for (const auto& c : cases) {
        const Rgba got = CompanionPalette::color(QString::fromUtf8(c.colour));
        EXPECT_NEAR(got.red, c.expected.red, 1e-9) << c.colour;
        EXPECT_NEAR(got.green, c.expected.green, 1e-9) << c.colour;
        EXPECT_NEAR(got.blue, c.expected.blue, 1e-9) << c.colour;
        EXPECT_NEAR(got.alpha, c.expected.alpha, 1e-9) << c.colour;
    }
    // Every role of both sets reads.
    for (const CompanionPalette* p : {&CompanionPalette::light(), &CompanionPalette::dark()}) {
        for (const QString& role : {p->canvas, p->ink, p->soft, p->faint, p->hair, p->plate, p->plateMe, p->hover,
                 p->pressed, p->live, p->rec, p->accent, p->accentInk, p->field, p->fieldBorder, p->menu, p->track,
                 p->fill})
            EXPECT_GT(CompanionPalette::color(role).alpha, 0) << role.toStdString();
    }
    CompanionPalette changed = CompanionPalette::light();
    changed.fill = QStringLiteral("#000000");
    EXPECT_NE(changed, CompanionPalette::light());
}

TEST(CompanionFooterPlan, FollowsTheStateTheFieldAndTheMicrophones)
{
    using P = CompanionFooterPlan;
    const P recording {true, true, P::Primary::pause, true, P::FieldAction::whatDidIMiss, false, true};
    const P paused {true, false, P::Primary::resume, true, P::FieldAction::whatDidIMiss, false, true};
    const P finished {false, false, P::Primary::pause, false, P::FieldAction::whatDidIMiss, true, true};
    EXPECT_EQ(P::decide(MeetingState::recording, QStringLiteral("  \n"), 1), recording);
    EXPECT_EQ(P::decide(MeetingState::paused, QString(), 2), paused);
    for (const MeetingState s : {MeetingState::idle, MeetingState::transcribing, MeetingState::structuring,
             MeetingState::saved, MeetingState::failed})
        EXPECT_EQ(P::decide(s, QString(), 1), finished) << int(s);
    for (const MeetingState s : {MeetingState::recording, MeetingState::idle})
        EXPECT_EQ(P::decide(s, QStringLiteral("hi"), 1).fieldAction, P::FieldAction::send);
    EXPECT_FALSE(P::decide(MeetingState::recording, QString(), 0).micChevronEnabled);
    EXPECT_FALSE(P::decide(MeetingState::recording, QString(), -1).micChevronEnabled);
}

// The window's clock on a virtual clock: it starts when the window sees the capture, survives a pause, and ends
// with the capture; every change into a capture or finishing state brings Notes forward.
TEST(CompanionWindowState, TheClockAndTheSelectedTabFollowTheMeeting)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    CompanionWindowState s;
    EXPECT_EQ(s.elapsed(t0), QStringLiteral("00:00"));
    EXPECT_EQ(s.selection(), MeetingCompanionTab::myNotes);

    EXPECT_TRUE(s.stateChanged(MeetingState::idle, MeetingState::recording, t0));
    EXPECT_EQ(s.elapsed(t0.addSecs(3725)), QStringLiteral("62:05"));
    EXPECT_EQ(s.elapsed(t0.addSecs(-5)), QStringLiteral("00:00"));
    s.select(MeetingCompanionTab::transcript);
    EXPECT_FALSE(s.stateChanged(MeetingState::recording, MeetingState::paused, t0.addSecs(60)));
    EXPECT_EQ(s.selection(), MeetingCompanionTab::myNotes);
    EXPECT_FALSE(s.stateChanged(MeetingState::paused, MeetingState::recording, t0.addSecs(90)));
    EXPECT_EQ(s.elapsed(t0.addSecs(125)), QStringLiteral("02:05"));
    s.select(MeetingCompanionTab::askAI);
    s.stateChanged(MeetingState::recording, MeetingState::transcribing, t0.addSecs(130));
    EXPECT_EQ(s.elapsed(t0.addSecs(131)), QStringLiteral("00:00"));
    EXPECT_EQ(s.selection(), MeetingCompanionTab::myNotes);
    s.select(MeetingCompanionTab::askAI);
    s.stateChanged(MeetingState::saved, MeetingState::idle, t0.addSecs(140));
    EXPECT_EQ(s.selection(), MeetingCompanionTab::askAI);

    // A window that comes on screen while a meeting already records counts from then.
    CompanionWindowState late;
    late.appeared(MeetingState::recording, t0.addSecs(500));
    EXPECT_EQ(late.elapsed(t0.addSecs(510)), QStringLiteral("00:10"));
}

TEST(CompanionWindowState, DotRolesAndSummarizingSteps)
{
    using S = CompanionWindowState;
    EXPECT_EQ(S::dotRole(MeetingState::recording), S::DotRole::rec);
    EXPECT_EQ(S::dotRole(MeetingState::paused), S::DotRole::faint);
    for (const MeetingState st : {MeetingState::idle, MeetingState::transcribing, MeetingState::saved})
        EXPECT_EQ(S::dotRole(st), S::DotRole::live);
    EXPECT_EQ(S::summarizingStep(MeetingState::saved, true), (S::SummarizingStep {QStringLiteral("Polishing transcript..."), 1}));
    EXPECT_EQ(S::summarizingStep(MeetingState::saved, false), (S::SummarizingStep {QStringLiteral("Saving"), 3}));
    EXPECT_EQ(S::summarizingStep(MeetingState::structuring, false), (S::SummarizingStep {QStringLiteral("Structuring notes"), 2}));
    EXPECT_EQ(S::summarizingStep(MeetingState::transcribing, false), (S::SummarizingStep {QStringLiteral("Polishing transcript"), 1}));
    EXPECT_FALSE(S::summarizingStep(MeetingState::failed, false));
    EXPECT_FALSE(S::summarizingStep(MeetingState::idle, false));
    EXPECT_FALSE(S::showsConsentLine(MeetingState::idle));
    EXPECT_TRUE(S::showsConsentLine(MeetingState::saved));
    EXPECT_EQ(MeetingCompanionCopy::tabTitle(MeetingCompanionTab::transcript), QStringLiteral("Live"));
    EXPECT_EQ(MeetingCompanionCopy::tabTitle(MeetingCompanionTab::myNotes), QStringLiteral("Notes"));
    EXPECT_EQ(MeetingCompanionCopy::tabTitle(MeetingCompanionTab::askAI), QStringLiteral("Ask"));
}

} // namespace
} // namespace tollvane
