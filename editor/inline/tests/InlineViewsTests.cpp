#include "design/QuietPal.h"
#include "editor/inline/views/EmojiPalette.h"
#include "editor/inline/views/EmojiPickerPopover.h"
#include "editor/inline/views/GlyphButton.h"
#include "editor/inline/views/InlineLinkURLPanel.h"
#include "editor/inline/views/InlineToolbarController.h"
#include "editor/inline/views/InlineToolbarView.h"
#include "editor/inline/views/MenuScroll.h"
#include "editor/inline/views/PageIconHeader.h"
#include "editor/inline/views/SlashMenuOverlayView.h"
#include "testing/QtPrinters.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

void click(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

void key(QWidget* w, int k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QStringList rowLabels(const SlashMenuOverlayView& view)
{
    QStringList out;
    for (qsizetype i = 0; i < view.flatItems().size(); ++i)
        out << view.rowWidget(i)->findChild<QLabel*>(u"rowLabel"_qs)->text();
    return out;
}

} // namespace

TEST(SlashMenuOverlayView, SectionsHintAndEmptyState)
{
    SlashMenuOverlayView view;
    view.setContent(SlashMenuSections::sections(u""), 0, u""_qs, std::nullopt);
    EXPECT_EQ(view.flatItems().size(), 19);
    EXPECT_TRUE(view.findChild<QLabel*>(u"filterHint"_qs));
    EXPECT_FALSE(view.findChild<QLabel*>(u"noResults"_qs));
    const auto headers = view.findChildren<QLabel*>(u"sectionHeader"_qs);
    ASSERT_EQ(headers.size(), 3);
    EXPECT_EQ(headers[0]->text(), u"BASIC BLOCKS");
    EXPECT_EQ(headers[0]->height(), 24);
    EXPECT_GE(view.width(), 300);
    EXPECT_TRUE(view.rowWidget(0)->property("highlighted").toBool());

    view.setContent(SlashMenuSections::sections(u"tablé"), 0, u"tablé"_qs, std::nullopt);
    EXPECT_TRUE(view.findChild<QLabel*>(u"noResults"_qs));
    EXPECT_FALSE(view.findChild<QLabel*>(u"filterHint"_qs));

    view.setContent(SlashMenuSections::sections(u"list"), 0, u"list"_qs, std::nullopt);
    EXPECT_EQ(rowLabels(view), (QStringList {u"Bulleted list"_qs, u"Numbered list"_qs, u"To-do list"_qs}));
}

TEST(SlashMenuOverlayView, ClicksAndHoversReportFlatIndices)
{
    SlashMenuOverlayView view;
    view.setContent(SlashMenuSections::sections(u"note"), 0, u"note"_qs, std::nullopt);
    view.show();
    std::vector<qint64> selected;
    QObject::connect(&view, &SlashMenuOverlayView::rowSelected, [&](qint64 i) { selected.push_back(i); });
    click(view.rowWidget(1));
    EXPECT_EQ(selected, std::vector<qint64> {1}); // "Link to note", in the second section
    view.setHighlightedIndex(1);
    EXPECT_FALSE(view.rowWidget(0)->property("highlighted").toBool());
    EXPECT_TRUE(view.rowWidget(1)->property("highlighted").toBool());
}

TEST(SlashMenuOverlayView, ScrollingMenuKeepsTheHighlightInView)
{
    SlashMenuOverlayView view;
    view.setContent(SlashMenuSections::sections(u""), 0, u""_qs, 200.0);
    view.show();
    QApplication::processEvents();
    view.setHighlightedIndex(18);
    QApplication::processEvents();
    QWidget* row = view.rowWidget(18);
    const QPoint inView = row->mapTo(&view, QPoint(0, 0));
    EXPECT_GE(inView.y(), 0);
    EXPECT_LE(inView.y() + row->height(), view.height());
}

// A menu shortened to fit its room still shows its own plate and edge: the scroll area's rows do not fill over them
// with the colour of the surface beneath, in either appearance.
TEST(SlashMenuOverlayView, ScrollingMenuKeepsItsPlateAndEdge)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        for (const std::optional<double> maxHeight : {std::optional<double>(), std::optional<double>(200.0)}) {
            SCOPED_TRACE(::testing::Message()
                << (scheme == ColorScheme::dark ? "dark" : "light") << (maxHeight ? " scrolling" : " whole"));
            QWidget surface;
            QPalette red = surface.palette();
            red.setColor(QPalette::Window, QColor(0xFF, 0, 0));
            red.setColor(QPalette::Base, QColor(0xFF, 0, 0));
            surface.setPalette(red);
            surface.resize(400, 900);
            auto* view = new SlashMenuOverlayView(&surface);
            view->setScheme(scheme);
            view->setContent(SlashMenuSections::sections(u""), 0, u""_qs, maxHeight);
            surface.show();
            QApplication::processEvents();
            // The surface as the screen shows it, cut to the menu's frame.
            const QImage menu = surface.grab(view->geometry()).toImage();
            ASSERT_FALSE(menu.isNull());
            const QuietPal pal(scheme);
            // Left of the rows' 12-point inset, half way down: nothing but the plate.
            const QColor plate = menu.pixelColor(5, menu.height() / 2);
            EXPECT_EQ(plate.rgb(), pal.panel.rgb()) << plate.name().toStdString();
            // The outermost column is the menu's edge line, not the surface.
            const QColor edge = menu.pixelColor(0, menu.height() / 2);
            EXPECT_NE(edge.rgb(), red.color(QPalette::Window).rgb()) << edge.name().toStdString();
        }
    }
}

