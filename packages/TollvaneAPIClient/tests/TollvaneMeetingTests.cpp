#include "packages/TollvaneAPIClient/CanonicalJson.h"
#include "packages/TollvaneAPIClient/TollvaneMeeting.h"

#include "packages/TollvaneAPIClient/tests/BuiltRequests.h"

#include <gtest/gtest.h>

using namespace apiclient;
using M = TollvaneMeeting;

namespace {

using test::numberedTurns;

std::optional<M::Refusal> refusalOf(const M::Built& built)
{
    return test::refusalOf<M::Refusal>(built);
}

M::Request requestOf(const M::Built& built)
{
    return test::requestOf<M::Request>(built);
}

} // namespace

TEST(TollvaneMeeting, BlankSpokenTurnsGetNoIdentifierAndLeaveNoGap)
{
    const auto wire = M::turns({
        {QStringLiteral("Ann"), QStringLiteral("  \n "), 1},
        {QStringLiteral(" Bob "), QStringLiteral("  Hello there.\n"), 2},
        {std::nullopt, QStringLiteral("Bye"), std::nullopt},
        {QString(101, 'a'), QStringLiteral("Long name"), 9},
    });
    EXPECT_EQ(wire.turns,
        (QList<M::Turn> {{"t1", QStringLiteral(" Bob "), "Hello there."}, {"t2", std::nullopt, "Bye"},
            {"t3", QString(100, 'a'), "Long name"}}));
    EXPECT_EQ(wire.known, (M::KnownTurns {{"t1", 2}, {"t3", 9}}));
}

