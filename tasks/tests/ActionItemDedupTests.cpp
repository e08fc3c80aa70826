#include "tasks/ActionItemDedup.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

ActionItem item(const QString& text, std::optional<QString> owner = std::nullopt,
    TaskPriority priority = TaskPriority::normal, std::optional<QString> due = std::nullopt)
{
    ActionItem a;
    a.text = text;
    a.owner = std::move(owner);
    a.priority = priority;
    a.due = std::move(due);
    return a;
}

QStringList texts(const std::vector<ActionItem>& items)
{
    QStringList out;
    for (const ActionItem& a : items)
        out << a.text;
    return out;
}

} // namespace

TEST(ActionItemDedup, StemsByOneSuffixThenAFinalE)
{
    const std::pair<const char*, const char*> cases[]
        = {{"meetings", "meeting"}, {"meeting", "meet"}, {"update", "updat"}, {"updated", "updat"}, {"emails", "email"},
            {"prices", "pric"}, {"price", "pric"}, {"notes", "notes"}, {"note", "note"}, {"uses", "uses"}};
    for (const auto& [word, stem] : cases)
        EXPECT_EQ(ActionItemDedup::stem(word), stem) << word;
    EXPECT_EQ(ActionItemDedup::contentTokens("Send the Q3 deck to Sam, by 2025-03-04!"),
        (QSet<QString> {"send", "q3", "deck", "sam", "2025", "03", "04"}));
}

TEST(ActionItemDedup, MergesTheSameTaskInOtherWordsAndKeepsDifferentTasksApart)
{
    struct Case {
        const char* name;
        std::vector<ActionItem> items;
        QStringList texts;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"one", {item("Do it")}, {"Do it"}},
        {"same tokens, longer first text kept", {item("Send the deck to Sam"), item("send deck to Sam.")},
            {"Send the deck to Sam"}},
        {"subset takes the fuller text in the first place",
            {item("Email"), item("Call the bank"), item("Email Sarah about the budget")},
            {"Email Sarah about the budget", "Call the bank"}},
        {"dice 0.8 merges",
            {item("Review pricing page copy with marketing"), item("Review pricing page copy with sales")},
            {"Review pricing page copy with marketing"}},
        {"dice 0.727 stays apart",
            {item("Review pricing page copy with marketing"), item("Review pricing page copy with sales and legal")},
            {"Review pricing page copy with marketing", "Review pricing page copy with sales and legal"}},
        {"dice 0.667 stays apart", {item("Book flights for the offsite"), item("Book hotel for the offsite")},
            {"Book flights for the offsite", "Book hotel for the offsite"}},
        {"one shared token stays apart", {item("Book flights"), item("Book hotel")}, {"Book flights", "Book hotel"}},
        {"stop words only never merge", {item("Do it"), item("Do it")}, {"Do it", "Do it"}},
        {"different owners stay apart", {item("Send the deck", "Sam"), item("Send the deck", "Alex")},
            {"Send the deck", "Send the deck"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(ActionItemDedup::merge(c.items)), c.texts) << c.name;
}

TEST(ActionItemDedup, AMergedItemTakesTheIncomingOwnerDueAndPriorityWhenItHasThem)
{
    const auto one = ActionItemDedup::merge({item("Send the deck", " Sam", TaskPriority::high, "next week"),
        item("send deck", std::nullopt, TaskPriority::normal, std::nullopt)});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].owner, " Sam");
    EXPECT_EQ(one[0].priority, TaskPriority::high);
    EXPECT_FALSE(one[0].due) << "only a yyyy-MM-dd day stays";

    const auto two = ActionItemDedup::merge({item("Send the deck", "sam", TaskPriority::low),
        item("Send the deck", "Alex ", TaskPriority::medium, "2025-03-07")});
    ASSERT_EQ(two.size(), 2u) << "different owners";
    const auto three = ActionItemDedup::merge({item("Send the deck", "sam", TaskPriority::low),
        item("Send the deck", " SAM", TaskPriority::medium, "2025-03-07")});
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].owner, " SAM");
    EXPECT_EQ(three[0].priority, TaskPriority::medium);
    EXPECT_EQ(three[0].due, "2025-03-07");
}

TEST(ActionItemDedup, AMergedItemIsSureOfItsOwnerOnlyWhenOneOfItsPartsWas)
{
    using C = ActionItem::OwnerConfidence;
    struct Case {
        C kept;
        C incoming;
        C merged;
    };
    for (const Case c : {Case {C::low, C::low, C::low}, Case {C::high, C::low, C::high},
             Case {C::low, C::high, C::high}, Case {C::high, C::high, C::high}}) {
        ActionItem kept = item("Send the deck to Sam", "me");
        kept.ownerConfidence = c.kept;
        ActionItem incoming = item("send deck to Sam.", "me");
        incoming.ownerConfidence = c.incoming;
        const auto out = ActionItemDedup::merge({kept, incoming});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].ownerConfidence, c.merged) << int(c.kept) << int(c.incoming);
    }
}
