// A question about the running meeting on the cloud service: its turns, the failure each answer maps to, the
// citations of transcript moments and the line a citation jumps to.
#include "cleanup/CleanupOutputSanitizer.h"
#include "meetings/attribution/TranscriptTurns.h"
#include "meetings/finalize/TollvaneCloudAsk.h"
#include "testing/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;
using F = TollvaneCloudAsk::Failure;

TEST(TollvaneCloudAsk, TurnsAndRefusals)
{
    const auto none = TollvaneCloudAsk::wireTurns({}, "loose words");
    ASSERT_EQ(none.turns.size(), 1);
    EXPECT_FALSE(none.turns.first().speaker);
    EXPECT_TRUE(none.known.isEmpty());
    const QList<TranscriptTurn> parsed = TranscriptTurns::parse("Me: one\nThem: two\nMe: three\n");
    const auto recent = TollvaneCloudAsk::wireTurns(parsed, {}, 0);
    ASSERT_EQ(recent.turns.size(), 1); // a count of 0 still takes one turn
    EXPECT_EQ(recent.turns.first().text, "three");

    std::optional<TollvaneCloudAsk::Outcome> outcome;
    int sends = 0;
    TollvaneCloudAsk::ask("What budget?", "  ", {}, {}, "2025-03-04",
        [&](const QByteArray&, double, std::function<void(TollvaneAPIProvider::Result)>) { ++sends; },
        [&](const TollvaneCloudAsk::Outcome& o) { outcome = o; });
    EXPECT_EQ(sends, 0);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(std::get<F>(*outcome), F::noTranscript);
    EXPECT_EQ(TollvaneCloudAsk::failureText(F::noTranscript), "Nothing to ask about yet: the call has no transcript.");
    EXPECT_EQ(TollvaneCloudAsk::failureLines().size(), TollvaneCloudAsk::allFailures().size());
}

TEST(TollvaneCloudAsk, FailureOfEachResult)
{
    using apiclient::TollvaneAPIFailure;
    struct Case {
        std::optional<TollvaneAPIFailure> failure;
        int status;
        std::optional<int> urlError;
        F expected;
    };
    const QList<Case> cases {
        {TollvaneAPIFailure::needsSignIn, 401, {}, F::needsSignIn},
        {TollvaneAPIFailure::busy, 429, {}, F::busy},
        {TollvaneAPIFailure::invalidRequest, 400, {}, F::serverNotUpdated},
        {TollvaneAPIFailure::unreachable, 503, {}, F::unavailable},
        {TollvaneAPIFailure::unreachable, 500, {}, F::serverError},
        {std::nullopt, 502, {}, F::serverError},
        {TollvaneAPIFailure::unreachable, 0, -1001, F::timedOut},
        {TollvaneAPIFailure::unreachable, 0, -1004, F::unreachable},
        {std::nullopt, 0, {}, F::unreachable},
    };
    for (const Case& c : cases) {
        TollvaneAPIProvider::Result result;
        result.failure = c.failure;
        result.httpStatus = c.status;
        result.urlErrorCode = c.urlError;
        EXPECT_EQ(TollvaneCloudAsk::failure(result), c.expected) << c.status;
    }
}

TEST(TollvaneCloudAsk, CitationsAndJumps)
{
    // Turn 0 covers lines 0-1 (no start on line 0), turn 1 line 2, turn 2 line 3.
    const QList<TranscriptTurn> turns {{TranscriptSpeaker::me, {"a", "b"}, {}, {}, 0},
        {TranscriptSpeaker::them, {"c"}, {}, {}, 1}, {TranscriptSpeaker::me, {"d"}, {}, {}, 2}};
    const QList<std::optional<double>> starts {std::nullopt, 80.0, 20.0, std::nullopt};
    const QMap<int, double> turnStarts = TollvaneCloudAsk::turnStartSeconds(turns, starts);
    EXPECT_EQ(turnStarts, (QMap<int, double> {{0, 80.0}, {1, 20.0}}));
    const apiclient::TollvaneMeeting::KnownTurns known {{"t1", 0}, {"t2", 1}, {"t3", 2}};
    EXPECT_EQ(TollvaneCloudAsk::citations({"t2", "t1", "t2", "t9", "t3"}, known, turns, starts),
        (QList<TollvaneCloudAsk::Citation> {{1, 20.0}, {0, 80.0}}));

    const QList<int> ids {10, 11, 12, 13};
    const QList<std::optional<double>> lineStarts {5.0, 15.0, std::nullopt, 30.0};
    EXPECT_EQ(TollvaneCloudAsk::jumpTarget(12, ids, lineStarts, {10, 12}), std::optional<int>(10));
    EXPECT_EQ(TollvaneCloudAsk::jumpTarget(99, ids, lineStarts, {10, 12}), std::optional<int>(12));
    EXPECT_EQ(TollvaneCloudAsk::jumpTarget(1, ids, {std::nullopt, std::nullopt}, {10}), std::nullopt);
    EXPECT_EQ(TollvaneCloudAsk::jumpTarget(1, ids, lineStarts, {}), std::nullopt);
}

TEST(TollvaneCloudAsk, TheAnswerOfTheSend)
{
    const auto reply = [](const QJsonObject& answer) {
        TollvaneAPIProvider::Result result;
        result.httpStatus = 200;
        result.text = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        return result;
    };
    struct Case {
        const char* name;
        TollvaneAPIProvider::Result result;
        TollvaneCloudAsk::Outcome outcome;
    };
    TollvaneAPIProvider::Result unreadable;
    unreadable.httpStatus = 200;
    unreadable.text = QString("not json");
    TollvaneAPIProvider::Result gone;
    const QList<Case> cases {
        {"answered", reply({{"answer", "Forty — approved"}, {"not_in_transcript", false}, {"evidence", QJsonArray {"t1"}}}),
            TollvaneCloudAsk::Answered {CleanupOutputSanitizer::enforceEmDashBan("Forty — approved"), {{0, 3.0}}}},
        {"not in the transcript", reply({{"answer", ""}, {"not_in_transcript", true}, {"evidence", QJsonArray {}}}), TollvaneCloudAsk::NotInTranscript {}},
        {"unreadable", unreadable, F::serverError},
        {"no answer", gone, F::unreachable},
    };
    for (const Case& c : cases) {
        std::optional<TollvaneCloudAsk::Outcome> outcome;
        QJsonObject sent;
        TollvaneCloudAsk::ask("What budget?", "Me: the budget is forty\n", {3.0}, "notes", "2025-03-04",
            [&](const QByteArray& body, double timeout, std::function<void(TollvaneAPIProvider::Result)> done) {
                EXPECT_EQ(timeout, 45);
                sent = QJsonDocument::fromJson(body).object();
                done(c.result);
            },
            [&](const TollvaneCloudAsk::Outcome& o) { outcome = o; });
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(*outcome, c.outcome) << c.name;
        EXPECT_EQ(sent.value("task").toString(), "ask") << c.name;
    }
}
