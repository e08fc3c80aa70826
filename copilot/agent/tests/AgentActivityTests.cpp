#include "copilot/agent/AgentActivityLog.h"
#include "copilot/agent/AgentNotificationPoster.h"
#include "copilot/agent/AgentTraceSteps.h"

#include "platform/notify/MemoryDesktopNotifications.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;
using Kind = AgentActivityKind;
using State = AgentSessionState;

TEST(AgentActivityLog, ReadsBackWhatItWritesAndRefusesAmbiguousKinds)
{
    AgentActivityLog log;
    log.append("t1", Kind::thought("Thinking"), 1.5);
    log.append("t1", Kind::actionStarted("Reading Alpha"), 2);
    log.append("t1", Kind::actionCompleted("Reading Alpha", "Done"), 3, QStringLiteral("notes/Alpha.md"));
    log.append("t1", Kind::write("Edited Alpha", "U1", AgentEditPreview{"old", "new"}), 4);
    log.append("t1", Kind::write("Created Beta", "U2", std::nullopt), 4.5);
    log.append("t1", Kind::plan({{"add", "Alpha"}, {"edit", "Beta"}}), 5);
    log.append("t1", Kind::elicitation("Which?"), 6);
    log.append("t1", Kind::response("The answer"), 7);
    log.append("t2", Kind::error("provider_failed"), 8);
    log.append("t2", Kind::stopped(), 9);
    EXPECT_EQ(log.activities[0].id.size(), 36);
    EXPECT_EQ(log.activities[0].id, log.activities[0].id.toUpper());

    const QByteArray json = QJsonDocument(log.toJSON()).toJson();
    const auto read = AgentActivityLog::fromJSON(QJsonDocument::fromJson(json).object());
    ASSERT_TRUE(std::holds_alternative<AgentActivityLog>(read));
    EXPECT_EQ(std::get<AgentActivityLog>(read), log);
    EXPECT_EQ(std::get<AgentActivityLog>(read).activitiesInTurn("t2").size(), 2);
    EXPECT_FALSE(json.contains("\"preview\":{\"after\":\"\"")); // a write without a preview writes none

    const auto kindOnly = [](const char* kind) {
        return QJsonDocument::fromJson(QByteArray("{\"activities\":[{\"id\":\"A\",\"turnID\":\"t\",\"at\":1,\"kind\":")
                                       + kind + "}]}")
            .object();
    };
    const auto failure = [](const std::variant<AgentActivityLog, QString>& r) {
        return std::holds_alternative<QString>(r) ? std::get<QString>(r) : QString();
    };
    EXPECT_EQ(failure(AgentActivityLog::fromJSON(kindOnly("{\"stopped\":{},\"thought\":{\"_0\":\"x\"}}"))),
        AgentJSON::soleCaseMessage);
    EXPECT_EQ(failure(AgentActivityLog::fromJSON(kindOnly("{\"other\":{}}"))), AgentJSON::soleCaseMessage);
    EXPECT_EQ(failure(AgentActivityLog::fromJSON(kindOnly("{\"stopped\":{},\"other\":1}"))), QString());
    EXPECT_NE(failure(AgentActivityLog::fromJSON(kindOnly("{\"write\":{\"label\":\"x\"}}"))), QString());
    // Texts compare by canonical equivalence.
    EXPECT_EQ(Kind::response(QStringLiteral("caf\u00e9")), Kind::response(QStringLiteral("cafe\u0301")));
}

TEST(AgentSessionState, FollowsTheLastEntry)
{
    const auto one = [](Kind kind) { return QList<AgentActivity>{{"A", "t", kind, 1, {}}}; };
    const struct {
        QList<AgentActivity> log;
        bool inFlight;
        bool stopping;
        State expected;
    } rows[] = {
        {{}, false, true, State::stopping},
        {one(Kind::response("x")), true, true, State::stopping},
        {{}, false, false, State::idle},
        {{}, true, false, State::thinking},
        {one(Kind::thought("t")), true, false, State::thinking},
        {one(Kind::thought("t")), false, false, State::failed},
        {one(Kind::actionCompleted("a", "r")), true, false, State::working},
        {one(Kind::actionCompleted("a", "r")), false, false, State::failed},
        {one(Kind::response("x")), true, false, State::working},
        {one(Kind::stopped()), false, false, State::finished},
        {one(Kind::plan({})), true, false, State::awaitingInput},
        {one(Kind::plan({})), false, false, State::awaitingInput},
        {one(Kind::elicitation("q")), false, false, State::awaitingInput},
        {one(Kind::error("e")), true, false, State::failed},
    };
    int i = 0;
    for (const auto& row : rows)
        EXPECT_EQ(AgentSessionStates::derive(row.log, row.inFlight, row.stopping), row.expected) << i++;
}

