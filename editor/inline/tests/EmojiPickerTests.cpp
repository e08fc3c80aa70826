#include "editor/inline/EmojiCatalog.h"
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

// The palette's emoji from the Unicode data file: fully-qualified ones only, with their names and groups, no
// skin-tone variants or bare components; the search narrows by every word of a name.
TEST(EmojiCatalog, ReadsTheFullyQualifiedEmojiWithTheirNames)
{
    const QString sample = QStringLiteral(
        "# group: Smileys & Emotion\n"
        "1F600 ; fully-qualified # \U0001F600 E1.0 grinning face\n"
        "263A FE0F ; fully-qualified # \u263A\uFE0F E0.6 smiling face\n"
        "263A ; unqualified # \u263A E0.6 smiling face\n"
        "# group: People & Body\n"
        "1F44D ; fully-qualified # \U0001F44D E0.6 thumbs up\n"
        "1F44D 1F3FB ; fully-qualified # \U0001F44D\U0001F3FB E1.0 thumbs up: light skin tone\n"
        "1F469 200D 1F4BB ; fully-qualified # \U0001F469\u200D\U0001F4BB E4.0 woman technologist\n"
        "# group: Component\n"
        "1F3FB ; component # \U0001F3FB E1.0 light skin tone\n"
        "ZZZZ ; fully-qualified # ? E1.0 broken line\n");
    const auto entries = EmojiCatalog::parse(sample);
    QStringList names;
    for (const auto& e : entries)
        names << e.name;
    EXPECT_EQ(names, (QStringList {u"grinning face"_qs, u"smiling face"_qs, u"thumbs up"_qs, u"woman technologist"_qs}));
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[1].emoji, u"\u263A\uFE0F"_qs);
    EXPECT_EQ(entries[3].emoji, u"\U0001F469\u200D\U0001F4BB"_qs);
    EXPECT_EQ(entries[2].group, u"People & Body"_qs);
    EXPECT_EQ(EmojiCatalog::filtered(entries, u"FACE smil").size(), 1);
    EXPECT_EQ(EmojiCatalog::filtered(entries, u"").size(), 4);
    for (const auto& e : entries)
        EXPECT_TRUE(EmojiPickerModel::commitField(e.emoji)) << e.name.toStdString();

    // The file Debian ships (unicode-data) gives well over a thousand, each one an icon by the picker's rule.
    const auto shipped = EmojiCatalog::read(EmojiCatalog::defaultPath());
    ASSERT_GT(shipped.size(), 1000) << "unicode-data is installed by scripts/install-deps.sh";
    qsizetype refused = 0;
    for (const auto& e : shipped)
        refused += EmojiPickerModel::commitField(e.emoji) ? 0 : 1;
    EXPECT_LT(refused, shipped.size() / 100);
    EXPECT_TRUE(EmojiCatalog::read(u"/nonexistent/emoji-test.txt"_qs).isEmpty());
}
