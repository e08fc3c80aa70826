#include "foundation/SerialQueue.h"
#include "services/CrashSentinel.h"
#include "testing/TestEnv.h"
#include "vault/notes/NoteLoadTicket.h"
#include "vault/notes/NoteOpenBreadcrumb.h"
#include "vault/notes/NoteOpenMachine.h"
#include "vault/notes/NoteOpenSkeletonView.h"
#include "vault/notes/NoteOpeningPane.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWindow>
#include <gtest/gtest.h>
#include <mutex>

using namespace tollvane;
using namespace tollvane::test;

TEST(NoteLoadTicket, AnOvertakenLoadIsNotCurrent)
{
    NoteLoadTicket ticket;
    const qint64 first = ticket.issue();
    const qint64 second = ticket.issue();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_FALSE(ticket.isCurrent(first)); // even when its result arrives first
    EXPECT_TRUE(ticket.isCurrent(second));
}

TEST(NoteOpenMachine, LateReadyReportsChangeNothing)
{
    NoteOpenMachine machine;
    EXPECT_EQ(machine.phase, NoteOpenPhase::idle());
    machine.markReady("A");
    EXPECT_EQ(machine.phase, NoteOpenPhase::idle());
    machine.begin("A");
    machine.begin("B");
    machine.markReady("A");
    EXPECT_EQ(machine.phase, NoteOpenPhase::opening("B"));
    machine.markReady("B");
    EXPECT_EQ(machine.phase, NoteOpenPhase::ready("B"));
    EXPECT_TRUE(machine.isOpening("B"));
    EXPECT_FALSE(machine.isOpening("A"));
}

namespace {

// A transcript parser for the breadcrumb: lines "Name: words" are speaker turns.
NoteOpenBreadcrumb::Parsers speakerLines(int* visibleCalls = nullptr)
{
    NoteOpenBreadcrumb::Parsers parsers;
    parsers.transcriptHasTurns = [](const QString& transcript) {
        for (const QString& line : transcript.split('\n'))
            if (line.indexOf(':') > 0)
                return true;
        return false;
    };
    parsers.visibleTexts = [visibleCalls](const QString&) {
        if (visibleCalls)
            ++*visibleCalls;
    };
    return parsers;
}

} // namespace

TEST(NoteOpenBreadcrumb, TextsNameTheNoteAndHowItIsDrawn)
{
    EXPECT_EQ(NoteOpenBreadcrumb::slotText("meetings/Standup.md", "meetings"), "meetings/Standup.md [meeting]");
    EXPECT_EQ(
        NoteOpenBreadcrumb::slotText("Meetings/Weekly/x.md", "Meetings/Weekly"), "Meetings/Weekly/x.md [meeting]");
    EXPECT_EQ(NoteOpenBreadcrumb::slotText("Projects/x.md", "Projects"), "Projects/x.md [note]");
    EXPECT_EQ(NoteOpenBreadcrumb::slotText("  \n", "meetings"), "unknown [meeting]");
    EXPECT_EQ(NoteOpenBreadcrumb::text(" ", NoteOpenBreadcrumb::Kind::note), "unknown [note]");

    int visible = 0;
    const auto parsers = speakerLines(&visible);
    using K = NoteOpenBreadcrumb::Kind;
    EXPECT_EQ(NoteOpenBreadcrumb::kind("Projects", "## Transcript\nAnn: hi", parsers), K::note);
    EXPECT_EQ(NoteOpenBreadcrumb::kind("meetings", "no transcript here", parsers), K::meetingPlain);
    EXPECT_EQ(NoteOpenBreadcrumb::kind("meetings", "intro\n## Transcript\njust words", parsers), K::meetingPlain);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(
        NoteOpenBreadcrumb::kind("meetings", "intro\n## Transcript\nAnn: hi\nBo: hello", parsers), K::meetingBubbles);
    EXPECT_EQ(visible, 1);
}

TEST(NoteOpenBreadcrumb, RecordWritesTheSentinelAtOnceAndTheLogLineOnTheQueue)
{
    CrashSentinel sentinel(makeTempDir("sentinel"));
    SerialQueue queue("test.breadcrumb");
    std::mutex mutex;
    QStringList lines;
    NoteOpenBreadcrumb::record(
        "meetings/Standup.md", "meetings", "## Transcript\nAnn: hi",
        [&](const QString& line) {
            std::lock_guard lock(mutex);
            lines << line;
        },
        [&](const OpenedNote& note) { sentinel.recordBreadcrumb(note); }, queue, speakerLines());
    EXPECT_EQ(sentinel.consumeBreadcrumb(), QString("meetings/Standup.md [meeting]"));
    queue.drain();
    std::lock_guard lock(mutex);
    EXPECT_EQ(lines, QStringList {QString::fromUtf8("note opened: meetings/Standup.md [meeting_bubbles]")});
}

