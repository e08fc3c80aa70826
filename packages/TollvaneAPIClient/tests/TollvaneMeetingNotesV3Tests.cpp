#include "packages/TollvaneAPIClient/TollvaneMeetingNotesV3.h"

#include "packages/TollvaneAPIClient/tests/BuiltRequests.h"

#include <gtest/gtest.h>

using namespace apiclient;
using M = TollvaneMeeting;
using V3 = TollvaneMeeting::NotesV3;

namespace {

using test::numberedTurns;

std::optional<V3::Refusal> refusalOf(const V3::Built& built)
{
    return test::refusalOf<V3::Refusal>(built);
}

QByteArray bodyOf(const V3::Built& built)
{
    return test::requestOf<V3::Request>(built).body;
}

// A reply with the six required arrays, topics and sections as given.
QString reply(const QString& topics, const QString& sections = QStringLiteral("[]"))
{
    return QStringLiteral(
        R"({"summary":[],"topics":%1,"decisions":[],"action_items":[],"open_questions":[],"sections":%2})")
        .arg(topics, sections);
}

} // namespace

TEST(TollvaneMeetingNotesV3, BuildRefusesByTheFirstBrokenLimit)
{
    auto withID = [](const QString& id) {
        auto turns = numberedTurns(2);
        turns[1].id = id;
        return turns;
    };
    struct Case {
        const char* name;
        QList<M::Turn> turns;
        QString notes;
        std::optional<V3::Refusal> refusal;
    };
    const QList<Case> cases = {
        {"no turns", {}, "notes", V3::Refusal::noTurns},
        {"5000 turns", numberedTurns(5000), "notes", std::nullopt},
        {"5001 turns", numberedTurns(5001), "notes", V3::Refusal::tooManyTurns},
        {"64-character id", withID(QString(64, 'z')), "notes", std::nullopt},
        {"65-character id", withID(QString(65, 'z')), "notes", V3::Refusal::invalidTurnID},
        {"dot in id", withID("t.2"), "notes", V3::Refusal::invalidTurnID},
        {"same id twice", withID("t1"), "notes", V3::Refusal::invalidTurnID},
        {"turns too large", {{"t1", std::nullopt, QString(300000, 'a')}}, "notes", V3::Refusal::turnsTooLarge},
        {"blank notes", numberedTurns(1), " \n \n", V3::Refusal::noUserNotes},
        {"20000 bytes of notes", numberedTurns(1), QString(20000, 'n'), std::nullopt},
        {"20001 bytes counting white space", numberedTurns(1), " " + QString(20000, 'n'),
            V3::Refusal::userNotesTooLarge},
        {"body too large", {{"t1", std::nullopt, QString(200000, QChar(0x02))}}, "notes", V3::Refusal::bodyTooLarge},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf(V3::build(c.turns, {}, c.notes, std::nullopt, {}, std::nullopt)), c.refusal) << c.name;
}

TEST(TollvaneMeetingNotesV3, BodyIsGolden)
{
    const QList<M::Turn> turns = {{"t1", QStringLiteral(""), "Hi"}, {"t2", std::nullopt, "Bye"}};
    QStringList participants {" Ann ", "", "  "};
    for (int i = 0; i < 57; ++i)
        participants.append(QStringLiteral("P%1").arg(i));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString title = "  " + QString(198, 't') + emoji + " ";
    const QByteArray body
        = bodyOf(V3::build(turns, {{"t1", 1}}, " - my note\n", title, participants, QStringLiteral("2024-07-09")));
    QByteArray names = "\"Ann\"";
    for (int i = 0; i < 49; ++i)
        names += ",\"P" + QByteArray::number(i) + "\"";
    EXPECT_EQ(body,
        R"({"format":"notes-v3","keep_user_structure":true,"meeting_date":"2024-07-09","participants":[)" + names
            + R"(],"task":"meeting","title":")" + QByteArray(198, 't')
            + R"(","turns":[{"id":"t1","speaker":"","text":"Hi"},{"id":"t2","text":"Bye"}],"user_notes":" - my note\n"})");

    EXPECT_EQ(bodyOf(V3::build(turns, {}, "n", QStringLiteral(" \n"), {" "}, QStringLiteral("2024-7-09"))),
        QByteArray(R"({"format":"notes-v3","keep_user_structure":true,"task":"meeting",)"
                   R"("turns":[{"id":"t1","speaker":"","text":"Hi"},{"id":"t2","text":"Bye"}],"user_notes":"n"})"));
}

