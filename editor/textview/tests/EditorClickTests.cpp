#include "editor/markdown/ChevronPaint.h"
#include "editor/markdown/HitRects.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/blocks/Checkboxes.h"
#include "editor/blocks/Toggles.h"
#include "editor/textview/EditorCursor.h"
#include "editor/textview/MarkdownTextView.h"
#include "editor/text/TextStorage.h"
#include "editor/textview/EditorOutlineChrome.h"

#include "editor/textview/MarkdownDropOverlay.h"
#include "design/views/Toast.h"
#include "testing/StoredImage.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTemporaryDir>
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

// A click on a drawn chevron folds its toggle, and the chevron turns from pointing down to pointing right.
TEST(EditorClicks, AChevronClickFoldsTheToggleAndTurnsTheChevron)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    const QString text = QStringLiteral("Intro\n<details>\n<summary>Fold me</summary>\ninside\n</details>\nlast line\n");
    ShownEditor e(text);
    double t = 10;
    e.view().chevronAnimator().now = [&t] { return t; };
    auto& glyphs = dynamic_cast<MarkdownGlyphLayoutManager&>(e.view().layoutManager());
    const auto before = ChevronPaint::records(glyphs).chevrons;
    ASSERT_EQ(before.size(), 1u);
    const QRectF box = before.front().rect.translated(e.view().textContainerOrigin());
    // Wide enough for either way it points.
    const QRect grabbed = QRectF(e.view().widgetPoint(box.center()) - QPointF(9, 9), QSizeF(18, 18)).toAlignedRect();
    const auto grab = [&] {
        QApplication::processEvents();
        return e.view().viewport()->grab(grabbed).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage open = grab();
    const QRect openInk = test::inkBounds(open);
    ASSERT_FALSE(openInk.isEmpty()) << "no chevron drawn";
    EXPECT_GT(openInk.width(), openInk.height()); // pointing down

    e.click(box.center());
    EXPECT_TRUE(e.view().state().collapsedToggles.contains(before.front().ordinal));
    EXPECT_EQ(e.view().string(), text);
    t += 0.1;
    e.view().chevronAnimator().step();
    const QImage turning = grab();
    EXPECT_NE(turning, open);

    t += 0.2;
    e.view().chevronAnimator().step();
    const QImage folded = grab();
    EXPECT_NE(folded, turning);
    const QRect foldedInk = test::inkBounds(folded);
    EXPECT_GT(foldedInk.height(), foldedInk.width()); // pointing right
    EXPECT_FALSE(e.view().chevronAnimator().timerRunning());
}

