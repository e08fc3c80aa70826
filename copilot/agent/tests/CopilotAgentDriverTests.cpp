#include "copilot/agent/AgentSystemPrompt.h"
#include "copilot/agent/CopilotAgentDriver.h"

#include "foundation/MainThread.h"
#include "testing/TestEnv.h"

#include <QJsonObject>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;

namespace {

// A model that answers with the queued replies in order, recording each user message it was sent.
struct ScriptedModel {
    QStringList replies;
    QStringList sent;
    std::function<void()> onCall; // e.g. moves the clock
    CopilotAgentDriver::Complete complete()
    {
        return [this](const QString&, const QString& user) -> std::optional<QString> {
            sent.append(user);
            if (onCall)
                onCall();
            if (replies.isEmpty())
                return std::nullopt;
            return replies.takeFirst();
        };
    }
};

AgentTool echoTool(const QString& name, int* runs = nullptr)
{
    return {name, QStringLiteral("echo"), QStringLiteral("{}"), [name, runs](const AgentToolCall& call) {
                if (runs)
                    ++*runs;
                return CopilotToolResult::ok(name, QJsonObject{{"got", call.arguments}});
            }};
}

// Runs the turn off the main thread, as the application does, turning the main loop until it ends.
std::optional<QString> runOffMain(const CopilotAgentDriver::Turn& turn)
{
    std::optional<QString> answer;
    bool done = false;
    std::thread worker([&] {
        answer = CopilotAgentDriver::run(turn);
        MainThread::async([&] { done = true; });
    });
    EXPECT_TRUE(test::waitFor([&] { return done; }, 20000));
    worker.join();
    return answer;
}

CopilotAgentDriver::Turn baseTurn(ScriptedModel& model, double* clock)
{
    CopilotAgentDriver::Turn turn;
    turn.prompt = QStringLiteral("What is due?");
    turn.nonce = QStringLiteral("ABCD1234");
    turn.complete = model.complete();
    turn.now = [clock] { return *clock; };
    return turn;
}

QString call(const char* tool, const char* args = "{}")
{
    return QStringLiteral("{\"tool\": \"%1\", \"arguments\": %2}").arg(QString::fromUtf8(tool), QString::fromUtf8(args));
}

} // namespace

TEST(CopilotAgentDriver, FirstMessageSectionsAndThePlainProseAnswer)
{
    ScriptedModel model{{QStringLiteral("  It is due Friday.  ")}};
    double clock = 0;
    CopilotAgentDriver::Turn turn = baseTurn(model, &clock);
    turn.history = {{CopilotSessionTurn::Kind::user, "earlier?"}, {CopilotSessionTurn::Kind::assistant, "yes"}};
    turn.attachment = CopilotPageContext{"notes/a.md", "a", QString(8001, QLatin1Char('x'))};
    EXPECT_EQ(CopilotAgentDriver::run(turn), QStringLiteral("It is due Friday."));
    const QString first = model.sent.value(0);
    EXPECT_TRUE(first.startsWith(QStringLiteral("Available tools:\n(none — answer from what you already have)\n")));
    EXPECT_TRUE(first.contains(QStringLiteral("source: prior conversation\n<<<TOLLVANE-DATA-ABCD1234>>>\nUser: earlier?")));
    EXPECT_TRUE(first.contains(QStringLiteral("[truncated: this is the first 8000 characters of 8001.")));
    EXPECT_TRUE(first.endsWith(QStringLiteral("\nUser question: What is due?\n")));

    const QString whole = CopilotAgentDriver::attachedPageBlock({"n.md", "n", QString(8000, QLatin1Char('y'))}, "N");
    EXPECT_FALSE(whole.contains(QStringLiteral("[truncated")));
    // A sealed note goes by the plain name its links and the tools give it.
    const QString sealed = CopilotAgentDriver::attachedPageBlock({"Projects/Office Move.mdlock", "Office Move", "x"}, "N");
    EXPECT_TRUE(sealed.contains(QStringLiteral("attached page: Projects/Office Move.md")));
    EXPECT_FALSE(sealed.contains(QStringLiteral(".mdlock")));
}

