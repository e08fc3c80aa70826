#include "editor/markdown/ChevronPaint.h"
#include "editor/markdown/EditorCoordinator.h"
#include "editor/text/TextAttributes.h"
#include "markdown/ListMarkers.h"
#include "testing/StoredImage.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QString plan = u"<details>\n<summary>Plan</summary>\nbody\n</details>\nafter"_qs;
const QString nested = u"<details>\n<summary>A</summary>\n<details>\n<summary>B</summary>\ninner\n</details>\n</details>"_qs;

struct Editor {
    TextView view;
    std::unique_ptr<EditorCoordinator> coordinator;
    explicit Editor(const QString& text, const QSet<int>& collapsed = {})
    {
        view.resize(600, 600);
        view.show();
        QApplication::processEvents();
        view.setString(text);
        coordinator = std::make_unique<EditorCoordinator>(view);
        coordinator->setCollapsedToggles(collapsed);
        view.setSelectedRange(TextRange(0, 0));
        QApplication::processEvents();
    }
    MarkdownGlyphLayoutManager& layout() { return coordinator->layoutManager(); }
    ChevronPaint::Records records() { return ChevronPaint::records(layout()); }
    int glyphOf(int character) { return layout().glyphRangeForCharacterRange(TextRange(character, 0)).location; }
    QRectF usedRectAt(int character) { return layout().lineFragmentUsedRectForGlyphAtIndex(glyphOf(character)); }
    // The middle of the cap height of the text at a character: where a chevron beside it is centred.
    double capBandCentre(int character)
    {
        const int g = glyphOf(character);
        const QFont font = *view.textStorage().attributes(character).fontIfPresent();
        return layout().lineFragmentRectForGlyphAtIndex(g).top() + layout().locationForGlyphAtIndex(g).y()
            - LayoutManager::capHeight(font) / 2;
    }
    QImage render()
    {
        QImage image(600, 600, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        layout().drawGlyphsForGlyphRange(painter, TextRange(0, layout().numberOfGlyphs()), QPointF(0, 0));
        return image;
    }
};

} // namespace

