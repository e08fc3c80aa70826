// What the note page hands the second text view beside its text (find marks, unfolds, the provenance gutter, file
// drops and their embeds) and the chevrons it paints over the text.
#include "editor/textview2/MarkdownTextView2.h"
#include "editor/textview2/TextView2StyleController.h"

#include "editor/markdown/ChevronPaint.h"
#include "editor/text/LayoutManager.h"
#include "vault/folders/NoteProvenance.h"

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

class TextView2Page : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(900, 600);
        QObject::connect(&view, &MarkdownTextView2::textEdited, [this](const QString& t) { written = t; });
        view.show();
    }
    MarkdownTextView2HostTextView& tv() { return view.textView(); }
    void load(const QString& text, int caret)
    {
        view.setText(text);
        tv().setSelectedRange(TextRange(caret, 0));
        tv().flushPendingLayout();
    }
    // The chrome over the text, alone, on a clear image of the view's size.
    QImage foreground(ColorScheme scheme, std::optional<TextRange> hovered = std::nullopt)
    {
        QImage image(tv().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(-tv().visibleRect().topLeft());
        tv().chrome().paintForeground(painter, tv(), scheme, tv().styleController().collapsedHeadings(), hovered);
        return image;
    }
    // The most opaque colour inside a view rectangle.
    QColor inkIn(const QImage& image, const QRectF& viewRect)
    {
        const QRect r = viewRect.translated(-tv().visibleRect().topLeft()).toAlignedRect() & image.rect();
        QColor best(Qt::transparent);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = QColor::fromRgba(image.pixel(x, y));
                if (c.alpha() > best.alpha())
                    best = c;
            }
        return best;
    }
    static bool sameInk(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
            && std::abs(a.blue() - b.blue()) <= 2 && a.alpha() > 200;
    }
    MarkdownTextView2 view;
    QString written;
};

TEST_F(TextView2Page, ChevronsArePaintedForHeadingsAndTogglesWithTheHoverInkOnlyForTheHoveredHeading)
{
    const QString text = QStringLiteral("# One\nbody\n\n<details>\n<summary>A toggle</summary>\ninside\n</details>\n\nend");
    load(text, int(text.size()));
    const auto headings = tv().chrome().visibleChevrons(tv(), tv().styleController().collapsedHeadings());
    ASSERT_EQ(headings.size(), 1u);
    const auto toggles = tv().chrome().visibleToggleChevrons(tv());
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0].line, 4) << "on the summary line";
    // The heading's in the margin before its text; the toggle's at the start of its title line, within it.
    const LayoutFragment summary = tv().layoutManager().layoutFragmentForParagraph(4, true);
    const QRectF summaryFrame = summary.frame.translated(tv().textContainerOrigin());
    EXPECT_LT(headings[0].rect.right(), tv().textContainerOrigin().x());
    EXPECT_GE(toggles[0].rect.left(), tv().textContainerOrigin().x() - 0.5);
    EXPECT_GE(toggles[0].rect.top(), summaryFrame.top());
    EXPECT_LE(toggles[0].rect.bottom(), summaryFrame.bottom());
    EXPECT_EQ(toggles[0].rect.size(), ChevronPaint::openSize);

    const TextRange marker(headings[0].location, headings[0].length);
    const struct {
        ColorScheme scheme;
        std::optional<TextRange> hovered;
        QColor heading;
    } rows[] = {
        {ColorScheme::light, std::nullopt, ChevronPaint::chevronInk(ColorScheme::light)},
        {ColorScheme::dark, std::nullopt, ChevronPaint::chevronInk(ColorScheme::dark)},
        {ColorScheme::light, marker, ChevronPaint::hoveredChevronInk(ColorScheme::light)},
        {ColorScheme::dark, marker, ChevronPaint::hoveredChevronInk(ColorScheme::dark)},
        {ColorScheme::light, TextRange(marker.location + 1, marker.length), ChevronPaint::chevronInk(ColorScheme::light)},
    };
    for (const auto& row : rows) {
        const QImage image = foreground(row.scheme, row.hovered);
        EXPECT_TRUE(sameInk(inkIn(image, headings[0].rect), row.heading))
            << "heading chevron " << inkIn(image, headings[0].rect).name().toStdString();
        EXPECT_TRUE(sameInk(inkIn(image, toggles[0].rect), ChevronPaint::chevronInk(row.scheme)))
            << "toggle chevron " << inkIn(image, toggles[0].rect).name().toStdString();
    }
    // A fold turns the heading's chevron to point right in its tall box.
    tv().styleController().collapsedHeadings().insert(headings[0].ordinal);
    const auto folded = tv().chrome().visibleChevrons(tv(), tv().styleController().collapsedHeadings());
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_TRUE(folded[0].folded);
    EXPECT_EQ(folded[0].rect.size(), ChevronPaint::foldedSize);
}

