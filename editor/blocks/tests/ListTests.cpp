#include "editor/blocks/Checkboxes.h"
#include "editor/blocks/ListContinuation.h"
#include "markdown/tests/GfmReadBack.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {
// Applies a replacement to the text.
std::pair<QString, int> applied(const QString& text, const ListContinuation::Replacement& r)
{
    QString out = text;
    out.replace(r.location, r.length, r.replacementText);
    return {out, r.newCaretLocation};
}
} // namespace

TEST(ListContinuation, EnterTable)
{
    struct Case {
        const char* text;
        int caret; // -1: end
        std::optional<const char*> want;
    };
    const std::vector<Case> cases {
        {"- [x] done", -1, "- [x] done\n- [ ] "},
        {"9. nine", -1, "9. nine\n10. "},
        {"007) seven", -1, "007) seven\n8) "},
        {"* star", -1, "* star\n* "},
        {"- abcdef", 5, "- abc\n- def"},
        {"- abc", 2, std::nullopt},
        {"  - ", -1, "- "},
        {"- ", -1, ""},
        {"+ plus", -1, std::nullopt},
        {"```\n- in code\n```", 13, std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const int caret = c.caret < 0 ? int(text.size()) : c.caret;
        const auto r = ListContinuation::apply(text, caret, false);
        if (!c.want)
            EXPECT_FALSE(r) << c.text;
        else {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(applied(text, *r).first, QString::fromUtf8(*c.want)) << c.text;
        }
    }
    EXPECT_FALSE(ListContinuation::apply(u"- a"_qs, 3, true));
}

// Return on an empty item ends the list with a blank line under it: what is typed next is a paragraph of its
// own for every Markdown reader, not a lazy line of the last item.
TEST(ListContinuation, EndingAListLeavesABlankLineSoTheNextParagraphStandsApart)
{
    for (const char* list : {"- milk\n- eggs", "1. milk\n2. eggs", "- [ ] milk\n- [ ] eggs"}) {
        QString text = QString::fromUtf8(list);
        int caret = int(text.size());
        for (int press = 0; press < 2; ++press) {
            const auto r = ListContinuation::apply(text, caret, false);
            ASSERT_TRUE(r) << list;
            std::tie(text, caret) = applied(text, *r);
        }
        text.insert(caret, u"Next paragraph"_qs);
        const QString html = test::gfmFlat(text);
        EXPECT_TRUE(html.endsWith(u"</ul><p>Next paragraph</p>"_qs) || html.endsWith(u"</ol><p>Next paragraph</p>"_qs))
            << list << ": " << html.toStdString();
    }
    // The only item of a list ends with nothing left: no blank line above the first line.
    const auto alone = ListContinuation::apply(u"- "_qs, 2, false);
    ASSERT_TRUE(alone);
    EXPECT_EQ(applied(u"- "_qs, *alone).first, QString());
}

TEST(ListIndent, ReindentTable)
{
    struct Case {
        const char* text;
        int line;
        bool shift;
        std::optional<const char*> want;
    };
    const std::vector<Case> cases {
        {"1. a\n2. b\n3. c", 1, false, "1. a\n  1. b\n2. c"},
        {"1. a\n  1. b\n2. c", 1, true, "1. a\n2. b\n3. c"},
        {"5. a\n6. b", 1, false, "5. a\n  1. b"},
        {"- a\n- b", 0, false, std::nullopt},
        {"- a", 0, true, std::nullopt},
        {"- a\n  - a1\n- b", 2, false, "- a\n  - a1\n  - b"},
        {"- a\n- b\n\t- c", 1, false, "- a\n  - b\n    - c"},
        {"- a\n- b\n\n- x\n- y", 1, false, "- a\n  - b\n\n- x\n- y"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QStringList lines = text.split(u'\n');
        int caret = 0;
        for (int i = 0; i < c.line; ++i)
            caret += int(lines[i].size()) + 1;
        caret += int(lines[c.line].size());
        const auto r = ListIndent::decide(text, caret, c.shift);
        if (!c.want)
            EXPECT_FALSE(r) << c.text;
        else {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(applied(text, *r).first, QString::fromUtf8(*c.want)) << c.text;
        }
    }
}

TEST(ListCalloutPaste, PlansTable)
{
    struct Case {
        const char* text;
        const char* pasted;
        std::optional<const char*> want;
    };
    const std::vector<Case> cases {
        {"  3) x", "a\nb\nc", "  3) xa\n  4) b\n  5) c"},
        {"- [x] t", "a\nb", "- [x] ta\n- [ ] b"},
        {"> [!note] T", "a\nb", "> [!note] Ta\n> b"},
        {"> plain quote", "a\nb", std::nullopt},
        {"para", "a\nb", std::nullopt},
        {"- item", "single", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto p = ListCalloutPaste::plan(text, int(text.size()), QString::fromUtf8(c.pasted));
        if (!c.want)
            EXPECT_FALSE(p) << c.text;
        else {
            ASSERT_TRUE(p) << c.text;
            QString out = text;
            out.insert(p->location, p->replacementText);
            EXPECT_EQ(out, QString::fromUtf8(*c.want));
            EXPECT_EQ(p->newCaretLocation, int(out.size()));
        }
    }
}

TEST(CheckboxHit, MarkersOrdinalsAndSurgicalEdits)
{
    const QString text = u"  - [ ] a\n```\n- [ ] code\n```\n- [X]\n* [ ] no"_qs;
    const auto markers = CheckboxHit::markers(text);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0], (CheckboxHit::Marker {0, 8, false}));
    EXPECT_TRUE(markers[1].checked);
    EXPECT_EQ(markers[1].length, 5);
    EXPECT_EQ(CheckboxHit::ordinal(0, text), 0); // the indentation counts as the checkbox
    EXPECT_EQ(CheckboxHit::ordinal(int(text.indexOf(u"- [X]")), text), 1);
    EXPECT_FALSE(CheckboxHit::ordinal(int(text.indexOf(u"code")), text));
    EXPECT_EQ(CheckboxHit::stateCharRange(0, text), (CheckboxHit::Range {5, 6}));
    EXPECT_TRUE(CheckboxHit::isSurgicalEditSafe(u"- [ ] a"_qs, u"- [x] a"_qs, {3, 4}));
    EXPECT_FALSE(CheckboxHit::isSurgicalEditSafe(u"- [ ] a"_qs, u"- [ ] b"_qs, {3, 4}));
    EXPECT_FALSE(CheckboxHit::isSurgicalEditSafe(u"- [ ] a"_qs, u"- [x] ab"_qs, {3, 4}));
}

TEST(CalloutCaretSnap, KeepsTheCaretOutOfTheSyntax)
{
    const QString text = u"> [!NOTE] Title\n> body\n\n> plain"_qs;
    EXPECT_EQ(CalloutCaretSnap::skipDestination(text, 3), 10);
    EXPECT_FALSE(CalloutCaretSnap::skipDestination(text, 12));
    EXPECT_EQ(CalloutCaretSnap::skipDestination(text, 16), 18);
    EXPECT_FALSE(CalloutCaretSnap::skipDestination(text, int(text.indexOf(u"> plain"))));
    EXPECT_EQ(CalloutRewrite::rewriteType(u"> [!NOTE]- Title"_qs, u"tip"_qs), u"> [!tip]- Title"_qs);
}
