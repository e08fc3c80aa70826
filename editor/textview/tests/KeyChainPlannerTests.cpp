#include "editor/textview/KeyChainPlanners.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Kind = BackspaceChain::Outcome::Kind;

// The text after an outcome, and the caret; a swallow or no outcome leaves both.
struct Applied {
    QString text;
    int caret = 0;
};

Applied apply(const QString& text, int caret, const std::optional<BackspaceChain::Outcome>& o)
{
    if (!o || o->kind == Kind::swallow)
        return {text, caret};
    if (o->kind == Kind::caretMove)
        return {text, o->location};
    QString out = text;
    out.replace(o->replacement.range.location, o->replacement.range.length, o->replacement.replacementText);
    return {out, o->replacement.newCaretLocation};
}

// "|" marks the caret in the cases below.
std::pair<QString, int> caretText(QString marked)
{
    const int caret = int(marked.indexOf(u'|'));
    marked.remove(caret, 1);
    return {marked, caret};
}

struct ChainCase {
    const char* name;
    const char* before; // with "|" at the caret
    std::optional<Kind> kind; // none: the planner does not act
    const char* after; // with "|" at the caret
};

void runCases(const std::vector<ChainCase>& cases,
    const std::function<std::optional<BackspaceChain::Outcome>(const QString&, int)>& decide)
{
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [text, caret] = caretText(QString::fromUtf8(c.before));
        const auto outcome = decide(text, caret);
        ASSERT_EQ(outcome.has_value(), c.kind.has_value());
        if (outcome) {
            EXPECT_EQ(int(outcome->kind), int(*c.kind));
        }
        const Applied a = apply(text, caret, outcome);
        QString got = a.text;
        got.insert(a.caret, u'|');
        EXPECT_EQ(got, QString::fromUtf8(c.after));
    }
}

} // namespace

TEST(BackspaceChain, WorkedExamples)
{
    const std::vector<ChainCase> cases = {
        {"bullet demotes", "para\n- |item", Kind::demote, "para\n|item"},
        {"demoted line merges", "para\n|item", Kind::merge, "para|item"},
        {"indented bullet keeps its indentation", "  - |item", Kind::demote, "  |item"},
        {"then outdents to nothing", "  |item", Kind::outdent, "|item"},
        {"four spaces outdent to two", "    |text", Kind::outdent, "  |text"},
        {"caret past the indentation is plain", "    t|ext", std::nullopt, "    t|ext"},
        {"a tab counts two columns", "\t|text", Kind::outdent, "|text"},
        {"heading demotes", "## |Title", Kind::demote, "|Title"},
        {"task demotes", "- [ ] |do it", Kind::demote, "|do it"},
        {"quote demotes", "> |quoted", Kind::demote, "|quoted"},
        {"ordered demotes", "12. |step", Kind::demote, "|step"},
        {"digits without a space are no marker", "12.|step", std::nullopt, "12.|step"},
        {"first line start is plain", "|first", std::nullopt, "|first"},
        {"after a toggle marker line", "<details>\n|body", Kind::swallow, "<details>\n|body"},
        {"after a table metadata comment", "<!-- tollvane:table {} -->\n|p", Kind::swallow,
            "<!-- tollvane:table {} -->\n|p"},
        {"after a divider", "---\n|p", Kind::swallow, "---\n|p"},
        {"after a code block", "```\ncode\n```\n|p", Kind::swallow, "```\ncode\n```\n|p"},
        {"after an image", "![[a.png]]\n|p", Kind::swallow, "![[a.png]]\n|p"},
        {"at a divider's start", "para\n|---", Kind::swallow, "para\n|---"},
        {"at a fence's start", "para\n|```\ncode\n```", Kind::swallow, "para\n|```\ncode\n```"},
        {"first line after a fence", "```\n|code\n```", Kind::swallow, "```\n|code\n```"},
        {"other code lines delete plainly", "```\na\n|b\n```", std::nullopt, "```\na\n|b\n```"},
    };
    runCases(cases, [](const QString& t, int c) { return BackspaceChain::decide(t, {c, 0}, {}); });
}

TEST(BackspaceChain, CalloutDemotesAllItsLinesInOneSplice)
{
    const QString text = QStringLiteral("> [!note] Title\n> one\n> two\nafter");
    const int caret = int(QStringLiteral("> [!note] ").size());
    const auto o = BackspaceChain::decide(text, {caret, 0}, {});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Kind::demote);
    const Applied a = apply(text, caret, o);
    EXPECT_EQ(a.text, QStringLiteral("Title\none\ntwo\nafter"));
    EXPECT_EQ(a.caret, 0);
}

TEST(BackspaceChain, LineMeasures)
{
    EXPECT_EQ(BackspaceChain::indentColumns(u"\t  x"), 4);
    EXPECT_EQ(BackspaceChain::indentLength(u"\t  x"), 3);
    EXPECT_EQ(BackspaceChain::markerPrefixLength(u"  - [ ] task"), 8);
    EXPECT_EQ(BackspaceChain::markerPrefixLength(u"+ plus"), 0);
    EXPECT_EQ(BackspaceChain::markerPrefixLength(u"3) x"), 3);
    EXPECT_EQ(BackspaceChain::markerPrefixLength(u"99999999999999999999. x"), 0); // does not fit 64 bits
    EXPECT_TRUE(BackspaceChain::isMetadataLine(u"  <!-- toc -->"));
    EXPECT_TRUE(BackspaceChain::isToggleMarkerLine(u"</DETAILS>"));
}

