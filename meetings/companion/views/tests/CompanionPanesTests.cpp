#include "meetings/attribution/TranscriptTurns.h"
#include "meetings/companion/views/CompanionCapturePill.h"
#include "meetings/companion/views/CompanionLivePane.h"
#include "meetings/companion/views/CompanionNotesPane.h"
#include "meetings/companion/views/CompanionTranscriptRows.h"
#include "meetings/companion/views/MeetingCompanionView.h"

#include "meetings/scratch/MeetingScratchPadRegistry.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tollvane {
namespace {

using Item = CompanionTranscriptRowsPlan::Item;
using Kind = CompanionTranscriptRowsPlan::Item::Kind;

// A recorder whose reads answer only when the test says so.
struct SlowRecorder {
    MeetingState state = MeetingState::recording;
    QList<std::function<void(CompanionLivePane::Snapshot)>> pending;
    QList<bool> askedDevices;
    CompanionLivePane::Inputs inputs()
    {
        CompanionLivePane::Inputs in;
        in.state = [this] { return state; };
        in.lastTranscript = [] { return QString(); };
        in.readSnapshot = [this](bool withDevices, std::function<void(CompanionLivePane::Snapshot)> done) {
            askedDevices.append(withDevices);
            pending.append(std::move(done));
        };
        in.refreshIntervalMs = 0;
        return in;
    }
    void answer(CompanionLivePane::Snapshot s)
    {
        ASSERT_FALSE(pending.isEmpty());
        pending.takeFirst()(std::move(s));
    }
};

QStringList texts(const QList<Item>& items, Kind kind)
{
    QStringList out;
    for (const Item& i : items)
        if (i.kind == kind)
            out.append(kind == Kind::live ? i.committed + "|" + i.provisional : i.text);
    return out;
}

TEST(CompanionLivePane, OneRefreshInFlightAndRowsWithTheirTail)
{
    SlowRecorder recorder;
    CompanionLivePane pane(recorder.inputs());
    pane.refresh();
    pane.refresh(); // the first is still out: skipped, not queued
    EXPECT_EQ(recorder.pending.size(), 1);
    EXPECT_EQ(pane.refreshesSkipped(), 1);
    EXPECT_TRUE(recorder.askedDevices.at(0)); // no devices yet: asked
    // The recorder's last line holds its provisional words too.
    recorder.answer({"Me: hello there.\nSpeaker 1: we need the budget.\nSpeaker 2: agreed on the plan", "the plan", 7u,
        {0.0, 4.0, 40.0}, std::vector<AudioDeviceIdentity> {{5, "USB mic"}}});
    EXPECT_FALSE(pane.refreshInFlight());
    EXPECT_EQ(pane.liveMicDeviceID(), 7u);
    ASSERT_EQ(pane.liveInputDevices().size(), 1u);
    const QList<Item>& items = pane.rows()->items();
    EXPECT_EQ(texts(items, Kind::eyebrow), (QStringList {"Me", "Speaker 1", "Speaker 2"}));
    EXPECT_EQ(texts(items, Kind::stamp), (QStringList {"00:00", "00:40"}));
    EXPECT_EQ(texts(items, Kind::bubble), (QStringList {"hello there.", "we need the budget."}));
    EXPECT_EQ(texts(items, Kind::live), (QStringList {"agreed on|the plan"}));
    EXPECT_TRUE(items.at(1).isMe);

    // The next refresh may go; a transcript unchanged leaves even the preview as it was.
    pane.refresh();
    ASSERT_EQ(recorder.pending.size(), 1);
    EXPECT_FALSE(recorder.askedDevices.at(1));
    recorder.answer({pane.liveTranscriptText(), "something else", 7u, {0.0, 4.0, 40.0}, std::nullopt});
    EXPECT_EQ(pane.provisionalPreviewText(), "the plan");

    // The search keeps whole paragraphs; "No lines match." when none holds the query.
    pane.setSearchVisible(true);
    pane.setSearch("BUDGET");
    EXPECT_EQ(texts(pane.rows()->items(), Kind::eyebrow), (QStringList {"Speaker 1"}));
    pane.setSearch("nothing like it");
    EXPECT_TRUE(pane.rows()->items().isEmpty());
    pane.setSearchVisible(false);
    EXPECT_EQ(texts(pane.rows()->items(), Kind::eyebrow).size(), 3);

    // Copy: one paragraph a turn, numbered speakers kept.
    EXPECT_EQ(pane.copyText(), "Me: hello there.\n\nSpeaker 1: we need the budget.\n\nSpeaker 2: agreed on the plan");
}

TEST(CompanionTranscriptRowsModel, ARowKeepsItsPlaceAndItsWaveRunsOnTheClock)
{
    qint64 clock = 0;
    CompanionTranscriptRowsModel model([&] { return clock; });
    model.setContent({"Me: we should ship it"}, {3}, QString("ship it"), {});
    ASSERT_EQ(model.rowCount(), 2);
    const QString liveID = model.items().at(1).id;
    EXPECT_EQ(liveID, "r:3#0");
    EXPECT_FALSE(model.waveRunning()); // first shown: no wave
    int inserted = 0, removed = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    // The preview's words are committed: the same row repaints in place and its two words wave in.
    model.setContent({"Me: we should ship it"}, {3}, QString(""), {});
    EXPECT_EQ(inserted + removed, 0);
    ASSERT_EQ(model.items().at(1).id, liveID); // the remembered tail keeps the paragraph live
    ASSERT_TRUE(model.waveRunning());
    const auto* state = model.liveState(liveID);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->wave.promoStartIndex, 2);
    EXPECT_EQ(state->wave.promotingCount, 2);
    clock = 100;
    EXPECT_TRUE(model.settleWaves());
    clock = 221;
    EXPECT_FALSE(model.settleWaves());
    EXPECT_FALSE(model.waveRunning());