TEST(CopilotAgentDriver, OneRepairThenTheStepLimit)
{
    const struct {
        QString last;
        std::optional<QString> answer;
    } cases[] = {
        {QStringLiteral("{\"answer\": \"best effort\"}"), QStringLiteral("best effort")},
        {call("list_recent"), std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedModel model{{QStringLiteral("{ broken"), QStringLiteral("{\"nope\": 1}"), c.last}};
        double clock = 0;
        CopilotAgentDriver::Turn turn = baseTurn(model, &clock);
        turn.registry = ToolRegistry({echoTool("list_recent")});
        EXPECT_EQ(CopilotAgentDriver::run(turn), c.answer);
        ASSERT_EQ(model.sent.size(), 3);
        EXPECT_TRUE(model.sent[1].contains(QStringLiteral("Your last reply could not be parsed: no balanced JSON object")));
        EXPECT_TRUE(model.sent[1].contains(QStringLiteral("<<<TOLLVANE-DATA-ABCD1234>>>\n{ broken\n")));
        EXPECT_EQ(model.sent[2].count(QStringLiteral("could not be parsed")), 1);
        EXPECT_TRUE(model.sent[2].endsWith(CopilotAgentDriver::stepLimitText));
    }
}

TEST(CopilotAgentDriver, BudgetsEndTheToolPhase)
{
    struct Case {
        const char* name;
        QStringList replies;
        int executed;
        double secondsPerCall = 0;
        qint64 maxBytes = 60000;
    };
    QStringList seven;
    for (int i = 0; i < 7; ++i)
        seven << call("t", QStringLiteral("{\"i\": %1}").arg(i).toUtf8().constData());
    const Case cases[] = {
        {"six steps", seven, 6},
        {"three rejections in a row", {call("nope"), call("nope", "{\"a\":1}"), call("nope", "{\"a\":2}"), call("nope", "{\"a\":3}")}, 0},
        {"a repeat, in any key order", {call("t", "{\"a\":1,\"b\":2}"), call("t", "{\"b\":2, \"a\":1}"), call("t", "{\"c\":1}")}, 2},
        {"forty-five seconds", {call("t"), call("t", "{\"x\":1}")}, 1, 30},
        {"bytes", {call("t"), call("t", "{\"x\":1}")}, 1, 0, 10},
    };
    for (const Case& c : cases) {
        ScriptedModel model{c.replies};
        model.replies << QStringLiteral("{\"answer\": \"done\"}");
        double clock = 0;
        model.onCall = [&] { clock += c.secondsPerCall; };
        CopilotAgentDriver::Turn turn = baseTurn(model, &clock);
        int runs = 0;
        turn.registry = ToolRegistry({echoTool("t", &runs)});
        turn.limits.maxToolResultBytes = c.maxBytes;
        EXPECT_EQ(CopilotAgentDriver::run(turn), QStringLiteral("done")) << c.name;
        EXPECT_EQ(runs, c.executed) << c.name;
        EXPECT_TRUE(model.sent.last().endsWith(CopilotAgentDriver::stepLimitText) || c.executed == 2) << c.name;
    }
}

TEST(CopilotAgentDriver, AFinalAnswerAfterTheTimeBudgetStillCounts)
{
    ScriptedModel model{{QStringLiteral("{\"answer\": \"late\"}")}};
    double clock = 0;
    model.onCall = [&] { clock += 100; };
    EXPECT_EQ(CopilotAgentDriver::run(baseTurn(model, &clock)), QStringLiteral("late"));
}

TEST(CopilotAgentDriver, OneQuestionPerTurnAndTheUsersTimeIsNotCounted)
{
    ScriptedModel model{{call("ask_user", "{\"question\": \"  \"}"),
        call("ask_user", "{\"question\": \"Which project?\", \"options\": [\"Apollo\", \"Zephyr\"]}"),
        call("ask_user", "{\"question\": \"Really?\"}"), call("t"), QStringLiteral("{\"answer\": \"Apollo is due.\"}")}};
    double clock = 0;
    model.onCall = [&] { clock += 10; };
    CopilotAgentDriver::Turn turn = baseTurn(model, &clock);
    int runs = 0;
    turn.registry = ToolRegistry({echoTool("t", &runs)});
    QList<AgentUserQuestion> asked;
    turn.askUser = [&](const AgentUserQuestion& q, CopilotTurnContext::Reply reply) {
        EXPECT_TRUE(MainThread::isMain());
        asked.append(q);
        clock += 600; // ten minutes to answer
        reply(QStringLiteral("Apollo"));
    };
    EXPECT_EQ(runOffMain(turn), QStringLiteral("Apollo is due."));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].options, (QStringList{"Apollo", "Zephyr"}));
    EXPECT_EQ(runs, 1); // within 45 s of model time despite the wait
    EXPECT_TRUE(model.sent[1].contains(AgentUserQuestion::malformedMessage));
    EXPECT_TRUE(model.sent[2].contains(QStringLiteral("\nYou asked the user: Which project?\nThe user answered: Apollo\n")));
    EXPECT_TRUE(model.sent[3].contains(AgentUserQuestion::oneQuestionMessage));
    EXPECT_TRUE(model.sent[0].contains(QStringLiteral("- ask_user: ")));
}