TEST(NoteOpenSkeleton, FiveLinesThatKeepTheirPlaceWhateverTheSize)
{
    const auto rects = NoteOpenSkeletonMetrics::lineRects();
    ASSERT_EQ(rects.size(), 5);
    const double h = NoteOpenSkeletonMetrics::lineHeight();
    EXPECT_EQ(h, std::ceil(h));
    EXPECT_EQ(rects[0], QRectF(69, 4, 720 * 0.92, h));
    EXPECT_EQ(rects[4].top(), 4 + 4 * (h + 8));
    EXPECT_DOUBLE_EQ(rects[3].width(), 432);
    EXPECT_EQ(NoteOpenShimmer::locations(0), (std::array<double, 3> {-1, -0.5, 0}));
    EXPECT_EQ(NoteOpenShimmer::locations(1), (std::array<double, 3> {1, 1.5, 2}));

    NoteOpenSkeletonView still(false);
    EXPECT_EQ(still.objectName(), "note-open-skeleton");
    EXPECT_EQ(still.accessibleName(), "Loading note");
    const auto render = [](QWidget& w, QSize size) {
        w.resize(size);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage small = render(still, {900, 200});
    const QImage wide = render(still, {1400, 300});
    const QPoint inside(70, 10), right(69 + 720 * 0.92 + 5, 10), gap(80, int(4 + h + 4));
    EXPECT_GT(qAlpha(small.pixel(inside)), 0);
    EXPECT_EQ(small.pixel(inside), wide.pixel(inside));
    EXPECT_EQ(qAlpha(wide.pixel(right)), 0);
    EXPECT_EQ(qAlpha(wide.pixel(gap)), 0);
    EXPECT_FALSE(still.isAnimated());

    NoteOpenSkeletonView moving(true);
    moving.resize(900, 200);
    ASSERT_TRUE(waitFor([&] { return moving.sweepProgress() > 0.05; }, 3000));
}

TEST(NoteOpeningPane, SwitchingQuicklyMountsOnlyTheLastNotesEditor)
{
    QStringList built;
    std::function<void()> readyOfB;
    NoteOpeningPane pane(
        "A",
        [&](std::function<void()> ready) -> QWidget* {
            built << "editor";
            readyOfB = ready;
            return new QLabel("editor");
        },
        true);
    pane.resize(800, 400);
    pane.show();
    EXPECT_EQ(pane.machine().phase, NoteOpenPhase::opening("A"));
    EXPECT_FALSE(pane.showsEditor()); // the skeleton is shown at once
    EXPECT_TRUE(pane.skeleton()->isVisible());
    pane.setNoteID("B"); // before A's mount has run
    ASSERT_TRUE(waitFor([&] { return pane.showsEditor(); }, 2000));
    EXPECT_EQ(built.size(), 1);
    EXPECT_EQ(pane.mountedID(), QString("B"));
    pane.markReady("A");
    EXPECT_EQ(pane.machine().phase, NoteOpenPhase::opening("B"));
    readyOfB();
    EXPECT_EQ(pane.machine().phase, NoteOpenPhase::ready("B"));
    ASSERT_TRUE(waitFor([&] { return !pane.skeleton()->isVisible(); }, 2000)); // after the cross-fade

    QPointer<QWidget> old = pane.editor();
    pane.setNoteID("C");
    EXPECT_FALSE(pane.showsEditor());
    EXPECT_TRUE(pane.skeleton()->isVisible());
    ASSERT_TRUE(waitFor([&] { return pane.showsEditor(); }, 2000));
    EXPECT_NE(pane.editor(), old.data());
    EXPECT_TRUE(old.isNull() || !old->isVisible()); // the previous editor is gone
    EXPECT_EQ(built.size(), 2);
}

namespace {

// An editor of one colour holding a hidden panel of its own (a menu not open yet), which counts the times it is
// laid out.
class PlainEditor : public QWidget {
public:
    PlainEditor()
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(200, 0, 0));
        setPalette(p);
        m_panel = new QWidget(this);
        m_panel->hide();
        m_panel->installEventFilter(this);
    }
    int panelResizes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_panel && event->type() == QEvent::Resize)
            ++panelResizes;
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget* m_panel = nullptr;
};