TEST(TollvaneMeeting, TruncatesAtCharacterBoundaries)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // four bytes
    const QString accented = QStringLiteral("e") + QChar(0x0301); // one character, three bytes
    struct Case {
        QString text;
        qsizetype max;
        QString expected;
    };
    const QList<Case> cases = {
        {QString(101, 'a'), 100, QString(100, 'a')},
        {QString(100, 'a'), 100, QString(100, 'a')},
        {QString(99, 'a') + emoji, 100, QString(99, 'a')},
        {QString(96, 'a') + emoji, 100, QString(96, 'a') + emoji},
        {QString(98, 'a') + accented, 100, QString(98, 'a')},
        {QString(97, 'a') + accented, 100, QString(97, 'a') + accented},
        {emoji + "abc", 3, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(M::truncatedUTF8(c.text, c.max), c.expected) << c.text.size() << " max " << c.max;
}

TEST(TollvaneMeeting, BuildRefusesByTheFirstBrokenLimit)
{
    auto withID = [](const QString& id) {
        auto turns = numberedTurns(2);
        turns[1].id = id;
        return turns;
    };
    const QString controlText(300000 - 2, QChar(0x01)); // escapes to six bytes each in JSON
    struct Case {
        const char* name;
        QList<M::Turn> turns;
        std::optional<M::Refusal> refusal;
    };
    const QList<Case> cases = {
        {"no turns", {}, M::Refusal::noTurns},
        {"5000 turns", numberedTurns(5000), std::nullopt},
        {"5001 turns", numberedTurns(5001), M::Refusal::tooManyTurns},
        {"64-character id", withID(QString(64, 'a')), std::nullopt},
        {"65-character id", withID(QString(65, 'a')), M::Refusal::invalidTurnID},
        {"id with a space", withID("t 2"), M::Refusal::invalidTurnID},
        {"id with a dot", withID("t.2"), M::Refusal::invalidTurnID},
        {"empty id", withID(""), M::Refusal::invalidTurnID},
        {"id with hyphen and underscore", withID("a-B_9"), std::nullopt},
        {"second t1", withID("t1"), M::Refusal::invalidTurnID},
        {"exactly 300000 bytes", {{"t1", std::nullopt, QString(300000 - 2, 'a')}}, std::nullopt},
        {"300001 bytes", {{"t1", std::nullopt, QString(300000 - 1, 'a')}}, M::Refusal::turnsTooLarge},
        {"speaker bytes count", {{"t1", QStringLiteral("b"), QString(300000 - 2, 'a')}}, M::Refusal::turnsTooLarge},
        {"body too large", {{"t1", std::nullopt, controlText}}, M::Refusal::bodyTooLarge},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf(M::build(c.turns, {}, std::nullopt, std::nullopt)), c.refusal) << c.name;
}

TEST(TollvaneMeeting, SectionsComeFromTheTemplateOrTheDefaults)
{
    auto [sections, templated] = M::sections(std::nullopt);
    EXPECT_EQ(sections, M::Sections::plain(M::defaultSections));
    EXPECT_FALSE(templated);
    EXPECT_EQ(M::sections(QList<M::TemplatePrompt> {{"   ", "ignored"}}).first, M::Sections::plain(M::defaultSections));

    QList<M::TemplatePrompt> many;
    for (int i = 0; i < 25; ++i)
        many.append({QStringLiteral("H%1").arg(i), QString()});
    std::tie(sections, templated) = M::sections(many);
    EXPECT_TRUE(templated);
    EXPECT_EQ(sections.headings().size(), 20);
    EXPECT_EQ(sections.headings().last(), "H19");

    std::tie(sections, templated)
        = M::sections(QList<M::TemplatePrompt> {{" Goals ", ""}, {"Goals", "dup"}, {"  ", "x"}, {"Risks", ""}});
    EXPECT_EQ(sections, M::Sections::plain({"Goals", "Risks"}));
    EXPECT_TRUE(templated);

    std::tie(sections, templated) = M::sections(
        QList<M::TemplatePrompt> {{"Goals", " What did we aim for? "}, {"Risks", ""}, {QString(201, 'h'), QString()}});
    EXPECT_TRUE(templated);
    EXPECT_EQ(sections,
        M::Sections::fromTemplate(
            {{"Goals", "What did we aim for?"}, {"Risks", "Risks"}, {QString(200, 'h'), QString(200, 'h')}}));
}

TEST(TollvaneMeeting, BodyIsGolden)
{
    const QList<M::Turn> turns
        = {{"t1", QStringLiteral("Ann"), "Ship it </script> & go"}, {"t2", std::nullopt, "Ok/\"yes\""}};
    const auto built = M::build(
        turns, {{"t1", 3}}, QList<M::TemplatePrompt> {{"Goals", "Aims?"}, {"Next", ""}}, QStringLiteral("2024-99-01"));
    const M::Request request = requestOf(built);
    EXPECT_EQ(request.body,
        QByteArray(
            R"({"meeting_date":"2024-99-01","task":"meeting","template_sections":[{"heading":"Goals","question":"Aims?"},)"
            R"({"heading":"Next","question":"Next"}],"turns":[{"id":"t1","speaker":"Ann","text":"Ship it </script> & go"},)"
            R"({"id":"t2","text":"Ok/\"yes\""}]})"));
    EXPECT_TRUE(request.templated);
    EXPECT_EQ(request.meetingDate, QStringLiteral("2024-99-01"));
    EXPECT_EQ(request.knownTurns, (M::KnownTurns {{"t1", 3}}));

    const M::Request plain = requestOf(M::build(turns, {}, std::nullopt, QStringLiteral("2024-5-01")));
    EXPECT_EQ(plain.body,
        QByteArray(
            R"({"sections":["Summary","Action items","Decisions","Open questions"],"task":"meeting",)"
            R"("turns":[{"id":"t1","speaker":"Ann","text":"Ship it </script> & go"},{"id":"t2","text":"Ok/\"yes\""}]})"));
    EXPECT_EQ(plain.meetingDate, std::nullopt);
    EXPECT_FALSE(plain.templated);
}