    // With reduce motion no wave starts.
    CompanionTranscriptRowsModel still([&] { return clock; });
    still.setReduceMotion(true);
    still.setContent({"Me: a"}, {1}, QString("b c"), {});
    still.setContent({"Me: a b c"}, {1}, QString(""), {});
    EXPECT_FALSE(still.waveRunning());
}

TEST(CompanionTranscriptRowsModel, PlanningFromTheChangedRunGivesWhatAFullPlanGives)
{
    CompanionTranscriptRowsModel incremental, full;
    full.setIncremental(false);
    struct Step {
        QStringList lines;
        QString tail;
    };
    QStringList lines;
    QList<Step> steps;
    const QStringList speakers {"Me: ", "Speaker 1: ", "Speaker 1: ", "Speaker 2: ", "", "Them: "};
    for (int i = 0; i < 40; ++i) {
        const QString words = QString("words of line %1 go on").arg(i) + (i % 4 == 0 ? "." : "");
        lines.append(speakers.at(i % speakers.size()) + words + " and on");
        steps.append({lines, "and on"}); // the newest line still provisional at its end
        steps.append({lines, ""});
        if (i == 20)
            lines[12] = speakers.at(12 % speakers.size()) + "a revised line. Two sentences now.";
        if (i == 30)
            lines.removeAt(25); // a line that went
    }
    for (qsizetype k = 0; k < steps.size(); ++k) {
        const Step& step = steps.at(k);
        QList<int> ids;
        QList<std::optional<double>> starts;
        for (int i = 0; i < step.lines.size(); ++i) {
            ids.append(i * 3 + 1);
            starts.append(i * 11.0);
        }
        incremental.setContent(step.lines, ids, step.tail, starts);
        full.setContent(step.lines, ids, step.tail, starts);
        ASSERT_EQ(incremental.items(), full.items()) << "step " << k;
    }
}

