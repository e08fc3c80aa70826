#include "editor/markdown/ChromeGeometry.h"
#include "editor/markdown/ChromePainter.h"
#include "editor/markdown/EditorCoordinator.h"
#include "markdown/ListMarkers.h"

#include <QPainter>

#include <QApplication>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QString demoNote
    = QStringLiteral("- item\n1. one\n1. two\n- [ ] task\n- [x] done\n> quote\n---\n```\ncode\n```\n## \nplain");

struct Editor {
    TextView view;
    std::unique_ptr<EditorCoordinator> coordinator;
    explicit Editor(const QString& text)
    {
        view.resize(600, 800);
        view.show();
        QApplication::processEvents();
        view.setString(text);
        coordinator = std::make_unique<EditorCoordinator>(view);
        view.setSelectedRange(TextRange(view.string().size(), 0)); // the caret on the last line
    }
    const LinePaintRecords& records() const { return coordinator->layoutManager().paintRecords(); }
    std::vector<ChromeShape> shapes(int first, int last)
    {
        return ChromeGeometry::shapes(coordinator->layoutManager(), records(), first, last);
    }
};

} // namespace

TEST(LinePaint, RecordsFollowEachLinesRuns)
{
    Editor editor(demoNote);
    using M = LinePaint::Marker;
    struct Expect {
        int line;
        M marker;
        QString ordered;
        bool quote, divider, code;
        int ghost;
    };
    const Expect cases[] = {
        {0, M::bullet, {}, false, false, false, 0},
        {1, M::ordered, QStringLiteral("1."), false, false, false, 0},
        {2, M::ordered, QStringLiteral("2."), false, false, false, 0}, // renumbered as drawn
        {3, M::checkbox, {}, false, false, false, 0},
        {4, M::checkedBox, {}, false, false, false, 0},
        {5, M::none, {}, true, false, false, 0},
        {6, M::none, {}, false, true, false, 0},
        {7, M::none, {}, false, false, true, 0},
        {8, M::none, {}, false, false, true, 0},
        {9, M::none, {}, false, false, true, 0},
        {10, M::none, {}, false, false, false, 2},
        {11, M::none, {}, false, false, false, 0},
    };
    ASSERT_EQ(editor.records().lineCount(), 12);
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.line);
        const LinePaint& p = editor.records().line(e.line);
        EXPECT_EQ(p.marker, e.marker);
        EXPECT_EQ(p.orderedText, e.ordered);
        EXPECT_EQ(p.quoteBar, e.quote);
        EXPECT_EQ(p.dividerRule, e.divider);
        EXPECT_EQ(p.codePlate, e.code);
        EXPECT_EQ(p.headingPlaceholderLevel, e.ghost);
    }
}

TEST(LinePaint, AKeystrokeRebuildsOnlyTheEditedLinesRecord)
{
    Editor editor(demoNote);
    editor.view.setSelectedRange(TextRange(editor.view.string().size(), 0));
    const int before = editor.records().debugBuiltLineCount;
    editor.view.insertText(QStringLiteral("x"));
    EXPECT_EQ(editor.records().debugBuiltLineCount - before, 1);
    EXPECT_EQ(editor.records().line(0).marker, LinePaint::Marker::bullet);
}

