#include "editor/blocks/BlockOutline.h"
#include "editor/blocks/TextScan.h"
#include "editor/blocks/Toggles.h"

#include "markdown/MarkdownText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// A freshly inserted toggle: empty title, separator line, landing line.
const QString fresh = u"<details>\n<summary></summary>\n\n\n</details>"_qs;
// Title "Plan" at 19..23, one body line.
const QString plan = u"<details>\n<summary>Plan</summary>\nbody\n</details>"_qs;
// A collapsed toggle between two plain lines: guarded lines 1, 3 and 4.
const QString middle = u"a\n<details>\n<summary>T</summary>\nhidden\n</details>\nb"_qs;
const QString atEnd = u"a\n<details>\n<summary>T</summary>\nhidden\n</details>"_qs;

std::vector<ToggleBlock::EditorToggle> togglesOf(const QString& text)
{
    return ToggleBlock::editorToggles(MarkdownText::splitLines(text));
}

} // namespace

TEST(ToggleTitle, TitleRangesSelectionsAndCleanedInsertions)
{
    EXPECT_EQ(ToggleTitle::titleRange(u"<summary>Plan</summary>"), TextRange(9, 4));
    EXPECT_EQ(ToggleTitle::titleRange(u"  <SUMMARY><h2> Goals </h2></summary>"), TextRange(15, 7));
    EXPECT_FALSE(ToggleTitle::titleRange(u"plain line"));
    EXPECT_EQ(ToggleTitle::documentTitleRange(plan, 21), TextRange(19, 4));
    EXPECT_FALSE(ToggleTitle::documentTitleRange(u"<summary>x</summary> without a toggle"_qs, 3));

    struct Case {
        TextRange proposed;
        std::optional<TextRange> expected;
    } const cases[] = {
        {{12, 0}, TextRange(19, 0)}, // inside the concealed "<summary>"
        {{25, 0}, TextRange(23, 0)}, // inside "</summary>"
        {{21, 8}, TextRange(21, 2)}, // from the middle of the title into the next line
        {{20, 1}, std::nullopt},
        {{2, 0}, std::nullopt}, // an open line has no title
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToggleTitle::adjustedRange(plan, c.proposed), c.expected) << c.proposed.location;

    EXPECT_EQ(ToggleTitle::sanitizedInsertion(plan, {21, 0}, u"two\nlines"_qs), u"two lines"_qs);
    EXPECT_EQ(ToggleTitle::sanitizedInsertion(plan, {21, 0}, u"a\r\nb\u2029c"_qs), u"a b c"_qs);
    EXPECT_EQ(ToggleTitle::sanitizedInsertion(plan, {21, 0}, u"x<SUMMARY>y</h1>"_qs), u"xy"_qs);
    EXPECT_FALSE(ToggleTitle::sanitizedInsertion(plan, {21, 0}, u"clean"_qs));
    EXPECT_FALSE(ToggleTitle::sanitizedInsertion(plan, {35, 0}, u"a\nb"_qs)); // body line

    EXPECT_EQ(ToggleTitle::transposeIsWithinTitle(plan, 21), true);
    EXPECT_EQ(ToggleTitle::transposeIsWithinTitle(plan, 19), false);
    EXPECT_FALSE(ToggleTitle::transposeIsWithinTitle(plan, 0));
}