// A meeting read a snapshot at a time: the growing tail goes the append path (keeping the order, the turns and the
// rows before it), everything else the whole path; after every step the rows, the order and the turns are what a
// pane reading each snapshot whole gives, and the growing steps touch only the rows at the tail.
TEST(CompanionLivePane, TheAppendPathGivesWhatReadingEachSnapshotWholeGives)
{
    struct Step {
        const char* what;
        QStringList lines;
        QString provisional;
        bool grows; // only the newest line changed or lines came after it
    };
    const QString longMe = "Me: so the plan for the quarter is simple, we ship the network update first and then we "
                           "look at the numbers again with the board before friday.";
    const QList<Step> steps = {
        {"first words", {"Me: hello"}, "hello", true},
        {"the line grows", {"Me: hello there"}, "there", true},
        {"its words are committed", {"Me: hello there."}, "", true},
        {"another speaker", {"Me: hello there.", "Speaker 1: we need"}, "we need", true},
        {"a sentence ends mid line", {"Me: hello there.", "Speaker 1: we need the budget. And the"}, "And the", true},
        {"the same speaker again",
            {"Me: hello there.", "Speaker 1: we need the budget. And the plan.", "Speaker 1: by friday"}, "friday",
            true},
        {"a long paragraph",
            {"Me: hello there.", "Speaker 1: we need the budget. And the plan.", "Speaker 1: by friday", longMe,
                "Me: and the report"},
            "report", true},
        // Each lane's pending line grows: the line before the tail changes too (read from there, no rows check).
        {"two pending lines",
            {"Me: hello there.", "Speaker 1: we need the budget. And the plan.", "Speaker 1: by friday", longMe,
                "Me: and the report", "Speaker 2: fine"},
            "fine", true},
        {"both grow",
            {"Me: hello there.", "Speaker 1: we need the budget. And the plan.", "Speaker 1: by friday", longMe,
                "Me: and the report is late", "Speaker 2: fine by me"},
            "by me", false},
        {"the first of them settles",
            {"Me: hello there.", "Speaker 1: we need the budget. And the plan.", "Speaker 1: by friday", longMe,
                "Me: and the report"},
            "report", false},
        {"the same snapshot",
            {"Me: hello there.", "Speaker 1: we need the budget. And the plan.", "Speaker 1: by friday", longMe,
                "Me: and the report"},
            "report", true},
        {"a cleaned line",
            {"Me: Hello there.", "Speaker 1: we need the budget. And the plan.", "Speaker 1: by friday.", longMe,
                "Me: and the report"},
            "", false},
        {"a late segment lands earlier",
            {"Me: Hello there.", "Speaker 2: sorry, I was muted", "Speaker 1: we need the budget. And the plan.",
                "Speaker 1: by friday.", longMe, "Me: and the report"},
            "", false},
        // The late segment shows last, so the line growing now is not the shown tail.
        {"the line before the late segment grows",
            {"Me: Hello there.", "Speaker 2: sorry, I was muted", "Speaker 1: we need the budget. And the plan.",
                "Speaker 1: by friday.", longMe, "Me: and the report is late"},
            "is late", false},
        {"a speaker renamed",
            {"Me: Hello there.", "Speaker 2: sorry, I was muted", "Speaker 3: we need the budget. And the plan.",
                "Speaker 3: by friday.", longMe, "Me: and the report is late"},
            "is late", false},
        {"the newest line went",
            {"Me: Hello there.", "Speaker 2: sorry, I was muted", "Speaker 3: we need the budget. And the plan.",
                "Speaker 3: by friday.", longMe},
            "", false},
        {"growing again",
            {"Me: Hello there.", "Speaker 2: sorry, I was muted", "Speaker 3: we need the budget. And the plan.",
                "Speaker 3: by friday.", longMe, "Them: okay", "Them: okay then"},
            "then", true},
        {"a carriage return", {"Me: Hello there.\r", "Speaker 2: sorry, I was muted"}, "", false},
        {"growing from there", {"Me: Hello there.\r", "Speaker 2: sorry, I was muted", "Me: right"}, "right", true},
        {"everything went", {}, "", false},
        {"a new start", {"Me: again"}, "again", true},
    };
    CompanionLivePane::Snapshot next;
    const auto inputs = [&next](bool incremental) {
        CompanionLivePane::Inputs in;
        in.state = [] { return MeetingState::recording; };
        in.lastTranscript = [] { return QString(); };
        in.readSnapshot = [&next](bool, std::function<void(CompanionLivePane::Snapshot)> done) { done(next); };
        in.refreshIntervalMs = 0;
        in.incremental = incremental;
        return in;
    };
    CompanionLivePane pane(inputs(true)), whole(inputs(false));
    int resets = 0, removed = 0, firstChanged = INT_MAX;
    QObject::connect(pane.rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(pane.rows(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(pane.rows(), &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& from) { firstChanged = std::min(firstChanged, from.row()); });
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QList<std::optional<double>> starts;
        for (qsizetype i = 0; i < step.lines.size(); ++i)
            starts.append(double(i * 20));
        next = {step.lines.join(u'\n'), step.provisional, 1u, starts, std::nullopt};
        // Where the newest paragraph's rows began.
        const QList<Item> before = pane.rows()->items();
        qsizetype tailStart = before.size();
        while (tailStart > 0 && before.at(tailStart - 1).paragraphID == before.constLast().paragraphID
            && (before.at(tailStart - 1).kind == Kind::live || before.at(tailStart - 1).kind == Kind::bubble))
            --tailStart;
        removed = 0;
        firstChanged = INT_MAX;
        pane.refresh();
        whole.refresh();
        EXPECT_EQ(pane.liveOrder(), whole.liveOrder());
        EXPECT_EQ(pane.turns(), TranscriptTurns::parse(pane.liveOrder().texts().join(u'\n')));
        EXPECT_EQ(pane.rows()->items(), whole.rows()->items());
        if (step.grows && !before.isEmpty()) {
            // The former tail becomes bubbles in place and new rows come after it: nothing removed, nothing above
            // the newest paragraph repainted.
            EXPECT_EQ(removed, 0);
            EXPECT_GE(firstChanged, tailStart);
        }
    }
    EXPECT_EQ(resets, 0);
}

// A live meeting under load: the newest line grows and new ones come while the rows' layouts are still pending;
// following, the Live tab ends on the newest row once the events settle, wherever the tab stood meanwhile.
TEST(MeetingCompanionView, FollowingEndsOnTheNewestRowOnceTheLayoutsSettle)
{
    enum class Where { inFront, behindTheNotes, resized, shownAtTheEnd };
    const struct {
        const char* what;
        Where where;
    } cases[] = {
        {"in front, snapshots landing before the last was laid out", Where::inFront},
        {"behind the Notes tab, then back", Where::behindTheNotes},
        {"the window resized between refreshes", Where::resized},
        {"the window shown only once the lines are in", Where::shownAtTheEnd},
    };
    const QStringList words = QString("we should look at the numbers again with the board before friday and then "
                                      "ship the network update to everyone")
                                  .split(' ');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto recorder = std::make_shared<SlowRecorder>();
        MeetingCompanionPanes::add(MeetingCompanionTab::transcript,
            [recorder](QWidget* parent) { return new CompanionLivePane(recorder->inputs(), parent); });
        MeetingCompanionView view;
        view.resize(380, 560);
        view.setMeetingState(MeetingState::recording);
        view.select(c.where == Where::behindTheNotes ? MeetingCompanionTab::myNotes : MeetingCompanionTab::transcript);
        if (c.where != Where::shownAtTheEnd)
            view.show();
        CompanionLivePane* pane = view.livePane();
        ASSERT_TRUE(pane);
        CompanionTranscriptRowsView* list = pane->rowsView();
        const auto newestInView = [&] {
            const int rows = pane->rows()->rowCount();
            if (rows == 0 || !list->isVisible())
                return false;
            const QRect last = list->visualRect(pane->rows()->index(rows - 1));
            return last.isValid() && last.bottom() > 0 && last.bottom() <= list->viewport()->height() + 1
                && list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum();
        };
        QStringList lines;
        QString growing;
        for (int step = 0; step < 60; ++step) {
            // A new line every seven snapshots, the speakers taking turns; in between the newest one grows a word,
            // committed as the next provisional word comes.
            if (step % 7 == 0) {
                if (!growing.isEmpty())
                    lines << growing + ".";
                growing = QString(step % 14 ? "Me:" : "Speaker 1:");
            }
            const QString word = words.at(step % words.size());
            growing += " " + word;
            pane->refresh();
            recorder->answer({(lines + QStringList {growing}).join('\n'), word, std::nullopt, {},
                step == 0 ? std::optional(std::vector<AudioDeviceIdentity> {{1, "Mic"}}) : std::nullopt});
            if (c.where == Where::resized && step % 9 == 4)
                view.resize(380 + step, 560 - 3 * step);
            if (c.where == Where::inFront && step % 3 == 2) {
                EXPECT_TRUE(test::waitFor(newestInView)) << "at snapshot " << step;
            }
        }
        if (c.where == Where::shownAtTheEnd)
            view.show();
        view.select(MeetingCompanionTab::transcript);
        EXPECT_TRUE(test::waitFor(newestInView))
            << "at " << list->verticalScrollBar()->value() << " of " << list->verticalScrollBar()->maximum();
        EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "the rows overflow their area";
    }
}