// The toggle chevron under the pointer is washed at once; a heading's chevron shows only after the pointer has
// rested on its spot, and both go when it leaves.
TEST(EditorClicks, HoverWashesAToggleChevronAndRevealsAHeadingChevronAfterTheDwell)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    const QString text
        = QStringLiteral("# Title\nbody\n<details>\n<summary>Fold me</summary>\ninside\n</details>\nlast line\n");
    ShownEditor e(text);
    auto& glyphs = dynamic_cast<MarkdownGlyphLayoutManager&>(e.view().layoutManager());
    const auto chevrons = ChevronPaint::records(glyphs).chevrons;
    ASSERT_EQ(chevrons.size(), 1u);
    const QPointF centre = chevrons.front().hitRect.translated(e.view().textContainerOrigin()).center();
    const QRect grabbed = QRectF(e.view().widgetPoint(centre) - QPointF(14, 14), QSizeF(28, 28)).toAlignedRect();
    const auto grab = [&] {
        QApplication::processEvents();
        return e.view().viewport()->grab(grabbed).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const int plain = int(text.indexOf(QStringLiteral("last")));
    e.hover(e.rectOf(plain, 2).center());
    const QImage rest = grab();

    e.hover(centre);
    EXPECT_EQ(glyphs.hoveredToggleChevronRange(), std::optional(chevrons.front().range));
    ASSERT_TRUE(glyphs.toggleChevronWashRect());
    EXPECT_EQ(glyphs.toggleChevronWashRect()->size(), QSizeF(24, 24));
    const QImage washed = grab();
    EXPECT_NE(washed, rest);
    // The wash's corner, away from the chevron's ink, is darker than the page.
    const QPoint corner = e.view().widgetPoint(glyphs.toggleChevronWashRect()->topLeft() + QPointF(3, 3)).toPoint()
        - grabbed.topLeft();
    EXPECT_LT(qGray(washed.pixel(corner)), qGray(rest.pixel(corner)));

    e.hover(e.rectOf(plain, 2).center());
    EXPECT_FALSE(glyphs.hoveredToggleChevronRange());
    EXPECT_FALSE(glyphs.toggleChevronWashRect());
    EXPECT_EQ(grab(), rest);

    ASSERT_TRUE(e.view().chromeGeometry());
    const auto headings = e.view().chromeGeometry()->headingChevronZones();
    ASSERT_FALSE(headings.empty());
    e.hover(headings.front().second.center());
    EXPECT_FALSE(e.view().headingChevronHover().revealedOrdinal); // not at once
    QTest::qWait(int(ChevronHover::headingDwell * 1000) + 200);
    EXPECT_EQ(e.view().headingChevronHover().revealedOrdinal, std::optional<qint64>(headings.front().first));
    e.hover(e.rectOf(plain, 2).center());
    EXPECT_FALSE(e.view().headingChevronHover().revealedOrdinal);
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
    EXPECT_TRUE(e.view().state().collapsedToggles.contains(chevrons.front().ordinal));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    e.click(e.rectOf(chevrons.front().range.location, chevrons.front().range.length).center());
    EXPECT_FALSE(e.view().state().collapsedToggles.contains(chevrons.front().ordinal));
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

// The host's link rule: a note by its title, or by its vault-relative path without ".md".
class PathOrTitleLinks : public EditorWikilinks {
public:
    std::optional<QString> notePath(QStringView linkText) const override
    {
        const QString target = linkText.toString().section(u'|', 0, 0).section(u'#', 0, 0).trimmed();
        for (const auto& [key, path] : notes)
            if (target == key)
                return path;
        return std::nullopt;
    }
    std::vector<std::pair<QString, QString>> notes {
        {QStringLiteral("Reading/Quotes"), QStringLiteral("/v/Reading/Quotes.md")},
        {QStringLiteral("Projects/Garden/Plans/Spring planting plan"),
            QStringLiteral("/v/Projects/Garden/Plans/Spring planting plan.md")},
        {QStringLiteral("1-on-1 with Dana"), QStringLiteral("/v/Meetings/1-on-1 with Dana.md")},
    };
};

TEST(EditorClicks, PathAndAliasWikilinksAreStyledAsLinksAndOpenInTheTabOrANewOne)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    const QString text = QStringLiteral("Start here\n[[Reading/Quotes]]\n[[Projects/Garden/Plans/Spring planting plan]]\n"
                                        "Met [[1-on-1 with Dana|Dana]] today\n[[Nowhere]]\n");
    ShownEditor e(text);
    e.editor.setWikilinks(std::make_shared<PathOrTitleLinks>());
    e.view().setSelectedRange(TextRange(0, 0));
    QApplication::processEvents();
    std::vector<std::pair<QString, bool>> opened;
    QObject::connect(&e.editor, &MarkdownTextView::wikilinkOpenRequested,
        [&](const QString& path, bool inNewTab) { opened.emplace_back(path, inNewTab); });

    // Every form is a resolved link (the pointer's hot ranges are the resolved links); the unknown note is not.
    const auto ranges = e.editor.coordinator().resolvedWikilinkRanges();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(text.mid(ranges[2].location, ranges[2].length), QStringLiteral("[[1-on-1 with Dana|Dana]]"));
    // Off the caret's line a resolved link hides its brackets; an unresolved one shows them.
    const TextStorage& storage = e.view().textStorage();
    for (const auto& range : ranges)
        EXPECT_TRUE(storage.attributes(range.location).isConcealed()) << text.mid(range.location, range.length).toStdString();
    EXPECT_FALSE(storage.attributes(int(text.indexOf(QLatin1String("[[Nowhere")))).isConcealed());
    // An alias link shows its alias alone: the target and the pipe hide with the brackets.
    const int alias = int(text.indexOf(QLatin1String("|Dana]]")));
    for (const int at : {alias - 16, alias - 1, alias})
        EXPECT_TRUE(storage.attributes(at).isConcealed()) << at;
    EXPECT_FALSE(storage.attributes(alias + 1).isConcealed());
    EXPECT_FALSE(storage.attributes(alias + 4).isConcealed());

    const struct {
        const char* word;
        Qt::KeyboardModifiers modifiers;
        const char* path;
        bool newTab;
    } cases[] = {
        {"Quotes", {}, "/v/Reading/Quotes.md", false},
        {"Spring", Qt::ControlModifier, "/v/Projects/Garden/Plans/Spring planting plan.md", true},
        {"Dana]]", {}, "/v/Meetings/1-on-1 with Dana.md", false},
    };
    for (const auto& c : cases) {
        opened.clear();
        e.view().setSelectedRange(TextRange(0, 0));
        QApplication::processEvents();
        const int at = int(text.indexOf(QLatin1String(c.word)));
        e.click(e.rectOf(at, 2).center(), c.modifiers);
        ASSERT_EQ(opened.size(), 1u) << c.word;
        EXPECT_EQ(opened.front().first, QLatin1String(c.path));
        EXPECT_EQ(opened.front().second, c.newTab) << c.word;
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
    EXPECT_EQ(e.view().string(), text);

    // Past the end of a line that ends with a link (the click maps to the link's last character): the caret goes
    // there, nothing opens, and what is typed next lands in the text.
    for (const char* line : {"[[Reading/Quotes]]", "Met [[1-on-1 with Dana|Dana]] today"}) {
        opened.clear();
        e.view().setSelectedRange(TextRange(0, 0));
        QApplication::processEvents();
        const int end = int(text.indexOf(QLatin1String(line)) + qstrlen(line));
        const QRectF last = e.rectOf(end - 3, 1);
        e.click(QPointF(last.right() + 345, last.center().y()));
        EXPECT_TRUE(opened.empty()) << line;
        EXPECT_NEAR(e.view().selectedRange().location, end, 2) << line;
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
    opened.clear();
    {
        const int end = int(text.indexOf(QLatin1String("[[Reading/Quotes]]")) + 18);
        const QRectF last = e.rectOf(end - 3, 1);
        e.click(QPointF(last.right() + 345, last.center().y()));
        QTest::keyClicks(&e.view(), QStringLiteral("ok"));
        QApplication::processEvents();
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(e.view().string().contains(QLatin1String("[[Reading/Quotes]]ok"))) << e.view().string().toStdString();
        e.editor.setText(text);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }

    // An unknown note and a link on the caret's own line (shown raw, being edited) open nothing.
    opened.clear();
    e.click(e.rectOf(int(text.indexOf(QLatin1String("Nowhere"))), 2).center());
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const int quotes = int(text.indexOf(QLatin1String("Quotes")));
    e.view().setSelectedRange(TextRange(quotes, 0));
    QApplication::processEvents();
    e.click(e.rectOf(quotes + 2, 2).center());
    EXPECT_TRUE(opened.empty());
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

namespace {

void sendMouse(QWidget* target, QEvent::Type type, QPointF local, Qt::MouseButtons buttons,
    Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, {});
    QApplication::sendEvent(target, &event);
    QApplication::processEvents();
}

struct ChromeEditor : ShownEditor {
    using ShownEditor::ShownEditor;
    BlockHover::BlockGeometry block(int i) { return editor.blockChrome().geometries().at(size_t(i)); }
    // Hovers the gutter beside a block and answers the overlay that shows.
    QWidget* hoverGutter(int i, bool plus)
    {
        const auto g = block(i);
        hover(QPointF(g.columnLeadingEdge - (plus ? 55 : 30), g.glyphFrame.center().y()));
        return editor.blockChrome().overlay();
    }
};

TEST(EditorBlockChrome, ThePlusButtonInsertsABlockAndOpensTheSlashMenu)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    ChromeEditor e(QStringLiteral("First para\nSecond para\nThird para"));
    ASSERT_EQ(e.editor.blockChrome().geometries().size(), 3u);
    ASSERT_GE(e.block(0).columnLeadingEdge - 64, e.view().visibleRect().left()) << "the page layout leaves a gutter";
    QWidget* overlay = e.hoverGutter(0, true);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(e.view().state().hoveredBlockBandFrame.has_value());
    // The pointer over the text keeps the band on the block and the overlay until its grace runs out.
    e.hover(QPointF(e.block(1).frame.center().x(), e.block(1).glyphFrame.center().y()));
    EXPECT_EQ(e.editor.blockChrome().bandIndex(), std::optional<int>(1));
    overlay = e.hoverGutter(0, true);
    ASSERT_NE(overlay, nullptr);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(11, 11));
    QApplication::processEvents();
    EXPECT_EQ(e.view().string(), QStringLiteral("First para\n/\nSecond para\nThird para"));
    EXPECT_EQ(e.bound, e.view().string());
    EXPECT_EQ(e.view().selectedRange(), TextRange(12, 0));
    EXPECT_TRUE(e.editor.coordinator().slashMenuState().has_value());
    EXPECT_EQ(e.editor.blockChrome().overlay(), nullptr) << "the edit dismissed the chrome";

    // On a list item the plus adds the next item instead.
    ChromeEditor list(QStringLiteral("- one\n- two\nafter"));
    QWidget* listOverlay = list.hoverGutter(1, true);
    ASSERT_NE(listOverlay, nullptr);
    QTest::mouseClick(listOverlay, Qt::LeftButton, {}, QPoint(11, 11));
    QApplication::processEvents();
    EXPECT_EQ(list.view().string(), QStringLiteral("- one\n- two\n- \nafter"));
    EXPECT_FALSE(list.editor.coordinator().slashMenuState().has_value());
}

TEST(EditorBlockChrome, AMarqueeFromTheGutterSelectsTheBlocksItCrosses)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    ChromeEditor e(QStringLiteral("First para\nSecond para\nThird para\nFourth para"));
    const auto g0 = e.block(0);
    const auto g1 = e.block(1);
    const auto column = e.view().editorColumnRect();
    ASSERT_TRUE(column.has_value());
    // Left of the overlay's zones, in the margin.
    const double x = g0.columnLeadingEdge - 70;
    ASSERT_GT(x, e.view().visibleRect().left());
    QWidget* vp = e.view().viewport();
    sendMouse(vp, QEvent::MouseButtonPress, e.widgetPoint(QPointF(x, g0.glyphFrame.center().y())), Qt::LeftButton);
    EXPECT_EQ(e.editor.blockController().state().kind, BlockSelection::State::Case::marqueeInProgress);
    sendMouse(vp, QEvent::MouseMove, e.widgetPoint(QPointF(x + 200, g1.glyphFrame.center().y())), Qt::LeftButton,
        Qt::NoButton);
    EXPECT_EQ(e.view().state().blockSelectionHighlightFrames.size(), 2u) << "halos while dragging";
    sendMouse(vp, QEvent::MouseButtonRelease, e.widgetPoint(QPointF(x + 200, g1.glyphFrame.center().y())), Qt::NoButton);
    const auto& state = e.editor.blockController().state();
    ASSERT_TRUE(state.isBlocks());
    EXPECT_EQ(state.indices, (QSet<int> {0, 1}));
    EXPECT_EQ(state.anchor, 0);
    EXPECT_TRUE(e.view().state().blockSelectionActive);
    EXPECT_EQ(e.view().state().blockSelectionHighlightFrames.size(), 2u);
    const auto& frames = e.view().state().blockSelectionHighlightFrames;
    EXPECT_GE(frames[1].top() - frames[0].bottom(), 4 - 1e-6) << "neighbouring highlights stay apart";

    // Backspace deletes both as one step; a plain press in the margin then places the caret and selects nothing.
    QTest::keyClick(&e.view(), Qt::Key_Backspace);
    EXPECT_EQ(e.view().string(), QStringLiteral("Third para\nFourth para"));
    e.click(QPointF(x, e.block(1).glyphFrame.center().y()));
    EXPECT_EQ(e.editor.blockController().state().kind, BlockSelection::State::Case::none);
    EXPECT_TRUE(e.view().state().blockSelectionHighlightFrames.empty());
    EXPECT_EQ(e.view().string(), QStringLiteral("Third para\nFourth para"));
}

