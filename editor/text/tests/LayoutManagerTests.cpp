#include "editor/text/LayoutManager.h"
#include "editor/text/tests/TextTestSupport.h"
#include "testing/TestEnv.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::dejaVu;
using tollvane::test::naturalHeight;
using tollvane::test::TextStack;
using tollvane::test::withFont;

namespace {

void conceal(TextStorage& storage, std::initializer_list<TextRange> ranges)
{
    storage.beginEditing();
    for (const TextRange r : ranges)
        storage.addAttribute(TextAttributes::concealKey, true, r);
    storage.endEditing();
}

TextAttributes styled(const ParagraphStyle& style, const QFont& font = dejaVu())
{
    TextAttributes a = withFont(font);
    a.setParagraphStyle(style);
    return a;
}

std::vector<LineFragment> linesOf(LayoutManager& layout, int paragraph)
{
    return layout.layoutFragmentForParagraph(paragraph).lines;
}

} // namespace

TEST(LayoutManager, ConcealedCharactersTakeNoWidth)
{
    TextStack<> concealed(QStringLiteral("a**b**c"));
    conceal(concealed.storage, {{1, 2}, {4, 2}});
    TextStack<> plain(QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(
        concealed.layout.caretRectForCharacterIndex(7).x(), plain.layout.caretRectForCharacterIndex(3).x());
    // Every position inside a concealed run sits at the same x as its run's edges.
    const qreal afterA = plain.layout.caretRectForCharacterIndex(1).x();
    for (int i : {1, 2, 3})
        EXPECT_DOUBLE_EQ(concealed.layout.caretRectForCharacterIndex(i).x(), afterA) << i;
    EXPECT_TRUE(concealed.layout.isNullGlyph(1));
    EXPECT_FALSE(concealed.layout.isNullGlyph(3));
    EXPECT_EQ(concealed.layout.concealmentMapForParagraph(0).displayLength(), 3);
}

TEST(LayoutManager, HitTestingOnConcealedTextLandsOnTheVisibleNeighbour)
{
    TextStack<> stack(QStringLiteral("a**b**c"));
    conceal(stack.storage, {{1, 2}, {4, 2}});
    LayoutManager& layout = stack.layout;
    const QRectF caret = layout.caretRectForCharacterIndex(0);
    const qreal y = caret.center().y();
    const qreal boundary = layout.caretRectForCharacterIndex(1).x(); // between "a" and "b"

    Affinity affinity;
    EXPECT_EQ(layout.insertionIndexForPoint({boundary + 1, y}, &affinity), 3); // left half of "b": before it
    EXPECT_EQ(affinity, Affinity::downstream);
    EXPECT_EQ(layout.insertionIndexForPoint({boundary - 1, y}, &affinity), 1); // right half of "a": after it
    EXPECT_EQ(affinity, Affinity::upstream);
    EXPECT_EQ(layout.characterIndexForPoint({boundary + 1, y}), 3);
    EXPECT_EQ(layout.characterIndexForPoint({boundary - 1, y}), 0);
    EXPECT_EQ(layout.insertionIndexForPoint({500, y}), 7);

    // A sweep across the line never answers a concealed character or a position inside a concealed run.
    for (qreal x = -10; x < 120; x += 0.5) {
        const int c = layout.characterIndexForPoint({x, y});
        EXPECT_FALSE(layout.isConcealed(c)) << x;
        const int i = layout.insertionIndexForPoint({x, y});
        EXPECT_TRUE(i != 2 && i != 5) << x << " gave " << i;
    }
}

TEST(LayoutManager, HitTestingBesideConcealedLineEdges)
{
    TextStack<> heading(QStringLiteral("## Title\n**bold**"));
    conceal(heading.storage, {{0, 3}, {9, 2}, {15, 2}});
    LayoutManager& layout = heading.layout;
    const qreal firstY = layout.lineFragmentRectForGlyphAtIndex(0).center().y();
    const qreal secondY = layout.lineFragmentRectForGlyphAtIndex(9).center().y();
    EXPECT_EQ(layout.insertionIndexForPoint({0, firstY}), 3); // before "T", after the hidden marker
    EXPECT_EQ(layout.insertionIndexForPoint({0, secondY}), 11); // before "b"
    EXPECT_EQ(layout.insertionIndexForPoint({999, secondY}), 17); // the line's end, past the closing "**"
    EXPECT_EQ(layout.insertionIndexForPoint({999, firstY}), 8);
}

TEST(LayoutManager, CaretRectsAtAWrapFollowTheAffinity)
{
    TextStack<> stack(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"), 160);
    LayoutManager& layout = stack.layout;
    const auto lines = linesOf(layout, 0);
    ASSERT_GE(lines.size(), 2u);
    const int wrap = lines[1].range.location;
    const QRectF up = layout.caretRectForCharacterIndex(wrap, Affinity::upstream);
    const QRectF down = layout.caretRectForCharacterIndex(wrap, Affinity::downstream);
    EXPECT_DOUBLE_EQ(up.top(), lines[0].usedRect.top());
    EXPECT_DOUBLE_EQ(down.top(), lines[1].usedRect.top());
    EXPECT_GT(up.x(), down.x());
    EXPECT_DOUBLE_EQ(down.x(), lines[1].usedRect.left() + layout.textContainer().lineFragmentPadding());
    EXPECT_DOUBLE_EQ(up.width(), 1);
    EXPECT_DOUBLE_EQ(up.height(), lines[0].usedRect.height());
    // Clicking past the end of the upper line answers the wrap position, leaning upstream.
    Affinity affinity;
    EXPECT_EQ(layout.insertionIndexForPoint({159, lines[0].rect.center().y()}, &affinity), wrap);
    EXPECT_EQ(affinity, Affinity::upstream);
}

TEST(LayoutManager, LineFragmentsFollowTheParagraphStyle)
{
    ParagraphStyle style;
    style.paragraphSpacingBefore = 10;
    style.paragraphSpacing = 6;
    style.lineSpacing = 4;
    style.minimumLineHeight = 30;
    style.firstLineHeadIndent = 30;
    style.headIndent = 20;
    const QString words = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa");
    TextStack<> stack(words + QStringLiteral("\nnext"), 220, styled(style));
    LayoutManager& layout = stack.layout;
    const auto lines = linesOf(layout, 0);
    ASSERT_GE(lines.size(), 2u);
    const qreal padding = layout.textContainer().lineFragmentPadding();
    // First line: spacing before, then the 30-point line and its line spacing.
    EXPECT_DOUBLE_EQ(lines[0].rect.top(), 0);
    EXPECT_DOUBLE_EQ(lines[0].rect.height(), 10 + 30 + 4);
    EXPECT_DOUBLE_EQ(lines[0].usedRect.top(), 10);
    EXPECT_DOUBLE_EQ(lines[0].usedRect.height(), 30 + 4);
    EXPECT_DOUBLE_EQ(lines[0].usedRect.left(), 30);
    EXPECT_DOUBLE_EQ(lines[0].rect.width(), 220);
    // Later lines: the head indent; the last line carries the spacing after.
    EXPECT_DOUBLE_EQ(lines[1].usedRect.left(), 20);
    EXPECT_DOUBLE_EQ(lines[1].rect.top(), 44);
    const LineFragment& last = lines.back();
    EXPECT_DOUBLE_EQ(last.rect.height(), 30 + 4 + 6);
    EXPECT_DOUBLE_EQ(layout.paragraphTop(1), last.rect.bottom());
    for (const auto& line : lines)
        EXPECT_LE(line.usedRect.right(), 220 + 0.01);
    // The glyphs sit at the bottom of the taller line: the extra height goes above the text.
    const QFontMetricsF fm(dejaVu());
    EXPECT_NEAR(layout.locationForGlyphAtIndex(0).y(), 10 + (30 - naturalHeight(dejaVu())) + fm.ascent(), 0.02);
    EXPECT_NEAR(layout.locationForGlyphAtIndex(0).x(), 30 + padding, 0.01);
}

TEST(LayoutManager, LineHeightMultipleMaximumAndTailIndent)
{
    struct Case {
        const char* name;
        ParagraphStyle style;
        qreal expectedLineHeight; // < 0: natural times -value
    };
    ParagraphStyle multiple;
    multiple.lineHeightMultiple = 2;
    ParagraphStyle maximum;
    maximum.maximumLineHeight = 10;
    ParagraphStyle both;
    both.lineHeightMultiple = 3;
    both.maximumLineHeight = 40;
    const Case cases[] = {{"multiple", multiple, -2}, {"maximum", maximum, 10}, {"multiple then maximum", both, 40}};
    const qreal natural = naturalHeight(dejaVu());
    for (const auto& c : cases) {
        TextStack<> stack(QStringLiteral("line"), 400, styled(c.style));
        const qreal expected = c.expectedLineHeight < 0 ? natural * -c.expectedLineHeight : c.expectedLineHeight;
        EXPECT_NEAR(linesOf(stack.layout, 0)[0].rect.height(), expected, 0.01) << c.name;
    }
    ParagraphStyle tail;
    tail.tailIndent = -100;
    TextStack<> narrow(
        QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda"), 300, styled(tail));
    for (const auto& line : linesOf(narrow.layout, 0))
        EXPECT_LE(line.usedRect.right(), 200 + 0.01);
    tail.tailIndent = 150; // positive: measured from the leading edge
    TextStack<> fromLeading(QStringLiteral("alpha beta gamma delta epsilon zeta"), 300, styled(tail));
    for (const auto& line : linesOf(fromLeading.layout, 0))
        EXPECT_LE(line.usedRect.right(), 150 + 0.01);
}

TEST(LayoutManager, TheExtraLineFragmentFollowsAFinalLineBreak)
{
    const QFont font = dejaVu();
    TextStack<> broken(QStringLiteral("abc\n"));
    ASSERT_TRUE(broken.layout.hasExtraLineFragment());
    const QRectF extra = broken.layout.extraLineFragmentRect();
    EXPECT_DOUBLE_EQ(extra.top(), broken.layout.paragraphTop(1));
    EXPECT_NEAR(extra.height(), LayoutManager::defaultLineHeight(font), 0.01);
    EXPECT_DOUBLE_EQ(broken.layout.caretRectForCharacterIndex(4).top(), extra.top());

    TextStack<> closed(QStringLiteral("abc"));
    EXPECT_FALSE(closed.layout.hasExtraLineFragment());
    EXPECT_TRUE(closed.layout.extraLineFragmentRect().isNull());

    TextStack<> empty {QString()};
    EXPECT_TRUE(empty.layout.hasExtraLineFragment());
    EXPECT_DOUBLE_EQ(empty.layout.extraLineFragmentRect().top(), 0);
    EXPECT_NEAR(empty.layout.usedRectForTextContainer().height(), LayoutManager::defaultLineHeight(font), 0.01);
}

TEST(LayoutManager, TheExtraLineFragmentHookAdjustsItsRects)
{
    // As the editor's layout manager does: a lead above the empty last line and a minimum height.
    struct Rhythm : LayoutManager {
        qreal lead = 8;
        qreal minimum = 40;
        void adjustExtraLineFragment(QRectF& rect, QRectF& used) override
        {
            const qreal h = std::max(used.height(), minimum);
            rect.setHeight(h + lead);
            used = QRectF(used.x(), rect.y() + lead, used.width(), h);
        }
    };
    TextStack<Rhythm> stack(QStringLiteral("abc\n"));
    const QRectF rect = stack.layout.extraLineFragmentRect();
    const QRectF used = stack.layout.extraLineFragmentUsedRect();
    EXPECT_DOUBLE_EQ(rect.height(), 48);
    EXPECT_DOUBLE_EQ(used.top(), rect.top() + 8);
    EXPECT_DOUBLE_EQ(used.height(), 40);
    EXPECT_DOUBLE_EQ(stack.layout.usedRectForTextContainer().height(), rect.bottom());
    EXPECT_DOUBLE_EQ(stack.layout.caretRectForCharacterIndex(4).top(), used.top());
}

namespace {
// `count` paragraphs from `pattern`, "%1" standing for each one's number.
QString numberedParagraphs(int count, const QString& pattern)
{
    QStringList paragraphs;
    for (int i = 0; i < count; ++i)
        paragraphs << pattern.arg(i);
    return paragraphs.join(QLatin1Char('\n'));
}
} // namespace

TEST(LayoutManager, AnEditRelaysOutOnlyTheParagraphsItTouches)
{
    TextStack<> stack(numberedParagraphs(300, QStringLiteral("Paragraph %1 with some words to lay out")), 600);
    LayoutManager& layout = stack.layout;
    layout.ensureLayoutForTextContainer();
    ASSERT_EQ(layout.laidOutParagraphCount(), 300);
    const qreal bottomBefore = layout.usedRectForTextContainer().height();

    const quint64 before = layout.paragraphLayoutCount();
    const int at = stack.storage.paragraphContentRange(150).location + 4;
    stack.storage.replaceCharacters({at, 0}, QStringLiteral("X"));
    EXPECT_EQ(layout.laidOutParagraphCount(), 299);
    EXPECT_FALSE(layout.isParagraphLaidOut(150));
    layout.ensureLayoutForTextContainer();
    EXPECT_EQ(layout.paragraphLayoutCount(), before + 1);

    stack.storage.beginEditing();
    stack.storage.addAttribute(TextAttributes::kernKey, 1.0, stack.storage.paragraphContentRange(10));
    stack.storage.addAttribute(TextAttributes::kernKey, 1.0, stack.storage.paragraphContentRange(20));
    stack.storage.endEditing();
    layout.ensureLayoutForTextContainer();
    // One session covering paragraphs 10 to 20 relays out that stretch, no more.
    EXPECT_EQ(layout.paragraphLayoutCount(), before + 1 + 11);

    const quint64 beforeSplit = layout.paragraphLayoutCount();
    stack.storage.replaceCharacters({stack.storage.paragraphContentRange(5).location + 3, 0}, QStringLiteral("\n"));
    layout.ensureLayoutForTextContainer();
    EXPECT_EQ(layout.paragraphLayoutCount(), beforeSplit + 2);
    EXPECT_EQ(layout.laidOutParagraphCount(), 301);
    EXPECT_NEAR(layout.usedRectForTextContainer().height(), bottomBefore + naturalHeight(dejaVu()), 0.01);
}

TEST(LayoutManager, KernAddsAdvanceAfterItsCharacter)
{
    TextStack<> plain(QStringLiteral("abc"));
    TextStack<> kerned(QStringLiteral("abc"));
    kerned.storage.addAttribute(TextAttributes::kernKey, 10.0, {0, 1});
    EXPECT_NEAR(
        kerned.layout.caretRectForCharacterIndex(1).x() - plain.layout.caretRectForCharacterIndex(1).x(), 10, 0.02);
    EXPECT_NEAR(
        kerned.layout.caretRectForCharacterIndex(3).x() - plain.layout.caretRectForCharacterIndex(3).x(), 10, 0.02);
}

TEST(LayoutManager, TabStopsAreMeasuredFromTheContainersLeadingEdge)
{
    ParagraphStyle style;
    style.tabStops = {{120, TabStop::Alignment::left}, {300, TabStop::Alignment::right}};
    TextStack<> stack(QStringLiteral("a\tb\tend"), 400, styled(style));
    EXPECT_NEAR(stack.layout.caretRectForCharacterIndex(2).x(), 120, 0.5);
    // A right tab ends the text before it at the stop.
    EXPECT_NEAR(stack.layout.caretRectForCharacterIndex(7).x(), 300, 0.5);
}

TEST(LayoutManager, ExclusionRectsKeepLinesClear)
{
    const QString text = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi");
    TextStack<> open(text, 400);
    TextStack<> strip(text, 400);
    strip.layout.textContainer().setExclusionRects({QRectF(300, 0, 100, 1e8)});
    const auto lines = linesOf(strip.layout, 0);
    for (const auto& line : lines) {
        EXPECT_LE(line.usedRect.right(), 300 + 0.01);
        EXPECT_LE(line.rect.right(), 300 + 0.01);
    }
    EXPECT_GT(lines.size(), linesOf(open.layout, 0).size());
    // A block across the whole width pushes lines below it.
    TextStack<> blocked(QStringLiteral("one\ntwo"), 400);
    blocked.layout.textContainer().setExclusionRects({QRectF(0, 0, 400, 50)});
    EXPECT_GE(linesOf(blocked.layout, 0)[0].usedRect.top(), 50);
}

TEST(LayoutManager, LayoutIsNonContiguous)
{
    QStringList paragraphs;
    for (int i = 0; i < 2000; ++i)
        paragraphs << QStringLiteral("Paragraph %1").arg(i);
    TextStack<> stack(paragraphs.join(QLatin1Char('\n')));
    LayoutManager& layout = stack.layout;
    const int target = stack.storage.paragraphContentRange(1500).location;
    layout.caretRectForCharacterIndex(target);
    EXPECT_EQ(layout.laidOutParagraphCount(), 1);
    EXPECT_TRUE(layout.isParagraphLaidOut(1500));
    // A rect query lays out the paragraphs it meets and no others.
    const qreal top = layout.paragraphTop(700);
    layout.glyphRangeForBoundingRect(QRectF(0, top, 400, 100));
    EXPECT_LE(layout.laidOutParagraphCount(), 1 + 7);
    EXPECT_TRUE(layout.isParagraphLaidOut(700));
    EXPECT_FALSE(layout.isParagraphLaidOut(699));
}

// An edit inside one paragraph keeps the tops below it while its height holds; one that wraps it onto another
// line moves every paragraph below by that line.
TEST(LayoutManager, TopsBelowAnEditFollowTheEditedParagraphsHeight)
{
    TextStack<> stack(numberedParagraphs(400, QStringLiteral("Paragraph %1")), 300);
    LayoutManager& layout = stack.layout;
    layout.ensureLayoutForTextContainer();
    const qreal lastTop = layout.paragraphTop(399);
    const qreal height = layout.paragraphHeight(100);
    const int at = stack.storage.paragraphContentRange(100).end();
    stack.storage.replaceCharacters(TextRange(at, 0), QStringLiteral(" x"));
    layout.caretRectForCharacterIndex(at);
    EXPECT_DOUBLE_EQ(layout.paragraphTop(399), lastTop);
    stack.storage.replaceCharacters(TextRange(at, 0), QString(200, u'w') + QStringLiteral(" wrapped words"));
    layout.caretRectForCharacterIndex(at);
    const qreal grown = layout.paragraphHeight(100) - height;
    EXPECT_GT(grown, 0);
    EXPECT_DOUBLE_EQ(layout.paragraphTop(399), lastTop + grown);
    EXPECT_DOUBLE_EQ(layout.paragraphTop(101), layout.paragraphTop(100) + layout.paragraphHeight(100));
}

TEST(LayoutManager, ViewportModeKeepsOnlyTheViewportLaidOut)
{
    QStringList paragraphs;
    for (int i = 0; i < 1000; ++i)
        paragraphs << QStringLiteral("Paragraph %1 of the viewport test").arg(i);
    TextStack<> stack(paragraphs.join(QLatin1Char('\n')));
    LayoutManager& layout = stack.layout;
    layout.setLayoutMode(LayoutMode::viewport);
    layout.layoutViewport(QRectF(0, 0, 400, 300));
    const int firstWindow = layout.laidOutParagraphCount();
    EXPECT_GT(firstWindow, 5);
    EXPECT_LT(firstWindow, 30);
    EXPECT_EQ(layout.viewportRange().location, 0);
    const qreal measured = layout.paragraphHeight(3);
    const qreal far = layout.paragraphTop(600);
    layout.layoutViewport(QRectF(0, far, 400, 300));
    EXPECT_FALSE(layout.isParagraphLaidOut(3));
    EXPECT_TRUE(layout.isParagraphLaidOut(602));
    EXPECT_LE(layout.laidOutParagraphCount(), firstWindow + 5);
    EXPECT_DOUBLE_EQ(layout.paragraphHeight(3), measured); // the measured height stays as the estimate
    EXPECT_EQ(
        layout.viewportRange().location, stack.storage.paragraphFullRange(layout.paragraphIndexAtY(far)).location);
    int visited = 0;
    layout.enumerateLayoutFragments(
        stack.storage.paragraphContentRange(600).location, false, [&](const LayoutFragment& fragment) {
            EXPECT_EQ(fragment.paragraph, 600 + visited);
            EXPECT_EQ(fragment.laidOut, layout.isParagraphLaidOut(fragment.paragraph));
            return ++visited < 3;
        });
    EXPECT_EQ(visited, 3);
}

TEST(LayoutManager, TemporaryAttributesMoveWithEditsAndLeaveTheStorageAlone)
{
    TextStack<> stack(QStringLiteral("hello world"));
    LayoutManager& layout = stack.layout;
    layout.addTemporaryAttribute(TextAttributes::backgroundColorKey, QColor(Qt::yellow), {6, 5});
    EXPECT_FALSE(stack.storage.attributes(7).backgroundColor().has_value());
    TextRange range;
    EXPECT_EQ(layout.temporaryAttributes(7, &range).backgroundColor(), QColor(Qt::yellow));
    EXPECT_EQ(range, TextRange(6, 5));
    stack.storage.replaceCharacters({0, 0}, QStringLiteral(">>"));
    EXPECT_EQ(layout.temporaryAttributes(9, &range).backgroundColor(), QColor(Qt::yellow));
    EXPECT_EQ(range, TextRange(8, 5));
    layout.addTemporaryAttribute(TextAttributes::foregroundColorKey, QColor(Qt::red), {10, 5});
    EXPECT_EQ(layout.temporaryAttributes(11).keys().size(), 2);
    layout.removeTemporaryAttribute(TextAttributes::backgroundColorKey, {0, 13});
    EXPECT_FALSE(layout.temporaryAttributes(9).backgroundColor().has_value());
    EXPECT_EQ(layout.temporaryAttributes(11).foregroundColor(), QColor(Qt::red));
}

// Marks follow an edit: before it they stay, after it they move by its length, one it swallows is gone, and
// one it cuts reaches to the edit's end.
TEST(LayoutManager, TemporaryMarksFollowEachKindOfEdit)
{
    struct Case {
        const char* name;
        TextRange replaced;
        QString insert;
        std::vector<TextRange> marks; // the three marks' ranges after, in order (swallowed ones left out)
    };
    const std::vector<Case> cases {
        {"insert before all", {0, 0}, QStringLiteral("xx"), {{4, 2}, {8, 3}, {14, 2}}},
        {"insert inside one", {7, 0}, QStringLiteral("x"), {{2, 2}, {6, 4}, {13, 2}}},
        {"insert after all", {16, 0}, QStringLiteral("x"), {{2, 2}, {6, 3}, {12, 2}}},
        {"delete across two", {3, 4}, QString(), {{2, 1}, {3, 2}, {8, 2}}},
        {"delete swallowing one", {5, 8}, QString(), {{2, 2}, {5, 1}}},
        {"replace across two", {3, 4}, QStringLiteral("ZZ"), {{2, 3}, {3, 4}, {10, 2}}},
    };
    const QList<QColor> colours {Qt::red, Qt::green, Qt::blue};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStack<> stack(QStringLiteral("0123456789abcdef"));
        LayoutManager& layout = stack.layout;
        std::vector<LayoutManager::TemporaryMark> marks;
        for (const auto& [range, colour] : std::vector<std::pair<TextRange, QColor>> {
                 {{2, 2}, colours[0]}, {{6, 3}, colours[1]}, {{12, 2}, colours[2]}}) {
            TextAttributes a;
            a.setBackgroundColor(colour);
            marks.push_back({range, a});
        }
        layout.replaceTemporaryAttributes({TextAttributes::backgroundColorKey}, marks);
        stack.storage.replaceCharacters(c.replaced, c.insert);
        std::vector<std::pair<TextRange, QColor>> seen;
        for (int i = 0; i < stack.storage.length(); ++i) {
            TextRange range;
            if (const auto bg = layout.temporaryAttributes(i, &range).backgroundColor();
                bg && (seen.empty() || seen.back().first != range))
                seen.push_back({range, *bg});
        }
        std::vector<TextRange> ranges;
        for (const auto& [range, colour] : seen)
            ranges.push_back(range);
        EXPECT_EQ(ranges, c.marks);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().second, colours[2]);
    }
}

TEST(LayoutManager, BackgroundPassPaintsBackgroundAttributesAndTemporaryOnes)
{
    TextStack<> stack(QStringLiteral("mark this and that"));
    stack.storage.addAttribute(TextAttributes::backgroundColorKey, QColor(Qt::green), {0, 4});
    stack.layout.addTemporaryAttribute(TextAttributes::backgroundColorKey, QColor(Qt::blue), {14, 4});
    QImage image(400, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    stack.layout.drawBackgroundForGlyphRange(painter, {0, stack.storage.length()}, QPointF(0, 0));
    painter.end();
    const QRectF mark = stack.layout.boundingRectForGlyphRange({0, 4});
    const QRectF that = stack.layout.boundingRectForGlyphRange({14, 4});
    EXPECT_EQ(image.pixelColor(mark.center().toPoint()), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(that.center().toPoint()), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(stack.layout.boundingRectForGlyphRange({6, 2}).center().toPoint()), QColor(Qt::white));
}

// Drawing the lower lines of a paragraph of many runs: a background run that begins on a line above the shown
// ones still fills its part on them.
TEST(LayoutManager, ABackgroundFromAboveTheShownLinesFillsItsPartOnThem)
{
    TextStack<> stack(QStringLiteral("words of a paragraph ").repeated(60));
    TextStorage& storage = stack.storage;
    LayoutManager& layout = stack.layout;
    const LineFragment tenth = layout.lineFragmentForGlyphAtIndex(
        layout.glyphRangeForBoundingRect(QRectF(0, 10.5 * naturalHeight(dejaVu()), 400, 1)).location);
    const TextRange lower = layout.glyphRangeForBoundingRect(QRectF(0, tenth.rect.bottom() + 1, 400, 1));
    ASSERT_GT(lower.location, tenth.range.location);
    // Inks change nothing of the layout; none meets the background, so one run crosses into the shown lines.
    storage.beginEditing();
    for (int at = 0; at + 3 <= storage.length(); at += 6)
        if (at + 3 < lower.location - 8 || at > lower.location + 8)
            storage.addAttribute(TextAttributes::foregroundColorKey, QColor(Qt::darkGray), {at, 3});
    storage.addAttribute(TextAttributes::backgroundColorKey, QColor(Qt::green), {lower.location - 4, 8});
    storage.endEditing();
    TextRange run;
    storage.attributes(lower.location, &run);
    ASSERT_LT(run.location, lower.location);

    QImage image(400, int(tenth.rect.bottom() + 3 * tenth.rect.height()), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    layout.drawBackgroundForGlyphRange(painter, lower, QPointF(0, 0));
    painter.end();
    const QRectF below = layout.boundingRectForGlyphRange({lower.location, 4});
    EXPECT_EQ(image.pixelColor(below.center().toPoint()), QColor(Qt::green));
}

// Marks over concealed characters only (find matching a line's hidden delimiters) paint nothing, whatever
// lines they fall on: the background pass is as if they were not there.
TEST(LayoutManager, MarksOverConcealedCharactersOnlyPaintNothing)
{
    TextStack<> stack(QStringLiteral("**a*").repeated(400));
    TextStorage& storage = stack.storage;
    LayoutManager& layout = stack.layout;
    storage.beginEditing();
    for (int at = 0; at < storage.length(); at += 4) {
        storage.addAttribute(TextAttributes::concealKey, true, {at, 2});
        storage.addAttribute(TextAttributes::concealKey, true, {at + 3, 1});
    }
    storage.endEditing();
    bool antialiased = false;
    const auto drawn = [&] {
        QImage out(400, 200, QImage::Format_ARGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing, antialiased);
        const TextRange band = layout.glyphRangeForBoundingRect(QRectF(0, 40, 400, 120));
        layout.drawBackgroundForGlyphRange(painter, band, QPointF(0.3, -40.3));
        layout.drawGlyphsForGlyphRange(painter, band, QPointF(0.3, -40.3));
        return out;
    };
    const QImage bare = drawn();
    antialiased = true;
    const QImage bareSmooth = drawn();
    std::vector<LayoutManager::TemporaryMark> marks;
    TextAttributes mark;
    mark.setBackgroundColor(Qt::yellow);
    for (int at = 0; at < storage.length(); at += 4) {
        marks.push_back({{at, 1}, mark});
        marks.push_back({{at + 1, 1}, mark});
        marks.push_back({{at + 3, 1}, mark});
    }
    layout.replaceTemporaryAttributes({TextAttributes::backgroundColorKey}, marks);
    EXPECT_TRUE(drawn() == bareSmooth);
    antialiased = false;
    EXPECT_TRUE(drawn() == bare);
    // One mark over a visible character among them paints.
    layout.addTemporaryAttribute(TextAttributes::backgroundColorKey, QColor(Qt::yellow), {402, 1});
    EXPECT_FALSE(drawn() == bare);
}

// Sets that are each their own (a delimiter's carries its range) still draw the look each gives: one that
// differs from its neighbour's in a single attribute draws differently from one that does not.
TEST(LayoutManager, RunsOfDistinctSetsDrawTheirOwnLook)
{
    const QFont font = dejaVu(17);
    struct Variant {
        const char* name;
        std::function<void(TextAttributes&)> apply;
    };
    const std::vector<Variant> variants {
        {"underline", [](TextAttributes& a) { a.setUnderline(1); }},
        {"strikethrough", [](TextAttributes& a) { a.setStrikethrough(1); }},
        {"ink", [](TextAttributes& a) { a.setForegroundColor(Qt::red); }},
        {"kern", [](TextAttributes& a) { a.setKern(3); }},
        {"font", [](TextAttributes& a) { a.setFont(dejaVu(17, true)); }},
    };
    const QString text = QStringLiteral("aaaa bbbb cccc");
    const auto drawn = [&](const std::function<void(TextAttributes&)>& second) {
        TextAttributes base = withFont(font);
        base.setForegroundColor(Qt::black);
        TextStack<> stack(text, 400, base);
        stack.storage.beginEditing();
        for (int run = 0; run < 3; ++run) {
            TextAttributes a = base;
            if (run == 1 && second)
                second(a);
            a.setValue(QStringLiteral("test.own"), run); // every set its own
            stack.storage.setAttributes(a, {run * 5, 5});
        }
        stack.storage.endEditing();
        QImage out(400, 40, QImage::Format_ARGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        stack.layout.drawGlyphsForGlyphRange(painter, {0, stack.storage.length()}, QPointF(0, 0));
        return out;
    };
    const QImage plain = drawn({});
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        EXPECT_FALSE(drawn(variant.apply) == plain);
        EXPECT_TRUE(drawn({}) == plain);
    }
}

TEST(LayoutManager, FontMetricsQueries)
{
    const QFont font = dejaVu(20);
    const QFontMetricsF fm(font);
    EXPECT_DOUBLE_EQ(
        LayoutManager::defaultLineHeight(font), fm.ascent() + fm.descent() + std::max<qreal>(0, fm.leading()));
    EXPECT_DOUBLE_EQ(LayoutManager::capHeight(font), fm.capHeight());
    // An empty paragraph is one line of its font's default height.
    TextStack<> stack(QStringLiteral("\n\nx"), 400, withFont(font));
    EXPECT_NEAR(linesOf(stack.layout, 1)[0].rect.height(), LayoutManager::defaultLineHeight(font), 0.01);
}

TEST(LayoutManager, GlyphRangesAndLineFragmentsOfARange)
{
    TextStack<> stack(QStringLiteral("alpha beta gamma delta epsilon zeta eta theta\nshort"), 180);
    LayoutManager& layout = stack.layout;
    TextRange actual;
    EXPECT_EQ(layout.glyphRangeForCharacterRange({3, 50}, &actual), TextRange(3, 48));
    EXPECT_EQ(actual, TextRange(3, 48));
    const auto lines = linesOf(layout, 0);
    ASSERT_GE(lines.size(), 2u);
    int visited = 0;
    layout.enumerateLineFragmentsForGlyphRange({0, 46}, [&](const QRectF& rect, const QRectF& used, TextRange range) {
        EXPECT_EQ(rect, lines[size_t(visited)].rect);
        EXPECT_EQ(range, lines[size_t(visited)].range);
        EXPECT_TRUE(rect.contains(used.center()));
        ++visited;
        return true;
    });
    EXPECT_EQ(visited, int(lines.size()));
    const QRectF all = layout.boundingRectForGlyphRange({0, 45});
    EXPECT_DOUBLE_EQ(all.top(), lines.front().usedRect.top());
    EXPECT_DOUBLE_EQ(all.bottom(), lines.back().usedRect.bottom());
    TextRange effective;
    layout.lineFragmentRectForGlyphAtIndex(lines[1].range.location + 1, &effective);
    EXPECT_EQ(effective, lines[1].range);
    const TextRange shown = layout.glyphRangeForBoundingRect(QRectF(0, lines[1].rect.top() + 1, 180, 1));
    EXPECT_EQ(shown, lines[1].range);
    // The paragraph's line break belongs to its last line.
    EXPECT_EQ(lines.back().range.end(), 46);
}

TEST(LayoutManager, ClippingParagraphsStayOnOneLine)
{
    ParagraphStyle style;
    style.lineBreakMode = ParagraphStyle::LineBreakMode::clipping;
    TextStack<> stack(
        QStringLiteral("| a very long table row that would wrap | second cell | third cell |"), 150, styled(style));
    const auto lines = linesOf(stack.layout, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LE(lines[0].usedRect.right(), 150 + 0.01);
}

// A paragraph holding a stretch too long to break at a word (1,500 "[") wraps that stretch anywhere, and its
// ordinary words still only at spaces, before the stretch and after it.
TEST(LayoutManager, OnlyALongUnbreakableStretchBreaksMidWord)
{
    const QString words = QStringLiteral("ordinary words wrap at spaces like prose does everywhere ").repeated(6);
    const QString stretch(1500, u'[');
    const QString text = words + stretch + u" "_qs + words;
    TextStack<> stack(text, 240);
    const auto lines = linesOf(stack.layout, 0);
    ASSERT_GT(lines.size(), 10u);
    const int stretchStart = int(words.size());
    const int stretchEnd = stretchStart + int(stretch.size());
    int insideStretch = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const int at = lines[i].range.location;
        if (at > stretchStart && at < stretchEnd) {
            ++insideStretch;
            continue;
        }
        EXPECT_EQ(text[at - 1], u' ') << "line " << i << " starts mid-word: \""
                                      << text.mid(at - 8, 16).toStdString() << "\"";
    }
    EXPECT_GT(insideStretch, 3);
}

// Find marks on every word of one long paragraph: each mark cost the marks before it, and the toolkit drew every
// line once per mark, so a few thousand took seconds. They now mark and draw in about the time of the plain
// paragraph, and each marked word is drawn in its colour on whichever line it lands, the others in the ink.
TEST(LayoutManager, ManyMarksInOneParagraphDrawInTheirColourInLinearTime)
{
    const int words = 1600;
    TextStack<> stack(QStringLiteral("word ").repeated(words), 400);
    LayoutManager& layout = stack.layout;
    const int length = stack.storage.length();
    const QRectF bounds = layout.boundingRectForGlyphRange({0, length});
    QImage image(bounds.size().toSize() + QSize(0, 20), QImage::Format_ARGB32);
    const auto draw = [&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        layout.drawBackgroundForGlyphRange(painter, {0, length}, QPointF(0, 0));
        layout.drawGlyphsForGlyphRange(painter, {0, length}, QPointF(0, 0));
    };
    QElapsedTimer timer;
    timer.start();
    draw();
    const qint64 plain = timer.elapsed();

    timer.restart();
    for (int w = 0; w < words; w += 2)
        layout.addTemporaryAttribute(TextAttributes::foregroundColorKey, QColor(Qt::red), {w * 5, 4});
    draw();
    const qint64 marked = timer.elapsed();
    EXPECT_LT(double(marked), 4.0 * double(plain) + 300 * test::timingScale())
        << "marked " << marked << " ms, plain " << plain << " ms";

    // Which colour the ink of a word's box is drawn in.
    const auto inkOf = [&](int word) {
        const QRect box = layout.boundingRectForGlyphRange({word * 5, 4}).toAlignedRect().intersected(image.rect());
        int red = 0, dark = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 100)
                    ++red;
                else if (c.red() < 100 && c.green() < 100)
                    ++dark;
            }
        return std::pair(red, dark);
    };
    for (const int word : {0, 1, 2, words / 2, words / 2 + 1, words - 2, words - 1}) {
        const auto [red, dark] = inkOf(word);
        if (word % 2 == 0)
            EXPECT_TRUE(red > 0 && dark == 0) << "word " << word << ": " << red << " red, " << dark << " dark";
        else
            EXPECT_TRUE(red == 0 && dark > 0) << "word " << word << ": " << red << " red, " << dark << " dark";
    }
}

// A long paragraph is laid out in pieces and an edit lays out again only near it: what it lays out must match
// the paragraph laid out from scratch, line for line, caret for caret and pixel for pixel, in every shape.
TEST(LayoutManager, ALongParagraphEditedInTheMiddleLaysOutAsFromScratch)
{
    struct Shape {
        const char* name;
        QString piece; // repeated; empty: words of many lengths
        bool styled; // every eighth character concealed, runs in a second font
    };
    const std::vector<Shape> shapes {
        {"prose", QString(), false},
        {"styled prose", QString(), true},
        {"styled words", QStringLiteral("`code` and more "), true},
        {"one stretch", QStringLiteral("["), false},
        {"styled stretch", QStringLiteral("`a"), true},
    };
    const auto prose = [] {
        const QStringList words = QStringLiteral("a the quick brown fox jumps over lazy dogs while seven "
                                                 "extraordinarily patient wizards box in")
                                      .split(u' ');
        QString out;
        quint32 seed = 7;
        while (out.size() < 24000) {
            seed = seed * 1103515245u + 12345u;
            out += words[int((seed >> 16) % quint32(words.size()))] + u' ';
        }
        return out;
    }();
    struct Edit {
        const char* name;
        int at; // per mille of the paragraph
        int remove;
        QString insert;
    };
    const std::vector<Edit> edits {
        {"a key in the middle", 500, 0, QStringLiteral("x")},
        {"a space in the middle", 500, 0, QStringLiteral(" ")},
        {"a word deleted near the start", 20, 6, QString()},
        {"a paste near the end", 980, 0, QStringLiteral("pasted words ").repeated(40)},
        {"a key at the very end", 1000, 0, QStringLiteral("z")},
    };
    const QFont body = dejaVu();
    const QFont code = QFont(QStringLiteral("DejaVu Sans Mono"));
    const auto style = [&](TextStorage& storage) {
        storage.beginEditing();
        storage.setAttributes(withFont(body), {0, storage.length()});
        for (int at = 0, k = 0; at < storage.length(); at += 8, ++k) {
            storage.addAttribute(TextAttributes::concealKey, true, {at, 1});
            if (k % 2)
                storage.addAttribute(TextAttributes::fontKey, code, TextRange(at + 1, 3).clamped(storage.length()));
        }
        storage.endEditing();
    };
    for (const Shape& shape : shapes) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(shape.name) + ", " + edit.name);
            const QString text
                = shape.piece.isEmpty() ? prose : shape.piece.repeated(24000 / int(shape.piece.size()));
            TextStack<> edited(text, 420);
            if (shape.styled)
                style(edited.storage);
            LayoutManager& layout = edited.layout;
            // Laid out to its end as a view scrolled there would (in pieces), measured whole as a block's frame
            // is (whole lines' ends are remembered), then edited.
            layout.caretRectForCharacterIndex(edited.storage.length());
            layout.boundingRectForGlyphRange({0, edited.storage.length()});
            const int at = std::min(int(text.size()), int(text.size()) * edit.at / 1000);
            const quint64 before = layout.laidOutCharacterCount();
            edited.storage.replaceCharacters({at, edit.remove}, edit.insert);
            if (shape.styled)
                style(edited.storage);
            layout.ensureLayoutForTextContainer();
            const quint64 laidOut = layout.laidOutCharacterCount() - before;

            // From scratch in pieces too: the toolkit places glyphs a fraction of a pixel apart in a piece and in
            // one layout of the whole paragraph.
            TextStack<> fresh(edited.storage.string(), 420);
            if (shape.styled)
                style(fresh.storage);
            fresh.layout.caretRectForCharacterIndex(fresh.storage.length());
            const auto want = linesOf(fresh.layout, 0);
            const auto got = linesOf(layout, 0);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(got[i].range, want[i].range) << "line " << i;
                ASSERT_EQ(got[i].rect, want[i].rect) << "line " << i;
                ASSERT_EQ(got[i].usedRect, want[i].usedRect) << "line " << i;
            }
            const int length = edited.storage.length();
            for (int i = std::max(0, at - 300); i < std::min(length, at + 300); i += 7)
                ASSERT_EQ(layout.caretRectForCharacterIndex(i), fresh.layout.caretRectForCharacterIndex(i)) << i;
            // The paragraph's frame, the edit's surroundings, and stretches that begin or end inside lines.
            const auto segmentsOf = [](LayoutManager& manager, TextRange range) {
                std::vector<QRectF> out;
                manager.enumerateTextSegments(range, [&](const QRectF& r) {
                    out.push_back(r);
                    return true;
                });
                return out;
            };
            // Each against a layout from scratch that answered nothing else (the edited one answered the whole
            // first).
            const std::vector<TextRange> stretches {{0, length}, TextRange::fromBounds(std::max(0, at - 300),
                std::min(length, at + 300)), TextRange::fromBounds(std::max(0, at - 211), std::max(0, at - 3)),
                {0, std::min(length, 7)}};
            for (const TextRange& stretch : stretches) {
                SCOPED_TRACE(QStringLiteral("%1+%2").arg(stretch.location).arg(stretch.length).toStdString());
                TextStack<> scratch(edited.storage.string(), 420);
                if (shape.styled)
                    style(scratch.storage);
                scratch.layout.caretRectForCharacterIndex(scratch.storage.length());
                ASSERT_EQ(segmentsOf(layout, stretch), segmentsOf(scratch.layout, stretch));
                ASSERT_EQ(layout.boundingRectForGlyphRange(stretch), scratch.layout.boundingRectForGlyphRange(stretch));
            }
            const QRectF caret = layout.caretRectForCharacterIndex(std::min(at, length));
            for (qreal x = 0; x < 420; x += 13)
                ASSERT_EQ(layout.insertionIndexForPoint({x, caret.center().y() + 40}),
                    fresh.layout.insertionIndexForPoint({x, caret.center().y() + 40}))
                    << x;

            // Drawn around the edit: no line of an older piece shows through.
            const auto image = [&](LayoutManager& manager) {
                QImage out(420, 200, QImage::Format_ARGB32);
                out.fill(Qt::white);
                QPainter painter(&out);
                const TextRange band = manager.glyphRangeForBoundingRect(QRectF(0, caret.top() - 100, 420, 200));
                manager.drawGlyphsForGlyphRange(painter, band, QPointF(0, 100 - caret.top()));
                return out;
            };
            EXPECT_TRUE(image(layout) == image(fresh.layout));

            // A change inside a paragraph of prose words lays out a few pieces, not the paragraph.
            if (!shape.styled && shape.piece.isEmpty() && edit.insert.size() < 100) {
                EXPECT_LT(laidOut, quint64(length / 4)) << laidOut << " of " << length;
            }
        }
    }
}

