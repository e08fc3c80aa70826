#include "editor/inline/PasteLink.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(PasteLink, Plan)
{
    const QString text = u"see docs now"_qs;
    const auto r = PasteLink::plan(text, TextRange(4, 4), u"  https://a.example/x\n"_qs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->replacementText, u"[docs](https://a.example/x)");
    EXPECT_EQ(r->selectedRangeAfter, TextRange(11, 19));
    EXPECT_FALSE(PasteLink::plan(text, TextRange(4, 0), u"https://a.example"_qs));
    EXPECT_FALSE(PasteLink::plan(text, TextRange(4, 4), std::nullopt));
    EXPECT_FALSE(PasteLink::plan(text, TextRange(4, 4), u"just words"_qs));
    EXPECT_FALSE(PasteLink::plan(text, TextRange(4, 4), u"https://a b"_qs));
    EXPECT_FALSE(PasteLink::plan(u"a   b"_qs, TextRange(1, 3), u"https://a.example"_qs));
}

TEST(PasteLink, RefusedOverLinksAndCode)
{
    const QString linked = u"x [label](https://b.example) y"_qs;
    EXPECT_FALSE(PasteLink::plan(linked, TextRange(0, 2), u"https://a.example"_qs)); // ends at the span's "["
    EXPECT_FALSE(PasteLink::plan(linked, TextRange(28, 2), u"https://a.example"_qs)); // starts at its end
    EXPECT_TRUE(PasteLink::plan(linked, TextRange(0, 1), u"https://a.example"_qs));

    const QString code = u"first line\nuse `code` here\n```\nfenced\n```\nafter"_qs;
    const int inline_ = int(code.indexOf(u"code"));
    EXPECT_FALSE(PasteLink::plan(code, TextRange(inline_, 4), u"https://a.example"_qs));
    EXPECT_FALSE(PasteLink::plan(code, TextRange(inline_ - 4, 6), u"https://a.example"_qs));
    EXPECT_FALSE(PasteLink::plan(code, TextRange(int(code.indexOf(u"fenced")), 3), u"https://a.example"_qs));
    EXPECT_TRUE(PasteLink::plan(code, TextRange(int(code.indexOf(u"after")), 5), u"https://a.example"_qs));
    EXPECT_TRUE(PasteLink::plan(code, TextRange(int(code.indexOf(u"here")), 4), u"https://a.example"_qs));
}