TEST(CopilotAgentDriver, ADismissedQuestionEndsTheTurnAndWithoutAnAskFunctionTheToolIsUnknown)
{
    ScriptedModel model{{call("ask_user", "{\"question\": \"Which?\"}")}};
    double clock = 0;
    CopilotAgentDriver::Turn turn = baseTurn(model, &clock);
    turn.askUser = [](const AgentUserQuestion&, CopilotTurnContext::Reply reply) { reply(std::nullopt); };
    EXPECT_EQ(runOffMain(turn), std::nullopt);

    ScriptedModel plain{{call("ask_user", "{\"question\": \"Which?\"}"), QStringLiteral("{\"answer\": \"ok\"}")}};
    EXPECT_EQ(CopilotAgentDriver::run(baseTurn(plain, &clock)), QStringLiteral("ok"));
    EXPECT_TRUE(plain.sent[1].contains(QStringLiteral("There is no tool named \"ask_user\"")));
}

TEST(CopilotAgentDriver, WritesPassTheGateOnePlanStepEach)
{
    const QString writeA = call("edit_note", "{\"relative_path\": \"notes/a.md\"}");
    const QString writeB = call("edit_note", "{\"relative_path\": \"notes/b.md\"}");
    const QString writeC = call("edit_note", "{\"relative_path\": \"notes/c.md\"}");
    const QString writeA2 = call("edit_note", "{\"relative_path\": \"notes/a.md\", \"again\": true}");
    const QString writeOut = call("edit_note", "{\"relative_path\": \"../../Escape.md\"}");
    const QString plan = call("propose_plan",
        "{\"steps\": [{\"action\": \"fix\", \"target\": \"notes/a.md\"}, {\"action\": \"fix\", \"target\": \"b\"}]}");
    const struct {
        const char* name;
        QStringList replies;
        const char* verdict;
        QStringList written;
        const char* refusal = "";
    } cases[] = {
        {"one write without a plan", {writeA, writeB}, "", {"notes/a.md"}, "This turn has already changed one note."},
        {"a declined plan stops every write", {plan, writeA}, "tollvane.plan.cancelled", {}, "The user cancelled the plan"},
        {"an approved plan: one write per named step", {plan, writeA, writeB, writeC}, "tollvane.plan.approved",
            {"notes/a.md", "notes/b.md"}, "That note is not a step of the plan"},
        {"an approved plan does not license a second write of a step", {plan, writeA, writeA2},
            "tollvane.plan.approved", {"notes/a.md"}, "That note is not a step of the plan"},
        // Nothing was written: the refusal says why this write was not run, not that another one was.
        {"a first write the plan does not name", {plan, writeOut}, "tollvane.plan.approved", {},
            "That note is not a step of the plan"},
    };
    for (const auto& c : cases) {
        ScriptedModel model{c.replies};
        model.replies << QStringLiteral("{\"answer\": \"done\"}");
        double clock = 0;
        CopilotAgentDriver::Turn turn = baseTurn(model, &clock);
        QStringList written;
        turn.registry = ToolRegistry({{QStringLiteral("edit_note"), QStringLiteral("edit"), QStringLiteral("{}"),
            [&](const AgentToolCall& call) {
                const QString path = call.arguments.toObject().value("relative_path").toString();
                written.append(path);
                return CopilotToolResult::ok("edit_note",
                    QJsonObject{{"undo_id", "u" + path}, {"receipt", "Edited " + path}, {"preview_before", "a"}});
            }}});
        QList<CopilotAgentProgressEvent> events;
        turn.progress = [&](const CopilotAgentProgressEvent& e) { events.append(e); };
        turn.approvePlan = [&](const AgentWritePlan& p, CopilotTurnContext::Reply reply) {
            EXPECT_EQ(p.steps.size(), 2);
            reply(QString::fromUtf8(c.verdict));
        };
        EXPECT_EQ(runOffMain(turn), QStringLiteral("done")) << c.name;
        EXPECT_EQ(written, c.written) << c.name;
        if (*c.refusal) {
            EXPECT_TRUE(model.sent.last().contains(QString::fromUtf8(c.refusal))) << c.name;
        }
        if (c.written.isEmpty()) {
            EXPECT_FALSE(model.sent.last().contains(QStringLiteral("already changed"))) << c.name;
        }
        test::waitFor([&] { return events.size() >= 3 * c.written.size(); });
        ASSERT_EQ(events.size(), 3 * c.written.size()) << c.name;
        if (!c.written.isEmpty()) {
            EXPECT_EQ(events[0].kind, CopilotAgentProgressEvent::Kind::actionStarted);
            EXPECT_EQ(events[0].event, (CopilotAgentEvent{CopilotAgentEvent::Kind::editingNote, "a"}));
            EXPECT_EQ(events[1].kind, CopilotAgentProgressEvent::Kind::actionCompleted);
            EXPECT_EQ(events[2].kind, CopilotAgentProgressEvent::Kind::wrote);
            EXPECT_EQ(events[2].undoID, QStringLiteral("unotes/a.md"));
            EXPECT_FALSE(events[2].preview); // no preview_after
        }
    }
}