// A long paragraph is laid out as far as it is asked (the view's top, a caret), its height estimated past that;
// asking further down lays out the rest, and what it then answers is the paragraph laid out whole.
TEST(LayoutManager, ALongParagraphIsLaidOutAsFarAsItIsAsked)
{
    const QString text = QStringLiteral("some words of a long paragraph wrap ").repeated(1500);
    TextStack<> lazy(text, 420);
    LayoutManager& layout = lazy.layout;
    const TextRange top = layout.glyphRangeForBoundingRect(QRectF(0, 0, 420, 300));
    EXPECT_GT(top.length, 0);
    EXPECT_LT(layout.laidOutCharacterCount(), quint64(text.size() / 4)) << "the view's top laid out the paragraph";
    const qreal estimated = layout.usedRectForTextContainer().height();

    TextStack<> whole(text, 420);
    whole.layout.ensureLayoutForTextContainer();
    const qreal exact = whole.layout.usedRectForTextContainer().height();
    EXPECT_NEAR(estimated, exact, exact * 0.05);

    // A caret near the end and a click there are answered as in the paragraph laid out whole.
    const int near = int(text.size()) - 40;
    EXPECT_EQ(layout.caretRectForCharacterIndex(near), whole.layout.caretRectForCharacterIndex(near));
    const QRectF caret = whole.layout.caretRectForCharacterIndex(near);
    EXPECT_EQ(layout.insertionIndexForPoint(caret.center()), whole.layout.insertionIndexForPoint(caret.center()));
    EXPECT_EQ(layout.usedRectForTextContainer().height(), exact);
    EXPECT_EQ(linesOf(layout, 0).size(), linesOf(whole.layout, 0).size());

    // An edit at the top of a paragraph laid out only there keeps it so.
    TextStack<> edited(text, 420);
    edited.layout.glyphRangeForBoundingRect(QRectF(0, 0, 420, 300));
    edited.storage.replaceCharacters({10, 0}, QStringLiteral("x"));
    const quint64 before = edited.layout.laidOutCharacterCount();
    edited.layout.glyphRangeForBoundingRect(QRectF(0, 0, 420, 300));
    EXPECT_LT(edited.layout.laidOutCharacterCount() - before, quint64(text.size() / 4));
    TextStack<> fresh(edited.storage.string(), 420);
    for (int i = 0; i < 600; i += 11)
        ASSERT_EQ(edited.layout.caretRectForCharacterIndex(i), fresh.layout.caretRectForCharacterIndex(i)) << i;
}