// Where each chevron lands, by fold state, nesting and title kind.
TEST(ChevronPaint, ChevronsSitOverTheTagAreaOnTheTitlesCapHeight)
{
    struct Case {
        const char* name;
        QString text;
        QSet<int> collapsed;
        int count; // chevrons drawn
        int index; // the one looked at
        QString title; // its title's first characters
        bool folded;
    } const cases[] = {
        {"folded", plan, {0}, 1, 0, u"Plan"_qs, true},
        {"open", plan, {}, 1, 0, u"Plan"_qs, false},
        {"nested, open", nested, {}, 2, 1, u"B</summary>"_qs, false},
        {"nested in a collapsed toggle: no chevron of its own", nested, {0}, 1, 0, u"A</summary>"_qs, true},
        {"heading toggle", u"<details>\n<summary><h2>Big</h2></summary>\nbody\n</details>"_qs, {}, 1, 0, u"Big"_qs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e(c.text, c.collapsed);
        const auto records = e.records();
        ASSERT_EQ(int(records.chevrons.size()), c.count);
        const ChevronPaint::Chevron& chevron = records.chevrons[size_t(c.index)];
        EXPECT_EQ(chevron.folded, c.folded);
        EXPECT_EQ(chevron.angle, c.folded ? 0 : 90);
        EXPECT_FALSE(chevron.animating);
        EXPECT_EQ(chevron.rect.size(), c.folded ? ChevronPaint::foldedSize : ChevronPaint::openSize);
        // At the start of the title line (its indentation included), centred on the title's cap height.
        const int title = int(c.text.indexOf(c.title));
        EXPECT_EQ(chevron.rect.left(), e.usedRectAt(chevron.range.location).left());
        EXPECT_NEAR(chevron.rect.center().y(), e.capBandCentre(title), 0.01);
        // The pointer rect is the whole concealed tag area, the drawn box inside it.
        EXPECT_TRUE(chevron.hitRect.contains(chevron.rect));
        const QRectF titleBox
            = e.layout().boundingRectForGlyphRange(e.layout().glyphRangeForCharacterRange(TextRange(title, 1)));
        EXPECT_NEAR(chevron.hitRect.right(), titleBox.left(), 0.5);
        EXPECT_EQ(chevron.hitRect.top(), e.usedRectAt(chevron.range.location).top());
    }
    Editor e(nested);
    const auto both = e.records().chevrons;
    ASSERT_EQ(both.size(), 2u);
    // The inner toggle's chevron is indented with its title.
    EXPECT_NEAR(both[1].rect.left() - both[0].rect.left(), MarkdownEditorStyle::toggleBodyIndent(), 0.5);
    // A heading toggle's chevron follows its bigger title down.
    Editor heading(u"<details>\n<summary><h1>Big</h1></summary>\nbody\n</details>"_qs);
    Editor plain(plan);
    EXPECT_GT(heading.records().chevrons[0].rect.center().y(), plain.records().chevrons[0].rect.center().y() + 2);
}

TEST(ChevronPaint, GhostTextsOfEmptyTitlesAndBodies)
{
    using K = ChevronPaint::Ghost::Kind;
    struct Expect {
        K kind;
        QString text;
        FontSpec font;
        bool inlineAnchor;
    };
    const FontSpec semibold16 = FontSpec::system(16, FontSpec::Weight::semibold);
    struct Case {
        const char* name;
        QString text;
        QSet<int> collapsed;
        std::vector<Expect> ghosts;
    } const cases[] = {
        {"fresh toggle: title and body ghosts", u"<details>\n<summary></summary>\n\n\n</details>"_qs, {},
            {{K::title, u"Add a section title"_qs, semibold16, false},
                {K::body, u"Add section content"_qs, FontSpec::system(16), false}}},
        {"folded fresh toggle: the title ghost only", u"<details>\n<summary></summary>\n\n\n</details>"_qs, {0},
            {{K::title, u"Add a section title"_qs, semibold16, false}}},
        {"empty heading title", u"<details>\n<summary><h3></h3></summary>\n</details>"_qs, {},
            {{K::title, u"Heading 3"_qs, FontSpec::system(20, FontSpec::Weight::semibold), false}}},
        {"empty level-2 heading title", u"<details>\n<summary><h2></h2></summary>\n\n\n</details>"_qs, {},
            {{K::title, u"Heading 2"_qs, FontSpec::system(24, FontSpec::Weight::semibold), false},
                {K::body, u"Add section content"_qs, FontSpec::system(16), false}}},
        {"title and empty body: inline body ghost", u"<details>\n<summary>T</summary>\n</details>"_qs, {},
            {{K::body, u"Add section content"_qs, FontSpec::system(16), true}}},
        {"a body with text: no ghost", plan, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e(c.text, c.collapsed);
        const auto records = e.records();
        ASSERT_EQ(records.ghosts.size(), c.ghosts.size());
        const auto chevron = ToggleChevrons::chevrons(c.text, c.collapsed).front();
        for (size_t i = 0; i < c.ghosts.size(); ++i) {
            const ChevronPaint::Ghost& ghost = records.ghosts[i];
            const Expect& want = c.ghosts[i];
            EXPECT_EQ(ghost.kind, want.kind);
            EXPECT_EQ(ghost.text, want.text);
            EXPECT_EQ(ghost.font, want.font);
            EXPECT_EQ(ghost.inlineAnchor, want.inlineAnchor);
            EXPECT_GT(ghost.rect.width(), 0);
            const QRectF titleLine = e.usedRectAt(chevron.range.location);
            if (ghost.kind == K::title) {
                // Where the title would start, on the title line.
                EXPECT_NEAR(ghost.rect.left(),
                    titleLine.left() + e.view.textContainer().lineFragmentPadding()
                        + MarkdownEditorStyle::toggleBodyIndent(),
                    0.5);
                EXPECT_EQ(ghost.lineRange.location, chevron.range.location);
            } else if (ghost.inlineAnchor) {
                EXPECT_EQ(ghost.rect.left(), titleLine.right() + 12);
                EXPECT_LT(ghost.rect.top(), titleLine.bottom());
                EXPECT_GT(ghost.rect.bottom(), titleLine.top());
            } else {
                // At the start of the landing line.
                const QRectF landing = e.usedRectAt(chevron.placeholder->lineRange.location);
                EXPECT_EQ(ghost.lineRange, chevron.placeholder->lineRange);
                EXPECT_EQ(ghost.rect.top(), landing.top());
                EXPECT_GE(landing.top(), titleLine.bottom());
            }
        }
    }
}

TEST(ChevronPaint, OnlyChevronsOfTheDrawnLinesAreRecorded)
{
    Editor e(plan);
    const int after = int(plan.indexOf(u"after"));
    EXPECT_TRUE(ChevronPaint::records(e.layout(), e.layout().glyphRangeForCharacterRange(TextRange(after, 5))).chevrons.empty());
    EXPECT_EQ(ChevronPaint::records(e.layout(), e.layout().glyphRangeForCharacterRange(TextRange(10, 4))).chevrons.size(), 1u);
}

// The stroke is one shape turned about its centre: right at 0 degrees, down at 90.
TEST(ChevronPaint, TheDrawingTurnsWithTheAngle)
{
    const auto draw = [](double angle) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        ChevronPaint::drawChevron(painter, QPointF(20, 20), angle, Qt::black);
        return image;
    };
    const QRect right = test::inkBounds(draw(0));
    const QRect down = test::inkBounds(draw(90));
    EXPECT_GT(right.height(), right.width());
    EXPECT_GT(down.width(), down.height());
    EXPECT_EQ(right.size(), down.size().transposed());
    // Pointing right, the tip is on the right; pointing down, at the bottom.
    const QImage r = draw(0);
    const QImage d = draw(90);
    EXPECT_LT(qGray(r.pixel(right.right() - 1, 20)), 200);
    EXPECT_LT(qGray(d.pixel(20, down.bottom() - 1)), 200);
    EXPECT_NE(draw(45), r);
    EXPECT_NE(draw(45), d);
}

// The painter reads the animator's angle at paint time.
TEST(ChevronPaint, AnAnimationsAngleReachesThePainter)
{
    Editor e(nested);
    const QImage atRest = e.render();
    ChevronAnimator animator;
    double t = 100;
    animator.now = [&t] { return t; };
    e.layout().setChevronAnimator(&animator);
    animator.start(1, true);
    t += 0.1;
    const auto records = e.records();
    ASSERT_EQ(records.chevrons.size(), 2u);
    EXPECT_EQ(records.chevrons[0].angle, 90);
    EXPECT_FALSE(records.chevrons[0].animating);
    EXPECT_NEAR(records.chevrons[1].angle, 78.75, 1e-9);
    EXPECT_TRUE(records.chevrons[1].animating);

    const QImage turning = e.render();
    const QRect inner = records.chevrons[1].rect.adjusted(-3, -3, 3, 3).toAlignedRect();
    const QRect outer = records.chevrons[0].rect.adjusted(-3, -3, 3, 3).toAlignedRect();
    EXPECT_NE(turning.copy(inner), atRest.copy(inner));
    EXPECT_EQ(turning.copy(outer), atRest.copy(outer));
    t += 0.2;
    animator.step();
    EXPECT_EQ(e.render(), atRest);
}