TEST(TollvaneMeeting, DecodeReadsItemsAndDropsWhatItCannotUse)
{
    EXPECT_FALSE(M::decode(QStringLiteral("{}")).has_value());
    EXPECT_FALSE(M::decode(QStringLiteral("[]")).has_value());
    EXPECT_FALSE(M::decode(QStringLiteral("```json\n{\"decisions\":[{\"text\":\"x\"}]}\n```")).has_value());
    EXPECT_FALSE(M::decode(QStringLiteral(R"(Here you go: {"decisions":[{"text":"x"}]})")).has_value());
    EXPECT_FALSE(M::decode(QStringLiteral(R"({"sections":[{"heading":"Empty","items":[]}]})")).has_value());
    EXPECT_FALSE(M::decode(QStringLiteral(R"({"summary":[{"evidence":["t1"]},{"text":"  \n "}]})")).has_value());

    const auto one = M::decode(QStringLiteral(R"({"decisions":[{"text":"Ship Friday","evidence":["t2"]}],"extra":1})"));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, (M::Answer {{}, {{"Ship Friday", {"t2"}}}, {}, {}, {}}));

    const auto full = M::decode(QStringLiteral(R"({
        "summary": [{"text": "First line\n   second line \n\n", "evidence": ["t1", 7, "t3", "t1"]}, {"evidence": ["t9"]}, "bare"],
        "action_items": [
            {"text": "Send notes", "owner": "  ", "due": "next week", "evidence": "t1"},
            {"text": "Book room", "owner": " Bob\n Lee ", "due": " 2024-06-01 ", "evidence": ["t2"]},
            {"owner": "Nobody"}
        ],
        "open_questions": {"text": "not an array"},
        "sections": [{"heading": "  Risks ", "items": [{"text": "Budget"}]}, {"heading": " ", "items": [{"text": "x"}]},
                     {"heading": "Later"}]
    })"));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->summary, (QList<M::Item> {{"First line second line", {"t1", "t3", "t1"}}}));
    EXPECT_EQ(full->actionItems,
        (QList<M::Action> {{"Send notes", {}, std::nullopt, std::nullopt},
            {"Book room", {"t2"}, QStringLiteral("Bob Lee"), QStringLiteral("2024-06-01")}}));
    EXPECT_TRUE(full->openQuestions.isEmpty());
    EXPECT_EQ(full->sections, (QList<M::Section> {{"Risks", {{"Budget", {}}}}, {"Later", {}}}));
}

TEST(TollvaneMeeting, OutputObjectReadsBackAsTheSameAnswer)
{
    const M::Answer answer {{{"Sum", {"t1"}}}, {{"Dec", {}}},
        {{"Act", {"t2"}, QStringLiteral("Ann"), QStringLiteral("2024-01-02")},
            {"Other", {}, std::nullopt, std::nullopt}},
        {{"Open?", {"t3", "t1"}}}, {{"Risks", {{"Budget", {"t4"}}}}, {"Empty", {}}}};
    const QJsonObject object = M::outputObject(answer);
    EXPECT_EQ(*CanonicalJson::encode(object),
        QByteArray(
            R"({"action_items":[{"due":"2024-01-02","evidence":["t2"],"owner":"Ann","text":"Act"},)"
            R"({"due":null,"evidence":[],"owner":null,"text":"Other"}],"decisions":[{"evidence":[],"text":"Dec"}],)"
            R"("open_questions":[{"evidence":["t3","t1"],"text":"Open?"}],"sections":[{"heading":"Risks",)"
            R"("items":[{"evidence":["t4"],"text":"Budget"}]},{"heading":"Empty","items":[]}],)"
            R"("summary":[{"evidence":["t1"],"text":"Sum"}]})"));
    EXPECT_EQ(M::decode(object), answer);
    EXPECT_EQ(M::refusalFromRaw("bodyTooLarge"), M::Refusal::bodyTooLarge);
    EXPECT_EQ(M::refusalFromRaw("BodyTooLarge"), std::nullopt);
    EXPECT_FALSE(M::isValidDate(std::nullopt));
    EXPECT_FALSE(M::isValidDate(QStringLiteral("2024-01-01\n")));
}