// A restyle of every line in one session keeps each paragraph's place in the list: laid out again (partly,
// for a long paragraph, from its last layout), the text must answer as laid out from scratch with the new
// attributes, heights, tops, lines and carets alike, whether a paragraph was laid out, only estimated or long.
TEST(LayoutManager, EveryLineRestyledInOneSessionLaysOutAsFromScratch)
{
    QString text;
    for (int i = 0; i < 300; ++i)
        text += i % 50 == 7 ? QStringLiteral("a long paragraph of words that wraps ").repeated(90) + u'\n'
                            : QStringLiteral("- item %1\n\n").arg(i);
    const QFont body = dejaVu();
    const QFont large = dejaVu(24);
    // Every third line spaced and in a larger font, the rest plain: two passes that differ on every line.
    const auto restyle = [&](TextStorage& storage, int shift) {
        storage.beginEditing();
        for (int i = 0; i < storage.paragraphCount(); ++i) {
            const TextRange full = storage.paragraphFullRange(i);
            if (full.length == 0)
                continue;
            ParagraphStyle style;
            const bool spaced = (i + shift) % 3 == 0;
            style.paragraphSpacingBefore = spaced ? 12 : 0;
            style.headIndent = spaced ? 20 : 0;
            storage.setParagraphAttributeRuns(i, {{full.length, styled(style, spaced ? large : body)}});
        }
        storage.endEditing();
    };
    TextStack<> edited(text, 420);
    restyle(edited.storage, 0);
    LayoutManager& layout = edited.layout;
    // The top laid out as a view there would, one long paragraph laid out to its end, the rest estimated.
    layout.glyphRangeForBoundingRect(QRectF(0, 0, 420, 600));
    const int longStart = edited.storage.paragraphContentRange(57).location;
    layout.caretRectForCharacterIndex(longStart + 3000);
    restyle(edited.storage, 1);

    TextStack<> fresh(text, 420);
    restyle(fresh.storage, 1);
    layout.ensureLayoutForTextContainer();
    fresh.layout.ensureLayoutForTextContainer();
    ASSERT_EQ(layout.usedRectForTextContainer(), fresh.layout.usedRectForTextContainer());
    for (int p = 0; p < edited.storage.paragraphCount(); ++p) {
        ASSERT_EQ(layout.paragraphTop(p), fresh.layout.paragraphTop(p)) << p;
        const auto got = linesOf(layout, p);
        const auto want = linesOf(fresh.layout, p);
        ASSERT_EQ(got.size(), want.size()) << p;
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got[i].range, want[i].range) << p << " line " << i;
            ASSERT_EQ(got[i].rect, want[i].rect) << p << " line " << i;
        }
    }
    for (int at = 0; at < edited.storage.length(); at += 97)
        ASSERT_EQ(layout.caretRectForCharacterIndex(at), fresh.layout.caretRectForCharacterIndex(at)) << at;
}

