#include "packages/TollvaneAPIClient/TollvaneAsk.h"

#include "packages/TollvaneAPIClient/tests/BuiltRequests.h"

#include <gtest/gtest.h>

using namespace apiclient;
using M = TollvaneMeeting;
using Ask = TollvaneAsk;

namespace {

using test::numberedTurns;

std::optional<Ask::Refusal> refusalOf(const Ask::Built& built)
{
    return test::refusalOf<Ask::Refusal>(built);
}

Ask::Request requestOf(const Ask::Built& built)
{
    return test::requestOf<Ask::Request>(built);
}

} // namespace

TEST(TollvaneAsk, BuildRefusesByTheFirstBrokenRule)
{
    auto badOldest = numberedTurns(3);
    badOldest[0].id = QStringLiteral("bad id");
    // The newest turn alone is larger than the budget left by the question.
    const QList<M::Turn> huge = {{"t1", std::nullopt, "old"}, {"t2", std::nullopt, QString(300000, 'a')}};
    struct Case {
        const char* name;
        QString question;
        QList<M::Turn> turns;
        std::optional<Ask::Refusal> refusal;
    };
    const QList<Case> cases = {
        {"blank question", " \n\t", numberedTurns(1), Ask::Refusal::noQuestion},
        {"500 bytes", "  " + QString(500, 'q') + "\n", numberedTurns(1), std::nullopt},
        {"501 bytes", QString(501, 'q'), numberedTurns(1), Ask::Refusal::questionTooLong},
        {"no turns", "Why?", {}, Ask::Refusal::noTurns},
        {"bad id on the oldest turn", "Why?", badOldest, Ask::Refusal::invalidTurnID},
        {"repeated id", "Why?", {{"t1", std::nullopt, "a"}, {"t1", std::nullopt, "b"}}, Ask::Refusal::invalidTurnID},
        {"newest turn too large", "Why?", huge, Ask::Refusal::noTurns},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf(Ask::build(c.question, c.turns, {}, "", std::nullopt)), c.refusal) << c.name;
}

TEST(TollvaneAsk, KeepsTheNewestTurnsThatFit)
{
    const auto many = numberedTurns(6000);
    M::KnownTurns known;
    for (int i = 1; i <= 6000; ++i)
        known.insert(QStringLiteral("t%1").arg(i), i);
    const Ask::Request request = requestOf(Ask::build("Who?", many, known, "", std::nullopt));
    ASSERT_EQ(request.turns.size(), 5000);
    EXPECT_EQ(request.turns.first().id, "t1001");
    EXPECT_EQ(request.turns.last().id, "t6000");
    EXPECT_EQ(request.knownTurns.size(), 5000);
    EXPECT_FALSE(request.knownTurns.contains("t1000"));

    // Question and notes take 20,500 bytes: 279,500 remain for turns, and the walk stops at the first misfit.
    const QString question(500, 'q');
    const QString notes(20000, 'n');
    const QList<M::Turn> turns = {{"t1", std::nullopt, "tiny"}, {"t2", std::nullopt, QString(200000, 'b')},
        {"t3", std::nullopt, QString(79500 - 4, 'c')}, {"t4", std::nullopt, QString(79500 - 2 - 1, 'd')}};
    EXPECT_EQ(Ask::fit(turns, question, notes), (QList<M::Turn> {turns[2], turns[3]})); // "tiny" stays behind t2
    const QList<M::Turn> exact = {{"t1", std::nullopt, QString(279500 - 2, 'e')}};
    EXPECT_EQ(Ask::fit(exact, question, notes), exact);
    const QList<M::Turn> over = {{"t1", std::nullopt, QString(279500 - 1, 'e')}};
    EXPECT_TRUE(Ask::fit(over, question, notes).isEmpty());
}

TEST(TollvaneAsk, NotesAreSentWithTheirWhiteSpaceAndCutAtACharacter)
{
    const QList<M::Turn> turns = {{"t1", QStringLiteral("Ann"), "We agreed on Friday."}};
    Ask::Request request = requestOf(
        Ask::build("  When do we ship? ", turns, {{"t1", 0}}, "\n- ship\n\n", QStringLiteral("2024-05-01")));
    EXPECT_EQ(request.body,
        QByteArray(
            R"({"meeting_date":"2024-05-01","question":"When do we ship?","task":"ask",)"
            R"("turns":[{"id":"t1","speaker":"Ann","text":"We agreed on Friday."}],"user_notes":"\n- ship\n\n"})"));
    EXPECT_EQ(request.knownTurns, (M::KnownTurns {{"t1", 0}}));

    request = requestOf(Ask::build("Q", turns, {}, " \n ", QStringLiteral("May 1")));
    EXPECT_EQ(request.body,
        QByteArray(
            R"({"question":"Q","task":"ask","turns":[{"id":"t1","speaker":"Ann","text":"We agreed on Friday."}]})"));

    const QString euro = QString::fromUtf8("\xE2\x82\xAC"); // three bytes
    request = requestOf(Ask::build("Q", turns, {}, QString(19999, 'n') + euro + QString(5000, 'n'), std::nullopt));
    EXPECT_TRUE(request.body.contains("\"user_notes\":\"" + QByteArray(19999, 'n') + "\""));
}

TEST(TollvaneAsk, DecodeIsStrictAboutTheThreeMembers)
{
    using A = Ask::Answer;
    struct Case {
        QString output;
        std::optional<A> answer;
    };
    const QList<Case> cases = {
        {R"({"answer":"","evidence":[],"not_in_transcript":true})", A {Ask::NotInTranscript {}}},
        {R"({"answer":"Friday","evidence":[3],"not_in_transcript":true})", std::nullopt},
        {R"({"answer":" Friday. \n","evidence":["t2","t1","t2"],"not_in_transcript":false,"x":1})",
            A {Ask::Answered {"Friday.", {"t2", "t1"}}}},
        {R"({"answer":"  ","evidence":[],"not_in_transcript":false})", std::nullopt},
        {R"({"answer":"Friday","evidence":[],"not_in_transcript":1})", std::nullopt},
        {R"({"answer":"Friday","evidence":["t1",2],"not_in_transcript":false})", std::nullopt},
        {R"({"answer":"Friday","not_in_transcript":false})", std::nullopt},
        {R"({"answer":7,"evidence":[],"not_in_transcript":false})", std::nullopt},
        {R"(["answer"])", std::nullopt},
        {"```{}```", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask::decode(c.output), c.answer) << c.output.toStdString();
    EXPECT_EQ(Ask::refusalFromRaw("questionTooLong"), Ask::Refusal::questionTooLong);
    EXPECT_EQ(Ask::refusalFromRaw("nope"), std::nullopt);
}