TEST(CopilotAgentDriver, TracesEveryHandledReply)
{
    ScriptedModel model{{QStringLiteral("{ broken"), call("nope"), call("t", "{\"q\":1}"), QStringLiteral("{\"answer\": \"a\"}")}};
    double clock = 0;
    model.onCall = [&] { clock += 0.25; };
    CopilotAgentDriver::Turn turn = baseTurn(model, &clock);
    turn.registry = ToolRegistry({echoTool("t")});
    QList<AgentTraceStepInput> steps;
    turn.onStep = [&](const AgentTraceStepInput& s) { steps.append(s); };
    EXPECT_EQ(CopilotAgentDriver::run(turn), QStringLiteral("a"));
    ASSERT_EQ(steps.size(), 4);
    EXPECT_EQ(steps[0].decision, QStringLiteral("repair"));
    EXPECT_EQ(steps[1].decision, QStringLiteral("rejectCall"));
    EXPECT_FALSE(steps[1].toolName);
    EXPECT_EQ(steps[2].decision, QStringLiteral("callTool"));
    EXPECT_EQ(steps[2].toolArguments, QStringLiteral("{\"q\":1}"));
    EXPECT_TRUE(steps[2].toolResultPayload->startsWith(QStringLiteral("{\"code\":\"\"")));
    EXPECT_EQ(steps[2].latencyMs, 250);
    EXPECT_EQ(steps[3].decision, QStringLiteral("finalAnswer"));
    EXPECT_EQ(steps[2].userPrompt, model.sent[2]);
}

