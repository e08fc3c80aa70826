#include "design/Brand.h"
#include "design/Pal.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextStorage.h"
#include "markdown/NoteBlockParser.h"
#include "reader/ReaderNoteParse.h"
#include "reader/views/ReaderStretchStyle.h"
#include "reader/views/ReaderStretchView.h"
#include "reader/views/ReaderTableBlock.h"
#include "testing/StoredImage.h"
#include "testing/TestEnv.h"
#include "window/notereader/views/NoteReaderRows.h"
#include "window/notereader/views/NoteReaderView.h"
#include "window/notereader/views/ReaderBlockLoader.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// A note with every kind of row the reader draws.
const QString fixtureNote = uR"(# Trip plan
<!-- toc -->
## Packing
- [ ] buy [tickets](https://example.com/tickets) for [[Rail Pass]] @ada
- [x] pack the bags
<details>
<summary><h2>Extras</h2></summary>
the needle inside
</details>
| Day | Place |
| --- | :---: |
| 1 | Oslo |
| 2 | Bergen |
![[map.png]]
![[notes.pdf]]
![[gone.png]]
See [[Packing list]] before you go.
---
### Last
done)"_qs;

template<class T> QList<T*> rowsOf(NoteReaderView& view)
{
    QList<T*> out;
    for (QWidget* row : view.rowWidgets()) {
        if (auto* w = qobject_cast<T*>(row))
            out.push_back(w);
        for (T* w : row->findChildren<T*>())
            out.push_back(w);
    }
    return out;
}

void doubleClick(QWidget* w, QPoint at)
{
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
}

class NoteReaderViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vault = test::makeTempDir(u"vault"_qs);
        QDir(vault).mkpath(u"attachments"_qs);
        QImage map(1440, 900, QImage::Format_RGB32);
        map.fill(QColor(70, 130, 180));
        QPainter(&map).fillRect(200, 200, 600, 300, QColor(240, 200, 80));
        map.save(vault + u"/attachments/map.png"_qs);
        QFile pdf(vault + u"/attachments/notes.pdf"_qs);
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n");
        pdf.close();

        area = std::make_unique<QScrollArea>();
        area->setWidgetResizable(true);
        area->resize(760, 600);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(20, 20, 20, 20);
        view = new NoteReaderView(content);
        column->addWidget(view);
        column->addStretch(1);
        area->setWidget(content);
        view->onToggle = [this](qint64 ordinal) { toggled.push_back(ordinal); };
        view->onDoubleTap = [this] { ++doubleTaps; };
        view->onJumpToBlock = [this](qint64 id) { jumps.push_back(id); };
        view->onOpenLink = [this](const QUrl& url) { links.push_back(url); };
        view->onOpenAttachment = [this](const QUrl& url) { opened.push_back(url); };
        view->setVaultRoot(vault);
        view->setScheme(ColorScheme::light);
    }

    void show(const QString& text, const QString& id = u"/v/Trip.md"_qs)
    {
        view->setNote(id, text);
        ASSERT_TRUE(test::waitFor([&] { return !view->loader().isParsing(); }, 10000));
        area->show();
        QCoreApplication::processEvents();
    }

    QString vault;
    std::unique_ptr<QScrollArea> area;
    NoteReaderView* view = nullptr;
    QList<qint64> toggled;
    QList<qint64> jumps;
    QList<QUrl> links;
    QList<QUrl> opened;
    int doubleTaps = 0;
};

} // namespace

