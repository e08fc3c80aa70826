#include "editor/markdown/HitRects.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/blocks/Checkboxes.h"
#include "editor/blocks/Toggles.h"
#include "editor/textview/EditorCursor.h"
#include "editor/textview/MarkdownTextView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Kind = EditorCursor::Kind;

TEST(EditorCursorShape, FirstMatchingZoneWins)
{
    EditorCursor::Zones zones;
    zones.columnRect = QRectF(100, 20, 600, 400);
    zones.checkboxRects = {QRectF(110, 40, 16, 16)};
    zones.linkRects = {QRectF(200, 40, 60, 16)};
    zones.menuFrames = {QRectF(190, 30, 100, 100)};
    // A table whose first column border stands exactly on the checkbox.
    TableHover::BlockGeometry table;
    table.frame = QRectF(100, 200, 300, 80);
    table.columnXBands = {{100, 200}, {200, 400}};
    table.rowYBands = {{200, 240}, {240, 280}};
    table.rowRuleYs = {200, 240, 280};
    zones.tables = {table};
    zones.checkboxRects.push_back(QRectF(192, 250, 16, 16));
    zones.blockChromeOverlayFrame = QRectF(40, 300, 44, 22);

    const struct {
        QPointF point;
        Kind kind;
        const char* why;
    } cases[] = {
        {{115, 45}, Kind::pointingHand, "checkbox"},
        {{210, 45}, Kind::pointingHand, "a menu over a link"},
        {{300, 45}, Kind::iBeam, "plain text in the column"},
        {{200, 255}, Kind::resizeLeftRight, "a column border over a checkbox: the border wins"},
        {{300, 240}, Kind::resizeUpDown, "a row rule"},
        {{51, 311}, Kind::pointingHand, "the overlay's plus"},
        {{73, 311}, Kind::openHand, "the overlay's drag handle"},
        {{50, 100}, Kind::arrow, "the left gutter beside the text"},
        {{50, 10}, Kind::iBeam, "the gutter above the first line"},
        {{50, 500}, Kind::iBeam, "the gutter below the last line"},
        {{750, 100}, Kind::arrow, "right of the column"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorCursor::resolve(c.point, zones), c.kind) << c.why;
}

TEST(EditorCursorShape, TheIBeamReplacesOnlyShapesTheEditorSet)
{
    QWidget w;
    w.setCursor(Qt::WaitCursor); // someone else's
    EditorCursor::apply(w, Kind::iBeam);
    EXPECT_EQ(w.cursor().shape(), Qt::WaitCursor);
    EditorCursor::apply(w, Kind::pointingHand);
    EXPECT_EQ(w.cursor().shape(), Qt::PointingHandCursor);
    EditorCursor::apply(w, Kind::iBeam);
    EXPECT_EQ(w.cursor().shape(), Qt::IBeamCursor);
    EditorCursor::apply(w, Kind::arrow);
    EditorCursor::apply(w, Kind::iBeam);
    EXPECT_EQ(w.cursor().shape(), Qt::IBeamCursor);
}

struct ShownEditor {
    MarkdownTextView editor;
    QString bound;
    explicit ShownEditor(const QString& text)
    {
        QObject::connect(&editor, &MarkdownTextView::textEdited, [this](const QString& t) { bound = t; });
        editor.setText(text);
        editor.resize(800, 500);
        editor.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor));
        QApplication::processEvents();
    }
    DropAwareTextView& view() { return editor.textView(); }
    QPoint widgetPoint(QPointF viewPoint) { return view().widgetPoint(viewPoint).toPoint(); }
    void click(QPointF viewPoint, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(view().viewport(), Qt::LeftButton, modifiers, widgetPoint(viewPoint));
        QApplication::processEvents();
    }
    void hover(QPointF viewPoint)
    {
        const QPointF at = widgetPoint(viewPoint);
        QMouseEvent move(QEvent::MouseMove, at, view().viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(view().viewport(), &move);
    }
    QRectF rectOf(int location, int length)
    {
        LayoutManager& layout = view().layoutManager();
        return layout.boundingRectForGlyphRange(layout.glyphRangeForCharacterRange(TextRange(location, length)))
            .translated(view().textContainerOrigin());
    }
};