TEST(CopilotAgentDriver, AStopDuringAToolsStartReturnsNothing)
{
    ScriptedModel model{{call("t"), QStringLiteral("{\"answer\": \"a\"}")}};
    double clock = 0;
    CopilotAgentDriver::Turn turn = baseTurn(model, &clock);
    int runs = 0;
    turn.registry = ToolRegistry({echoTool("t", &runs)});
    turn.cancellation = std::make_shared<CancelSource>();
    turn.progress = [stop = turn.cancellation](const CopilotAgentProgressEvent&) { stop->cancel(); };
    // On the main thread the progress runs inline, so the stop lands before the tool would run.
    EXPECT_EQ(CopilotAgentDriver::run(turn), std::nullopt);
    EXPECT_EQ(runs, 0);
}

// A turn that ends because the model's replies could not be read says so; one that ends on a failed call does not.
TEST(CopilotAgentDriver, AnUnreadableModelIsReportedAsSuch)
{
    for (const bool unreadable : {true, false}) {
        ScriptedModel model {unreadable ? QStringList {QStringLiteral("{ broken"), QStringLiteral("{ still broken"),
                                              QStringLiteral("{\"half\": [")}
                                        : QStringList {}};
        double clock = 0;
        int told = 0;
        CopilotTurnContext context;
        context.onUnreadableReply = [&] { ++told; };
        CopilotTurnScope scope(context);
        EXPECT_EQ(CopilotAgentDriver::run(baseTurn(model, &clock)), std::nullopt);
        EXPECT_EQ(told, unreadable ? 1 : 0) << unreadable;
    }
}

// A model call that runs past the turn's time is cut, and the answer is asked for once more from what the tools gave
// ("answer now"), with the turn told that its time ran out; an "answer now" met with a tool call is told as such.
TEST(CopilotAgentDriver, ATurnPastItsTimeAsksForTheAnswerNow)
{
    struct Case {
        QString last;
        std::optional<QString> answer;
        QList<CopilotTurnContext::CutShort> told;
    };
    using Why = CopilotTurnContext::CutShort;
    const Case cases[] = {
        {QStringLiteral("{\"answer\": \"Friday, from the note.\"}"), QStringLiteral("Friday, from the note."), {Why::outOfTime}},
        {call("t"), std::nullopt, {Why::outOfTime, Why::toolAfterLimit}},
    };
    for (const Case& c : cases) {
        QStringList sent;
        int calls = 0;
        int runs = 0;
        CopilotAgentDriver::Turn turn;
        turn.prompt = QStringLiteral("What is due?");
        turn.nonce = QStringLiteral("ABCD1234");
        turn.registry = ToolRegistry({echoTool("t", &runs)});
        turn.limits.maxSeconds = 0.5 * test::timingScale();
        turn.complete = [&](const QString&, const QString& user) -> std::optional<QString> {
            sent << user;
            if (++calls == 1)
                return call("t");
            if (calls == 2) {
                // Streams on past the deadline until the turn cuts it.
                const auto stop = CopilotTurnContext::current().cancellation;
                while (!stop->isCancelled())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return std::nullopt;
            }
            return c.last;
        };
        QList<Why> told;
        CopilotTurnContext context;
        context.onCutShort = [&](Why why) { told << why; };
        CopilotTurnScope scope(context);
        EXPECT_EQ(CopilotAgentDriver::run(turn), c.answer);
        ASSERT_EQ(sent.size(), 3);
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(sent[2].endsWith(CopilotAgentDriver::stepLimitText));
        EXPECT_TRUE(sent[2].contains(QStringLiteral("tool result: t")));
        EXPECT_EQ(told, c.told);
    }
}

