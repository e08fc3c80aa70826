#include "tasks/ActionItem.h"
#include "tasks/TaskDisplay.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace tollvane;
using Conf = ActionItem::OwnerConfidence;

namespace {

std::optional<QString> s(const char* text)
{
    return QString::fromUtf8(text);
}

struct ParseCase {
    const char* line = "";
    bool isTask = false;
    bool done = false;
    const char* text = "";
    std::optional<QString> owner = {};
    std::optional<QString> due = {};
    TaskPriority priority = TaskPriority::normal;
    Conf confidence = Conf::high;
    std::optional<QString> doneOn = {};
    QStringList tags = {};
};

} // namespace

TEST(ActionItem, ParsesTheLineTable)
{
    const std::vector<ParseCase> cases = {
        {"\t  - [X] Ship it", true, true, "Ship it", {}, {}, TaskPriority::normal, Conf::high, {}, {}},
        {"* [ ] other bullet", false},
        {"- [] no space in box", false},
        {"-[ ] no space after dash", false},
        {"- [ ]no space after box", false},
        {"- [-] cancelled ❌ 2024-01-02", false},
        {"- [ ] ", true, false, "", {}, {}, TaskPriority::normal, Conf::high, {}, {}},
        {"- [ ] kept ❌ 2024-01-02", true, false, "kept ❌ 2024-01-02", {}, {}, TaskPriority::normal, Conf::high, {}, {}},
        {"- [ ] Fix #123", true, false, "Fix #123", {}, {}, TaskPriority::normal, Conf::high, {}, {}},
        {"- [ ] Plan #q3-plan #work", true, false, "Plan", {}, {}, TaskPriority::normal, Conf::high, {},
            {"q3-plan", "work"}},
        {"- [ ] #solo", true, false, "#solo", {}, {}, TaskPriority::normal, Conf::high, {}, {}},
        {"- [ ] Both ⏫ marks 🔽", true, false, "Both marks", {}, {}, TaskPriority::high, Conf::high, {}, {}},
        {"- [ ] Ask @ann about it @bob", true, false, "Ask @ann about it", s("bob"), {}, TaskPriority::normal,
            Conf::high, {}, {}},
        {"- [ ] Mail ann@example.com", true, false, "Mail ann", s("example.com"), {}, TaskPriority::normal, Conf::high,
            {}, {}},
        // A trailing e-mail address gives the part after its "@", a mailto link too.
        {"- [ ] email a@b.c", true, false, "email a", s("b.c"), {}, TaskPriority::normal, Conf::high, {}, {}},
        {"- [ ] Write mailto:ann@example.org", true, false, "Write mailto:ann", s("example.org"), {},
            TaskPriority::normal, Conf::high, {}, {}},
        {"- [ ] Who (owner unclear) does it", true, false, "Who (owner unclear) does it", {}, {}, TaskPriority::normal,
            Conf::high, {}, {}},
        {"- [ ] Who does it (owner unclear)  ", true, false, "Who does it", {}, {}, TaskPriority::normal, Conf::low, {},
            {}},
        {"- [x] Done 📅 2024-03-01 ✅ 2024-03-02 @me", true, true, "Done", s("me"), s("2024-03-01"), TaskPriority::normal,
            Conf::high, s("2024-03-02"), {}},
        {"- [ ] Stamps anywhere ✅ 2024-03-02 in 📅 2024-03-01 middle 🔼", true, false, "Stamps anywhere in middle", {},
            s("2024-03-01"), TaskPriority::medium, Conf::high, s("2024-03-02"), {}},
        {"- [ ] Many    spaces\there", true, false, "Many spaces\there", {}, {}, TaskPriority::normal, Conf::high, {},
            {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = ActionItem::parseLine(QString::fromUtf8(c.line));
        ASSERT_EQ(parsed.has_value(), c.isTask);
        if (!c.isTask)
            continue;
        const auto& [item, done] = *parsed;
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(item.text, QString::fromUtf8(c.text));
        EXPECT_EQ(item.owner, c.owner);
        EXPECT_EQ(item.due, c.due);
        EXPECT_EQ(item.priority, c.priority);
        EXPECT_EQ(item.ownerConfidence, c.confidence);
        EXPECT_EQ(item.doneOn, c.doneOn);
        EXPECT_EQ(item.tags, c.tags);
    }
}

TEST(ActionItem, ReadsMarksWithTheSelectorAnEmojiPickerAddsAndWritesThemWithout)
{
    struct Case {
        const char* line;
        const char* text;
        TaskPriority priority;
        std::optional<QString> due;
        std::optional<QString> doneOn;
        const char* rendered;
    };
    const std::vector<Case> cases = {
        {"- [ ] Call ⏫\uFE0F", "Call", TaskPriority::high, {}, {}, "- [ ] Call ⏫"},
        {"- [ ] Call 🔼\uFE0F soon", "Call soon", TaskPriority::medium, {}, {}, "- [ ] Call soon 🔼"},
        {"- [ ] Call 🔽\uFE0F", "Call", TaskPriority::low, {}, {}, "- [ ] Call 🔽"},
        {"- [ ] Pay 📅\uFE0F 2026-01-02", "Pay", TaskPriority::normal, s("2026-01-02"), {},
            "- [ ] Pay 📅 2026-01-02"},
        {"- [x] Paid ✅\uFE0F 2026-01-03", "Paid", TaskPriority::normal, {}, s("2026-01-03"),
            "- [x] Paid ✅ 2026-01-03"},
        {"- [x] All ⏫\uFE0F 📅\uFE0F 2026-01-02 ✅\uFE0F 2026-01-03 @me", "All", TaskPriority::high,
            s("2026-01-02"), s("2026-01-03"), "- [x] All ⏫ 📅 2026-01-02 ✅ 2026-01-03 @me"},
        {"- [ ] Mixed 📅 2026-01-02 🔼\uFE0F", "Mixed", TaskPriority::medium, s("2026-01-02"), {},
            "- [ ] Mixed 🔼 📅 2026-01-02"},
        // the selector belongs to the mark only: elsewhere it is text
        {"- [ ] Love ❤\uFE0F it", "Love ❤\uFE0F it", TaskPriority::normal, {}, {},
            "- [ ] Love ❤\uFE0F it"},
        {"- [ ] Two 📅\uFE0F\uFE0F 2026-01-02", "Two 📅\uFE0F\uFE0F 2026-01-02", TaskPriority::normal,
            {}, {}, "- [ ] Two 📅\uFE0F\uFE0F 2026-01-02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = ActionItem::parseLine(QString::fromUtf8(c.line));
        ASSERT_TRUE(parsed);
        const auto& [item, done] = *parsed;
        EXPECT_EQ(item.text, QString::fromUtf8(c.text));
        EXPECT_EQ(item.priority, c.priority);
        EXPECT_EQ(item.due, c.due);
        EXPECT_EQ(item.doneOn, c.doneOn);
        EXPECT_EQ(item.renderLine(done), QString::fromUtf8(c.rendered));
    }
    EXPECT_EQ(TaskDisplay::present(QString::fromUtf8("Send ⏫\uFE0F the deck")).first, s("Send the deck"));
}

TEST(ActionItem, RendersFieldsInGrammarOrder)
{
    ActionItem item;
    item.text = QStringLiteral("Send deck");
    item.tags = {QStringLiteral("work")};
    item.priority = TaskPriority::high;
    item.due = QStringLiteral("2024-05-06");
    item.owner = QStringLiteral("dana");
    EXPECT_EQ(item.renderLine(false), QString::fromUtf8("- [ ] Send deck #work ⏫ 📅 2024-05-06 @dana"));

    item.due = QStringLiteral("next friday"); // not a day: left out
    item.doneOn = QStringLiteral("2024-5-7"); // no leading zeros: left out
    item.ownerConfidence = Conf::low; // wins over the owner
    EXPECT_EQ(item.renderLine(true), QString::fromUtf8("- [x] Send deck #work ⏫ (owner unclear)"));
}

TEST(ActionItem, TwoWordOwnerDoesNotSurviveTheRoundTrip)
{
    ActionItem item;
    item.text = QStringLiteral("Call");
    item.owner = QStringLiteral("Ann Lee");
    const QString line = item.renderLine(false);
    EXPECT_EQ(line, QStringLiteral("- [ ] Call @Ann Lee"));
    const auto parsed = ActionItem::parseLine(line);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->first.owner.has_value());
    EXPECT_EQ(parsed->first.text, QStringLiteral("Call @Ann Lee"));
}

TEST(ActionItem, RenderThenParseGivesTheSameItem)
{
    ActionItem item;
    item.text = QStringLiteral("Review the budget draft");
    item.tags = {QStringLiteral("finance"), QStringLiteral("q3_plan")};
    item.priority = TaskPriority::low;
    item.due = QStringLiteral("2025-01-31");
    item.doneOn = QStringLiteral("2025-01-30");
    item.owner = QStringLiteral("sam");
    for (bool done : {false, true}) {
        const auto parsed = ActionItem::parseLine(item.renderLine(done));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->first, item);
        EXPECT_EQ(parsed->second, done);
    }
}

TEST(ActionItem, ParseArrayKeepsOnlyUsableElements)
{
    const auto doc = QJsonDocument::fromJson(R"([
        "  Book the room \n", "   ", 42, {"text": ""},
        {"text": " Draft notes ", "due": "tomorrow", "priority": "HIGH", "owner_confidence": "  Low ", "owner": "  "}
    ])");
    const auto items = ActionItem::parseArray(doc.array());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, QStringLiteral("Book the room"));
    EXPECT_EQ(items[0].priority, TaskPriority::normal);
    EXPECT_EQ(items[1].text, QStringLiteral("Draft notes"));
    EXPECT_FALSE(items[1].due.has_value());
    EXPECT_FALSE(items[1].owner.has_value());
    EXPECT_EQ(items[1].priority, TaskPriority::high);
    EXPECT_EQ(items[1].ownerConfidence, Conf::low);
    EXPECT_TRUE(ActionItem::parseArray(QJsonValue()).empty());
    EXPECT_TRUE(ActionItem::parseArray(QJsonValue(QStringLiteral("x"))).empty());
    EXPECT_EQ(ActionItem::parseOwnerConfidence(QJsonValue(3)), Conf::high);
}

