#include "diagnostics/TracePruning.h"
#include "diagnostics/TraceRecord.h"
#include "diagnostics/TraceStageTimer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

TraceRecord dictationRecord()
{
    TraceRecord r;
    r.id = QStringLiteral("0F6C3E2A-7B1D-4C55-9E0A-1D2B3C4D5E6F");
    r.startedAt = QStringLiteral("2025-03-04T16:05:09Z");
    r.kind = QStringLiteral("dictation");
    r.stages = {{QStringLiteral("record"), 4200}, {QStringLiteral("transcribe"), 610}};
    r.provider = QStringLiteral("claude");
    r.model = QStringLiteral("claude-sonnet");
    r.promptVersions = {QStringLiteral("dictation@v3")};
    r.verbatimTranscript = QStringLiteral("send it to a/b \"now\"\n");
    r.fellBack = true;
    return r;
}

} // namespace

TEST(TraceRecord, GoldenLineKeepsFieldOrderEscapesSlashesAndLeavesOutAbsentFields)
{
    EXPECT_EQ(dictationRecord().toJson().value(),
        QByteArray(R"({"id":"0F6C3E2A-7B1D-4C55-9E0A-1D2B3C4D5E6F","startedAt":"2025-03-04T16:05:09Z",)"
                   R"("kind":"dictation","stages":[{"name":"record","durationMs":4200},)"
                   R"({"name":"transcribe","durationMs":610}],"provider":"claude","model":"claude-sonnet",)"
                   R"("promptVersions":["dictation@v3"],"verbatimTranscript":"send it to a\/b \"now\"\n",)"
                   R"("fellBack":true,"providerUnreachable":false,"promptIsApproximate":false})"));
}

TEST(TraceRecord, EveryFieldRoundTrips)
{
    TraceRecord r = dictationRecord();
    r.systemPrompt = QStringLiteral("sys");
    r.userPrompt = QStringLiteral("usr ünïcode ✓");
    r.cleanedOutput = QStringLiteral("out");
    r.question = QStringLiteral("q");
    r.answer = QStringLiteral("a");
    r.retrievalCandidates
        = QList<TraceRetrievalCandidate> {{QStringLiteral("Plan"), QStringLiteral("Work/2025"), 0.8125, true}};
    r.providerUnreachable = true;
    r.audioAssetPath = QStringLiteral("X/audio.wav");
    r.promptIsApproximate = true;
    r.cleanupSkipReason = QStringLiteral("verbatim");
    r.sessionID = QStringLiteral("s");
    r.turnID = QStringLiteral("t");
    r.rating = -1;
    AgentTraceStep step {QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("{}"), QStringLiteral("tool"),
        QStringLiteral("search"), std::nullopt, QStringLiteral("[]"), true, 33};
    r.agentSteps = QList<AgentTraceStep> {step, AgentTraceStep {}};

    const QByteArray json = r.toJson().value();
    EXPECT_EQ(TraceRecord::fromJson(json), r);
    EXPECT_FALSE(json.contains("toolArguments"));
    EXPECT_TRUE(json.contains(R"("score":0.8125)"));
}

TEST(TraceRecord, DecodingRules)
{
    const QJsonObject full = QJsonDocument::fromJson(dictationRecord().toJson().value()).object();
    const auto without = [&](const char* key) {
        QJsonObject o = full;
        o.remove(QLatin1String(key));
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    const auto with = [&](const char* key, const QJsonValue& v) {
        QJsonObject o = full;
        o.insert(QLatin1String(key), v);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };

    // an older line without "promptIsApproximate" reads false
    const auto old = TraceRecord::fromJson(without("promptIsApproximate"));
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->promptIsApproximate);
    // required keys
    for (const char* key :
        {"id", "startedAt", "kind", "stages", "provider", "model", "promptVersions", "fellBack", "providerUnreachable"})
        EXPECT_FALSE(TraceRecord::fromJson(without(key))) << key;
    // a null optional is absent; a wrongly typed one spoils the line
    EXPECT_EQ(TraceRecord::fromJson(with("answer", QJsonValue::Null))->answer, std::nullopt);
    EXPECT_FALSE(TraceRecord::fromJson(with("answer", 3)));
    EXPECT_FALSE(TraceRecord::fromJson(with("rating", 1.5)));
    EXPECT_FALSE(TraceRecord::fromJson(with("fellBack", QStringLiteral("true"))));
    EXPECT_FALSE(TraceRecord::fromJson(with("stages", QJsonArray {QJsonObject {{"name", "x"}}})));
    EXPECT_FALSE(TraceRecord::fromJson("not json"));
    EXPECT_FALSE(TraceRecord::fromJson("[1,2]"));
}

TEST(TraceRecord, ScoreThatIsNotANumberCannotBeEncoded)
{
    TraceRecord r = dictationRecord();
    r.retrievalCandidates = QList<TraceRetrievalCandidate> {{QStringLiteral("a"), QString(), std::nan(""), false}};
    EXPECT_FALSE(r.toJson());
}

TEST(TracePruning, IdsToPrune)
{
    using E = TracePruning::Entry;
    const struct {
        const char* name;
        QList<E> entries;
        qint64 cap;
        QStringList expected;
    } cases[] = {
        {"total equal to the cap", {{"a", "2025-01-01T00:00:00Z", 300}, {"b", "2025-01-02T00:00:00Z", 200}}, 500, {}},
        {"oldest first until under the cap",
            {{"second", "2025-03-02T00:00:00Z", 400}, {"first", "2025-03-01T00:00:00Z", 400},
                {"third", "2025-03-03T00:00:00Z", 400}},
            500, {"first", "second"}},
        {"equal start times in id order", {{"b", "2025-03-01T00:00:00Z", 100}, {"a", "2025-03-01T00:00:00Z", 100}}, 150,
            {"a"}},
        {"one entry larger than the cap", {{"big", "2025-03-01T00:00:00Z", 900}}, 500, {"big"}},
        {"nothing at all", {}, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TracePruning::idsToPrune(c.entries, c.cap), c.expected) << c.name;
}

TEST(TraceStageTimer, StagesFromMarks)
{
    using namespace std::chrono;
    const auto t0 = TraceStageTimer::Clock::time_point(seconds(1'700'000'000));
    const auto at = [&](double ms) {
        return t0 + duration_cast<TraceStageTimer::Clock::duration>(duration<double, std::milli>(ms));
    };
    using M = TraceStageTimer::Mark;
    EXPECT_TRUE(TraceStageTimer::stages({M {QStringLiteral("start"), t0}}).isEmpty());
    EXPECT_TRUE(TraceStageTimer::stages({}).isEmpty());
    EXPECT_EQ(TraceStageTimer::stages({M {"start", t0}, M {"gate", at(0.4)}, M {"retrieval", at(1000.5)}}),
        (QList<TraceStage> {{"gate", 0}, {"retrieval", 1000}}));
    EXPECT_EQ(TraceStageTimer::stages({M {"a", t0}, M {"b", at(2.5)}}), (QList<TraceStage> {{"b", 3}}));
    EXPECT_EQ(TraceStageTimer::stages({M {"a", t0}, M {"b", at(-2.5)}}), (QList<TraceStage> {{"b", -3}}));
}