// A painted list of 28-point rows, as the block menu draws them, in an area of 100 points.
TEST(MenuScroll, KeepsTheHighlightedRowInViewFromTheFirstShowOn)
{
    QWidget host;
    host.resize(200, 120);
    auto* rows = new QWidget;
    rows->setFixedSize(180, 8 + 28 * 12);
    QScrollArea* area = MenuScroll::wrap(rows, 100, &host);
    const auto row = [](int i) { return QRect(0, 4 + 28 * i, 180, 28); };
    const auto inView = [&](int i) {
        const int top = area->verticalScrollBar()->value();
        return row(i).top() >= top && row(i).bottom() < top + area->viewport()->height();
    };
    // Asked before the area was ever laid out: it still opens on that row.
    MenuScroll::reveal(*area, row(10));
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(area->height(), 100);
    EXPECT_TRUE(inView(10)) << area->verticalScrollBar()->value();
    EXPECT_EQ(row(10).bottom() + 1 - area->verticalScrollBar()->value(), area->viewport()->height())
        << "scrolled just enough: the row sits at the bottom edge";
    const int settled = area->verticalScrollBar()->value();
    MenuScroll::reveal(*area, row(9)); // already in view: no scrolling
    EXPECT_EQ(area->verticalScrollBar()->value(), settled);
    MenuScroll::reveal(*area, row(0)); // above: the row comes to the top edge
    EXPECT_EQ(area->verticalScrollBar()->value(), row(0).top());
}

TEST(NoteLinkOverlayView, Rows)
{
    NoteLinkOverlayView view;
    view.setContent({u"Alpha"_qs, u"Beta"_qs}, 1, std::nullopt);
    view.show();
    qint64 hovered = -1;
    QObject::connect(&view, &NoteLinkOverlayView::rowSelected, [&](qint64 i) { hovered = i; });
    click(view.rowWidget(0));
    EXPECT_EQ(hovered, 0);
    view.setContent({}, 0, std::nullopt);
    EXPECT_FALSE(view.rowWidget(0));
}

TEST(InlineToolbarView, ButtonsFollowTheAvailability)
{
    InlineToolbarView view;
    view.setAvailability({true, {}});
    const auto buttons = view.findChildren<GlyphButton*>();
    QStringList tips;
    for (auto* b : buttons)
        tips << b->toolTip();
    EXPECT_EQ(tips, (QStringList {u"Bold"_qs, u"Italic"_qs, u"Strikethrough"_qs, u"Code"_qs, u"Link"_qs, u"Highlight"_qs}));
    EXPECT_FALSE(view.findChild<QWidget*>(u"divider"_qs));

    view.setAvailability({false, {{BlockConvert::BlockType::Case::heading1}}});
    EXPECT_EQ(view.findChildren<GlyphButton*>().size(), 1);
    EXPECT_TRUE(view.findChild<GlyphButton*>(u"turnInto"_qs));
}

namespace {

// A host over a plain string, as the editor's controller would be.
class FakeHost : public InlineToolbarHost {
public:
    QString content = u"a word b"_qs;
    TextRange selection {2, 4};
    bool presentable = true;
    int linkCommands = 0;

