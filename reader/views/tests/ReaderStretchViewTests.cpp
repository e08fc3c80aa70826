#include "design/Brand.h"
#include "editor/text/AttributedString.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextStorage.h"
#include "markdown/NoteBlockParser.h"
#include "reader/ReaderStretch.h"
#include "reader/views/ReaderStretchStyle.h"
#include "reader/views/ReaderStretchView.h"
#include "testing/StoredImage.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QColor ink(20, 20, 20);
const QColor soft(74, 72, 68);

void click(QWidget* w, QPoint at, bool doubleClick = false)
{
    QMouseEvent press(doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, QPointF(at), QPointF(at),
        w->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(at), w->mapToGlobal(QPointF(at)),
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

std::vector<NoteBlock> threeBlocks()
{
    return {NoteBlock::H2 {u"Heading"_qs}, NoteBlock::Para {u"A paragraph long enough to wrap at a narrow width, "
                                                           u"so its block is taller than one line."_qs},
        NoteBlock::Bullet {u"item"_qs}};
}

} // namespace

TEST(ReaderStretchView, RebuildsOnlyWhenTheRenderKeyChanges)
{
    ReaderStretchView view;
    int first = 0;
    int second = 0;
    view.update(threeBlocks(), 0, {}, ink, soft, [&] { ++first; });
    EXPECT_EQ(view.applyCount(), 1);
    view.textView()->setSelectedRange(TextRange(2, 3));
    // A new action alone leaves the text and the selection alone, yet the next double click calls it.
    view.update(threeBlocks(), 0, {}, ink, soft, [&] { ++second; });
    EXPECT_EQ(view.applyCount(), 1);
    EXPECT_EQ(view.textView()->selectedRange(), TextRange(2, 3));
    view.resize(400, view.heightForWidth(400));
    click(view.textView()->viewport(), QPoint(10, 10));
    click(view.textView()->viewport(), QPoint(10, 10), true);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // A triple click calls it again and never selects a word or a paragraph.
    click(view.textView()->viewport(), QPoint(10, 10));
    EXPECT_EQ(second, 2);
    EXPECT_EQ(view.textView()->selectedRange().length, 0);

    const NoteFindModel find(QList<QString> {u"Heading"_qs, QString(), u"item"_qs}, u"i"_qs);
    view.update(threeBlocks(), 0, find, ink, soft, {});
    EXPECT_EQ(view.applyCount(), 2);
    view.update(threeBlocks(), 0, find.advanced(), ink, soft, {});
    EXPECT_EQ(view.applyCount(), 3);
    view.update(threeBlocks(), 4, find.advanced(), ink, soft, {});
    EXPECT_EQ(view.applyCount(), 4);
    view.update(threeBlocks(), 4, find.advanced(), ink, QColor(1, 2, 3), {});
    EXPECT_EQ(view.applyCount(), 5);
}

// Find's matches are drawn over the text, not split into it: the text keeps one run per style however many
// matches there are, and a new text leaves none of the old marks behind.
TEST(ReaderStretchView, FindMarksAreDrawnOverTheTextAndGoWithIt)
{
    ReaderStretchView view;
    const std::vector<NoteBlock> blocks {NoteBlock::Para {u"an item, an item and an item"_qs}};
    const NoteFindModel find(QList<QString> {u"an item, an item and an item"_qs}, u"item"_qs);
    view.update(blocks, 0, find.advanced(), ink, soft, {});
    const TextStorage& storage = view.textView()->textStorage();
    LayoutManager& layout = view.textView()->layoutManager();
    const QString text = storage.string();
    QList<int> marked;
    for (int i = 0; i < text.size(); ++i)
        if (layout.temporaryAttributes(i).backgroundColor())
            marked.push_back(i);
    QList<int> expected;
    for (qsizetype at = text.indexOf(u"item"_qs); at >= 0; at = text.indexOf(u"item"_qs, at + 1))
        for (int k = 0; k < 4; ++k)
            expected.push_back(int(at) + k);
    EXPECT_EQ(marked, expected);
    const int second = int(text.indexOf(u"item"_qs, text.indexOf(u"item"_qs) + 1));
    EXPECT_EQ(layout.temporaryAttributes(second).backgroundColor(), Brand::yellow()); // the current match
    EXPECT_EQ(layout.temporaryAttributes(second).foregroundColor(), Brand::ink());
    EXPECT_FALSE(storage.attributes(second).backgroundColor());
    EXPECT_EQ(storage.attributedSubstring(TextRange(0, storage.length())).runs().size(), 2u); // the text, its line feed
    EXPECT_EQ(storage.attributedSubstring(TextRange(0, storage.length())).string(),
        ReaderStretchStyle::build(blocks, 0, find.advanced(), ink, soft).string());

    view.update({NoteBlock::Para {u"other words entirely, and longer than the first text was"_qs}}, 0, {}, ink, soft, {});
    for (int i = 0; i < storage.length(); ++i)
        ASSERT_FALSE(layout.temporaryAttributes(i).backgroundColor()) << i;
}

TEST(ReaderStretchView, ALongStretchNeverPaintedIsStillBuiltWhole)
{
    std::vector<NoteBlock> blocks;
    for (int i = 0; i < 3000; ++i)
        blocks.push_back(NoteBlock::Bullet {u"item %1"_qs.arg(i)});
    // Shown below the window, where nothing of it is painted.
    QWidget window;
    window.resize(500, 400);
    auto* view = new ReaderStretchView(&window);
    view->setGeometry(0, 2000, 500, 400);
    view->update(blocks, 0, {}, ink, soft, {});
    ASSERT_TRUE(view->isBuilding());
    window.show();
    ASSERT_TRUE(test::waitFor([&] { return !view->isBuilding(); }));
    EXPECT_EQ(view->textView()->textStorage().string(), ReaderStretchStyle::build(blocks, 0, {}, ink, soft).string());
}

TEST(ReaderStretchView, MeasuresTheFullWidthAndTheWholeTextHeight)
{
    ReaderStretchView empty;
    empty.update({}, 0, {}, ink, soft, {});
    EXPECT_EQ(empty.sizeThatFits(std::nullopt), QSizeF(300, 0));

    ReaderStretchView view;
    view.update(threeBlocks(), 0, {}, ink, soft, {});
    const QSizeF wide = view.sizeThatFits(600);
    const QSizeF narrow = view.sizeThatFits(200);
    EXPECT_EQ(wide.width(), 600);
    EXPECT_GT(narrow.height(), wide.height());
    EXPECT_EQ(wide.height(), std::ceil(wide.height()));
    EXPECT_EQ(view.sizeThatFits(std::nullopt).width(), 300);
}

TEST(ReaderStretchAnchors, BlockHeightsTileTheStretch)
{
    const auto blocks = threeBlocks();
    const AttributedString text = ReaderStretchStyle::build(blocks, 0, {}, ink, soft);
    const QList<double> heights = ReaderStretchAnchors::blockHeights(text, 3, 600);
    ASSERT_EQ(heights.size(), 3);
    ReaderStretchView view;
    view.update(blocks, 0, {}, ink, soft, {});
    // From the first block's glyphs (below the heading's 10-point gap) to the bottom of the text.
    EXPECT_NEAR(heights[0] + heights[1] + heights[2], view.sizeThatFits(600).height() - 10, 1.0);
    for (double h : heights)
        EXPECT_GT(h, 10);
    const QList<double> narrow = ReaderStretchAnchors::blockHeights(text, 3, 150);
    EXPECT_GT(narrow[1], heights[1]);

    EXPECT_TRUE(ReaderStretchAnchors::blockHeights(text, 0, 600).isEmpty());
    EXPECT_TRUE(ReaderStretchAnchors::blockHeights(text, 3, 1).isEmpty());
    EXPECT_TRUE(ReaderStretchAnchors::blockHeights(AttributedString(), 3, 600).isEmpty());
    EXPECT_TRUE(ReaderStretchAnchors::blockHeights(AttributedString(u"a\nb\n"_qs), 3, 600).isEmpty());

    EXPECT_EQ(ReaderStretchAnchors::paragraphRanges(u"a\nbc"_qs), (QList<TextRange> {{0, 2}, {2, 2}}));
    EXPECT_EQ(ReaderStretchAnchors::paragraphRanges(u"a\n"_qs), (QList<TextRange> {{0, 2}}));
    EXPECT_TRUE(ReaderStretchAnchors::paragraphRanges(QString()).isEmpty());
}

TEST(ReaderStretchAnchors, CacheMeasuresOncePerBlocksQueryWidthAndColours)
{
    ReaderStretchAnchorCache cache;
    const ReaderStretchAnchorCache::Colors colors {ink, soft};
    const auto blocks = threeBlocks();
    EXPECT_EQ(cache.heights(blocks, 0, {}, colors, 600).size(), 3);
    cache.heights(blocks, 0, {}, colors, 600);
    EXPECT_EQ(cache.measureCount(), 1);
    cache.heights(blocks, 0, NoteFindModel({}, u"x"_qs), colors, 600);
    EXPECT_EQ(cache.measureCount(), 2);
    cache.heights(blocks, 0, NoteFindModel({}, u"x"_qs), colors, 500);
    EXPECT_EQ(cache.measureCount(), 3);
    cache.heights(blocks, 5, NoteFindModel({}, u"x"_qs), colors, 500);
    EXPECT_EQ(cache.measureCount(), 4);
}

TEST(ReaderQuoteBlock, BarIsFourPointsAndTextStartsFourteenIn)
{
    auto* label = new QLabel(u"quoted"_qs);
    ReaderQuoteBlock quote(QColor(255, 195, 0), label);
    quote.resize(300, 40);
    quote.show();
    QApplication::processEvents();
    EXPECT_EQ(quote.barRect(), QRectF(0, 0, 4, 40));
    EXPECT_EQ(label->geometry().left(), 14);
    const QImage image = quote.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(int(2 * image.devicePixelRatio()), 20)).red(), 255);
    EXPECT_NE(QColor(image.pixel(int(6 * image.devicePixelRatio()), 20)), QColor(255, 195, 0));
}