TEST(ToggleTitle, BoundaryDeletesWordsAndReturnTable)
{
    using B = ToggleTitle::BoundaryDelete;
    EXPECT_EQ(ToggleTitle::boundaryDelete(plan, 19, false), (B {B::Case::unwrapToggle, 0}));
    EXPECT_EQ(ToggleTitle::boundaryDelete(plan, 23, true), (B {B::Case::caretAt, 23}));
    EXPECT_FALSE(ToggleTitle::boundaryDelete(plan, 21, true));
    EXPECT_FALSE(ToggleTitle::boundaryDelete(plan, 21, false));
    EXPECT_EQ(ToggleTitle::boundaryDelete(fresh, 19, false), (B {B::Case::deleteToggle, 0}));
    EXPECT_EQ(ToggleTitle::boundaryDelete(fresh, 19, true), (B {B::Case::deleteToggle, 0}));

    EXPECT_EQ(ToggleTitle::wordBoundary(u"two words here", 3, true), 9);
    EXPECT_EQ(ToggleTitle::wordBoundary(u"two words here", 10, true), 14);
    EXPECT_EQ(ToggleTitle::wordBoundary(u"two words here", 9, false), 4);
    EXPECT_EQ(ToggleTitle::wordBoundary(u"two words here", 4, false), 0);

    using E = ToggleTitle::Enter;
    struct Case {
        QString text;
        int caret;
        std::optional<E> expected;
    } const cases[] = {
        {fresh, 19, E {E::Case::caretMove, 31, {}}}, // lands on the second blank line, text unchanged
        {u"<details>\n<summary>T</summary>\n</details>"_qs, 20, E {E::Case::splice, 0, {30, 0, u"\n\n"_qs, 32}}},
        {u"<details>\n<summary>T</summary>\n\n</details>"_qs, 20, E {E::Case::splice, 0, {31, 0, u"\n"_qs, 32}}},
        {plan, 21, E {E::Case::splice, 0, {33, 0, u"\n"_qs, 34}}},
        {plan, 35, std::nullopt},
        {u"<summary>stray</summary>"_qs, 10, std::nullopt}, // a title line that opens no toggle
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToggleTitle::enter(c.text, c.caret), c.expected) << c.text.toStdString();
}

TEST(ToggleTitle, BodyLayoutAndLandingLine)
{
    const QString nested = u"<details>\n<summary>A</summary>\n<details>\n<summary>B</summary>\ninner\n</details>\nouter\n</details>"_qs;
    const auto layout = ToggleTitle::bodyLayout(nested.split(u'\n'));
    EXPECT_EQ(layout.indentLevels, (std::map<int, int> {{2, 1}, {3, 1}, {4, 2}, {5, 1}, {6, 1}}));
    EXPECT_EQ(layout.leadLines, (QSet<int> {2, 4}));
    EXPECT_EQ(ToggleTitle::bodyLayout(fresh.split(u'\n')).leadLines, (QSet<int> {3}));
    EXPECT_EQ(ToggleTitle::bodyLayout({u"no toggles"_qs}), ToggleTitle::BodyLayout::none());
    EXPECT_EQ(ToggleTitle::bodyLandingLine(togglesOf(fresh)[0], fresh.split(u'\n')), 3);
    EXPECT_FALSE(ToggleTitle::bodyLandingLine(togglesOf(plan)[0], plan.split(u'\n')));
}