// Forty lines ten seconds apart, each its own run (the speakers alternate), as the recorder's answer to the pane's
// refresh. Returns them, for a test that goes on from there.
std::pair<QStringList, QList<std::optional<double>>> answerFortyRuns(SlowRecorder& recorder, CompanionLivePane& pane)
{
    QStringList lines;
    QList<std::optional<double>> starts;
    for (int i = 0; i < 40; ++i) {
        lines << QStringLiteral("%1: line number %2 of the meeting.").arg(i % 2 ? "Them" : "Me").arg(i);
        starts << std::optional<double>(10.0 * i);
    }
    pane.refresh();
    recorder.answer({lines.join('\n'), "", std::nullopt, starts, std::vector<AudioDeviceIdentity> {{1, "Mic"}}});
    return {lines, starts};
}

struct Calls {
    QList<std::optional<uint32_t>> chosen;
    QStringList actions;
};

// Forty lines ten seconds apart, each its own run (the speakers alternate), in a view with the Ask tab in front.
TEST(MeetingCompanionView, ACitationPositionsTheLivePaneBehindTheAskTab)
{
    auto recorder = std::make_shared<SlowRecorder>();
    MeetingCompanionPanes::add(MeetingCompanionTab::transcript,
        [recorder](QWidget* parent) { return new CompanionLivePane(recorder->inputs(), parent); });
    MeetingCompanionView view;
    view.resize(380, 560);
    view.setMeetingState(MeetingState::recording);
    view.show();
    CompanionLivePane* pane = view.livePane();
    ASSERT_TRUE(pane);
    auto [lines, starts] = answerFortyRuns(*recorder, *pane);
    QApplication::processEvents();
    CompanionTranscriptRowsView* list = pane->rowsView();
    auto* latest = pane->findChild<QToolButton*>("companionScrollToLatest");
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->isHidden());
    view.select(MeetingCompanionTab::askAI);
    QApplication::processEvents();
    ASSERT_FALSE(pane->isVisible());

    // 125 s falls between the lines at 120 and 130: the first start at or after it wins.
    emit view.jumpTranscriptRequested(125);
    EXPECT_EQ(view.state().selection(), MeetingCompanionTab::askAI);
    EXPECT_TRUE(pane->scrolledUp());
    EXPECT_FALSE(latest->isHidden());
    const int row = pane->rows()->rowOfRun(pane->liveOrder().keys().at(13));
    ASSERT_GE(row, 0);

    view.select(MeetingCompanionTab::transcript);
    ASSERT_TRUE(test::waitFor([&] { return list->isVisible() && list->pendingJumpRow() < 0; }));
    QApplication::processEvents();
    const QRect top = list->visualRect(pane->rows()->index(row));
    EXPECT_NEAR(top.top(), 0, 2);
    EXPECT_GT(list->verticalScrollBar()->maximum(), list->verticalScrollBar()->value());

    // New lines do not move it; "Scroll to latest" does, and hides itself.
    const int held = list->verticalScrollBar()->value();
    lines << "Me: one more thing.";
    starts << std::optional<double>(400.0);
    pane->refresh();
    recorder->answer({lines.join('\n'), "", std::nullopt, starts, std::nullopt});
    QApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), held);
    latest->click();
    QApplication::processEvents();
    EXPECT_TRUE(latest->isHidden());
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());

    // Before the first line: the first run; after the last: the last run, on the Live tab too.
    EXPECT_TRUE(pane->jumpTranscript(-5));
    QApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(pane->jumpTranscript(9999));
    QApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
}