TEST(ActionItem, TagWordsAndDays)
{
    EXPECT_TRUE(ActionItem::isTagWord(QStringLiteral("q3-plan")));
    EXPECT_TRUE(ActionItem::isTagWord(QStringLiteral("área/sub_x")));
    EXPECT_FALSE(ActionItem::isTagWord(QStringLiteral("123")));
    EXPECT_FALSE(ActionItem::isTagWord(QStringLiteral("a.b")));
    EXPECT_FALSE(ActionItem::isTagWord(QString()));
    EXPECT_TRUE(ActionItem::isDay(QStringLiteral("2024-01-02")));
    EXPECT_FALSE(ActionItem::isDay(QStringLiteral("2024-1-02")));
    EXPECT_FALSE(ActionItem::isDay(QStringLiteral("2024-01-02\n")));
}

TEST(ActionItem, CompletionDayFollowsTheTimeZone)
{
    const QDateTime utc(QDate(2024, 3, 1), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(ActionItem::completionDay(utc, QTimeZone("UTC")), QStringLiteral("2024-03-01"));
    EXPECT_EQ(ActionItem::completionDay(utc, QTimeZone("Europe/Berlin")), QStringLiteral("2024-03-02"));
}

TEST(TaskPriority, FromWordAndFromLine)
{
    EXPECT_EQ(TaskPriorityRules::from(QStringLiteral(" Medium\n")), TaskPriority::medium);
    EXPECT_EQ(TaskPriorityRules::from(std::nullopt), TaskPriority::normal);
    EXPECT_EQ(TaskPriorityRules::from(QStringLiteral("urgent")), TaskPriority::normal);
    EXPECT_EQ(TaskPriorityRules::fromLine(QString::fromUtf8("a 🔽 b 🔼")), TaskPriority::medium);
}

TEST(ActionItemOwnership, ClassifiesInOrder)
{
    const auto mine = ActionItemOwnership::mine, others = ActionItemOwnership::others;
    EXPECT_EQ(ActionItemOwnershipRules::classify(QStringLiteral("  ME "), false, Conf::high), mine);
    EXPECT_EQ(ActionItemOwnershipRules::classify(QStringLiteral("me"), true, Conf::low), others);
    EXPECT_EQ(ActionItemOwnershipRules::classify(QStringLiteral("ann"), true, Conf::high), others);
    EXPECT_EQ(ActionItemOwnershipRules::classify(std::nullopt, true, Conf::high), mine);
    EXPECT_EQ(ActionItemOwnershipRules::classify(QStringLiteral("  "), false, Conf::high), others);
}

TEST(TaskDisplay, RemovesMarksAndMentionsAndKeepsTheLastOtherOwner)
{
    const auto [text, owner] = TaskDisplay::present(QString::fromUtf8("Send ⏫ the  deck @me to @ann"));
    EXPECT_EQ(text, QStringLiteral("Send the deck to"));
    EXPECT_EQ(owner, QStringLiteral("ann"));
    const auto [onlyMe, none] = TaskDisplay::present(QStringLiteral("Do it @Me"));
    EXPECT_EQ(onlyMe, QStringLiteral("Do it"));
    EXPECT_FALSE(none.has_value());
    // Every "@" run is a mention, the one of an address too.
    const auto [mail, domain] = TaskDisplay::present(QStringLiteral("Write mailto:ann@example.org"));
    EXPECT_EQ(mail, QStringLiteral("Write mailto:ann"));
    EXPECT_EQ(domain, QStringLiteral("example.org"));
}
