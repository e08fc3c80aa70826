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
    EXPECT_EQ(
        lines, QStringList {QString::fromUtf8("note opened: meetings/Standup.md [meeting_bubbles]")});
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