TEST(AutoformatHatch, ArmsOnAMarkerAndRemovesOnlyTheSpace)
{
    EXPECT_EQ(AutoformatHatch::markerSpan(QStringLiteral("x\n- "), 4), TextRange(2, 2));
    EXPECT_EQ(AutoformatHatch::markerSpan(QStringLiteral("  >>> "), 6), TextRange(0, 6));
    EXPECT_FALSE(AutoformatHatch::markerSpan(QStringLiteral("- a"), 2)); // not at the line end
    EXPECT_FALSE(AutoformatHatch::markerSpan(QStringLiteral("+ "), 2));
    AutoformatHatch hatch {4};
    EXPECT_EQ(hatch.backspaceReplacement(QStringLiteral("x\n- "), 4), (AutoformatHatch::Deletion {{3, 1}, 3}));
    EXPECT_FALSE(hatch.backspaceReplacement(QStringLiteral("x\n- "), 3));
    EXPECT_FALSE(AutoformatHatch {}.backspaceReplacement(QStringLiteral("x\n- "), 4));
}

TEST(DeleteForwardChain, WorkedExamples)
{
    const std::vector<ChainCase> cases = {
        {"two bullets join", "- one|\n- two", Kind::merge, "- one|two"},
        {"child pulled up, grandchild outdented", "- a|\n  - b\n    - c\nend", Kind::merge, "- a|b\n  - c\nend"},
        {"paragraph before a table steps in", "p|\n| a | b |\n| --- | --- |", Kind::caretMove,
            "p\n| |a | b |\n| --- | --- |"},
        {"before a code block", "p|\n```\nx\n```", Kind::swallow, "p|\n```\nx\n```"},
        {"before an image", "p|\n![[a.png]]", Kind::swallow, "p|\n![[a.png]]"},
        {"before a divider", "p|\n---", Kind::swallow, "p|\n---"},
        {"code line before a fence", "```\nx|\n```", Kind::swallow, "```\nx|\n```"},
        {"code line before a code line", "```\nx|\ny\n```", std::nullopt, "```\nx|\ny\n```"},
        {"middle of a line", "a|b\nc", std::nullopt, "a|b\nc"},
        {"end of the text", "ab|", std::nullopt, "ab|"},
        {"before a toggle marker", "p|\n<details>\n<summary>T</summary>\n</details>", Kind::swallow,
            "p|\n<details>\n<summary>T</summary>\n</details>"},
    };
    runCases(cases, [](const QString& t, int c) { return DeleteForwardChain::decide(t, {c, 0}, {}); });
}

TEST(DeleteReselection, NextElsePrevious)
{
    const QStringList ids {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(DeleteReselection::next(QStringLiteral("b"), ids), QStringLiteral("c"));
    EXPECT_EQ(DeleteReselection::next(QStringLiteral("c"), ids), QStringLiteral("b"));
    EXPECT_FALSE(DeleteReselection::next(QStringLiteral("a"), {QStringLiteral("a")}));
    EXPECT_FALSE(DeleteReselection::next(QStringLiteral("z"), ids));
}

TEST(EnterChain, WorkedExamples)
{
    struct Case {
        const char* name;
        const char* before; // "|" at the caret, or "[" and "]" around a selection
        bool shift;
        std::optional<const char*> after;
    };
    const std::vector<Case> cases = {
        {"empty heading becomes a paragraph", "# |", false, "|"},
        {"indented empty heading outdents first", "  # |", false, "# |"},
        {"heading text splits to a plain line", "# Ti|tle", false, "# Ti\n|tle"},
        {"heading start pushes the heading down", "# |Title", false, "# \n# |Title"},
        {"quote ends on Return", "> quo|te", false, "> quo\n|te"},
        {"Shift-Return continues a quote", "> quo|te", true, "> quo\n> |te"},
        {"callout continues", "> [!note] T\n> bo|dy", false, "> [!note] T\n> bo\n> |dy"},
        {"Shift-Return in a callout is plain", "> [!note] T\n> bo|dy", true, std::nullopt},
        {"a selected divider keeps its line", "[---]", false, "---\n|"},
        {"list items are left to the list continuation", "- it|em", false, std::nullopt},
        {"code is left alone", "```\nco|de\n```", false, std::nullopt},
        {"a paragraph is plain", "te|xt", false, std::nullopt},
        {"a selection from inside a heading marker", "#[ Ti]tle", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = QString::fromUtf8(c.before);
        TextRange sel;
        if (const int open = int(text.indexOf(u'[')); open >= 0 && !text.startsWith(u"> [!")) {
            const int close = int(text.indexOf(u']'));
            text.remove(close, 1);
            text.remove(open, 1);
            sel = TextRange(open, close - open - 1);
        } else {
            const int caret = int(text.indexOf(u'|'));
            text.remove(caret, 1);
            sel = TextRange(caret, 0);
        }
        auto r = c.shift ? EnterChain::shiftQuoteContinuation(text, sel) : EnterChain::decide(text, sel, {}, false);
        ASSERT_EQ(r.has_value(), c.after.has_value());
        if (!r)
            continue;
        text.replace(r->range.location, r->range.length, r->replacementText);
        text.insert(r->newCaretLocation, u'|');
        EXPECT_EQ(text, QString::fromUtf8(*c.after));
    }
}