TEST_F(TextView2Page, FindMarksStayOutOfTheTextAndANewTokenRevealsTheCurrentMatch)
{
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << QStringLiteral("line %1 of prose").arg(i);
    lines << QStringLiteral("the needle is here");
    const QString text = lines.join(u'\n');
    load(text, 0);
    const int at = int(text.indexOf(QStringLiteral("needle")));
    EditorFindHighlight highlight;
    highlight.ranges = {{0, 4}, {at, 6}};
    highlight.currentIndex = 1;
    highlight.revealToken = 1;
    view.setFindHighlight(highlight);
    tv().flushPendingLayout();
    EXPECT_TRUE(tv().visibleRect().intersects(tv().caretRect(at, Affinity::downstream))) << "not revealed";
    const auto background = [&](int index) { return tv().layoutManager().temporaryAttributes(index).backgroundColor(); };
    ASSERT_TRUE(background(at));
    EXPECT_EQ(background(at)->alpha(), 255) << "the current match is marked in full";
    ASSERT_TRUE(background(0));
    EXPECT_LT(background(0)->alpha(), 255);
    EXPECT_EQ(tv().string(), text);
    EXPECT_TRUE(written.isEmpty()) << "marks are no edit";

    // The same token again leaves the scroll where the reader put it; no ranges clear the marks.
    tv().scrollRangeToVisible(TextRange(0, 0));
    highlight.ranges = {};
    highlight.currentIndex.reset();
    view.setFindHighlight(highlight);
    EXPECT_FALSE(background(at));
    EXPECT_FALSE(tv().visibleRect().intersects(tv().caretRect(at, Affinity::downstream)));
}

TEST_F(TextView2Page, AnUnfoldRequestOpensOnlyTheNamedHeadings)
{
    load(QStringLiteral("# One\nbody one\n# Two\nbody two"), 0);
    QSet<int>& folded = tv().styleController().collapsedHeadings();
    const auto chevrons = tv().chrome().visibleChevrons(tv(), folded);
    ASSERT_EQ(chevrons.size(), 2u);
    folded = {chevrons[0].ordinal, chevrons[1].ordinal};
    view.expandHeadings({chevrons[1].ordinal});
    EXPECT_EQ(tv().styleController().collapsedHeadings(), QSet<int> {chevrons[0].ordinal});
}

TEST_F(TextView2Page, TheProvenanceGutterBarsTheModelsUnchangedLines)
{
    const QString text = QStringLiteral("Summary from the call\n\nTyped by hand\n");
    load(text, int(text.size()));
    ProvenanceIndex index;
    index.rows.insert(0, {0, NoteProvenance::contentHash(QStringLiteral("Summary from the call")), BlockOrigin::ai(2, 3)});
    view.setProvenance(index);
    ASSERT_EQ(tv().provenanceBars().size(), 1u);
    EXPECT_EQ(tv().provenanceBars().front().lineRange, TextRange(0, 21));
    // Editing the line takes its bar away, undoing it brings it back.
    tv().setSelectedRange(TextRange(7, 0));
    tv().insertText(QStringLiteral("!"));
    EXPECT_TRUE(tv().provenanceBars().empty());
    tv().undo();
    EXPECT_EQ(tv().provenanceBars().size(), 1u);
    view.setProvenance(ProvenanceIndex::empty());
    EXPECT_TRUE(tv().provenanceBars().empty());
}