// The rows laid out on the Live tab, then a citation followed from the Ask tab: "Scroll to latest", shown behind it,
// stands in the list's bottom trailing corner once the Live tab is back at the size it had (no resize places it
// then), and stays there as the window is resized.
TEST(MeetingCompanionView, ScrollToLatestStandsInTheListsCornerThoughItCameBehindAnotherTab)
{
    auto recorder = std::make_shared<SlowRecorder>();
    MeetingCompanionPanes::add(MeetingCompanionTab::transcript,
        [recorder](QWidget* parent) { return new CompanionLivePane(recorder->inputs(), parent); });
    MeetingCompanionView view;
    view.resize(380, 560);
    view.setMeetingState(MeetingState::recording);
    view.select(MeetingCompanionTab::transcript);
    view.show();
    CompanionLivePane* pane = view.livePane();
    ASSERT_TRUE(pane);
    answerFortyRuns(*recorder, *pane);
    QApplication::processEvents();
    view.select(MeetingCompanionTab::askAI);
    QApplication::processEvents();
    emit view.jumpTranscriptRequested(125);
    auto* latest = pane->findChild<QToolButton*>("companionScrollToLatest");
    ASSERT_TRUE(latest);
    CompanionTranscriptRowsView* list = pane->rowsView();
    const auto inTheCorner = [&] {
        return list->isVisible() && latest->isVisible()
            && latest->geometry().bottomRight() == list->rect().bottomRight() - QPoint(8, 8);
    };
    view.select(MeetingCompanionTab::transcript);
    EXPECT_TRUE(test::waitFor(inTheCorner))
        << "at " << latest->x() << "," << latest->y() << " in " << list->width() << "x" << list->height();
    view.resize(420, 480);
    EXPECT_TRUE(test::waitFor(inTheCorner))
        << "at " << latest->x() << "," << latest->y() << " in " << list->width() << "x" << list->height();
}