// Counts the paints of the widget it watches.
class PaintCount : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// The page turns to the skeleton at once: building the editor, which takes longer, waits until it is on screen.
TEST(NoteOpeningPane, TheSkeletonIsOnScreenBeforeTheEditorIsBuilt)
{
    QWidget window;
    window.resize(800, 400);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 3000));
    PaintCount skeletonPaints;
    int paintsWhenBuilt = -1;
    auto* pane = new NoteOpeningPane(
        "A",
        [&](std::function<void()>) -> QWidget* {
            paintsWhenBuilt = skeletonPaints.paints;
            return new QWidget;
        },
        true, &window);
    pane->resize(800, 400);
    pane->skeleton()->installEventFilter(&skeletonPaints);
    pane->show(); // a note opened in a window already on screen
    ASSERT_TRUE(waitFor([&] { return paintsWhenBuilt >= 0; }, 3000));
    EXPECT_GE(paintsWhenBuilt, 1);
}

// The fade runs the editor's own painting only: drawn off screen each frame, the editor had every hidden widget it
// holds laid out first, which cost an opening more than the note's text.
TEST(NoteOpeningPane, TheEditorFadesInWithoutBeingDrawnOffScreen)
{
    QWidget window;
    window.resize(800, 400);
    PlainEditor* editor = nullptr;
    auto* pane = new NoteOpeningPane(
        "A",
        [&](std::function<void()>) -> QWidget* {
            editor = new PlainEditor;
            return editor;
        },
        true, &window);
    pane->resize(800, 400);
    window.show();
    ASSERT_TRUE(waitFor([&] { return editor && !pane->skeleton()->isVisible(); }, 3000)); // faded in, painted
    EXPECT_EQ(editor->graphicsEffect(), nullptr);
    EXPECT_EQ(editor->panelResizes, 0) << "the editor's hidden panel was laid out for an off-screen copy";
}

// The frame in the middle of the fade is the editor's colour over the page's, by how far the fade has gone.
TEST(NoteOpeningPane, TheFadeBlendsTheEditorOverThePageAndLeavesClicksToIt)
{
    const QColor page(250, 250, 240);
    const QColor ink(200, 0, 0);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, page);
    window.setPalette(p);
    window.resize(800, 400);
    auto* pane = new NoteOpeningPane(
        "A", [&](std::function<void()>) -> QWidget* { return new PlainEditor; }, true, &window);
    pane->resize(800, 400);
    window.show();
    ASSERT_TRUE(waitFor([&] { return pane->fade() != nullptr; }, 3000));
    QAbstractAnimation* fade = pane->fade();
    fade->pause();
    const QPoint clear(700, 300); // below the bars
    const auto shownAt = [&](int ms) {
        fade->setCurrentTime(ms);
        return window.grab().toImage().pixelColor(clear);
    };
    EXPECT_EQ(shownAt(0), page) << "the editor is not on screen before the fade begins";
    const QColor half = shownAt(NoteOpeningPane::crossFadeMs / 2);
    const double veil = pane->skeleton()->veil().value_or(-1);
    EXPECT_GT(veil, 0.2);
    EXPECT_LT(veil, 0.8);
    EXPECT_NEAR(half.red(), veil * page.red() + (1 - veil) * ink.red(), 3);
    EXPECT_NEAR(half.green(), veil * page.green(), 3);
    EXPECT_TRUE(pane->skeleton()->testAttribute(Qt::WA_TransparentForMouseEvents));
    fade->resume();
    ASSERT_TRUE(waitFor([&] { return !pane->skeleton()->isVisible(); }, 3000));
    EXPECT_EQ(window.grab().toImage().pixelColor(clear), ink);
    EXPECT_FALSE(pane->skeleton()->veil().has_value());
    EXPECT_FALSE(pane->skeleton()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A pane put away before its mount came builds nothing: the page dropping it has a newer one.
TEST(NoteOpeningPane, APanePutAwayBeforeItsMountBuildsNoEditorUntilShownAgain)
{
    int built = 0;
    NoteOpeningPane pane(
        "A",
        [&](std::function<void()>) -> QWidget* {
            ++built;
            return new QWidget;
        },
        true);
    pane.resize(400, 300);
    pane.show();
    pane.hide();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(pane.mountedID().has_value());
    pane.show();
    ASSERT_TRUE(waitFor([&] { return pane.showsEditor(); }, 3000));
    EXPECT_EQ(built, 1);
}
