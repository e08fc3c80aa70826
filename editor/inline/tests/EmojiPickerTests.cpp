#include "editor/inline/EmojiPicker.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(EmojiPicker, Targets)
{
    EXPECT_EQ(EmojiPickerTarget::page(u"n1"_qs, EmojiPickerTarget::Anchor::pinned).id(), u"page:pinned:n1");
    EXPECT_EQ(EmojiPickerTarget::folder(u"Work/Q3"_qs).id(), u"folder:Work/Q3");
    EXPECT_NE(EmojiPickerTarget::page(u"n"_qs, EmojiPickerTarget::Anchor::title),
        EmojiPickerTarget::page(u"n"_qs, EmojiPickerTarget::Anchor::list));
    EXPECT_EQ(EmojiPickerTarget::anchorFromRawValue(u"list"_qs), EmojiPickerTarget::Anchor::list);
    EXPECT_FALSE(EmojiPickerTarget::anchorFromRawValue(u"List"_qs));
}

TEST(EmojiPicker, SuggestionsAndField)
{
    const QStringList& s = EmojiPickerModel::suggestions();
    ASSERT_EQ(s.size(), 48);
    EXPECT_EQ(s[1], u"🗂\uFE0F");
    EXPECT_EQ(s.last(), u"👩\u200D💻");
    // Every suggestion is itself an icon by the one rule.
    for (const QString& e : s)
        EXPECT_TRUE(EmojiPickerModel::commitField(e)) << e.toStdString();
    EXPECT_EQ(EmojiPickerModel::commitField(u" \u2705\n"_qs), u"\u2705");
    EXPECT_FALSE(EmojiPickerModel::commitField(u"x"_qs));
    EXPECT_FALSE(EmojiPickerModel::commitField(u"\u2764"_qs));
    EXPECT_FALSE(EmojiPickerModel::showsRemove(u"not an icon"_qs));
    EXPECT_TRUE(EmojiPickerModel::showsRemove(u"🚀"_qs));
    EXPECT_FALSE(EmojiPickerModel::showsRemove(std::nullopt));
}