TEST_F(NoteReaderViewTest, EveryBlockKindGetsItsRow)
{
    show(fixtureNote);
    EXPECT_EQ(view->blocks(), NoteBlockParser::parse(fixtureNote));
    EXPECT_EQ(rowsOf<ReaderTableOfContentsView>(*view).size(), 1);
    EXPECT_EQ(rowsOf<ReaderTodoRow>(*view).size(), 2);
    EXPECT_EQ(rowsOf<ReaderToggleHeaderRow>(*view).size(), 1);
    EXPECT_EQ(rowsOf<ReaderTableBlock>(*view).size(), 1);
    EXPECT_EQ(rowsOf<ReaderDividerRow>(*view).size(), 1);
    ASSERT_EQ(rowsOf<ReaderImageEmbedView>(*view).size(), 1);
    EXPECT_EQ(rowsOf<ReaderImageEmbedView>(*view)[0]->size(), QSize(672, 420));
    ASSERT_EQ(rowsOf<ReaderAttachmentChip>(*view).size(), 1);
    const auto missing = rowsOf<ReaderMissingAttachmentRow>(*view);
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(missing[0]->text(), u"Missing file: gone.png"_qs);
    // Note links show their inner text, no brackets.
    QString shown;
    for (auto* stretch : rowsOf<ReaderStretchView>(*view))
        shown += stretch->textView()->string();
    EXPECT_TRUE(shown.contains(u"See Packing list before you go."_qs)) << qPrintable(shown);
    EXPECT_FALSE(shown.contains(u"[["_qs));

    // Dark appearance: drawn again in the dark palette, without a parse.
    const int parses = view->loader().parseCount();
    view->setScheme(ColorScheme::dark);
    EXPECT_EQ(view->loader().parseCount(), parses);
    const QImage box = rowsOf<ReaderTodoRow>(*view)[1]->checkbox()->grab().toImage();
    EXPECT_EQ(box.pixelColor(box.width() / 2 - 4, box.height() / 2 + 4).rgb() & 0xffffff, 0x3DD68Cu);
}

TEST_F(NoteReaderViewTest, ChecksTogglesJumpsLinksAndAttachmentsReportThroughCallbacks)
{
    show(fixtureNote);
    const auto todos = rowsOf<ReaderTodoRow>(*view);
    ASSERT_EQ(todos.size(), 2);
    // The check box reports its checkbox ordinal, not the block's index.
    QTest::mouseClick(todos[1]->checkbox(), Qt::LeftButton);
    EXPECT_EQ(toggled, (QList<qint64> {1}));
    EXPECT_TRUE(todos[1]->checkbox()->isDone());
    EXPECT_FALSE(todos[0]->checkbox()->isDone());
    // The owner is capitalised after two spaces; the item's text keeps no wikilink brackets.
    EXPECT_TRUE(todos[0]->textView()->string().endsWith(u"  Ada"_qs)) << qPrintable(todos[0]->textView()->string());
    EXPECT_TRUE(todos[0]->textView()->string().contains(u"for Rail Pass"_qs));

    // A click on the link in the to-do text is reported.
    auto* text = todos[0]->textView();
    const int at = int(text->string().indexOf(u"tickets"_qs)) + 2;
    const QRectF glyph = text->layoutManager().boundingRectForGlyphRange(TextRange(at, 1));
    QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, glyph.center().toPoint());
    EXPECT_EQ(links, (QList<QUrl> {QUrl(u"https://example.com/tickets"_qs)}));

    // The table of contents jumps to headings by scroll identifier: Trip plan, Packing, Extras (a toggle heading), Last.
    const auto toc = rowsOf<ReaderTableOfContentsView>(*view)[0];
    ASSERT_EQ(toc->entryButtons().size(), 4);
    QTest::mouseClick(toc->entryButtons()[1], Qt::LeftButton);
    EXPECT_EQ(jumps, (QList<qint64> {2}));

    // The attachment chip opens its file inside the vault.
    QTest::mouseClick(rowsOf<ReaderAttachmentChip>(*view)[0], Qt::LeftButton);
    EXPECT_EQ(opened, (QList<QUrl> {QUrl::fromLocalFile(vault + u"/attachments/notes.pdf"_qs)}));

    // Double clicks on a stretch or an embed ask for edit mode; on a to-do row they do not.
    doubleClick(rowsOf<ReaderTableBlock>(*view)[0], QPoint(5, 5));
    EXPECT_EQ(doubleTaps, 1);
    doubleClick(todos[0], QPoint(40, 5));
    EXPECT_EQ(doubleTaps, 1);
    doubleClick(rowsOf<ReaderImageEmbedView>(*view)[0], QPoint(20, 20));
    EXPECT_EQ(doubleTaps, 2);
    auto* stretch = rowsOf<ReaderStretchView>(*view)[0]->textView();
    QTest::mouseClick(stretch->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseClick(stretch->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(doubleTaps, 3);
}

TEST_F(NoteReaderViewTest, ALinkToAFileOrAScriptIsNeverOpened)
{
    show(u"- [ ] read [the file](file:///etc/passwd), [run](javascript:alert(1)) or [visit](https://example.com/a)"_qs);
    auto* text = rowsOf<ReaderTodoRow>(*view)[0]->textView();
    for (const QString& label : {u"the file"_qs, u"run"_qs, u"visit"_qs}) {
        const int at = int(text->string().indexOf(label)) + 1;
        QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier,
            text->layoutManager().boundingRectForGlyphRange(TextRange(at, 1)).center().toPoint());
    }
    EXPECT_EQ(links, (QList<QUrl> {QUrl(u"https://example.com/a"_qs)}));
}

