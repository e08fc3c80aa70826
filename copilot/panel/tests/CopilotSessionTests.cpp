#include "copilot/panel/CopilotCopy.h"
#include "copilot/panel/CopilotPanelState.h"
#include "copilot/panel/CopilotSession.h"

#include <gtest/gtest.h>

using namespace tollvane;
using P = CopilotPanelState::Presentation;

TEST(CopilotPanelState, TransitionsFollowTheTable)
{
    struct Case {
        const char* name;
        std::vector<void (CopilotPanelState::*)()> steps;
        CopilotPanelState expected;
    };
    const Case cases[] = {
        {"open a closed panel", {&CopilotPanelState::open}, {P::open, P::open}},
        {"expand, minimize, open returns expanded",
            {&CopilotPanelState::open, &CopilotPanelState::toggleExpanded, &CopilotPanelState::minimize,
                &CopilotPanelState::open},
            {P::expanded, P::expanded}},
        {"minimize, open returns open", {&CopilotPanelState::open, &CopilotPanelState::minimize, &CopilotPanelState::open},
            {P::open, P::open}},
        {"toggle and minimize on closed change nothing",
            {&CopilotPanelState::toggleExpanded, &CopilotPanelState::minimize}, {P::closed, P::open}},
        {"toggle on minimized changes nothing",
            {&CopilotPanelState::open, &CopilotPanelState::minimize, &CopilotPanelState::toggleExpanded},
            {P::minimized, P::open}},
        {"open on expanded changes nothing",
            {&CopilotPanelState::open, &CopilotPanelState::toggleExpanded, &CopilotPanelState::open},
            {P::expanded, P::open}},
    };
    for (const Case& c : cases) {
        CopilotPanelState state;
        for (auto step : c.steps)
            (state.*step)();
        EXPECT_EQ(state, c.expected) << c.name;
    }
    // Expand, close, open: back at the normal size.
    CopilotPanelState state;
    state.open();
    state.toggleExpanded();
    state = CopilotPanelState::closed();
    state.open();
    EXPECT_EQ(state, (CopilotPanelState{P::open, P::open}));
    EXPECT_EQ(CopilotTranscriptRhythm::turnGap, 2 * CopilotTranscriptRhythm::groupedGap);
}

TEST(CopilotComposerGate, SendsTextButNotBlanksOrWhileAwaiting)
{
    EXPECT_FALSE(CopilotComposerGate::canSend(QStringLiteral(" \t\n "), false));
    EXPECT_TRUE(CopilotComposerGate::canSend(QStringLiteral("  hi  "), false));
    EXPECT_FALSE(CopilotComposerGate::canSend(QStringLiteral("hi"), true));
}