// Find marks on every dash of a line of dashes, most of them in the ink the text already has: those change no
// pixel and are not handed to the toolkit (which draws a line once per mark); a mark over text of another
// colour still draws it in the mark's, on a long paragraph in pieces and on a short one alike.
TEST(LayoutManager, MarksInTheInkTheTextHasDrawAsTheTextDoes)
{
    for (const int pieces : {2000, 40}) {
        SCOPED_TRACE(pieces);
        const QString text = QStringLiteral("- ").repeated(pieces);
        const int length = int(text.size());
        const QColor ink(20, 20, 20);
        const QColor link(200, 30, 30);
        // Every seventh dash in the link colour, in the storage or as a mark.
        const auto paint = [&](bool marks, bool linksInStorage) {
            TextStack<> stack(text, 400);
            TextAttributes a = withFont(dejaVu());
            a.setForegroundColor(ink);
            stack.storage.setAttributes(a, {0, length});
            for (int at = 0; at < length; at += 14)
                stack.storage.addAttribute(TextAttributes::foregroundColorKey, linksInStorage ? link : ink, {at, 1});
            if (marks)
                for (int at = 0; at < length; at += 2)
                    stack.layout.addTemporaryAttribute(
                        TextAttributes::foregroundColorKey, at % 14 == 0 ? link : ink, {at, 1});
            const QRectF shown(0, 0, 400, 300);
            QImage image(400, 300, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            const TextRange glyphs = stack.layout.glyphRangeForBoundingRect(shown);
            stack.layout.drawGlyphsForGlyphRange(painter, glyphs, QPointF(0, 0));
            return image;
        };
        const QImage unmarked = paint(false, true);
        EXPECT_TRUE(paint(true, true) == unmarked) << "marks in the text's own ink changed pixels";
        EXPECT_TRUE(paint(true, false) == unmarked) << "marks over other ink were not drawn in their colour";
    }
}

// Find marks replaced in one call leave what removing the old ones and adding each new one would, whether the
// old marks share one set, another attribute (a spelling underline) must stay, or the old marks covered text the
// new ones leave.
TEST(LayoutManager, ReplacedMarksLeaveWhatAddingThemOneByOneWould)
{
    const QString text = QStringLiteral("- ").repeated(400);
    TextAttributes faint;
    faint.setBackgroundColor(QColor(250, 240, 120));
    faint.setForegroundColor(QColor(20, 20, 20));
    TextAttributes current;
    current.setBackgroundColor(QColor(250, 200, 0));
    const QStringList keys {TextAttributes::backgroundColorKey, TextAttributes::foregroundColorKey};
    const auto marksEvery = [&](int step, int from) {
        std::vector<LayoutManager::TemporaryMark> marks;
        for (int at = from; at < text.size(); at += step)
            marks.push_back({TextRange(at, 1), at == from ? current : faint});
        return marks;
    };
    for (const bool underline : {false, true}) {
        SCOPED_TRACE(underline ? "with an underline kept" : "marks alone");
        TextStack<> replaced(text, 400);
        TextStack<> added(text, 400);
        for (TextStack<>* stack : {&replaced, &added}) {
            if (underline)
                stack->layout.addTemporaryAttribute(TextAttributes::underlineKey, 1, {100, 40});
            for (const auto& mark : marksEvery(2, 0))
                stack->layout.addTemporaryAttributes(mark.attributes, mark.range);
        }
        const auto next = marksEvery(6, 4);
        replaced.layout.replaceTemporaryAttributes(keys, next);
        for (const QString& key : keys)
            added.layout.removeTemporaryAttribute(key, {0, int(text.size())});
        for (const auto& mark : next)
            added.layout.addTemporaryAttributes(mark.attributes, mark.range);
        for (int at = 0; at < text.size(); ++at)
            ASSERT_TRUE(replaced.layout.temporaryAttributes(at) == added.layout.temporaryAttributes(at)) << at;
    }
}