TEST(ReaderTodoRow, ADoneItemStrikesItsTextButNotItsOwner)
{
    ReaderTodoRow::Inputs in;
    in.todo = NoteBlock::Todo {true, u"ship it"_qs, 0, u"grace HOPPER"_qs};
    in.ink = Qt::black;
    in.soft = Qt::gray;
    const AttributedString text = ReaderTodoRow::text(in);
    EXPECT_EQ(text.string(), u"ship it  Grace Hopper"_qs);
    EXPECT_EQ(text.attributes(0).strikethrough(), 1);
    EXPECT_EQ(text.attributes(int(text.string().indexOf(u"  G"_qs))).strikethrough(), 0);
    EXPECT_EQ(text.attributes(text.length() - 1).foregroundColor(), QColor(Qt::gray));
    EXPECT_EQ(text.attributes(text.length() - 1).font()->weight(), QFont::Medium);
    in.todo.done = false;
    in.todo.owner.reset();
    EXPECT_EQ(ReaderTodoRow::text(in).string(), u"ship it"_qs);
    EXPECT_EQ(ReaderTodoRow::text(in).attributes(0).strikethrough(), 0);
}

TEST_F(NoteReaderViewTest, WithoutCallbacksTheControlsAreInert)
{
    view->onToggle = nullptr;
    view->onJumpToBlock = nullptr;
    show(u"<!-- toc -->\n# Only\n- [ ] task"_qs);
    auto* box = rowsOf<ReaderTodoRow>(*view)[0]->checkbox();
    EXPECT_FALSE(box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(toggled.isEmpty());
    const auto toc = rowsOf<ReaderTableOfContentsView>(*view)[0];
    ASSERT_EQ(toc->entryButtons().size(), 1);
    EXPECT_FALSE(toc->entryButtons()[0]->isEnabled());
    // A table of contents without headings shows its empty sentence and nothing to click.
    show(u"<!-- toc -->\nplain"_qs, u"/v/Other.md"_qs);
    const auto empty = rowsOf<ReaderTableOfContentsView>(*view)[0];
    EXPECT_TRUE(empty->entryButtons().isEmpty());
    QStringList texts;
    for (auto* label : empty->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_EQ(texts, (QStringList {ReaderTableOfContentsView::caption, ReaderTableOfContentsView::emptyText}));
}

TEST_F(NoteReaderViewTest, TogglesOpenOnClickAndFindOpensThemAroundTheMatch)
{
    const QString text = u"intro\n\n\n\n\n\n\n\n\n\n"_qs + uR"(<details>
<summary>Outer</summary>
<details>
<summary>Outer</summary>
the needle here
</details>
</details>
tail)"_qs + u"\n\n\n\n\n\n\n\n\n\n\n\n\n\nend"_qs;
    show(text);
    auto headers = rowsOf<ReaderToggleHeaderRow>(*view);
    ASSERT_EQ(headers.size(), 1);
    EXPECT_TRUE(headers[0]->isCollapsed());
    QTest::mouseClick(headers[0], Qt::LeftButton);
    QCoreApplication::processEvents();
    headers = rowsOf<ReaderToggleHeaderRow>(*view);
    ASSERT_EQ(headers.size(), 2); // the same titles keep separate states
    EXPECT_FALSE(headers[0]->isCollapsed());
    EXPECT_TRUE(headers[1]->isCollapsed());
    EXPECT_EQ(headers[1]->mapTo(view, QPoint(0, 0)).x(), 18);
    QTest::mouseClick(headers[0], Qt::LeftButton);
    EXPECT_EQ(rowsOf<ReaderToggleHeaderRow>(*view).size(), 1);

    // The match's block (14) is hidden: no anchor yet. Find moving to it opens both toggles.
    const NoteFindModel first(NoteBlockParser::visibleTexts(text), u"needle"_qs);
    view->setFind(first);
    EXPECT_FALSE(view->anchorRect(14)) << "the first find value is taken as it is";
    view->setFind(first.advanced());
    EXPECT_EQ(view->loader().collapsedFlips(), (QSet<int> {0, 1}));
    ASSERT_TRUE(view->anchorRect(14));
    area->resize(760, 120);
    QTest::qWait(50);
    const auto rect = view->anchorRect(14);
    ASSERT_TRUE(view->scrollTo(*area, 14, ReaderScroll::Alignment::centre));
    const QPoint inViewport = view->mapTo(area->viewport(), rect->topLeft());
    EXPECT_NEAR(inViewport.y() + rect->height() / 2, area->viewport()->height() / 2, 2);
    // Marker lines and blocks outside the note have no anchor.
    EXPECT_FALSE(view->anchorRect(11));
    EXPECT_FALSE(view->anchorRect(99));
    EXPECT_FALSE(view->anchorRect(-1));
}

TEST_F(NoteReaderViewTest, AnchorsInsideAStretchFollowTheMeasuredBlocksWhileFindHasMatches)
{
    QString text = u"# Head\n"_qs;
    for (int i = 0; i < 12; ++i)
        text += u"Paragraph %1 of a stretch long enough to wrap once or twice at this width of the column.\n"_qs.arg(i);
    text += u"the needle line"_qs;
    show(text);
    ASSERT_EQ(view->rows().size(), 1u);
    // Without matches every anchor of the stretch sits at its top.
    EXPECT_EQ(view->anchorRect(13)->top(), view->anchorRect(0)->top());
    const NoteFindModel find(NoteBlockParser::visibleTexts(text), u"needle"_qs);
    view->setFind(find);
    const auto last = view->anchorRect(13);
    ASSERT_TRUE(last);
    EXPECT_GT(last->top(), view->anchorRect(1)->top() + 100);
    EXPECT_GT(last->height(), 0);
    const qint64 measured = view->anchorCache().measureCount();
    view->setFind(find.advanced()); // stepping between matches reuses the measurement
    view->anchorRect(13);
    EXPECT_EQ(view->anchorCache().measureCount(), measured);
    area->resize(600, 600); // a new width measures again
    QTest::qWait(50);
    view->anchorRect(13);
    EXPECT_EQ(view->anchorCache().measureCount(), measured + 1);
    // A jump puts the block's top at the top of the viewport.
    area->resize(600, 150);
    QTest::qWait(50);
    ASSERT_TRUE(view->scrollTo(*area, 6, ReaderScroll::Alignment::top));
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
    EXPECT_NEAR(view->mapTo(area->viewport(), view->anchorRect(6)->topLeft()).y(), 0, 1);
}

// A long list is one stretch laid out only as far as the window has shown; each item the page reaches, by
// scrolling or by find, sits where a layout of the whole text puts it, and the stretch ends as tall as that.
TEST_F(NoteReaderViewTest, ALongListIsLaidOutAsFarAsShownAndEachItemSitsWhereAWholeLayoutPutsIt)
{
    const int items = 4000;
    const int needle = 3700;
    QString text;
    for (int i = 0; i < items; ++i)
        text += i == needle ? u"- the needle item\n"_qs
            : i % 7 == 3    ? u"- item %1 with words enough to wrap onto a second line at this width of the column\n"_qs.arg(i)
                            : u"- item %1\n"_qs.arg(i);
    text += u"- the last item"_qs;
    const auto whole = [](ReaderStretchView& stretch) {
        auto* view = ReaderStretchView::makeTextStack(stretch.width());
        const TextStorage& storage = stretch.textView()->textStorage();
        view->setAttributedString(storage.attributedSubstring(TextRange(0, storage.length())));
        view->layoutManager().ensureLayoutForTextContainer();
        return std::unique_ptr<ReaderStretchTextView>(view);
    };
    const auto inkRows = [&](ReaderStretchView& stretch, int top, int height) {
        const QPoint at = stretch.mapTo(area->viewport(), QPoint(0, top));
        const QImage shot = area->viewport()->grab(QRect(0, at.y(), area->viewport()->width(), height)).toImage();
        return test::inkBounds(shot, 128);
    };

    show(text);
    ASSERT_EQ(view->rows().size(), 1u);
    ReaderStretchView* stretch = rowsOf<ReaderStretchView>(*view)[0];
    LayoutManager& layout = stretch->textView()->layoutManager();
    EXPECT_LT(layout.laidOutParagraphCount(), 400) << "only the shown part is laid out at open";
    EXPECT_TRUE(stretch->isPartlyEstimated());

    // The wheel over the text scrolls the page.
    QScrollBar* bar = area->verticalScrollBar();
    QWidget* textViewport = stretch->textView()->viewport();
    QWheelEvent wheel(QPointF(40, 40), textViewport->mapToGlobal(QPointF(40, 40)), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel); // as a mouse's: only those travel up to the page
    qApp->notify(textViewport, &wheel);
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(stretch->textView()->verticalScrollBar()->value(), stretch->textWindow().top());

    // Page by page to the end: the stretch grows to the whole layout's height and the last item is drawn there.
    for (int step = 0; step < 2000 && bar->value() < bar->maximum(); ++step) {
        bar->setValue(bar->value() + area->viewport()->height());
        QCoreApplication::processEvents();
    }
    auto reference = whole(*stretch);
    LayoutManager& exact = reference->layoutManager();
    EXPECT_FALSE(stretch->isPartlyEstimated());
    EXPECT_EQ(stretch->height(), int(std::ceil(exact.usedRectForTextContainer().height() - 1e-9)));
    for (int p : {0, 1000, items - 1, items})
        EXPECT_DOUBLE_EQ(layout.paragraphTop(p), exact.paragraphTop(p)) << p;
    const int lastTop = int(exact.paragraphTop(items));
    EXPECT_TRUE(stretch->textWindow().contains(QPoint(10, lastTop)));
    EXPECT_FALSE(inkRows(*stretch, lastTop, 20).isEmpty()) << "the last item is drawn at its place";

    // Opened again, find goes straight to an item far down: it is centred, and the text there is that item's.
    show(text, u"/v/Again.md"_qs);
    bar->setValue(0);
    view->setFind(NoteFindModel(NoteBlockParser::visibleTexts(text), u"needle"_qs));
    QCoreApplication::processEvents(); // the page scrolls on the next turn, as the note page does
    stretch = rowsOf<ReaderStretchView>(*view)[0];
    ASSERT_TRUE(stretch->isPartlyEstimated());
    ASSERT_TRUE(view->scrollTo(*area, needle, ReaderScroll::Alignment::centre));
    QCoreApplication::processEvents();
    reference = whole(*stretch);
    const auto anchor = view->anchorRect(needle);
    ASSERT_TRUE(anchor);
    const int needleTop = int(reference->layoutManager().paragraphTop(needle));
    const QRect inStretch(stretch->mapFrom(view, anchor->topLeft()), anchor->size());
    EXPECT_NEAR(inStretch.top(), needleTop, 13); // the anchor starts at the text's top, below the gap
    EXPECT_NEAR(view->mapTo(area->viewport(), anchor->center()).y(), area->viewport()->height() / 2, 2);
    ReaderStretchTextView* shownText = stretch->textView();
    const QPoint inText = shownText->viewport()->mapFrom(view, anchor->center());
    const int index = shownText->characterIndexForInsertion(shownText->viewPoint(inText));
    EXPECT_EQ(shownText->textStorage().paragraphIndex(index), needle) << qPrintable(shownText->string().mid(index, 20));
    EXPECT_FALSE(inkRows(*stretch, inStretch.top(), inStretch.height()).isEmpty());

    // Copy takes the whole stretch, the parts never shown included.
    shownText->selectAll();
    QMimeData copied;
    ASSERT_TRUE(shownText->writeSelection(copied));
    EXPECT_TRUE(copied.text().startsWith(u"\u2022  item 0\n"_qs)) << qPrintable(copied.text().left(40));
    EXPECT_TRUE(copied.text().contains(u"item 2500"_qs));
}

// Per character of a stretch: 0 unmarked, 1 a match, 2 the current match.
QList<int> markStates(LayoutManager& layout, int length)
{
    QList<int> states(length, 0);
    for (int i = 0; i < length; ++i)
        if (const auto bg = layout.temporaryAttributes(i).backgroundColor())
            states[i] = *bg == Brand::yellow() ? 2 : 1;
    return states;
}

TEST_F(NoteReaderViewTest, ALongStretchShownFromItsFirstScreenEndsAsIfBuiltWhole)
{
    const QString part = u"## Heading\n- item with **bold** and [[a link]]\n  1. ordered\n```\ncode line\n```\n"
                         "> a quote with `code`\n\tplain words\n\n"_qs;
    struct Shape {
        const char* name;
        QString text;
        QString query;
    };
    const Shape shapes[] = {
        {"items and blank lines", u"- a\n\n"_qs.repeated(2000), u"a"_qs},
        {"items opening fences", u"- ```\n"_qs.repeated(2000), u"-"_qs},
        {"items nested by tabs", u"- a\n\t- b\n\t\t- c\n\t\tlazy\n"_qs.repeated(600), u"c"_qs},
        {"items over fences", u"+ a\n  ```\n"_qs.repeated(1200), u"a"_qs},
        {"quotes", u"> [[x\n"_qs.repeated(2500), u"x"_qs},
        {"pipes", u"| [[x |\n"_qs.repeated(2500), u"x"_qs},
        {"mixed", part.repeated(150) + u"| A | B |\n| - | - |\n| 1 | 2 |\n![[map.png]]\n"_qs + part.repeated(150),
            u"code"_qs},
    };
    const Pal pal(ColorScheme::light);
    QScrollBar* bar = area->verticalScrollBar();
    int id = 0;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QString text = u"# Title\n"_qs + shape.text;
        // Find's blocks come from the parse the reader makes for itself.
        const int parses = ReaderNoteParse::parseCount();
        view->setNote(u"/v/Shape%1.md"_qs.arg(++id), text);
        const NoteFindModel find
            = NoteFindModel(ReaderFindBlocks::resolve(text, false), shape.query).advanced().advanced();
        view->setFind(find);
        ASSERT_TRUE(test::waitFor([&] { return !view->loader().isParsing(); }, 10000));
        EXPECT_EQ(ReaderNoteParse::parseCount(), parses + 1);
        area->show();
        bar->setValue(0);
        const auto stretches = rowsOf<ReaderStretchView>(*view);
        ASSERT_FALSE(stretches.isEmpty());
        const auto building = [&] {
            return std::any_of(stretches.begin(), stretches.end(), [](ReaderStretchView* v) { return v->isBuilding(); });
        };
        ASSERT_TRUE(test::waitFor([&] { return !building(); }, 20000));
        EXPECT_TRUE(std::any_of(stretches.begin(), stretches.end(),
            [](ReaderStretchView* v) { return v->buildFigures().slices > 0; }))
            << "the long stretch was added to in slices";

        // Page by page, as a reader reaches the end: every stretch is passed and laid out.
        for (int step = 0; step < 5000 && bar->value() < bar->maximum(); ++step) {
            bar->setValue(bar->value() + area->viewport()->height());
            QCoreApplication::processEvents();
        }
        int lastMaximum = -1;
        ASSERT_TRUE(test::waitFor([&] {
            const bool settled = bar->maximum() == lastMaximum && bar->value() == lastMaximum
                && std::none_of(stretches.begin(), stretches.end(),
                    [](ReaderStretchView* v) { return v->isPartlyEstimated(); });
            lastMaximum = bar->maximum();
            bar->setValue(bar->maximum());
            return settled;
        }));
        for (size_t row = 0; row < view->rows().size(); ++row) {
            const auto& placed = view->rows()[row];
            const auto* segment = std::get_if<ReaderStretch::Stretch>(&placed.row.segment);
            if (!segment)
                continue;
            QWidget* rowWidget = view->rowWidgets()[int(row)];
            auto* stretch = qobject_cast<ReaderStretchView*>(rowWidget);
            if (!stretch)
                stretch = rowWidget->findChild<ReaderStretchView*>();
            ASSERT_TRUE(stretch);
            // Built whole, from scratch, as one string.
            const ReaderStretchStyle::Marked whole
                = ReaderStretchStyle::buildMarked(segment->blocks, placed.startIndex, find, pal.ink, pal.soft);
            std::unique_ptr<ReaderStretchTextView> reference(ReaderStretchView::makeTextStack(stretch->width()));
            reference->setAttributedString(whole.text);
            reference->layoutManager().ensureLayoutForTextContainer();
            const TextStorage& shown = stretch->textView()->textStorage();
            const TextStorage& built = reference->textStorage();
            ASSERT_EQ(shown.string(), built.string());
            EXPECT_TRUE(shown.attributedSubstring(TextRange(0, shown.length()))
                == built.attributedSubstring(TextRange(0, built.length())));
            QList<int> expected(built.length(), 0);
            for (const ReaderStretchStyle::Mark& mark : whole.marks)
                for (int k = 0; k < mark.range.length; ++k)
                    expected[mark.range.location + k] = mark.current ? 2 : 1;
            EXPECT_EQ(markStates(stretch->textView()->layoutManager(), shown.length()), expected);
            LayoutManager& exact = reference->layoutManager();
            EXPECT_FALSE(stretch->isPartlyEstimated());
            EXPECT_EQ(stretch->height(), int(std::ceil(exact.usedRectForTextContainer().height() - 1e-9)));
            const int last = shown.paragraphCount() - 1;
            EXPECT_DOUBLE_EQ(stretch->textView()->layoutManager().paragraphTop(last), exact.paragraphTop(last));
        }
    }
}