TEST(EditorBlockChrome, ABlockDraggedByItsHandleMovesAndTheHandleClickOpensTheMenu)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    ChromeEditor e(QStringLiteral("First para\nSecond para\nThird para"));
    QWidget* overlay = e.hoverGutter(0, false);
    ASSERT_NE(overlay, nullptr);
    const QPointF handle(33, 11);
    sendMouse(overlay, QEvent::MouseButtonPress, handle, Qt::LeftButton);
    // Into the lower half of the second block: the gap after it.
    const QPointF target = e.widgetPoint(QPointF(e.block(1).frame.center().x(), e.block(1).frame.bottom() - 1));
    const QPointF inOverlay = overlay->mapFrom(e.view().viewport(), target.toPoint());
    sendMouse(overlay, QEvent::MouseMove, handle + QPointF(0, 2), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(e.editor.blockController().isDragging()) << "2 points is still a click";
    sendMouse(overlay, QEvent::MouseMove, inOverlay, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(e.editor.blockController().isDragging());
    EXPECT_TRUE(e.view().state().blockDropLine.has_value());
    sendMouse(overlay, QEvent::MouseButtonRelease, inOverlay, Qt::NoButton);
    EXPECT_EQ(e.view().string(), QStringLiteral("Second para\nFirst para\nThird para"));
    EXPECT_FALSE(e.view().state().blockDropLine.has_value());
    e.view().undo();
    EXPECT_EQ(e.view().string(), QStringLiteral("First para\nSecond para\nThird para")) << "one undo step";

    // A click on the handle opens the block menu; "Turn into" lists the types and applies one.
    QApplication::processEvents();
    overlay = e.hoverGutter(1, false);
    ASSERT_NE(overlay, nullptr);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, handle.toPoint());
    QApplication::processEvents();
    EditorBlockChrome& chrome = e.editor.blockChrome();
    ASSERT_TRUE(chrome.menuOpen());
    auto items = chrome.menuItems();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[4].label, QStringLiteral("Turn into"));
    ASSERT_NE(chrome.menuView(), nullptr);
    EXPECT_TRUE(chrome.menuView()->isVisible());
    // Placed beside the anchor, below it while it fits.
    EXPECT_GE(chrome.menuView()->geometry().top(), overlay->geometry().bottom());
    // The hover chrome stays frozen while the menu is open.
    e.hover(QPointF(e.block(2).frame.center().x(), e.block(2).glyphFrame.center().y()));
    EXPECT_EQ(chrome.bandIndex(), std::optional<int>(1));
    QTest::keyClick(&e.view(), Qt::Key_Down);
    QTest::keyClick(&e.view(), Qt::Key_Down);
    QTest::keyClick(&e.view(), Qt::Key_Down);
    QTest::keyClick(&e.view(), Qt::Key_Down);
    QTest::keyClick(&e.view(), Qt::Key_Down); // clamped at the last row
    QTest::keyClick(&e.view(), Qt::Key_Return);
    ASSERT_TRUE(chrome.menuOpen());
    items = chrome.menuItems();
    const auto heading = std::find_if(
        items.begin(), items.end(), [](const auto& item) { return item.label == QStringLiteral("Heading 1"); });
    ASSERT_NE(heading, items.end());
    chrome.moveMenuHighlight(int(heading - items.begin()));
    ASSERT_TRUE(chrome.applyMenuHighlighted());
    EXPECT_FALSE(chrome.menuOpen());
    EXPECT_EQ(e.view().string(), QStringLiteral("First para\n# Second para\nThird para"));
}

} // namespace