// A fixture note drawn by the reader's stretch views, against a stored image.
TEST(ReaderScreenshots, FixtureNoteMatchesTheStoredImage)
{
    const QString note = u"# Reader fixture\nA paragraph with **bold**, *italic* and ~~struck~~ words and a [[Note link]].\n"
                         u"## Lists\n- first item\n- second item that is long enough to wrap onto a second line in the reader\n"
                         u"3. third\n> [!warning] Careful\n> a plain quote line\n```js\nlet x = 1;\n```\n"_qs;
    const auto blocks = NoteBlockParser::parse(note);
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(255, 253, 247));
    page.setPalette(palette);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    qint64 start = 0;
    const NoteFindModel find(NoteBlockParser::visibleTexts(note), u"item"_qs);
    for (const auto& segment : ReaderStretch::segment(blocks)) {
        if (const auto* s = std::get_if<ReaderStretch::Stretch>(&segment)) {
            auto* view = new ReaderStretchView;
            view->update(s->blocks, start, find, ink, soft, {});
            column->addWidget(view);
            start += qint64(s->blocks.size());
        } else {
            ++start;
        }
    }
    column->addStretch();
    page.resize(560, 640);
    page.show();
    QApplication::processEvents();
    const QImage image = page.grab().toImage().convertToFormat(QImage::Format_RGB32);

    EXPECT_TRUE(test::matchesStoredImage(image, u"reader/views/tests/data/reader_fixture.png"_qs, 0.004));
}