TEST_F(NoteReaderViewTest, ReachingPastTheBuiltPartOfAStretchBuildsItAtOnce)
{
    const QString text = u"# Title\n"_qs + u"- item\n\n"_qs.repeated(3000) + u"the last words"_qs;
    // Everything selected and copied before the event loop ran a slice.
    view->setNote(u"/v/Long.md"_qs, text);
    ASSERT_TRUE(test::waitFor([&] { return !view->loader().isParsing(); }, 10000));
    ReaderStretchView* stretch = rowsOf<ReaderStretchView>(*view).value(0);
    ASSERT_TRUE(stretch);
    ASSERT_TRUE(stretch->isBuilding());
    stretch->textView()->selectAll();
    QMimeData copied;
    ASSERT_TRUE(stretch->textView()->writeSelection(copied));
    EXPECT_TRUE(copied.text().trimmed().endsWith(u"the last words"_qs)) << qPrintable(copied.text().right(30));

    view->setNote(u"/v/Long again.md"_qs, text);
    ASSERT_TRUE(test::waitFor([&] { return !view->loader().isParsing(); }, 10000));
    stretch = rowsOf<ReaderStretchView>(*view).value(0);
    ASSERT_TRUE(stretch);
    ASSERT_TRUE(stretch->isBuilding());
    // Shown and dragged to the end before the event loop ran a slice.
    area->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_FALSE(stretch->isBuilding());
    EXPECT_EQ(stretch->buildFigures().slices, 0);
    EXPECT_TRUE(stretch->textView()->string().endsWith(u"the last words\n"_qs));
}