TEST(ToggleCaret, GuardedLinesSkipsDeletesAndClicksTable)
{
    const QSet<int> c0 {0};
    EXPECT_EQ(ToggleCaret::guardedLineIndices(middle, c0), (QSet<int> {1, 3, 4}));
    EXPECT_TRUE(ToggleCaret::guardedLineIndices(u"plain"_qs, c0).isEmpty());

    EXPECT_EQ(ToggleCaret::skipDestination(middle, 35, c0), 51); // hidden body: next visible line
    EXPECT_EQ(ToggleCaret::skipDestination(middle, 5, c0), 12); // open line: the summary line
    EXPECT_FALSE(ToggleCaret::skipDestination(middle, 0, c0));
    EXPECT_EQ(ToggleCaret::skipDestination(atEnd, 35, c0), 22 + 10); // only hidden lines below: end of the title line
    EXPECT_FALSE(ToggleCaret::skipDestination(u"<details>\n</details>"_qs, 0, {}));

    // Backspace after the collapsed toggle lands at the end of its title line; Delete at the end of the title line
    // lands after the close line. Nothing is deleted.
    EXPECT_EQ(ToggleCaret::boundaryDelete(middle, 51, false, c0), 32);
    EXPECT_EQ(ToggleCaret::boundaryDelete(middle, 32, true, c0), 51);
    EXPECT_EQ(ToggleCaret::boundaryDelete(atEnd, 32, true, c0), 32);
    EXPECT_EQ(ToggleCaret::boundaryDelete(middle, 35, false, c0), 51);
    EXPECT_FALSE(ToggleCaret::boundaryDelete(middle, 0, true, c0));
    EXPECT_EQ(ToggleTitle::boundaryDelete(atEnd, 22, true), (ToggleTitle::BoundaryDelete {ToggleTitle::BoundaryDelete::Case::caretAt, 22}));

    using K = ToggleCaret::CollapsedClick;
    EXPECT_EQ(ToggleCaret::collapsedClickRedirect(middle, 35, c0), (K {K::Case::caretAt, 51}));
    EXPECT_EQ(ToggleCaret::collapsedClickRedirect(atEnd, 35, c0), (K {K::Case::pastEnd, 0}));
    EXPECT_FALSE(ToggleCaret::collapsedClickRedirect(middle, 51, c0));
    EXPECT_FALSE(ToggleCaret::collapsedClickRedirect(middle, 35, {}));

    EXPECT_EQ(ToggleCaret::lineIndex(1, middle, MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(middle))), 0);
}

TEST(ToggleCaret, SelectionsNeverSwallowHiddenTextTable)
{
    const QSet<int> c0 {0};
    // Two toggles, the first's close line right before the second's open line.
    const QString pair = u"<details>\n<summary>A</summary>\n\n</details>\n<details>\n<summary>B</summary>\n\n</details>"_qs;
    struct Case {
        QString text;
        TextRange proposed;
        QSet<int> collapsed;
        std::optional<TextRange> expected;
    } const cases[] = {
        {middle, {35, 0}, c0, TextRange(51, 0)}, // caret on a hidden line
        {middle, {0, 13}, c0, TextRange(0, 0)}, // range reaching over the open line
        {middle, {21, 1}, c0, std::nullopt}, // inside the title
        {middle, {0, 1}, c0, std::nullopt},
        {pair, {42, 1}, {}, TextRange(53, 0)}, // only the newline between close and open line
        {u"plain"_qs, {0, 3}, c0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToggleCaret::adjustedRange(c.text, c.proposed, c.collapsed), c.expected) << c.proposed.location;
}

TEST(ToggleMarkerShortcut, TypedMarkerTable)
{
    const auto r = ToggleMarkerShortcut::conversion(u"x\n  >>>Plan"_qs, 7);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->newText, u"x\n  <details>\n  <summary>Plan</summary>\n\n\n  </details>"_qs);
    EXPECT_EQ(r->newCaretLocation, 29);
    EXPECT_EQ(r->newText.mid(r->newCaretLocation - 4, 4), u"Plan"_qs);
    EXPECT_FALSE(ToggleMarkerShortcut::conversion(u"a>>>"_qs, 4));
    EXPECT_FALSE(ToggleMarkerShortcut::conversion(u"> >>"_qs, 4));
    EXPECT_FALSE(ToggleMarkerShortcut::conversion(u">>>>"_qs, 4));
    EXPECT_TRUE(ToggleMarkerShortcut::conversion(u">>>"_qs, 3));
}