namespace {

TEST(EditorOutline, TOCRowsAndTheRailJumpToAHeadingAndUnfoldWhatHidesIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    QStringList lines {QStringLiteral("<!-- toc -->"), QStringLiteral("# Top")};
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("filler line %1").arg(i);
    lines << QStringLiteral("## Middle");
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("more filler %1").arg(i);
    lines << QStringLiteral("<details>") << QStringLiteral("<summary>Folded</summary>") << QStringLiteral("### Hidden")
          << QStringLiteral("body") << QStringLiteral("</details>") << QStringLiteral("tail");
    const int middleLine = 62;
    const int hiddenLine = int(lines.indexOf(QStringLiteral("### Hidden")));
    ShownEditor e(lines.join(u'\n'));
    EditorOutlineChrome& outline = e.editor.outlineChrome();
    outline.updateNow();
    ASSERT_EQ(outline.tocRowOverlays().size(), 1u);
    TOCRowOverlayView* rows = outline.tocRowOverlays().front();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->entries().size(), 3u);
    EXPECT_EQ(rows->entries()[1].depth, 1);
    EXPECT_EQ(rows->entries()[2].depth, 2);
    // The rows stand below the marker line, in the room the styling left.
    EXPECT_GT(rows->geometry().top(), e.widgetPoint(e.rectOf(0, 1).topLeft()).y());
    ASSERT_TRUE(outline.railVisible());
    ASSERT_NE(outline.rail(), nullptr);
    EXPECT_EQ(outline.rail()->rows().size(), 3u);
    EXPECT_EQ(outline.activeHeadingLine(), std::optional<int>(1));
    EXPECT_LE(outline.rail()->width(), 28) << "collapsed, only the strip takes the pointer";