TEST_F(NoteReaderViewTest, FindHighlightsShowInToDoRowsWithMarkdownAsTyped)
{
    const QString text = u"- [ ] call **Ada** about go\n- [ ] nothing here"_qs;
    show(text);
    view->setFind(NoteFindModel(NoteBlockParser::visibleTexts(text), u"ada"_qs));
    const auto todos = rowsOf<ReaderTodoRow>(*view);
    ASSERT_EQ(todos.size(), 2);
    EXPECT_EQ(todos[0]->textView()->string(), u"call **Ada** about go"_qs);
    const int at = int(todos[0]->textView()->string().indexOf(u"Ada"_qs));
    EXPECT_EQ(todos[0]->textView()->textStorage().attributes(at).backgroundColor(), Brand::yellow());
    EXPECT_EQ(todos[1]->textView()->string(), u"nothing here"_qs);
    view->setFind(NoteFindModel());
    EXPECT_EQ(rowsOf<ReaderTodoRow>(*view)[0]->textView()->string(), u"call Ada about go"_qs);
}

TEST_F(NoteReaderViewTest, BadEmbedsShowTheMissingNoticeAndReadNothingOutside)
{
    const QString outside = test::makeTempDir(u"outside"_qs);
    QImage(40, 40, QImage::Format_RGB32).save(outside + u"/secret.png"_qs);
    ASSERT_TRUE(QFile::link(outside + u"/secret.png"_qs, vault + u"/attachments/escape.png"_qs));
    ASSERT_TRUE(QFile::link(outside + u"/secret.png"_qs, vault + u"/attachments/escape.pdf"_qs));
    show(u"![[../secret.png]]\n![[escape.png]]\n![[escape.pdf]]\n![[.hidden.png]]\n![[gone.png]]"_qs);
    QStringList texts;
    for (auto* row : rowsOf<ReaderMissingAttachmentRow>(*view))
        texts << row->text();
    EXPECT_EQ(texts, (QStringList {u"Missing file: ../secret.png"_qs, u"Missing file: escape.png"_qs,
                         u"Missing file: escape.pdf"_qs, u"Missing file: .hidden.png"_qs, u"Missing file: gone.png"_qs}));
    EXPECT_EQ(view->imageCache().decodeCount(), 0);
    // Without a vault every embed is missing.
    view->setVaultRoot(std::nullopt);
    show(u"![[map.png]]"_qs, u"/v/Map.md"_qs);
    EXPECT_EQ(rowsOf<ReaderMissingAttachmentRow>(*view).size(), 1);
}

TEST_F(NoteReaderViewTest, AHugeNoteShowsWithoutBlockingTheMainThread)
{
    QString huge;
    for (int i = 0; i < 60000; ++i)
        huge += (i % 50 == 0 ? u"## Section %1\n"_qs : u"Line %1 of a long note with [[a link]].\n"_qs).arg(i);
    QElapsedTimer timer;
    timer.start();
    view->setNote(u"/v/Huge.md"_qs, huge);
    EXPECT_LT(timer.elapsed(), 500);
    ASSERT_TRUE(test::waitFor([&] { return !view->loader().isParsing(); }, 60000));
    EXPECT_EQ(view->blocks().size(), 60001u); // the last line feed ends in an empty line
    EXPECT_EQ(view->rows().size(), 1u);
}

TEST_F(NoteReaderViewTest, LooksAsStored)
{
    area->resize(760, 1500);
    show(fixtureNote);
    QCoreApplication::processEvents();
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(test::matchesStoredImage(shot, u"window/notereader/tests/data/reader-light.png"_qs, 0.03));
}
