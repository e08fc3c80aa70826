#include "packages/TollvaneAPIClient/TollvaneMeetingBlock.h"

#include <gtest/gtest.h>

using namespace apiclient;
using M = TollvaneMeeting;
using Block = TollvaneMeetingBlock;

namespace {

const QString digestA = QStringLiteral("c5fbe630ca5fb4523501f60090a679ca77a14945a661c68ef7d80962aa2a9e03");

M::Answer sampleAnswer()
{
    M::Answer answer;
    answer.decisions = {{QStringLiteral("Use <b> & a/b -->"), {"t1"}}};
    answer.actionItems = {{QStringLiteral("Mail Ann"), {"t2"}, QStringLiteral("Bob"), std::nullopt}};
    return answer;
}

QString blockLine(const QString& json, const QString& version = QStringLiteral("1"))
{
    return "<!-- tollvane-cloud-meeting v" + version + "\n" + json + "\n-->";
}

QString payloadJson(const QString& digest, const QString& extra = QString())
{
    return R"({"answer":{"decisions":[{"text":"Ok","evidence":["t1"]}]},"turns_sha256":")" + digest + "\"" + extra
        + "}";
}

} // namespace

TEST(TollvaneMeetingBlock, DigestSerialisesEveryTurnWithSeparators)
{
    struct Case {
        QList<M::Turn> turns;
        QString digest;
    };
    const QList<Case> cases = {
        {{{"t1", QStringLiteral("Ann"), "Hello"}, {"t2", std::nullopt, "Hi"}}, digestA},
        {{{"t1", QStringLiteral(""), "Hi"}}, "459eddcbd9d5cf1fbfa4bf71beb5b4e81295e15b7d3600616100bf9e054195ed"},
        {{{"t1", std::nullopt, "Hi"}}, "93bf250165e7f040855dac91671e8182c24c6337159d72d71ecdd71cadf238ef"},
        {{{"t1", QString::fromUtf8("Zoë"), QString::fromUtf8("é")}},
            "b54502bd9c007702f98c3f3ea88743174f95f6cd81a8e9dc5eb13e7bff3027f9"},
        {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Block::digest(c.turns), c.digest);
}

TEST(TollvaneMeetingBlock, EncodesTheBlockByteForByte)
{
    const auto block = Block::encode({sampleAnswer(), digestA});
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->toUtf8(),
        "<!-- tollvane-cloud-meeting v1\n"
        R"({"answer":{"action_items":[{"due":null,"evidence":["t2"],"owner":"Bob","text":"Mail Ann"}],)"
        R"("decisions":[{"evidence":["t1"],"text":"Use \u003cb\u003e \u0026 a/b --\u003e"}],"open_questions":[],)"
        R"("sections":[],"summary":[]},"turns_sha256":")"
            + digestA.toUtf8() + "\"}\n-->");
    EXPECT_EQ(Block::appending(*block, "Note"), "Note\n\n" + *block);

    M::Answer onlyEmptySection;
    onlyEmptySection.sections = {{"Empty", {}}};
    EXPECT_FALSE(Block::encode({onlyEmptySection, digestA}).has_value());
    EXPECT_FALSE(Block::encode({M::Answer {}, digestA}).has_value());
    EXPECT_FALSE(Block::encode({sampleAnswer(), QString(63, 'a') + "g"}).has_value());
    EXPECT_FALSE(Block::encode({sampleAnswer(), digestA.toUpper()}).has_value());
    EXPECT_FALSE(Block::encode({sampleAnswer(), digestA.left(63)}).has_value());
}

TEST(TollvaneMeetingBlock, SplitGivesBackTheNoteAndThePayload)
{
    const Block::Payload payload {sampleAnswer(), digestA};
    const QString block = *Block::encode(payload);
    for (const QString& note :
        {QStringLiteral("# Standup\n\nWe met."), QStringLiteral("Ends with feeds\n\n\n"), QStringLiteral("")}) {
        const Block::Split split = Block::split(Block::appending(block, note));
        EXPECT_EQ(split, (Block::Split {note, payload, true})) << note.toStdString();
        EXPECT_EQ(Block::splitFlagged(Block::appending(block, note)), split);
    }
    const Block::Split trailing = Block::split("Body\n\n" + block + " \n\n");
    EXPECT_EQ(trailing, (Block::Split {"Body \n\n", payload, true}));
}