    // A click on the second row puts "## Middle" at the top of the view.
    QTest::mouseClick(rows, Qt::LeftButton, {}, QPoint(20, int(rows->rowHeight() * 1.5)));
    QApplication::processEvents();
    const double middleTop = e.rectOf(int(e.view().string().indexOf(QStringLiteral("## Middle"))), 1).top();
    EXPECT_NEAR(e.view().visibleRect().top(), middleTop, 1.5);
    EXPECT_EQ(outline.activeHeadingLine(), std::optional<int>(middleLine));

    // A heading inside a collapsed toggle: the jump unfolds the toggle first.
    const auto chevrons = ToggleChevrons::chevrons(e.view().string(), {});
    ASSERT_EQ(chevrons.size(), 1u);
    e.view().toggleFold(chevrons.front().ordinal);
    ASSERT_TRUE(e.view().state().collapsedToggles.contains(chevrons.front().ordinal));
    EXPECT_TRUE(outline.handleTOCRowClick(hiddenLine));
    EXPECT_FALSE(e.view().state().collapsedToggles.contains(chevrons.front().ordinal));
    EXPECT_FALSE(outline.handleTOCRowClick(10'000)) << "a line that no longer exists";

    // Back to one heading: the rail goes.
    e.editor.setText(QStringLiteral("# Only\ntext"));
    outline.updateNow();
    EXPECT_FALSE(outline.railVisible());
    EXPECT_EQ(outline.rail(), nullptr);
    EXPECT_TRUE(outline.tocRowOverlays().empty());
}

// The rail skips its reread while edits stay on plain lines; every edit that moves a heading must still reach it.
TEST(EditorOutline, TheRailFollowsEveryEditThatMovesAHeading)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    const QString note = QStringLiteral("# One\nplain text\n## Two\nmore text\nlast line\n## Three\nend");
    struct Case {
        const char* name;
        QString find; // where the edit goes: the start of this text
        int replaced; // characters replaced there
        QString typed;
    };
    const Case cases[] = {
        {"a letter in a plain line", QStringLiteral("text\nlast"), 0, QStringLiteral("x")},
        {"a plain line made a heading", QStringLiteral("more"), 0, QStringLiteral("# ")},
        {"a heading's title changed", QStringLiteral("Two"), 3, QStringLiteral("Second")},
        {"a heading's marks removed", QStringLiteral("## Three"), 3, QString()},
        {"a fence opened on a plain line", QStringLiteral("last line"), 9, QStringLiteral("```")},
        {"a line break splits a plain line", QStringLiteral("line"), 0, QStringLiteral("\n")},
        {"two lines joined above a heading", QStringLiteral("\n## Three"), 1, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownEditor e(note);
        EditorOutlineChrome& outline = e.editor.outlineChrome();
        outline.updateNow();
        const int at = int(e.view().string().indexOf(c.find));
        ASSERT_GE(at, 0);
        // Twice: the first read after the edit, and the one after a plain key that follows it.
        e.view().setSelectedRange(TextRange(at, c.replaced));
        e.view().insertText(c.typed);
        outline.updateNow();
        e.view().setSelectedRange(TextRange(int(e.view().string().size()), 0));
        e.view().insertText(QStringLiteral("z"));
        outline.updateNow();
        const auto fresh = TableOfContentsScan::editorEntries(e.view().string().split(u'\n'));
        std::vector<std::pair<int, QString>> wanted;
        for (const auto& entry : fresh)
            wanted.emplace_back(entry.lineIndex, entry.title);
        std::vector<std::pair<int, QString>> shown;
        if (outline.rail())
            for (const auto& row : outline.rail()->rows())
                shown.emplace_back(row.lineIndex, row.title);
        if (wanted.size() < 2)
            wanted.clear(); // one heading has no rail
        EXPECT_EQ(shown, wanted) << e.view().string().toStdString();
    }
}

} // namespace

namespace {

TEST(MarkdownDropOverlay, RoutesAndSources)
{
    const auto file = [](const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    using R = MarkdownDragClassification::Route;
    EXPECT_EQ(MarkdownDragClassification::route({file("/n/a.MD"), file("/n/b.markdown")}), R::markdownImport);
    EXPECT_EQ(MarkdownDragClassification::route({file("/n/a.md"), file("/n/b.txt")}), R::passthrough);
    EXPECT_EQ(MarkdownDragClassification::route({file("/n/folder")}), R::passthrough);
    EXPECT_EQ(MarkdownDragClassification::route({}), R::passthrough);

    MarkdownDropOverlayModel model;
    QStringList logged;
    QList<QUrl> dragged {file("/n/a.md")};
    model.draggedURLs = [&] { return dragged; };
    model.log = [&](const QString& line) { logged << line; };
    using S = MarkdownDropOverlayState::Source;
    model.dragTargetingChanged(S::editor, true);
    EXPECT_EQ(logged.last(), QStringLiteral("editor drag targeting: 1 url(s), route=markdownImport"));
    EXPECT_TRUE(model.state().sources.contains(S::editor));
    // Non-Markdown files over the same source, without leaving first: the source stays.
    dragged = {file("/n/b.txt")};
    model.dragTargetingChanged(S::editor, true);
    EXPECT_TRUE(model.state().sources.contains(S::editor));
    dragged = {};
    model.dragTargetingChanged(S::window, true);
    EXPECT_EQ(logged.last(), QStringLiteral("window drag targeting: 0 url(s), route=passthrough"));
    EXPECT_FALSE(model.state().sources.contains(S::window));
    EXPECT_TRUE(model.classifiesAsMarkdownImport());
    model.dragTargetingChanged(S::editor, false);
    EXPECT_TRUE(model.state().sources.isEmpty());
    EXPECT_FALSE(model.classifiesAsMarkdownImport());
    dragged = {file("/n/a.md")};
    model.dragTargetingChanged(S::window, true);
    int published = 0;
    QObject::connect(&model, &MarkdownDropOverlayModel::stateChanged, [&] { ++published; });
    model.dropCompleted();
    model.dropCompleted();
    EXPECT_TRUE(model.state().sources.isEmpty());
    EXPECT_EQ(published, 1);
}

TEST(EditorDrops, FilesDroppedOnTheEditorBecomeAttachments)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    QTemporaryDir vault;
    QTemporaryDir outside;
    ASSERT_TRUE(vault.isValid() && outside.isValid());
    const QString picture = outside.filePath(QStringLiteral("photo.png"));
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG fake bytes");
    }
    ShownEditor e(QStringLiteral("First\nSecond"));
    e.editor.setVaultRoot(vault.path());
    std::vector<QString> toasts;
    e.editor.coordinator().showToast = [&](const ToastMessage& m) { toasts.push_back(m.text); };

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(picture)});
    const QPointF at = e.widgetPoint(e.rectOf(5, 1).center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(e.view().viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(e.view().viewport(), &drop);
    EXPECT_TRUE(QFile::exists(vault.filePath(QStringLiteral("attachments/photo.png"))));
    EXPECT_TRUE(e.view().string().contains(QStringLiteral("![[photo.png]]"))) << e.view().string().toStdString();
    EXPECT_EQ(e.bound, e.view().string());
    EXPECT_TRUE(toasts.empty());
    const QString withOne = e.view().string();
    e.view().undo();
    EXPECT_EQ(e.view().string(), QStringLiteral("First\nSecond")) << "one undo step";

    // A file that cannot be read: a toast, nothing inserted; Markdown files are left to the page's import.
    EXPECT_TRUE(e.editor.coordinator().handleFileDrop({QUrl::fromLocalFile(outside.filePath(QStringLiteral("gone.pdf")))}, 0));
    EXPECT_EQ(toasts.size(), 1u);
    EXPECT_EQ(e.view().string(), QStringLiteral("First\nSecond"));
    EXPECT_FALSE(e.editor.coordinator().handleFileDrop({QUrl::fromLocalFile(outside.filePath(QStringLiteral("n.md")))}, 0));
    (void)withOne;
}

} // namespace