// No shown line with a start (an ended meeting's transcript, or every line filtered away): a jump does nothing.
TEST(CompanionLivePane, AJumpWithoutStartsLeavesFollowingAlone)
{
    SlowRecorder recorder;
    CompanionLivePane pane(recorder.inputs());
    pane.refresh();
    recorder.answer({"Me: hello.\nThem: hi.", "", std::nullopt, {}, std::nullopt});
    EXPECT_FALSE(pane.jumpTranscript(3));
    EXPECT_FALSE(pane.scrolledUp());
    pane.refresh();
    recorder.answer({"Me: hello.\nThem: hi.\nMe: budget.", "", std::nullopt, {0.0, 5.0, 9.0}, std::nullopt});
    pane.setSearchVisible(true);
    pane.setSearch("nothing like it");
    EXPECT_FALSE(pane.jumpTranscript(3));
    EXPECT_FALSE(pane.scrolledUp());
    pane.setSearch("budget");
    EXPECT_TRUE(pane.jumpTranscript(3));
    EXPECT_TRUE(pane.scrolledUp());
}

TEST(MeetingCompanionView, FooterPillIdleCardAndSummarizingBar)
{
    auto recorder = std::make_shared<SlowRecorder>();
    MeetingCompanionPanes::add(MeetingCompanionTab::transcript,
        [recorder](QWidget* parent) { return new CompanionLivePane(recorder->inputs(), parent); });
    MeetingCompanionView view;
    Calls calls;
    view.setActions({[&] { calls.actions << "pause"; }, [&] { calls.actions << "resume"; },
        [&] { calls.actions << "stop"; }, [&] { calls.actions << "keepGoing"; }, [&] { calls.actions << "end"; },
        [&](std::optional<uint32_t> id) { calls.chosen << id; }});
    view.setMeetingState(MeetingState::recording);
    ASSERT_TRUE(view.livePane());
    view.livePane()->refresh();
    // Two microphones of one name: each row carries its own device.
    recorder->answer({"Me: hi", "", 9u, {0.0}, std::vector<AudioDeviceIdentity> {{5, "Headset"}, {9, "Headset"}}});
    CompanionCapturePill* pill = view.capturePill();
    EXPECT_FALSE(pill->isHidden());
    EXPECT_TRUE(pill->micButton()->isEnabled());
    EXPECT_EQ(pill->primaryButton()->toolTip(), "Pause");
    QList<QAction*> rows;
    for (QAction* a : pill->micMenu()->actions())
        if (a->data().isValid())
            rows << a;
    ASSERT_EQ(rows.size(), 2);
    rows.at(1)->trigger();
    EXPECT_EQ(calls.chosen, (QList<std::optional<uint32_t>> {9u}));
    view.setInputDeviceOverride(9u);
    rows.clear();
    for (QAction* a : pill->micMenu()->actions())
        if (a->data().isValid())
            rows << a;
    EXPECT_FALSE(rows.at(0)->isChecked());
    EXPECT_TRUE(rows.at(1)->isChecked());
    // Follow off pins the device in use; on clears the pin.
    view.setFollowMeetingApp(false);
    view.setFollowMeetingApp(true);
    EXPECT_EQ(calls.chosen, (QList<std::optional<uint32_t>> {9u, 9u, std::nullopt}));
    pill->primaryButton()->click();
    pill->stopButton()->click();
    view.setMeetingState(MeetingState::paused);
    EXPECT_EQ(pill->primaryButton()->toolTip(), "Resume");
    EXPECT_FALSE(pill->barsAnimate());
    pill->primaryButton()->click();
    EXPECT_EQ(calls.actions, (QStringList {"pause", "stop", "resume"}));

    // The idle card: the nudge has Keep going (primary) and End; End only reports.
    view.setIdleBanner(MeetingIdleBanner::stillMeeting);
    QStringList labels;
    QPushButton* end = nullptr;
    for (QPushButton* b : view.findChild<QWidget*>("companionIdleBanner")->findChildren<QPushButton*>()) {
        labels << b->text() + (b->property("primary").toBool() ? "*" : "");
        if (b->text() == "End")
            end = b;
    }
    EXPECT_EQ(labels, (QStringList {"Keep going*", "End"}));
    calls.actions.clear();
    end->click();
    EXPECT_EQ(calls.actions, (QStringList {"end"}));
    view.setIdleBanner(MeetingIdleBanner::autoPaused);
    labels.clear();
    for (QPushButton* b : view.findChild<QWidget*>("companionIdleBanner")->findChildren<QPushButton*>())
        labels << b->text();
    EXPECT_EQ(labels, (QStringList {"Resume"}));

    // Stopped: the pill goes, the bar walks its steps; the polish flag comes first.
    view.setIdleBanner(std::nullopt);
    view.setMeetingState(MeetingState::transcribing);
    EXPECT_TRUE(pill->isHidden());
    EXPECT_EQ(view.summarizingText(), "Polishing transcript 1 of 3");
    view.setMeetingState(MeetingState::saved);
    EXPECT_EQ(view.summarizingText(), "Saving 3 of 3");
    view.setPolishingTranscript(true);
    EXPECT_EQ(view.summarizingText(), "Polishing transcript... 1 of 3");
    view.setPolishingTranscript(false);
    view.setMeetingState(MeetingState::idle);
    EXPECT_TRUE(view.summarizingBar()->isHidden());
    MeetingCompanionPanes::all().remove(MeetingCompanionTab::transcript);
}