    QString text() const override { return content; }
    TextRange selectedRange() const override { return selection; }
    bool isPresentable() const override { return presentable; }
    bool replace(TextRange range, const QString& t, TextRange after) override
    {
        content.replace(range.location, range.length, t);
        selection = after;
        return true;
    }
    std::optional<QRectF> screenRect(TextRange) const override { return QRectF(200, 300, 40, 16); }
    QRectF availableScreenRect() const override { return QRectF(0, 0, 1440, 900); }
    void turnInto(BlockConvert::BlockType) override { }
    void linkCommand() override { ++linkCommands; }
    InlineToolbarBlocks blocks() const override
    {
        InlineToolbarBlocks b;
        b.outline = [](const QString&) { return QList<BlockSpan> {{0, {0, 1}, BlockKind::text}}; };
        b.targets = [](const QString&, LineRange) { return std::optional(QList<BlockConvert::BlockType> {}); };
        return b;
    }
};

} // namespace

TEST(InlineToolbarController, SettlesShowsFormatsAndHides)
{
    FakeHost host;
    InlineToolbarController controller(host);
    controller.scheduleInlineToolbarSettle();
    EXPECT_TRUE(controller.isSettlePending());
    EXPECT_FALSE(controller.panel());
    wait(InlineToolbarController::settleMilliseconds + 100);
    ASSERT_TRUE(controller.panel());
    EXPECT_TRUE(controller.state());
    // Shown above the selection (screen y grows downwards), centred on it.
    const QRect frame = controller.panel()->geometry();
    EXPECT_EQ(frame.bottom() + 1, 300 - 8);
    EXPECT_EQ(frame.center().x(), 220);

    // Bold: wrapped, the same text selected, the toolbar hidden.
    auto* bold = controller.panel()->findChildren<GlyphButton*>().first();
    click(bold);
    EXPECT_EQ(host.content, u"a **word** b");
    EXPECT_EQ(host.selection, TextRange(4, 4));
    EXPECT_FALSE(controller.state());
    QApplication::processEvents(); // the panel is deleted after its button returned
}

TEST(InlineToolbarController, EscapeKeepsItClosedForThatSelection)
{
    FakeHost host;
    InlineToolbarController controller(host);
    controller.showInlineToolbarIfStillValid(host.selection);
    ASSERT_TRUE(controller.state());
    EXPECT_TRUE(controller.handleEscape());
    EXPECT_FALSE(controller.handleEscape()); // nothing shown: the key goes on
    controller.scheduleInlineToolbarSettle();
    EXPECT_FALSE(controller.isSettlePending());
    host.selection = TextRange(0, 1);
    controller.scheduleInlineToolbarSettle();
    EXPECT_TRUE(controller.isSettlePending());
}

TEST(InlineToolbarController, NoToolbarDuringADragOrWhenNotPresentable)
{
    FakeHost host;
    InlineToolbarController controller(host);
    controller.handleTextSelectionDragStateChanged(true);
    controller.scheduleInlineToolbarSettle();
    EXPECT_FALSE(controller.isSettlePending());
    controller.handleTextSelectionDragStateChanged(false);
    EXPECT_TRUE(controller.isSettlePending());
    host.presentable = false;
    controller.showInlineToolbarIfStillValid(host.selection);
    EXPECT_FALSE(controller.state());
    // A format that does not apply (a line feed inside) reports false and changes nothing.
    host.content = u"a\nb"_qs;
    host.selection = TextRange(0, 3);
    EXPECT_FALSE(controller.applyInlineFormat(InlineFormat::MarkerType::bold));
    EXPECT_EQ(host.content, u"a\nb");
}

TEST(EmojiPickerPopover, PickRemoveAndField)
{
    EmojiPickerPopover picker(u"🚀"_qs);
    EXPECT_EQ(picker.width(), 278);
    QStringList picked;
    int removed = 0;
    picker.onPick = [&](const QString& e) { picked << e; };
    picker.onRemove = [&] { ++removed; };
    const auto buttons = picker.findChildren<QPushButton*>();
    QPushButton* rocket = nullptr;
    for (auto* b : buttons)
        if (b->text() == u"🚀")
            rocket = b;
    ASSERT_TRUE(rocket);
    EXPECT_TRUE(rocket->property("current").toBool());
    click(rocket);
    picker.field()->setText(u"x"_qs);
    EXPECT_EQ(picker.field()->text(), u"x");
    picker.commitField();
    picker.field()->setText(u"\u2705"_qs); // a paste picks at once and empties the field
    EXPECT_EQ(picked, (QStringList {u"🚀"_qs, u"\u2705"_qs}));
    EXPECT_TRUE(picker.field()->text().isEmpty());
    click(picker.findChild<QPushButton*>(u"remove"_qs));
    EXPECT_EQ(removed, 1);

    EmojiPickerPopover none(u"not an icon"_qs);
    EXPECT_FALSE(none.findChild<QPushButton*>(u"remove"_qs));
}