namespace {

void compose(QWidget* target, const QString& preedit, const QString& commit = {})
{
    QInputMethodEvent event(preedit, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1)});
    if (!commit.isNull())
        event.setCommitString(commit);
    QApplication::sendEvent(target, &event);
    QApplication::processEvents();
}

// An input method composes inside a line whose link syntax is concealed: the marked text shows where the caret
// was, the concealed markup is untouched, and the commit leaves one edit with the caret after it.
TEST(EditorInputMethod, MarkedTextRoundTripsInsideAConcealedLine)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    const QString text = QStringLiteral("Intro line\nSee [the site](https://example.org) and **bold** words\nlast");
    ShownEditor e(text);
    e.view().setFocus();
    const int caret = int(text.indexOf(QStringLiteral(" site")));
    e.view().setSelectedRange(TextRange(caret, 0));
    // The caret's own line is revealed; the link's target on the line below the caret is not the caret's.
    auto& layout = e.view().layoutManager();
    const int urlAt = int(text.indexOf(QStringLiteral("https")));
    e.view().setSelectedRange(TextRange(2, 0));
    QApplication::processEvents();
    ASSERT_TRUE(layout.isConcealed(urlAt)) << "the link target is concealed away from the caret";
    e.view().setSelectedRange(TextRange(caret, 0));
    QApplication::processEvents();

    compose(&e.view(), QStringLiteral("ka"));
    EXPECT_TRUE(e.view().hasMarkedText());
    EXPECT_EQ(e.view().markedRange(), TextRange(caret, 2));
    EXPECT_EQ(e.view().string(), QString(text).insert(caret, QStringLiteral("ka")));
    compose(&e.view(), QStringLiteral("kan"));
    EXPECT_EQ(e.view().markedRange(), TextRange(caret, 3));
    compose(&e.view(), QString(), QStringLiteral("漢"));
    EXPECT_FALSE(e.view().hasMarkedText());
    const QString committed = QString(text).insert(caret, QStringLiteral("漢"));
    EXPECT_EQ(e.view().string(), committed);
    EXPECT_EQ(e.bound, committed);
    EXPECT_EQ(e.view().selectedRange(), TextRange(caret + 1, 0));
    // Away from the line again, its link target is concealed once more.
    e.view().setSelectedRange(TextRange(2, 0));
    QApplication::processEvents();
    EXPECT_TRUE(layout.isConcealed(urlAt + 1));
    e.view().undo();
    EXPECT_EQ(e.view().string(), text) << "the composition is one undo step";
}

} // namespace