// A plan the user cancelled, proposed again, is a repeated call: after the rejections the turn takes the step-limit
// path instead of asking the user again and again. Each cancelled plan uses a step, so new plans end it too.
TEST(CopilotAgentDriver, APlanProposedAgainAfterCancelEndsTheTurn)
{
    for (const bool samePlan : {true, false}) {
        int proposed = 0;
        ScriptedModel model;
        CopilotAgentDriver::Turn turn;
        turn.prompt = QStringLiteral("Tidy my notes");
        turn.nonce = QStringLiteral("ABCD1234");
        turn.complete = [&](const QString&, const QString& user) -> std::optional<QString> {
            model.sent << user;
            if (user.endsWith(CopilotAgentDriver::stepLimitText))
                return QStringLiteral("{\"answer\": \"I did not change anything.\"}");
            const QString target = samePlan ? QStringLiteral("A.md") : QStringLiteral("A%1.md").arg(model.sent.size());
            return QStringLiteral("{\"tool\": \"propose_plan\", \"arguments\": {\"steps\": [{\"action\": \"move\", "
                                  "\"target\": \"%1\"}]}}")
                .arg(target);
        };
        turn.approvePlan = [&](const AgentWritePlan&, CopilotTurnContext::Reply reply) {
            ++proposed;
            reply(QStringLiteral("tollvane.plan.cancelled"));
        };
        EXPECT_EQ(runOffMain(turn), QStringLiteral("I did not change anything.")) << samePlan;
        EXPECT_EQ(proposed, samePlan ? 1 : turn.limits.maxSteps) << samePlan;
        EXPECT_LE(model.sent.size(), turn.limits.maxSteps + turn.limits.maxConsecutiveRejects + 2) << samePlan;
    }
}

// An approved plan that writes uses no step, so a model that answers every Approve with a new plan instead of a write
// would never end the turn: after a few approvals with nothing written between them, the next plan is not put to the
// user, the answer is asked for, and the turn is told why. Plans that each lead to a write are not bounded so.
TEST(CopilotAgentDriver, ApprovedPlansThatWriteNothingEndTheTurn)
{
    using Why = CopilotTurnContext::CutShort;
    for (const bool writes : {false, true}) {
        int approvals = 0;
        int written = 0;
        int calls = 0;
        CopilotAgentDriver::Turn turn;
        turn.prompt = QStringLiteral("Tidy my notes");
        turn.nonce = QStringLiteral("ABCD1234");
        turn.registry = ToolRegistry({{QStringLiteral("edit_note"), QStringLiteral("edit"), QStringLiteral("{}"),
            [&](const AgentToolCall&) {
                ++written;
                return CopilotToolResult::ok("edit_note", QJsonObject {{"undo_id", "u"}, {"receipt", "Edited a"}});
            }}});
        const int plans = turn.limits.maxApprovalsWithoutWrite + 2;
        turn.complete = [&](const QString&, const QString& user) -> std::optional<QString> {
            ++calls;
            if (user.endsWith(CopilotAgentDriver::stepLimitText))
                return QStringLiteral("{\"answer\": \"I changed nothing.\"}");
            // With writes: a plan, then its write, then the next plan; without: plan after plan.
            const int n = writes ? calls / 2 : calls;
            if (writes && calls % 2 == 0)
                return call("edit_note", qPrintable(QStringLiteral("{\"relative_path\": \"a.md\", \"n\": %1}").arg(n)));
            if (n >= plans)
                return QStringLiteral("{\"answer\": \"Done.\"}");
            return QStringLiteral("{\"tool\": \"propose_plan\", \"arguments\": {\"steps\": [{\"action\": \"tidy %1\", "
                                  "\"target\": \"a.md\"}]}}")
                .arg(n);
        };
        turn.approvePlan = [&](const AgentWritePlan&, CopilotTurnContext::Reply reply) {
            ++approvals;
            reply(QStringLiteral("tollvane.plan.approved"));
        };
        QList<Why> told;
        CopilotTurnContext context;
        context.onCutShort = [&](Why why) { told << why; };
        CopilotTurnScope scope(context);
        if (writes) {
            turn.limits.maxSteps = 20;
            EXPECT_EQ(CopilotAgentDriver::run(turn), QStringLiteral("Done."));
            EXPECT_EQ(approvals, plans);
            EXPECT_EQ(written, plans);
            EXPECT_TRUE(told.isEmpty());
        } else {
            EXPECT_EQ(CopilotAgentDriver::run(turn), QStringLiteral("I changed nothing."));
            EXPECT_EQ(approvals, turn.limits.maxApprovalsWithoutWrite);
            EXPECT_EQ(written, 0);
            EXPECT_EQ(told, QList<Why> {Why::plansWithoutWrites});
        }
    }
}