// A lane that hears nothing is said under the clock while the meeting records; paused or cleared, the line goes.
TEST(MeetingCompanionView, TheLaneWarningStandsUnderTheClockWhileTheMeetingRecords)
{
    MeetingCompanionView view;
    const auto line = [&] { return view.findChild<QLabel*>(QStringLiteral("meetingCompanionLaneWarning")); };
    ASSERT_TRUE(line());
    const QString muted = QStringLiteral("Mic not picking up your voice. Check your microphone.");
    view.setLaneWarning(muted);
    EXPECT_TRUE(line()->isHidden()) << "no meeting records yet";
    view.setMeetingState(MeetingState::recording);
    EXPECT_FALSE(line()->isHidden());
    EXPECT_EQ(line()->text(), muted);
    view.setMeetingState(MeetingState::paused);
    EXPECT_TRUE(line()->isHidden());
    view.setMeetingState(MeetingState::recording);
    view.setLaneWarning(QString());
    EXPECT_TRUE(line()->isHidden());
}

TEST(CompanionNotesPane, TheChipNamesTheTemplateAndTheMenuSwapsIt)
{
    using Entry = MeetingTemplateCatalog::Entry;
    MeetingTemplate standup;
    standup.id = "standup";
    standup.name = "Standup";
    MeetingTemplate mine;
    mine.id = "mine";
    mine.name = "Standup";
    QList<Entry> templates {{standup, MeetingTemplateCatalog::Origin::builtin}};
    std::optional<QString> active;
    QList<std::optional<QString>> swaps;
    int reads = 0;
    CompanionNotesPane::Inputs in;
    in.templates = [&] {
        ++reads;
        return templates;
    };
    in.activeTemplateID = [&] { return active; };
    in.swapTemplate = [&](const std::optional<QString>& id) { swaps << id; };
    CompanionNotesPane pane(in);
    EXPECT_EQ(pane.chipTitle(), "No template");
    emit pane.templateMenu()->aboutToShow();
    QStringList shown;
    for (QAction* a : pane.templateMenu()->actions())
        shown << (a->isSeparator() && a->text().isEmpty() ? "-" : a->text() + (a->isChecked() ? "*" : ""));
    EXPECT_EQ(shown, (QStringList {"No template*", "Built in", "Standup", "-", "Edit templates"}));
    // The checked row does nothing; another swaps.
    pane.templateMenu()->actions().at(0)->trigger();
    pane.templateMenu()->actions().at(2)->trigger();
    EXPECT_EQ(swaps, (QList<std::optional<QString>> {QString("standup")}));
    active = "standup";
    pane.activeTemplateChanged();
    EXPECT_EQ(pane.chipTitle(), "Standup");
    // A template unknown to the cached list reads as none.
    active = "gone";
    EXPECT_EQ(pane.chipTitle(), "No template");

    // The list is re-read every tenth tick once it is not empty, and whenever forced.
    templates.append({mine, MeetingTemplateCatalog::Origin::custom});
    const int before = reads;
    for (int i = pane.templateListTick() + 1; i % 10 != 0; ++i)
        pane.refreshTemplateRows(false);
    EXPECT_EQ(reads, before);
    pane.refreshTemplateRows(false);
    EXPECT_EQ(reads, before + 1);
    emit pane.templateMenu()->aboutToShow();
    shown.clear();
    for (QAction* a : pane.templateMenu()->actions())
        shown << a->text();
    EXPECT_TRUE(shown.contains("Custom"));
}