// "More emoji…" opens the palette of the system's emoji over the picker; a search and a click there put the emoji
// into the field, which picks it as a typed one. Nobody answered the button before.
TEST(EmojiPickerPopover, MoreEmojiOpensThePaletteAndItsChoiceIsPicked)
{
    EmojiPickerPopover picker(std::nullopt);
    QStringList picked;
    picker.onPick = [&](const QString& e) { picked << e; };
    picker.show();
    click(picker.findChild<QPushButton*>(u"more"_qs));
    QTRY_VERIFY(picker.palette() && picker.palette()->isVisible());
    EmojiPalette* palette = picker.palette();
    EXPECT_GT(palette->grid()->count(), 1000);
    palette->searchField()->setText(u"woman technologist"_qs);
    ASSERT_EQ(palette->grid()->count(), 1);
    QListWidgetItem* item = palette->grid()->item(0);
    EXPECT_EQ(item->text(), u"\U0001F469\u200D\U0001F4BB"_qs);
    const QRect cell = palette->grid()->visualItemRect(item);
    QTest::mouseClick(palette->grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(picked, QStringList {u"\U0001F469\u200D\U0001F4BB"_qs});
    EXPECT_TRUE(picker.field()->text().isEmpty());
    QTRY_VERIFY(!picker.palette());

    // Return in the search takes the first match.
    click(picker.findChild<QPushButton*>(u"more"_qs));
    QTRY_VERIFY(picker.palette());
    picker.palette()->searchField()->setText(u"rocket"_qs);
    QTest::keyClick(picker.palette()->searchField(), Qt::Key_Return);
    EXPECT_EQ(picked.size(), 2);
    EXPECT_EQ(picked.value(1), u"\U0001F680"_qs);

    // A hook of the host's replaces the palette.
    int asked = 0;
    picker.openCharacterPalette = [&] { ++asked; };
    click(picker.findChild<QPushButton*>(u"more"_qs));
    QTRY_COMPARE(asked, 1);
    EXPECT_FALSE(picker.palette());
}

TEST(InlineLinkURLPanel, ReturnCommitsEscapeCancels)
{
    InlineLinkURLPanel panel;
    QString committed;
    int cancelled = 0;
    panel.present(u"https://a.example"_qs, [&](const QString& t) { committed = t; }, [&] { ++cancelled; });
    EXPECT_EQ(panel.field()->placeholderText(), u"Paste or type a link");
    panel.show();
    key(panel.field(), Qt::Key_Return);
    EXPECT_EQ(committed, u"https://a.example");
    key(panel.field(), Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
}


TEST(PageIconHeader, AddIconKeepsItsPlaceUntilHovered)
{
    auto* title = new QLabel(u"Title"_qs);
    PageIconHeader header(std::nullopt, true, title);
    header.show();
    ASSERT_TRUE(header.addButton());
    EXPECT_FALSE(header.isAddVisible());
    const int titleTop = title->geometry().top();
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&header, &enter);
    EXPECT_TRUE(header.isAddVisible());
    EXPECT_EQ(title->geometry().top(), titleTop);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&header, &leave);
    EXPECT_FALSE(header.isAddVisible());
    header.setPickerShown(true);
    EXPECT_TRUE(header.isAddVisible());

    PageIconHeader withIcon(u"🚀"_qs, true, nullptr);
    ASSERT_TRUE(withIcon.iconButton());
    int opened = 0;
    withIcon.onOpenPicker = [&] { ++opened; };
    withIcon.iconButton()->click();
    EXPECT_EQ(opened, 1);

    PageIconHeader locked(u"🚀"_qs, false, new QLabel(u"T"_qs));
    EXPECT_FALSE(locked.iconButton());
    EXPECT_FALSE(locked.addButton());
}