TEST(AgentTurnTrace, RowsTimeAndActions)
{
    AgentActivityLog log;
    log.append("t", Kind::thought("Thinking"), 10.0);
    log.append("t", Kind::actionStarted("Reading A"), 11);
    log.append("t", Kind::actionStarted("Reading B"), 11.5); // never completes
    log.append("t", Kind::actionCompleted("Reading A", "Done"), 11.8);
    log.append("t", Kind::elicitation("Which?"), 12.0);
    log.append("t", Kind::write("Edited A", "U", std::nullopt), 42.0);
    log.append("t", Kind::response("ok"), 45.4);
    log.append("u", Kind::response("only"), 50);
    using Row = AgentTurnTrace::Row;
    using Style = AgentTurnTrace::RowStyle;
    EXPECT_EQ(AgentTurnTrace::rows("t", log),
        (QList<Row>{{Style::thought, "Thinking", std::nullopt}, {Style::action, "Reading B", std::nullopt},
            {Style::action, "Reading A", QStringLiteral("Done")}, {Style::action, "Edited A", std::nullopt}}));
    EXPECT_EQ(AgentTurnTrace::durationSeconds("t", log), 5); // 45.4 - 10 - 30 waiting for the answer
    EXPECT_EQ(AgentTurnTrace::durationSeconds("u", log), 0);
    EXPECT_EQ(AgentTurnTrace::durationSeconds("none", log), 0);
    EXPECT_TRUE(AgentTurnTrace::hasAction("t", log));
    EXPECT_FALSE(AgentTurnTrace::hasAction("u", log));
}

TEST(AgentTraceStep, CapsTheToolResultWithoutSplittingACharacter)
{
    const auto payloadOf = [](const QString& payload) {
        AgentTraceStepInput input;
        input.decision = "callTool";
        input.toolResultPayload = payload;
        return AgentTraceSteps::from(input);
    };
    const QString exact(AgentTraceSteps::payloadCap, u'a');
    EXPECT_FALSE(payloadOf(exact).toolResultTruncated);
    EXPECT_EQ(payloadOf(exact).toolResultPayload, exact);
    const AgentTraceStep over = payloadOf(exact + u'b');
    EXPECT_TRUE(over.toolResultTruncated);
    EXPECT_EQ(over.toolResultPayload, exact + AgentTraceSteps::truncationMarker);
    // A two-byte character across the cap goes whole.
    const AgentTraceStep straddling = payloadOf(QString(AgentTraceSteps::payloadCap - 1, u'a') + QStringLiteral("\u00e9tail"));
    EXPECT_EQ(straddling.toolResultPayload, QString(AgentTraceSteps::payloadCap - 1, u'a') + AgentTraceSteps::truncationMarker);

    AgentTraceStepInput bare;
    bare.decision = "finalAnswer";
    bare.latencyMs = 12;
    EXPECT_FALSE(AgentTraceSteps::from(bare).toolResultPayload);
    EXPECT_FALSE(AgentTraceSteps::from(bare).toolResultTruncated);
    EXPECT_EQ(AgentTraceSteps::from(bare).latencyMs, 12);

    AgentTraceStepBox box;
    std::thread writer([&] {
        for (int i = 0; i < 500; ++i) {
            AgentTraceStepInput step;
            step.latencyMs = i;
            box.append(step);
        }
    });
    while (box.snapshot().size() < 500)
        (void)box.snapshot();
    writer.join();
    const auto steps = box.snapshot();
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(steps[i].latencyMs, i);
}

TEST(AgentNotificationPoster, EachNoticeIsItsOwn)
{
    auto memory = std::make_shared<MemoryDesktopNotifications>();
    DesktopNotifications::setShared(memory);
    AgentNotificationPoster::live("Copilot", "Done");
    AgentNotificationPoster::live("Copilot", "Done");
    DesktopNotifications::setShared(nullptr);
    const auto posted = memory->posted();
    ASSERT_EQ(posted.size(), 2);
    EXPECT_NE(posted[0].identifier, posted[1].identifier);
    EXPECT_TRUE(posted[0].withSound);
    EXPECT_FALSE(AgentNotificationPoster::isAppFrontmost()); // no application window here
}
