#include "editor/inline/NoteLinkAutocomplete.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

VaultDoc doc(const QString& title, std::optional<QString> created = std::nullopt)
{
    VaultDoc d;
    d.title = title;
    d.created = std::move(created);
    return d;
}

// A small vault: dated notes out of order, undated ones, a title twice in different case.
const QList<VaultDoc> fixture {
    doc(u"Weekly meeting"_qs, u"2024-03-04T09:00:00Z"_qs),
    doc(u"Zebra"_qs),
    doc(u"Alpha"_qs),
    doc(u"weekly MEETING"_qs, u"2024-01-01T09:00:00Z"_qs),
    doc(u"Café notes"_qs, u"2024-05-01T09:00:00Z"_qs),
    doc(u"Budget"_qs, u"2024-04-01T09:00:00Z"_qs),
    doc(u"Apple"_qs, u"2024-04-01T09:00:00Z"_qs),
    doc(u"N1"_qs, u"2023-01-01"_qs), doc(u"N2"_qs, u"2023-01-02"_qs), doc(u"N3"_qs, u"2023-01-03"_qs),
    doc(u"N4"_qs, u"2023-01-04"_qs),
};

} // namespace

TEST(NoteLinkAutocomplete, Ranking)
{
    EXPECT_EQ(NoteLinkAutocomplete::matchingTitles(u"", fixture, 8),
        (QStringList {u"Café notes"_qs, u"Apple"_qs, u"Budget"_qs, u"Weekly meeting"_qs, u"N4"_qs, u"N3"_qs,
            u"N2"_qs, u"N1"_qs}));
    EXPECT_EQ(NoteLinkAutocomplete::matchingTitles(u"meet", fixture, 8), (QStringList {u"Weekly meeting"_qs}));
    EXPECT_TRUE(NoteLinkAutocomplete::matchingTitles(u"cafe", fixture, 8).isEmpty());
    EXPECT_EQ(NoteLinkAutocomplete::matchingTitles(u"a", fixture, 20),
        (QStringList {u"Café notes"_qs, u"Apple"_qs, u"Alpha"_qs, u"Zebra"_qs})); // undated last, by title
}

TEST(NoteLinkAutocomplete, TriggerAndFollowUp)
{
    EXPECT_TRUE(NoteLinkAutocomplete::shouldTriggerOnSecondBracket(u"[", 1));
    EXPECT_FALSE(NoteLinkAutocomplete::shouldTriggerOnSecondBracket(u"", 0));
    EXPECT_FALSE(NoteLinkAutocomplete::shouldTriggerOnSecondBracket(u"a", 1));
    const NoteLinkAutocomplete::OpenState open {0, {}, 3};
    EXPECT_EQ(NoteLinkAutocomplete::updatedOpenState(u"[[we", 4, open),
        (NoteLinkAutocomplete::OpenState {0, u"we"_qs, 0}));
    EXPECT_EQ(NoteLinkAutocomplete::updatedOpenState(u"[[", 2, open)->query, u"");
    EXPECT_FALSE(NoteLinkAutocomplete::updatedOpenState(u"[we", 3, open));
    EXPECT_FALSE(NoteLinkAutocomplete::updatedOpenState(u"[[we", 1, open));
    EXPECT_FALSE(NoteLinkAutocomplete::updatedOpenState(u"[", 1, open));
}

TEST(NoteLinkAutocomplete, Completion)
{
    const auto typed = NoteLinkAutocomplete::applyCompletion(u"see [[wee tail", {4, u"wee"_qs, 0}, u"Weekly meeting"_qs);
    EXPECT_EQ(typed.newText, u"see [[Weekly meeting]] tail");
    EXPECT_EQ(typed.newCaretLocation, 22);
    const auto closed = NoteLinkAutocomplete::applyCompletion(u"[[]]", {0, u""_qs, 0}, u"A"_qs);
    EXPECT_EQ(closed.newText, u"[[A]]");
    EXPECT_EQ(closed.newCaretLocation, 5);
}