TEST(ChromeGeometry, PlacesChromeOnTheLayout)
{
    Editor editor(demoNote);
    LayoutManager& layout = editor.coordinator->layoutManager();
    layout.ensureLayoutForTextContainer();
    const auto all = editor.shapes(0, 12);
    auto find = [&](ChromeShape::Kind kind) {
        std::vector<ChromeShape> out;
        for (const auto& s : all)
            if (s.kind == kind)
                out.push_back(s);
        return out;
    };
    ASSERT_EQ(find(ChromeShape::Kind::bullet).size(), 1u);
    const QRectF bullet = find(ChromeShape::Kind::bullet)[0].rect;
    EXPECT_DOUBLE_EQ(bullet.width(), ChromeGeometry::bulletDiameter);
    EXPECT_NEAR(bullet.center().y(), layout.lineFragmentUsedRectForGlyphAtIndex(0).center().y(), 4);

    ASSERT_EQ(find(ChromeShape::Kind::quoteBar).size(), 1u);
    const QRectF bar = find(ChromeShape::Kind::quoteBar)[0].rect;
    const QRectF quoteFrame = layout.lineFragmentUsedRectForGlyphAtIndex(
        editor.view.textStorage().paragraphContentRange(5).location);
    EXPECT_DOUBLE_EQ(bar.left(), ChromeGeometry::quoteBarInset);
    EXPECT_DOUBLE_EQ(bar.width(), ChromeGeometry::quoteBarWidth);
    EXPECT_DOUBLE_EQ(bar.top(), quoteFrame.top());
    EXPECT_DOUBLE_EQ(bar.height(), quoteFrame.height());

    // One plate over the three code lines, whether the redraw covers the block or only its middle line.
    const auto plates = find(ChromeShape::Kind::codePlate);
    ASSERT_EQ(plates.size(), 1u);
    EXPECT_LE(plates[0].rect.top(), layout.layoutFragmentForParagraph(7).frame.top());
    EXPECT_GE(plates[0].rect.bottom(), layout.layoutFragmentForParagraph(9).frame.bottom());
    const auto middle = editor.shapes(8, 9);
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_EQ(middle[0], plates[0]);

    EXPECT_EQ(find(ChromeShape::Kind::checkbox).size(), 1u);
    EXPECT_EQ(find(ChromeShape::Kind::checkedBox).size(), 1u);
    ASSERT_EQ(find(ChromeShape::Kind::headingGhost).size(), 1u);
    EXPECT_EQ(find(ChromeShape::Kind::headingGhost)[0].text, QStringLiteral("Heading 2"));
    EXPECT_EQ(find(ChromeShape::Kind::orderedMarker).size(), 2u);
}

// Bullets by nesting depth: a filled disc at the top level, a ring one level in, a filled square below that and
// deeper; each painted as its shape says (the ring's middle and the disc's corner stay clear, the square's not).
TEST(ChromeGeometry, BulletsTakeTheirShapeFromTheirDepth)
{
    Editor editor(QStringLiteral("- one\n  - two\n    - three\n      - four\n\tx"));
    editor.coordinator->layoutManager().ensureLayoutForTextContainer();
    std::vector<int> levels;
    std::vector<ChromeShape> bullets;
    for (const ChromeShape& s : editor.shapes(0, 5))
        if (s.kind == ChromeShape::Kind::bullet) {
            levels.push_back(s.level);
            bullets.push_back(s);
        }
    using Shape = MarkdownEditorStyle::BulletGlyphShape;
    EXPECT_EQ(levels, (std::vector<int> {int(Shape::disc), int(Shape::circle), int(Shape::square), int(Shape::square)}));
    ASSERT_EQ(bullets.size(), 4u);

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::light ? "light" : "dark");
        QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        std::vector<ChromeShape> drawn;
        for (int i = 0; i < 3; ++i) {
            ChromeShape s = bullets[i];
            s.rect = QRectF(10 + 20 * i - 4, 6, 8, 8); // wider than the real dot, so each shape has a middle
            drawn.push_back(s);
        }
        QPainter painter(&image);
        ChromePainter::paint(painter, drawn, QPointF(), scheme, false, QFont());
        painter.end();
        const auto alpha = [&](double x, double y) { return qAlpha(image.pixel(int(x), int(y))); };
        EXPECT_GT(alpha(10, 10), 200) << "the disc is filled";
        EXPECT_LT(alpha(6.3, 6.3), 60) << "the disc's corner is clear";
        EXPECT_LT(alpha(30, 10), 60) << "the ring's middle is clear";
        EXPECT_GT(alpha(30, 6.6), 100) << "the ring is drawn";
        EXPECT_GT(alpha(46.3, 6.3), 200) << "the square's corner is filled";
    }
}
