#include "editor/textview2/MarkdownTextView2.h"
#include "editor/textview2/TextView2StyleController.h"

#include "editor/text/TextStorage.h"

#include <QApplication>
#include <QStringList>
#include <gtest/gtest.h>

using namespace tollvane;
using Controller = MarkdownTextView2StyleController;

namespace {

// Lines of prose without a blank line between them, `count` of them.
QString proseRun(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("- Item %1 with **bold** text and a little more prose to fill it").arg(i);
    return lines.join(u'\n');
}

bool concealedAt(const TextStorage& storage, int index)
{
    const TextAttributes a = storage.attributes(index);
    return a.isConcealed() || (a.foregroundColor() && a.foregroundColor()->alpha() == 0);
}

TEST(TextView2Bands, SnapToBlankLines)
{
    const QString text = QStringLiteral("aa\nbb\n\ncc\ndd\n\n\nee");
    struct Case {
        const char* name;
        TextRange range;
        TextRange expected;
    } cases[] = {
        {"inside the middle block: the whole block", {8, 1}, {7, 8}},
        {"inside the first block: from the start", {1, 0}, {0, 7}},
        {"inside the last block: to the end", {16, 1}, {15, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Controller::paragraphSnap(c.range, text), c.expected) << c.name;
    const QString noBlank = QStringLiteral("a\nb\nc");
    EXPECT_EQ(Controller::paragraphSnap({2, 1}, noBlank), TextRange(0, int(noBlank.size())));
}

TEST(TextView2Bands, TheCapKeepsTheVisibleLinesInALongRunWithoutBlankLines)
{
    const QString text = proseRun(3000);
    struct Case {
        const char* name;
        int visibleStart;
    } cases[] = {{"near the start", 100}, {"deep inside", 120000}, {"at the end", int(text.size()) - 500}};
    for (const auto& c : cases) {
        const int visibleEnd = std::min(c.visibleStart + 2000, int(text.size()));
        const TextRange band = Controller::charBand(text, c.visibleStart, visibleEnd);
        EXPECT_LE(band.location, c.visibleStart) << c.name;
        EXPECT_GE(band.end(), visibleEnd) << c.name;
        EXPECT_LE(band.length, Controller::charBandCap + 200) << c.name;
        // Cut at line ends: a band starts at a line start and ends after a line break (or the text's end).
        EXPECT_TRUE(band.location == 0 || text[band.location - 1] == u'\n') << c.name;
        EXPECT_TRUE(band.end() == int(text.size()) || text[band.end() - 1] == u'\n') << c.name;
    }
}

class TextView2Styling : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(800, 600);
        view.show();
    }
    Controller& controller() { return view.textView().styleController(); }
    TextStorage& storage() { return view.textView().textStorage(); }
    MarkdownTextView2 view;
};

TEST_F(TextView2Styling, AWholeTextReplacementStylesTheNewTextFromEmptyCoverage)
{
    view.setText(QStringLiteral("plain words\n\nmore plain words here"));
    ASSERT_FALSE(controller().styledRanges().empty());
    // The new text's syntax sits where the old coverage claimed styling: it must be concealed all the same.
    view.setText(QStringLiteral("**bold** words\n\nmore"));
    EXPECT_TRUE(concealedAt(storage(), 1)) << "the new text stayed unstyled under the old coverage";
    EXPECT_FALSE(concealedAt(storage(), 3));
}

TEST_F(TextView2Styling, TypingALetterRestylesItsLineIncrementally)
{
    view.setText(QStringLiteral("first line\n\nsecond **bold line\n\nthird"));
    auto& tv = view.textView();
    const int star = int(tv.string().indexOf(u"**"));
    const int end = int(tv.string().indexOf(u"line\n\nthird")) + 4;
    EXPECT_FALSE(concealedAt(storage(), star)) << "an unclosed delimiter is text";
    tv.setSelectedRange(TextRange(end, 0));
    const int before = Controller::incrementalPassCount;
    tv.insertText(QStringLiteral("*"));
    tv.insertText(QStringLiteral("*"));
    EXPECT_EQ(Controller::incrementalPassCount, before + 2);
    EXPECT_TRUE(concealedAt(storage(), star)) << "the closed emphasis was not restyled";
    EXPECT_FALSE(concealedAt(storage(), star + 3));
    EXPECT_EQ(storage().attributes(star + 3).font()->weight(), QFont::Bold);
}

TEST_F(TextView2Styling, EditsInsideFencesOrOverSeveralLinesTakeTheWholeTextPath)
{
    view.setText(QStringLiteral("one\n\n```\ncode\n```\n\ntwo"));
    ASSERT_TRUE(controller().docHasCrossLineConstruct());
    auto& tv = view.textView();
    struct Case {
        const char* name;
        QString at; // typed before this text
        QString typed;
        bool wholeText;
    } cases[] = {
        {"a line outside every fence", QStringLiteral("one"), QStringLiteral("z"), false},
        {"a line inside a fence", QStringLiteral("code"), QStringLiteral("z"), true},
        {"a fence line", QStringLiteral("```\n\ntwo"), QStringLiteral("z"), true},
        {"two line breaks", QStringLiteral("two"), QStringLiteral("a\nb\n"), true},
        {"a table row", QStringLiteral("two"), QStringLiteral("|"), true},
    };
    for (const auto& c : cases) {
        const int full = Controller::fullPassCount;
        const int incremental = Controller::incrementalPassCount;
        tv.setSelectedRange(TextRange(int(tv.string().indexOf(c.at)), 0));
        tv.insertText(c.typed);
        EXPECT_EQ(Controller::fullPassCount, full + (c.wholeText ? 1 : 0)) << c.name;
        EXPECT_EQ(Controller::incrementalPassCount, incremental + (c.wholeText ? 0 : 1)) << c.name;
    }
    // Code stays code: the typed letter inside the fence did not turn it into prose.
    const int code = int(tv.string().indexOf(u"zcode"));
    EXPECT_EQ(storage().attributes(code).font()->family(), storage().attributes(code + 2).font()->family());
}

// A band that starts deep inside a long fence starts at the fence, so the lexer sees the code as code; after an
// edit above it (the fences move), a band over lines not styled yet still does.
TEST_F(TextView2Styling, ABandDeepInsideALongFenceStylesCode)
{
    QStringList lines {QStringLiteral("intro"), QString(), QStringLiteral("```")};
    for (int i = 0; i < 2000; ++i)
        lines << QStringLiteral("# not a heading %1").arg(i);
    lines << QStringLiteral("```") << QString() << QStringLiteral("# A heading after");
    view.setText(lines.join(u'\n'));
    const auto expectCode = [&](const char* when, const QString& line) {
        const QString& text = storage().string();
        const int code = int(text.indexOf(u"# not a heading 0"));
        const int deep = int(text.indexOf(line));
        ASSERT_GE(deep, 0);
        controller().styleCharBand(deep, deep + 200);
        ASSERT_TRUE(storage().attributes(deep).font());
        EXPECT_EQ(storage().attributes(deep).font()->family(), storage().attributes(code).font()->family()) << when;
        EXPECT_FALSE(concealedAt(storage(), deep)) << when << ": a code line's \"#\" was concealed";
    };
    expectCode("opened", QStringLiteral("# not a heading 1200"));
    auto& tv = view.textView();
    tv.setSelectedRange(TextRange(0, 0));
    tv.insertText(QStringLiteral("x"));
    expectCode("after an edit above", QStringLiteral("# not a heading 1900"));
}

TEST_F(TextView2Styling, ABandNeverLeavesParagraphCoverClaimingWipedMetrics)
{
    // Headings every few lines carry spacing above; a band over them replaces their paragraph styles.
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << (i % 5 == 0 ? QStringLiteral("## Heading %1").arg(i) : QStringLiteral("Prose line %1 here").arg(i));
    view.setText(lines.join(u'\n'));
    const int length = storage().length();
    controller().styleCharBand(length / 2, length / 2 + 200);
    controller().styleCharBand(length / 3, length / 3 + 200);
    for (const TextRange& covered : controller().paragraphCover())
        for (int p = storage().paragraphIndex(covered.location);
             p < storage().paragraphCount() && storage().paragraphContentRange(p).location < covered.end(); ++p) {
            const TextRange line = storage().paragraphContentRange(p);
            if (line.location < covered.location || !storage().string().mid(line.location, 2).startsWith(u"##"))
                continue;
            EXPECT_TRUE(storage().attribute(TextAttributes::paragraphStyleKey, line.location).isValid())
                << "paragraph cover claims line " << p << " whose style a band removed";
        }
}

// The correction over hand-made builder styles, for a layout that adds line spacing below the line (ours, and the
// default editor's: nothing moves) and for one that adds it above: what it takes and from where, and that further
// passes over the same lines change nothing (each takes from the builder's value, not from the last pass's).
TEST(TextView2SpacingCorrection, TakesFromTheBuilderValueOnce)
{
    using Placement = Controller::LineSpacingPlacement;
    const auto style = [](qreal before, qreal after, qreal line, qreal minimum) {
        ParagraphStyle s;
        s.paragraphSpacingBefore = before;
        s.paragraphSpacing = after;
        s.lineSpacing = line;
        s.minimumLineHeight = minimum;
        s.maximumLineHeight = minimum;
        return s;
    };
    struct Expected {
        qreal previousSpacingAfter;
        qreal previousMinimum;
        qreal spacingBefore;
        qreal lineSpacing;
    };
    struct Case {
        const char* name;
        QString text; // the previous line, then the corrected one
        ParagraphStyle previous;
        ParagraphStyle current;
        bool startsCollapsed;
        Expected below;
        Expected above;
    };
    const Case cases[] = {
        {"the previous line's spacing after covers the deficit", QStringLiteral("above\nbelow"), style(0, 10, 0, 0),
            style(0, 0, 4, 0), false, {10, 0, 0, 4}, {6, 0, 0, 4}},
        {"a blank line before gets shorter", QStringLiteral("\nbelow"), style(0, 0, 0, 20), style(0, 0, 4, 0), false,
            {0, 20, 0, 4}, {0, 16, 0, 4}},
        {"a blank line gives up its own line spacing", QStringLiteral("above\n \nx"), style(0, 0, 0, 0),
            style(0, 0, 6, 0), false, {0, 0, 0, 6}, {0, 0, 0, 0}},
        {"no deficit: the previous line spacing moves into the spacing before", QStringLiteral("above\nbelow"),
            style(0, 0, 8, 0), style(2, 0, 4, 0), false, {0, 0, 2, 4}, {0, 0, 6, 4}},
        {"a paragraph after a blank line keeps its spacing before below the line", QStringLiteral("\nbelow"),
            style(0, 0, 0, 0), style(12, 0, 8, 0), false, {0, 0, 12, 8}, {0, 0, 4, 8}},
        {"collapsed syntax at the start", QStringLiteral("above\n# Title"), style(0, 0, 8, 0), style(12, 0, 8, 0),
            true, {0, 0, 12, 8}, {0, 0, 0, 8}},
    };
    for (const auto& c : cases)
        for (const Placement placement : {Placement::belowLine, Placement::aboveLine}) {
            const Expected& e = placement == Placement::belowLine ? c.below : c.above;
            const std::string name
                = std::string(c.name) + (placement == Placement::belowLine ? " (below)" : " (above)");
            TextStorage storage(c.text);
            const TextRange line = storage.paragraphContentRange(1);
            storage.addAttribute(
                TextAttributes::paragraphStyleKey, QVariant::fromValue(c.previous), storage.paragraphFullRange(0));
            storage.addAttribute(
                TextAttributes::paragraphStyleKey, QVariant::fromValue(c.current), storage.paragraphFullRange(1));
            const bool blank = storage.paragraphText(1).trimmed().isEmpty();
            const bool previousBlank = storage.paragraphText(0).trimmed().isEmpty();
            for (int pass = 0; pass < 3; ++pass) {
                Controller::correctSpacing(storage, {{line, blank, previousBlank, c.startsCollapsed}}, placement);
                const auto prev = storage.attribute(TextAttributes::paragraphStyleKey, 0).value<ParagraphStyle>();
                const auto cur
                    = storage.attribute(TextAttributes::paragraphStyleKey, line.location).value<ParagraphStyle>();
                EXPECT_DOUBLE_EQ(prev.paragraphSpacing, e.previousSpacingAfter) << name << " pass " << pass;
                EXPECT_DOUBLE_EQ(prev.minimumLineHeight, e.previousMinimum) << name << " pass " << pass;
                EXPECT_DOUBLE_EQ(cur.paragraphSpacingBefore, e.spacingBefore) << name << " pass " << pass;
                EXPECT_DOUBLE_EQ(cur.lineSpacing, e.lineSpacing) << name << " pass " << pass;
            }
        }
}

TEST(TextView2SpacingCorrection, TheFirstLineTakesNothingFromBefore)
{
    using Placement = Controller::LineSpacingPlacement;
    for (const auto& [placement, before] : {std::pair {Placement::belowLine, 3.0}, {Placement::aboveLine, 0.0}}) {
        TextStorage storage(QStringLiteral("only"));
        ParagraphStyle s;
        s.paragraphSpacingBefore = 3;
        s.lineSpacing = 5;
        storage.addAttribute(TextAttributes::paragraphStyleKey, QVariant::fromValue(s), {0, 4});
        Controller::correctSpacing(storage, {{TextRange(0, 4), false, false, false}}, placement);
        const auto after = storage.attribute(TextAttributes::paragraphStyleKey, 0).value<ParagraphStyle>();
        EXPECT_DOUBLE_EQ(after.paragraphSpacingBefore, before);
        EXPECT_DOUBLE_EQ(after.lineSpacing, 5);
    }
}

} // namespace