TEST(CopilotTitle, CutsAtWordsOnCharacters)
{
    const QString forty = QString(40, u'a');
    struct Case {
        QString text;
        std::optional<QString> title;
    };
    const Case cases[] = {
        {QStringLiteral(" \t\n "), std::nullopt},
        {QStringLiteral("What\tdid  we\ndecide?"), QStringLiteral("What did we decide?")},
        {forty, forty},
        {forty + QStringLiteral(" more"), forty + QStringLiteral("...")},
        {QString(50, u'b'), QString(40, u'b') + QStringLiteral("...")},
        {QStringLiteral("Where are the notes about the launch review meeting"),
            QStringLiteral("Where are the notes about the launch...")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CopilotTitle::autoTitle(c.text), c.title) << c.text.toStdString();
    EXPECT_EQ(CopilotTitle::truncated(QStringLiteral("abc"), 0), QString());
    // A flag is four code units and one character: forty-one of them are cut to forty, never inside one.
    const QString flags = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA").repeated(41);
    EXPECT_EQ(CopilotTitle::truncated(flags, 40), QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA").repeated(40) + "...");
}

TEST(CopilotSession, TitlesRenamesAndPreviews)
{
    CopilotSession s = CopilotSession::fresh(10);
    s.appendUser(QStringLiteral("   \n"), QStringLiteral("u1"));
    EXPECT_FALSE(s.title);
    s.appendUser(QStringLiteral("Launch plan"), QStringLiteral("u2"));
    EXPECT_EQ(s.title, QStringLiteral("Launch plan"));
    s.appendUser(QStringLiteral("Other"), QStringLiteral("u3"));
    EXPECT_EQ(s.title, QStringLiteral("Launch plan"));
    s.rename(QStringLiteral("   "));
    EXPECT_EQ(s.title, QStringLiteral("Launch plan"));
    s.rename(QStringLiteral("  Mine  "));
    EXPECT_EQ(s.title, QStringLiteral("Mine"));
    // A preview reaches only a pending row.
    s.streamPreview(QStringLiteral("u3"), QStringLiteral("x"));
    EXPECT_EQ(s.turns.last().text, QStringLiteral("Other"));
}

TEST(CopilotSession, AStopKeepsThePartialAnswerBelowItsTraceOrDropsTheRow)
{
    for (const bool acted : {false, true}) {
        CopilotSession s = CopilotSession::fresh(0);
        s.appendUser(QStringLiteral("q"), QStringLiteral("u"));
        CopilotSession::Turn pending{QStringLiteral("r"), CopilotSession::TurnKind::assistant, {}, true};
        s.turns.append(pending);
        s.currentTurnID = QStringLiteral("r");
        s.isStopping = true;
        s.appendActivity(AgentActivityKind::thought(QStringLiteral("Thinking")), 1);
        if (acted)
            s.appendActivity(AgentActivityKind::actionStarted(QStringLiteral("Reading A")), 2);
        s.finishStoppedTurn(QStringLiteral("r"), acted ? std::optional(QStringLiteral("part")) : std::nullopt, false, 5);
        EXPECT_EQ(s.activities.activities.last().kind.kind, AgentActivityKind::Case::stopped);
        EXPECT_FALSE(s.currentTurnID);
        EXPECT_FALSE(s.isStopping);
        EXPECT_EQ(s.updatedAt, 5);
        if (acted) {
            ASSERT_EQ(s.turns.size(), 3);
            EXPECT_EQ(s.turns[1].id, QStringLiteral("r.trace"));
            EXPECT_EQ(s.turns[2].kind, CopilotSession::TurnKind::assistant);
            EXPECT_EQ(s.turns[2].text, QStringLiteral("part"));
            EXPECT_FALSE(s.turns[2].isPending);
        } else {
            ASSERT_EQ(s.turns.size(), 1);
        }
    }
}

TEST(CopilotSession, LiveStatusPlanStepsAndSettled)
{
    CopilotSession s = CopilotSession::fresh(0);
    EXPECT_FALSE(s.liveStatus());
    s.currentTurnID = QStringLiteral("r");
    s.appendActivity(AgentActivityKind::actionStarted(QStringLiteral("Searching notes")), 1);
    EXPECT_EQ(s.liveStatus(), QStringLiteral("Searching notes"));
    s.appendActivity(AgentActivityKind::elicitation(QStringLiteral("Which?")), 2);
    EXPECT_FALSE(s.liveStatus());

    const auto write = [] { return AgentActivityKind::write(QStringLiteral("w"), QStringLiteral("id"), std::nullopt); };
    s.appendActivity(AgentActivityKind::plan({}), 3);
    for (int i = 0; i < 3; ++i)
        s.appendActivity(write(), 4);
    s.appendActivity(AgentActivityKind::plan({}), 5);
    s.appendActivity(write(), 6);
    EXPECT_EQ(s.completedPlanSteps(QStringLiteral("r")), 4);
    EXPECT_EQ(s.completedPlanSteps(QStringLiteral("other")), 0);

    CopilotSession::Turn pending{QStringLiteral("p"), CopilotSession::TurnKind::assistant, {}, true};
    s.turns = {pending, pending};
    s.turns[1].id = QStringLiteral("p2");
    s.isStopping = true;
    const CopilotSession settled = s.settled();
    EXPECT_TRUE(settled.turns.isEmpty());
    EXPECT_FALSE(settled.currentTurnID);
    EXPECT_FALSE(settled.isStopping);
    EXPECT_EQ(settled.activities, s.activities);
}

TEST(CopilotCopy, ComposedTexts)
{
    using M = AgentModelRouting::Model;
    EXPECT_EQ(CopilotCopy::providerFailureMessage(M{M::Case::ollama, QStringLiteral("llama3.2")}),
        QStringLiteral("Ollama · llama3.2 could not answer that. Check that your Ollama server is running, then try again."));
    EXPECT_EQ(CopilotCopy::providerFailureMessage(M{M::Case::ollama, {}}),
        QStringLiteral("Ollama could not answer that. Check that your Ollama server is running, then try again."));
    EXPECT_EQ(CopilotCopy::providerFailureMessage(M{M::Case::unsupported, QStringLiteral("tollvane")}),
        QStringLiteral("No model selected. Pick a cleanup provider in Settings, then try again."));
    EXPECT_EQ(CopilotCopy::eventRow({CopilotAgentEvent::Kind::searchingNotesFor, QStringLiteral("Zürich")}),
        QStringLiteral("Searching notes for Zürich"));
    EXPECT_EQ(CopilotCopy::actionResult({CopilotAgentActionOutcome::Kind::items, 1}), QStringLiteral("1 result"));
    EXPECT_EQ(CopilotCopy::actionResult({CopilotAgentActionOutcome::Kind::items, 3}), QStringLiteral("3 results"));
    EXPECT_FALSE(CopilotCopy::statusChip(AgentSessionState::idle));
    EXPECT_FALSE(CopilotCopy::statusChip(AgentSessionState::finished));
    EXPECT_EQ(CopilotCopy::statusChip(AgentSessionState::awaitingInput), QStringLiteral("Waiting for you"));
}

TEST(CopilotCopy, TraceDurationsPlanStepsAndUndoHelp)
{
    EXPECT_EQ(CopilotCopy::workedFor(0), QStringLiteral("Worked for 0 seconds"));
    EXPECT_EQ(CopilotCopy::workedFor(1), QStringLiteral("Worked for 1 second"));
    EXPECT_EQ(CopilotCopy::workedFor(7), QStringLiteral("Worked for 7 seconds"));
    EXPECT_EQ(CopilotCopy::planStep(2, QStringLiteral("Edit"), QStringLiteral("B.md")), QStringLiteral("2. Edit: B.md"));
    EXPECT_EQ(CopilotCopy::planStep(3, QStringLiteral("Tidy up"), QString()), QStringLiteral("3. Tidy up"));
    using A = AgentWriteManifest::UndoAvailability;
    EXPECT_EQ(CopilotCopy::undoHelp(A::available), QStringLiteral("Undo"));
    EXPECT_EQ(CopilotCopy::undoHelp(A::undone), QStringLiteral("Undone"));
    EXPECT_TRUE(CopilotCopy::undoHelp(A::expired).startsWith(QStringLiteral("Undo is available until Tollvane quits")));
}