TEST(TollvaneMeetingBlock, DamagedBlocksAreFoundButNotTrusted)
{
    const QString good = blockLine(payloadJson(digestA));
    struct Case {
        const char* name;
        QString note;
        Block::Split split;
        Block::Split flagged;
    };
    const QString over = blockLine(payloadJson(digestA, ",\"pad\":\"" + QString(1000000, 'p') + "\""));
    const QList<Case> cases = {
        {"version 2", "A\n\n" + blockLine(payloadJson(digestA), "2"), {"A", std::nullopt, true},
            {"A", std::nullopt, true}},
        {"version 01", "A\n\n" + blockLine(payloadJson(digestA), "01"), {"A", std::nullopt, true},
            {"A", std::nullopt, true}},
        {"five-digit version", "A\n\n" + blockLine(payloadJson(digestA), "10000"),
            {"A\n\n" + blockLine(payloadJson(digestA), "10000"), std::nullopt, false}, {"A", std::nullopt, true}},
        {"third key", "A\n\n" + blockLine(payloadJson(digestA, ",\"x\":1")), {"A", std::nullopt, true},
            {"A", std::nullopt, true}},
        {"upper-case digest", "A\n\n" + blockLine(payloadJson(digestA.toUpper())), {"A", std::nullopt, true},
            {"A", std::nullopt, true}},
        {"63-digit digest", "A\n\n" + blockLine(payloadJson(digestA.left(63))), {"A", std::nullopt, true},
            {"A", std::nullopt, true}},
        {"line over the limit", "A\n\n" + over, {"A", std::nullopt, true}, {"A", std::nullopt, true}},
        {"answer that decodes to nothing", "A\n\n" + blockLine(R"({"answer":{},"turns_sha256":")" + digestA + "\"}"),
            {"A", std::nullopt, true}, {"A", std::nullopt, true}},
        {"two blocks", "A\n\n" + good + "\n\n" + good, {"A\n\n" + good, std::nullopt, true},
            {"A\n\n" + good, std::nullopt, true}},
        {"no blank line before the marker", "A\n" + good, {"A\n" + good, std::nullopt, false},
            {"A", std::nullopt, true}},
        {"comment cut off", "A\n\n<!-- tollvane-cloud-meeting v1\n{\"answer\":",
            {"A\n\n<!-- tollvane-cloud-meeting v1\n{\"answer\":", std::nullopt, false}, {"A", std::nullopt, true}},
        {"note begins with the marker", good, {good, std::nullopt, false}, {"", std::nullopt, true}},
        {"no block", "Plain note\n", {"Plain note\n", std::nullopt, false}, {"Plain note\n", std::nullopt, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Block::split(c.note), c.split) << c.name;
        EXPECT_EQ(Block::splitFlagged(c.note), c.flagged) << c.name;
    }
    const Block::Split valid = Block::split("A\n\n" + good);
    ASSERT_TRUE(valid.payload.has_value());
    EXPECT_EQ(valid.payload->answer.decisions, (QList<M::Item> {{"Ok", {"t1"}}}));
}

TEST(TollvaneMeetingBlock, PayloadNeedsNotesAndTheRequestSent)
{
    const auto built = M::build(
        {{"t1", QStringLiteral("Ann"), "Hello"}, {"t2", std::nullopt, "Hi"}}, {}, std::nullopt, std::nullopt);
    const M::Request request = std::get<M::Request>(built);
    using R = TollvaneAPIClient::MeetingResult;
    EXPECT_EQ(Block::payload(R {TollvaneAPIClient::Notes {sampleAnswer()}, request, 200, 1, 5}),
        (Block::Payload {sampleAnswer(), digestA}));
    EXPECT_FALSE(Block::payload(R {TollvaneAPIClient::Notes {sampleAnswer()}, std::nullopt, 200, 1, 5}).has_value());
    EXPECT_FALSE(Block::payload(R {TollvaneAPIClient::Unusable {}, request, 200, 1, 5}).has_value());
}

TEST(TollvaneMeetingBlock, PhoneTranscriptBecomesSpokenTurns)
{
    using T = M::SpokenTurn;
    EXPECT_EQ(Block::spokenTurns("\n**Ann:** Hello there\n\nJust noise\n\n**Bob:** Bye\n"),
        (QList<T> {{QStringLiteral("Ann"), "Hello there", 0}, {std::nullopt, "Just noise", 1},
            {QStringLiteral("Bob"), "Bye", 2}}));
    EXPECT_EQ(Block::spokenTurns("  one paragraph\n\ntwo  "), (QList<T> {{std::nullopt, "one paragraph\n\ntwo", 0}}));
    EXPECT_EQ(Block::spokenTurns("**Ann\nLee:** hi"), (QList<T> {{std::nullopt, "**Ann\nLee:** hi", 0}}));
    EXPECT_EQ(Block::spokenTurns("**  :** hi\n\n**Bo:** x"),
        (QList<T> {{std::nullopt, "hi", 0}, {QStringLiteral("Bo"), "x", 1}}));
    EXPECT_TRUE(Block::spokenTurns(" \n ").isEmpty());
    EXPECT_EQ(Block::phoneSpeaker(QStringLiteral(" Ann ")), QStringLiteral(" Ann "));
    EXPECT_EQ(Block::phoneSpeaker(QStringLiteral(" \n")), std::nullopt);
    EXPECT_EQ(Block::phoneSpeaker(std::nullopt), std::nullopt);
}