// Every face of the panes, written as pictures to look at: TOLLVANE_COMPANION_SHOTS names the folder.
TEST(CompanionPanes, FacesCanBeLookedAt)
{
    const QString dir = qEnvironmentVariable("TOLLVANE_COMPANION_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "TOLLVANE_COMPANION_SHOTS names no folder";
    QTemporaryDir root;
    MeetingScratchPadRegistry pad(MeetingScratchDraftStore(root.filePath("meeting-scratch")));
    pad.beginSession("faces");
    pad.seed("## Yesterday\n\n## Today\n\n## Blockers\n");
    auto recorder = std::make_shared<SlowRecorder>();
    MeetingCompanionPanes::add(MeetingCompanionTab::transcript,
        [recorder](QWidget* parent) { return new CompanionLivePane(recorder->inputs(), parent); });
    MeetingTemplate standup;
    standup.id = "builtin.standup";
    standup.name = "Standup";
    MeetingCompanionPanes::add(MeetingCompanionTab::myNotes, [&pad, standup](QWidget* parent) {
        CompanionNotesPane::Inputs in;
        in.templates = [standup] {
            return QList<MeetingTemplateCatalog::Entry> {{standup, MeetingTemplateCatalog::Origin::builtin}};
        };
        in.activeTemplateID = [] { return std::optional<QString>("builtin.standup"); };
        in.pad = &pad;
        return new CompanionNotesPane(in, parent);
    });
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const QString transcript = "Me: Thanks for joining. Let us start with the budget.\n"
                               "Speaker 1: The budget for the launch is still open. We need numbers by Friday.\n"
                               "Speaker 2: I can send the report tomorrow, and then we review it together with the";
    for (const bool dark : {false, true}) {
        struct Face {
            const char* name;
            MeetingState state;
            MeetingCompanionTab tab;
            std::optional<MeetingIdleBanner> idle;
            bool polishing;
            QString search;
        };
        const Face faces[] = {
            {"live", MeetingState::recording, MeetingCompanionTab::transcript, std::nullopt, false, ""},
            {"live-search", MeetingState::recording, MeetingCompanionTab::transcript, std::nullopt, false, "budget"},
            {"notes", MeetingState::recording, MeetingCompanionTab::myNotes, std::nullopt, false, ""},
            {"still-meeting", MeetingState::recording, MeetingCompanionTab::transcript, MeetingIdleBanner::stillMeeting,
                false, ""},
            {"auto-paused", MeetingState::paused, MeetingCompanionTab::myNotes, MeetingIdleBanner::autoPaused, false,
                ""},
            {"polishing", MeetingState::transcribing, MeetingCompanionTab::transcript, std::nullopt, true, ""},
            {"saving", MeetingState::saved, MeetingCompanionTab::transcript, std::nullopt, false, ""},
        };
        for (const Face& face : faces) {
            MeetingCompanionView view({[&] { return now; }, [] { return true; }});
            view.resize(412, 640);
            view.setDark(dark);
            view.setMeetingState(MeetingState::recording);
            view.livePane()->refresh();
            recorder->answer({transcript, "together with the", 3u, {0.0, 12.0, 45.0},
                std::vector<AudioDeviceIdentity> {{3, "Built-in microphone"}, {4, "Headset"}}});
            now = now.addSecs(83);
            view.setMeetingState(face.state);
            view.select(face.tab);
            view.setIdleBanner(face.idle);
            view.setPolishingTranscript(face.polishing);
            if (!face.search.isEmpty()) {
                view.livePane()->setSearchVisible(true);
                view.livePane()->setSearch(face.search);
            }
            view.tick();
            view.show();
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            EXPECT_TRUE(view.grab().save(
                dir + QStringLiteral("/panes-%1-%2.png").arg(QLatin1String(face.name), dark ? "dark" : "light")));
        }
    }
    MeetingCompanionPanes::all().clear();
}

} // namespace
} // namespace tollvane