namespace {

TEST(EditorBlockChrome, DraggingATextSelectionAcrossBlocksSelectsThem)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    ChromeEditor e(QStringLiteral("First paragraph\nSecond paragraph\nThird paragraph"));
    QWidget* vp = e.view().viewport();
    const QPointF from = e.widgetPoint(e.rectOf(3, 1).center());
    const QPointF within = e.widgetPoint(e.rectOf(9, 1).center());
    const QPointF into = e.widgetPoint(e.rectOf(int(e.view().string().indexOf(QStringLiteral("paragraph\nThird"))), 1).center());
    sendMouse(vp, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, within, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(e.editor.blockController().state().isBlocks()) << "inside one block it stays a text selection";
    sendMouse(vp, QEvent::MouseMove, into, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(e.editor.blockController().state().isBlocks());
    EXPECT_EQ(e.editor.blockController().state().indices, (QSet<int> {0, 1}));
    EXPECT_FALSE(e.view().selectedRange().isEmpty()) << "the text selection stays while dragging";
    sendMouse(vp, QEvent::MouseButtonRelease, into, Qt::NoButton);
    EXPECT_EQ(e.editor.blockController().state().indices, (QSet<int> {0, 1}));
    EXPECT_TRUE(e.view().selectedRange().isEmpty());
    EXPECT_TRUE(e.view().state().blockSelectionActive);
    EXPECT_EQ(e.view().state().blockSelectionHighlightFrames.size(), 2u);
}

} // namespace

namespace {

TEST(EditorBlockChrome, TheOverlayHidesAfterItsGraceAndNeverShowsInCompactLayout)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    ChromeEditor e(QStringLiteral("First para\nSecond para"));
    ASSERT_NE(e.hoverGutter(0, false), nullptr);
    const QPointF overText(e.block(0).frame.center().x(), e.block(0).glyphFrame.center().y());
    e.hover(overText);
    ASSERT_NE(e.editor.blockChrome().overlay(), nullptr) << "the grace keeps it a moment";
    QTest::qWait(80);
    ASSERT_NE(e.hoverGutter(0, true), nullptr) << "back in a zone within the grace";
    QTest::qWait(250);
    EXPECT_NE(e.editor.blockChrome().overlay(), nullptr) << "returning cancelled the hide";
    e.hover(overText);
    QTest::qWait(300);
    EXPECT_EQ(e.editor.blockChrome().overlay(), nullptr);
    EXPECT_EQ(e.editor.blockChrome().bandIndex(), std::optional<int>(0)) << "the band follows the pointer regardless";