TEST(TollvaneMeetingNotesV3, DecodesTopicsAndSectionsWithTheirSources)
{
    const auto note = V3::decode(reply(
        R"([{"heading":" Launch\n plan ","source":"user","bullets":[
              {"text":"Ship   Friday \n after QA ","source":"call","evidence":["t2","t1"],
               "children":[{"text":"QA signs off","source":"call","evidence":[]},{"text":" \n","source":"user","evidence":[]}]},
              {"text":"\n  \n","source":"user","evidence":[],"children":[{"text":"lost","source":"call","evidence":[]}]}]},
            {"heading":"","source":"call","bullets":[]}])",
        R"([{"heading":"Risks","bullets":[{"text":"Budget","source":"user","evidence":["t3"]}]}])"));
    ASSERT_TRUE(note.has_value());
    const V3::Note expected {
        {{"Launch plan", V3::Source::user,
             {{"Ship   Friday after QA", V3::Source::call, {"t2", "t1"}, {{"QA signs off", V3::Source::call, {}}}}}},
            {"", V3::Source::call, {}}},
        {{"Risks", V3::Source::call, {{"Budget", V3::Source::user, {"t3"}, {}}}}}};
    EXPECT_EQ(*note, expected);
}

TEST(TollvaneMeetingNotesV3, OneMalformedPartMakesTheWholeReplyAbsent)
{
    const QString bullet = R"({"text":"x","source":"call","evidence":[]})";
    const QString topic = R"({"heading":"H","source":"call","bullets":[%1]})";
    const QList<std::pair<const char*, QString>> cases = {
        {"no open_questions", R"({"summary":[],"topics":[],"decisions":[],"action_items":[],"sections":[]})"},
        {"summary a string",
            R"({"summary":"s","topics":[],"decisions":[],"action_items":[],"open_questions":[],"sections":[]})"},
        {"not an object", "[]"},
        {"code fence", "```\n" + reply("[]") + "\n```"},
        {"topic without source", reply(R"([{"heading":"H","bullets":[]}])")},
        {"section with another source", reply("[]", R"([{"heading":"H","source":"both","bullets":[]}])")},
        {"section with a numeric source", reply("[]", R"([{"heading":"H","source":1,"bullets":[]}])")},
        {"section with a null source", reply("[]", R"([{"heading":"H","source":null,"bullets":[]}])")},
        {"heading not a string", reply(R"([{"heading":3,"source":"call","bullets":[]}])")},
        {"bullets missing", reply(R"([{"heading":"H","source":"call"}])")},
        {"topic not an object", reply(R"(["H"])")},
        {"bullet evidence holds a number", reply(topic.arg(R"({"text":"x","source":"call","evidence":["t1",2]})"))},
        {"bullet without evidence", reply(topic.arg(R"({"text":"x","source":"call"})"))},
        {"bullet source unknown", reply(topic.arg(R"({"text":"x","source":"me","evidence":[]})"))},
        {"children not an array", reply(topic.arg(R"({"text":"x","source":"call","evidence":[],"children":{}})"))},
        {"bad child under an empty bullet",
            reply(
                topic.arg(R"({"text":" ","source":"call","evidence":[],"children":[{"text":"c","source":"call"}]})"))},
    };
    for (const auto& [name, output] : cases)
        EXPECT_FALSE(V3::decode(output).has_value()) << name;
    EXPECT_TRUE(V3::decode(reply("[" + topic.arg(bullet) + "]")).has_value());
    EXPECT_EQ(V3::sourceFromRaw("user"), V3::Source::user);
    EXPECT_EQ(V3::refusalFromRaw("userNotesTooLarge"), V3::Refusal::userNotesTooLarge);
    EXPECT_EQ(V3::refusalFromRaw("noQuestion"), std::nullopt);
}