TEST_F(TextView2Page, FilesDropToTheReceiverAndTheirEmbedsGoInAsOneUndoableEdit)
{
    load(QStringLiteral("one\ntwo"), 0);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
    const QPointF point = tv().widgetPoint(tv().caretRect(4, Affinity::downstream).center());
    // Without a receiver a file drag is not claimed.
    QDragEnterEvent unclaimed(point.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(tv().viewport(), &unclaimed);
    EXPECT_FALSE(unclaimed.isAccepted() && unclaimed.dropAction() == Qt::CopyAction && !files.hasText());

    std::vector<std::optional<QList<QUrl>>> states;
    QObject::connect(&tv(), &MarkdownTextView2HostTextView::fileDragStateChanged,
        [&](const std::optional<QList<QUrl>>& urls) { states.push_back(urls); });
    std::optional<int> droppedAt;
    QObject::connect(&tv(), &MarkdownTextView2HostTextView::filesDropped, [&](EditorFileDrop* drop) {
        droppedAt = drop->index();
        drop->answer(true);
    });
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(tv().viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(point, Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(tv().viewport(), &drop);
    EXPECT_EQ(droppedAt, 4);
    ASSERT_FALSE(states.empty());
    EXPECT_TRUE(states.front().has_value());
    EXPECT_FALSE(states.back().has_value()) << "the drag state ends with the drop";
    EXPECT_EQ(tv().string(), QStringLiteral("one\ntwo")) << "the files are the receiver's";

    // The page's embed text arrives whole; it reaches the binding and one undo takes it back.
    const QString embedded = QStringLiteral("one\n![[a.png]]\ntwo");
    view.applyWholeDocumentReplacement(embedded, 14);
    EXPECT_EQ(tv().string(), embedded);
    EXPECT_EQ(written, embedded);
    EXPECT_EQ(tv().selectedRange(), TextRange(14, 0));
    tv().undo();
    EXPECT_EQ(tv().string(), QStringLiteral("one\ntwo"));
}

} // namespace

namespace {

// Closing the page with the keyboard in the text: the hiding sends the text a focus out after the view's tools
// are gone.
TEST(TextView2Lifetime, AViewDestroyedWithTheKeyboardInItsTextLeavesQuietly)
{
    auto* view = new MarkdownTextView2;
    view->resize(600, 400);
    view->setText(QStringLiteral("# Title\n\n- [ ] a task"));
    view->show();
    view->activateWindow();
    view->textView().setFocus();
    for (int i = 0; i < 20 && !view->textView().hasFocus(); ++i)
        QApplication::processEvents();
    ASSERT_TRUE(view->textView().hasFocus());
    delete view;
}

} // namespace

namespace {

// A menu taller than the room on either side of its line shrinks into the room below and scrolls there, rather
// than covering the line being typed on.
TEST_F(TextView2Page, TheSlashMenuShrinksIntoTheRoomBesideItsLineRatherThanCoverIt)
{
    view.resize(600, 330);
    QStringList lines;
    for (int i = 0; i < 6; ++i)
        lines << QStringLiteral("Line %1").arg(i) << QString();
    const QString text = lines.join(u'\n');
    load(text, 0);
    const int at = int(text.indexOf(QStringLiteral("Line 2")));
    tv().setSelectedRange(TextRange(at, 0));
    tv().insertText(QStringLiteral("\n"));
    tv().setSelectedRange(TextRange(at, 0));
    tv().insertText(QStringLiteral("/"));
    auto* menu = tv().viewport()->findChild<QWidget*>(QStringLiteral("textView2SlashMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    const QRectF caret = tv().caretRect(at, Affinity::downstream);
    const QRectF line(tv().widgetPoint(caret.topLeft()), caret.size());
    EXPECT_FALSE(QRectF(menu->geometry()).intersects(line))
        << "menu " << menu->geometry().y() << "+" << menu->geometry().height() << ", line " << line.top();
    EXPECT_GE(menu->height(), 120);
}

} // namespace

namespace {

// The lines of a folded section keep their concealed markers but show nothing: no box, bullet or number, and a
// press where they collapsed ticks nothing.
TEST_F(TextView2Page, AFoldedSectionPaintsNoListMarks)
{
    const QString text = QStringLiteral("# Lists\n- a bullet\n1. first\n- [ ] open\n- [x] done\n# Next\n- [ ] after");
    load(text, int(text.size()));
    ASSERT_EQ(MarkdownTextView2Chrome::visibleListMarks(tv()).size(), 5u);
    const auto chevrons = tv().chrome().visibleChevrons(tv(), tv().styleController().collapsedHeadings());
    ASSERT_EQ(chevrons.size(), 2u);
    tv().styleController().collapsedHeadings().insert(chevrons[0].ordinal);
    tv().styleController().restyleAll();
    tv().flushPendingLayout();
    const auto marks = MarkdownTextView2Chrome::visibleListMarks(tv());
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].lineStart, int(text.indexOf(QStringLiteral("- [ ] after"))));
}

} // namespace