    // Typing dismisses all chrome at once.
    ASSERT_NE(e.hoverGutter(1, false), nullptr);
    e.view().setFocus();
    QTest::keyClick(&e.view(), Qt::Key_Z);
    EXPECT_EQ(e.editor.blockChrome().overlay(), nullptr);
    EXPECT_FALSE(e.view().state().hoveredBlockBandFrame.has_value());

    e.editor.setPageLayout(EditorMeasure::Mode::compact);
    QApplication::processEvents();
    e.hover(QPointF(e.block(0).columnLeadingEdge - 30, e.block(0).glyphFrame.center().y()));
    EXPECT_EQ(e.editor.blockChrome().overlay(), nullptr);
    EXPECT_FALSE(e.view().state().hoveredBlockBandFrame.has_value());
}

} // namespace

// The pointer beside a table's row shows that row's handle, above a column that column's.
TEST(TableChromeHover, ThePointerBesideATableShowsItsHandles)
{
    ShownEditor e(u"intro\n\n| Name | Qty |\n| --- | --- |\n| Apples | 3 |\n| Pears | 5 |\n\nafter"_qs);
    const QList<TableHover::BlockGeometry> tables = e.editor.tableGeometries();
    ASSERT_EQ(tables.size(), 1);
    const TableHover::BlockGeometry& table = tables.front();
    ASSERT_GE(table.rowYBands.size(), 2);
    e.hover(QPointF(table.frame.left() - 10, (table.rowYBands[1].lower + table.rowYBands[1].upper) / 2));
    QWidget* rowHandle = e.editor.tableChrome().overlay();
    ASSERT_TRUE(rowHandle);
    EXPECT_TRUE(rowHandle->isVisible());
    EXPECT_TRUE(e.view().overlayHost().owns(rowHandle)) << "the editor's overlay host shows the chrome";
    e.hover(QPointF((table.columnXBands[0].lower + table.columnXBands[0].upper) / 2, table.frame.top() - 10));
    ASSERT_TRUE(e.editor.tableChrome().overlay());
    EXPECT_TRUE(e.editor.tableChrome().overlay()->isVisible());
}