TEST(EditorClicks, CheckboxMarkerTicksTheTaskAndItsTextPlacesTheCaret)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    const QString text = QStringLiteral("Intro\n- [ ] buy milk\nafter\n");
    ShownEditor e(text);
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&e.view().layoutManager());
    ASSERT_NE(glyphs, nullptr);
    const auto rects = HitRects::checkboxHitRects(*glyphs, e.view().textContainerOrigin(), CheckboxHit::markers(text));
    ASSERT_EQ(rects.size(), 1u);

    // On the words of the task: an ordinary click, nothing ticked.
    const int words = int(text.indexOf(QStringLiteral("milk")));
    e.click(e.rectOf(words, 2).center());
    EXPECT_EQ(e.view().string(), text);
    EXPECT_NEAR(e.view().selectedRange().location, words + 1, 1);

    e.click(rects.front().center());
    EXPECT_EQ(e.view().string(), QStringLiteral("Intro\n- [x] buy milk\nafter\n"));
    EXPECT_EQ(e.bound, e.view().string());
}

TEST(EditorClicks, LinksChevronsAndTheSpaceBelowTheLastBlock)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    const QString text = QStringLiteral("See [the site](https://example.org/a) now\n<details>\n<summary>Fold me</summary>\n"
                                        "inside\n</details>\nlast line\n");
    ShownEditor e(text);
    QList<QUrl> opened;
    e.editor.coordinator().openURL = [&](const QUrl& url) { opened.append(url); };

    const int label = int(text.indexOf(QStringLiteral("site")));
    e.click(e.rectOf(label, 2).center());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://example.org/a")));
    EXPECT_EQ(e.view().string(), text);

    // The pointer over the link label is a pointing hand; over plain text the I-beam comes back.
    e.hover(e.rectOf(label, 2).center());
    EXPECT_EQ(e.view().viewport()->cursor().shape(), Qt::PointingHandCursor);
    const int plain = int(text.indexOf(QStringLiteral("last")));
    e.hover(e.rectOf(plain, 2).center());
    EXPECT_EQ(e.view().viewport()->cursor().shape(), Qt::IBeamCursor);

    // The toggle's chevron folds it; a second click opens it again.
    const auto chevrons = ToggleChevrons::chevrons(text, {});
    ASSERT_EQ(chevrons.size(), 1u);
    const QRectF chevron = e.rectOf(chevrons.front().range.location, chevrons.front().range.length);
    e.click(chevron.center());
    EXPECT_TRUE(e.view().collapsedToggles.contains(chevrons.front().ordinal));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    e.click(e.rectOf(chevrons.front().range.location, chevrons.front().range.length).center());
    EXPECT_FALSE(e.view().collapsedToggles.contains(chevrons.front().ordinal));
    EXPECT_EQ(e.view().string(), text);

    // Below the last block: the caret goes to the end and the text stays (it ends with a line feed).
    const auto column = e.view().editorColumnRect();
    ASSERT_TRUE(column.has_value());
    const QPointF below(column->center().x(), column->bottom() + 30);
    ASSERT_TRUE(e.view().isPointBelowLastBlock(below));
    e.click(below);
    EXPECT_EQ(e.view().selectedRange(), TextRange(int(text.size()), 0));
    EXPECT_EQ(e.view().string(), text);
}

TEST(EditorClicks, ANoteWithoutGlyphsHasNoColumnAndNothingBelow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    ShownEditor e(QString {});
    EXPECT_EQ(e.view().characterIndexForViewPoint(QPointF(200, 200)), 0);
    EXPECT_FALSE(e.view().isPointBelowLastBlock(QPointF(200, 400)));
    EXPECT_FALSE(e.view().editorColumnRect().has_value());
}

} // namespace