TEST(ToggleChevrons, RecordsPlaceholdersAndHitsTable)
{
    using P = ToggleChevrons::PlaceholderAnchor;
    const auto freshChevrons = ToggleChevrons::chevrons(fresh, {});
    ASSERT_EQ(freshChevrons.size(), 1u);
    EXPECT_EQ(freshChevrons[0], (ToggleChevrons::Chevron {{10, 9}, false, 0, std::nullopt, P {{31, 0}, false}, true}));
    EXPECT_FALSE(ToggleChevrons::chevrons(fresh, {0})[0].placeholder); // folding removes the placeholder
    EXPECT_TRUE(ToggleChevrons::chevrons(fresh, {0})[0].folded);

    struct Case {
        QString text;
        std::optional<P> placeholder;
    } const cases[] = {
        {u"<details>\n<summary>T</summary>\n</details>"_qs, P {{10, 20}, true}},
        {u"<details>\n<summary></summary>\n</details>"_qs, std::nullopt},
        {plan, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ch = ToggleChevrons::chevrons(c.text, {});
        ASSERT_EQ(ch.size(), 1u);
        EXPECT_EQ(ch[0].placeholder, c.placeholder) << c.text.toStdString();
    }

    const QString heading = u"<details>\n<summary><h2>G</h2></summary>\n\n\n</details>"_qs;
    EXPECT_EQ(ToggleChevrons::chevrons(heading, {})[0].headingLevel, 2);
    EXPECT_FALSE(ToggleChevrons::chevrons(heading, {})[0].hasEmptyTitle);
    EXPECT_TRUE(ToggleChevrons::chevrons(u"<details>\n<summary><h3></h3></summary>\n</details>"_qs, {})[0].hasEmptyTitle);

    const QString nested = u"<details>\n<summary>A</summary>\n<details>\n<summary>B</summary>\ninner\n</details>\n</details>"_qs;
    EXPECT_EQ(ToggleChevrons::chevrons(nested, {}).size(), 2u);
    EXPECT_EQ(ToggleChevrons::chevrons(nested, {0}).size(), 1u);
    EXPECT_TRUE(ToggleChevrons::chevrons(u"<details>\nno summary\n</details>"_qs, {}).empty());
    EXPECT_TRUE(ToggleChevrons::chevrons(u"plain"_qs, {}).empty());

    EXPECT_EQ(ToggleChevrons::ordinal(10, plan), 0);
    EXPECT_EQ(ToggleChevrons::ordinal(18, plan), 0);
    EXPECT_FALSE(ToggleChevrons::ordinal(19, plan)); // first character of the title
    EXPECT_FALSE(ToggleChevrons::ordinal(2, plan)); // open line
    EXPECT_FALSE(ToggleChevrons::ordinal(-1, plan));
    EXPECT_EQ(ToggleChevrons::ordinal(12, u"  <details>\n  <summary>X</summary>\n</details>"_qs), 0); // indentation
    EXPECT_EQ(ToggleChevrons::ordinal(41, nested), 1);
    EXPECT_FALSE(ToggleChevrons::ordinal(31, nested));
}

TEST(ToggleConvert, MenuTargetsAndPlansTable)
{
    using T = BlockConvert::BlockType;
    using C = T::Case;
    EXPECT_EQ(ToggleConvert::menuTargets(plan, 1),
        (std::vector<T> {T::of(C::heading1), T::of(C::heading2), T::of(C::heading3), T::toggleHeading(1),
            T::toggleHeading(2), T::toggleHeading(3)}));
    const QString goals = u"  <details>\n  <summary><h2>Goals</h2></summary>\n\n  Ship it\n  </details>\nafter"_qs;
    EXPECT_EQ(ToggleConvert::menuTargets(goals, 1),
        (std::vector<T> {T::of(C::heading1), T::of(C::heading2), T::of(C::heading3), T::toggleHeading(1),
            T::toggleHeading(3), T::of(C::toggle)}));
    EXPECT_TRUE(ToggleConvert::menuTargets(plan, 0).empty());
    EXPECT_TRUE(ToggleConvert::menuTargets(plan, 9).empty());

    using R = ToggleConvert::Replacement;
    const QString unclosed = u"<details>\n<summary>Open</summary>\nbody"_qs;
    const QString twoDeep = u"x\n<details>\n<summary>A</summary>\n<details>\n<summary>B</summary>\n</details>\n</details>\ny"_qs;
    using S = ToggleConvert::SummaryTarget;
    struct Case {
        const char* name;
        std::optional<R> got;
        std::optional<R> expected;
    } const cases[] = {
        {"unwrap keeps level", ToggleConvert::unwrapPlan(goals, 1), R {{0, 5}, {u"  ## Goals"_qs, u"  Ship it"_qs}}},
        {"unwrap to heading 1", ToggleConvert::unwrapPlan(plan, 1, 1), R {{0, 4}, {u"# Plan"_qs, u"body"_qs}}},
        {"unwrap plain", ToggleConvert::unwrapPlan(plan, 1), R {{0, 4}, {u"Plan"_qs, u"body"_qs}}},
        {"unwrap level 4 gives a plain line", ToggleConvert::unwrapPlan(plan, 1, 4), R {{0, 4}, {u"Plan"_qs, u"body"_qs}}},
        {"unwrap unclosed", ToggleConvert::unwrapPlan(unclosed, 1), std::nullopt},
        {"delete unclosed", ToggleConvert::deleteWholeTogglePlan(unclosed, 1), std::nullopt},
        {"delete nested", ToggleConvert::deleteWholeTogglePlan(twoDeep, 2), R {{1, 7}, {QString()}}},
        {"plain to plain", ToggleConvert::summaryFormPlan(plan, 1, {S::Case::toPlain}), std::nullopt},
        {"own level", ToggleConvert::summaryFormPlan(goals, 1, {S::Case::toHeading, 2}), std::nullopt},
        {"level 4", ToggleConvert::summaryFormPlan(plan, 1, {S::Case::toHeading, 4}), std::nullopt},
        {"to heading 3", ToggleConvert::summaryFormPlan(plan, 1, {S::Case::toHeading, 3}),
            R {{1, 2}, {u"<summary><h3>Plan</h3></summary>"_qs}}},
        {"to plain", ToggleConvert::summaryFormPlan(goals, 1, {S::Case::toPlain}), R {{1, 2}, {u"  <summary>Goals</summary>"_qs}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
    EXPECT_EQ(ToggleConvert::applied(twoDeep, *ToggleConvert::deleteWholeTogglePlan(twoDeep, 2)), u"x\n\ny"_qs);
}

TEST(ToggleFoldBulk, FoldAllAndUnfoldAll)
{
    const QString two = u"<details>\n</details>\n<details>\n</details>"_qs;
    EXPECT_EQ(ToggleFoldBulk::nextCollapsedSet({}, togglesOf(two)), (QSet<int> {0, 1}));
    EXPECT_EQ(ToggleFoldBulk::nextCollapsedSet({1}, togglesOf(two)), QSet<int>());
    EXPECT_EQ(ToggleFoldBulk::nextCollapsedSet({7}, togglesOf(two)), (QSet<int> {0, 1})); // stale ordinal
    EXPECT_EQ(ToggleFoldBulk::nextCollapsedSet({}, togglesOf(u"plain"_qs)), QSet<int>());
}

TEST(ChevronAnimator, RotationCurveTimerAndReducedMotion)
{
    double t = 0;
    ChevronAnimator a;
    a.now = [&t] { return t; };
    int ticks = 0;
    a.onTick = [&ticks] { ++ticks; };

    EXPECT_EQ(a.angle(0, false), 90);
    EXPECT_EQ(a.angle(0, true), 0);
    a.start(0, true);
    EXPECT_TRUE(a.timerRunning());
    EXPECT_NEAR(a.angle(0, false), 0, 1e-9);
    t = 0.05;
    EXPECT_NEAR(a.angle(0, false), 52.03, 0.01);
    t = 0.1;
    EXPECT_NEAR(a.angle(0, false), 78.75, 1e-9);
    a.start(1, false);
    t = 0.15;
    EXPECT_NEAR(a.angle(1, true), 88.59, 0.01);
    t = 0.2;
    EXPECT_NEAR(a.angle(1, true), 78.75, 1e-6);

    a.step(); // ordinal 0 has run its 0.2 s
    EXPECT_EQ(a.animations.count(0), 0u);
    EXPECT_EQ(a.angle(0, false), 90);
    EXPECT_TRUE(a.timerRunning());
    t = 0.35;
    a.step();
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(a.timerRunning());
    a.start(2, true);
    EXPECT_TRUE(a.timerRunning());

    ChevronAnimator still;
    still.reduceMotion = true;
    still.start(0, true);
    EXPECT_TRUE(still.animations.empty());
    EXPECT_FALSE(still.timerRunning());
    EXPECT_EQ(still.angle(0, false), 90);
    EXPECT_EQ(still.angle(0, true), 0);

    // On the real clock the timer ticks on its own and stops after the rotation.
    ChevronAnimator live;
    int liveTicks = 0;
    live.onTick = [&liveTicks] { ++liveTicks; };
    live.start(0, true);
    QElapsedTimer wait;
    wait.start();
    while (live.timerRunning() && wait.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(live.timerRunning());
    EXPECT_GT(liveTicks, 1);
    EXPECT_EQ(live.angle(0, false), 90);
}

// Every single-line edit answered from the caches equals a full scan of the edited text, including edits that
// make or unmake a heading, fence, table, divider, frontmatter or toggle line.
TEST(TextScan, LineEditsAnswerLikeAFullScan)
{
    const QString base = u"---\ntitle: x\n---\nplain line\n## Head\n<details>\n<summary>T</summary>\nbody\n</details>\n"
                         u"a | b\nsecond\nlast words"_qs;
    const QStringList lines = base.split(u'\n');
    struct Edit {
        int line;
        QString replacement;
    } const edits[] = {
        {3, u"plain lines"_qs}, {3, u"# plain"_qs}, {3, u"```"_qs}, {3, u"- item"_qs}, {3, u"---"_qs}, {1, u"--- "_qs},
        {0, u"--"_qs}, {10, u"---|---"_qs}, {10, u":--"_qs}, {10, u"second |"_qs}, {4, u"## Heads"_qs}, {4, u"# Head"_qs},
        {6, u"<summary>Title</summary>"_qs}, {7, u"<details>"_qs}, {8, u"</detail>"_qs}, {11, u"last word"_qs}, {11, QString()},
    };
    for (const auto& e : edits) {
        BlockOutlineCache cache;
        cache.outline(base, 1);
        TextScan::of(base);
        QStringList edited = lines;
        edited[e.line] = e.replacement;
        const QString text = edited.join(u'\n');
        const auto views = MarkdownText::splitLines(text);
        EXPECT_EQ(cache.outline(text, 2), BlockOutline::build(text)) << e.replacement.toStdString();
        const TextScan& scan = TextScan::of(text);
        EXPECT_EQ(scan.ranges, MarkdownEditorLineRanges::lineRanges(views)) << e.replacement.toStdString();
        EXPECT_EQ(scan.toggles, ToggleBlock::editorToggles(views)) << e.replacement.toStdString();
        EXPECT_EQ(scan.headings, HeadingFold::headings(views)) << e.replacement.toStdString();
    }
    // A plain letter typed into a prose line reuses the outline and the scan.
    BlockOutlineCache cache;
    cache.outline(base, 1);
    TextScan::of(base);
    const int scans = TextScan::debugFullScanCount;
    QString typed = base;
    typed.insert(base.indexOf(u"plain line") + 5, u'x');
    cache.outline(typed, 2);
    TextScan::of(typed);
    EXPECT_EQ(cache.buildCount(), 1);
    EXPECT_EQ(TextScan::debugFullScanCount, scans);
}
