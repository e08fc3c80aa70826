#include "tasks/views/TaskRowPieces.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"
#include "window/home/views/HomeTodayRows.h"
#include "window/home/views/HomeTodayView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// The page over seven late tasks, of which the section shows five.
struct TodayViewFixture {
    QWidget window;
    HomeTodayView* view = nullptr;
    QLineEdit* field = nullptr;
    bool paletteOpen = false;
    QList<QStringList> bulk;
    QStringList opened;
    QStringList toggled;
    QStringList notesOpened;
    int recorded = 0;
    HomeTodayView::Inputs in;

    // `more` adds to the page's model what a test needs besides the late tasks.
    explicit TodayViewFixture(
        const std::function<void(HomeTodayView::Inputs&)>& more = {}, ColorScheme scheme = ColorScheme::light)
    {
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 7; ++i) {
            SourcedTask t;
            t.id = QStringLiteral("t%1").arg(i);
            t.text = t.id;
            t.sourceFolder = QStringLiteral("manual");
            t.due = now.addDays(-1 - i);
            in.tasks << t;
        }
        in.now = now;
        HomeCalendar calendar;
        in.model = HomeTodayModel::make(in.tasks, {}, {}, std::nullopt, std::nullopt, {}, {}, now, calendar);
        if (more)
            more(in);
        HomeTodayView::Actions actions;
        actions.paletteOpen = [this] { return paletteOpen; };
        actions.onOpenTask = [this](const SourcedTask& t) { opened << t.id; };
        actions.onToggleTask = [this](const SourcedTask& t) { toggled << t.id; };
        actions.onOpenNote = [this](const QString& path) { notesOpened << path; };
        actions.onRecordMeeting = [this] { ++recorded; };
        actions.onBulkDone = [this](const QList<SourcedTask>& tasks, std::function<void(QStringList)> done) {
            QStringList ids;
            for (const SourcedTask& t : tasks)
                ids << t.id;
            bulk << ids;
            done(ids.mid(1)); // one write fails
        };
        auto* column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        column->addWidget(field);
        view = new HomeTodayView(actions, scheme, &window);
        column->addWidget(view);
        view->setInputs(in);
        window.resize(1100, 700);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
    }
};

TEST(HomeTodayView, KeysSelectOnlyShownRowsAndStandAsideForThePaletteAndFields)
{
    TodayViewFixture f;
    QTest::keyClick(f.view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.view->selection().selected.size(), 5) << "select-all stays within the five rows on screen";

    f.paletteOpen = true;
    f.view->updateShortcuts();
    QTest::keyClick(f.view, Qt::Key_Escape);
    EXPECT_EQ(f.view->selection().selected.size(), 5);
    f.paletteOpen = false;
    f.view->updateShortcuts();

    QTest::keyClick(f.view, Qt::Key_Escape);
    EXPECT_TRUE(f.view->selection().selected.isEmpty());

    // A text field outside the page keeps its own select-all.
    f.field->setText(QStringLiteral("draft"));
    f.field->setFocus();
    QTest::keyClick(f.field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.field->selectedText(), QStringLiteral("draft"));
    EXPECT_TRUE(f.view->selection().selected.isEmpty());

    f.view->setFocus();
    QTest::keyClick(f.view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(f.bulk.size(), 1);
    EXPECT_EQ(f.bulk.front().size(), 5);
    EXPECT_TRUE(f.view->selection().selected.isEmpty());
    QWidget* failed = f.view->findChild<QWidget*>(QStringLiteral("homeBulkFailed"));
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->isVisible()) << "the one that was not marked done is told";
    QTest::keyClick(f.view, Qt::Key_Escape);
    EXPECT_TRUE(failed->isVisible()) << "the notice stays until the next mark-done that picks a task";
}

// The late and due list and the index of a task in it.
std::pair<HomeTodayRowsView*, QModelIndex> taskRowOf(HomeTodayView* view, const QString& id)
{
    auto* rows = view->findChild<HomeTodayRowsView*>(QStringLiteral("homeTaskRows"));
    if (!rows || !rows->isVisible())
        return {nullptr, {}};
    const QAbstractItemModel* model = rows->model();
    for (int i = 0; i < model->rowCount(); ++i)
        if (model->index(i, 0).data(HomeTodayRowModel::idRole).toString() == id)
            return {rows, model->index(i, 0)};
    return {nullptr, {}};
}

// A click on the title selects and opens nothing, a second one empties the selection; the source label opens the
// task and leaves the selection alone; the keyboard ticks with Space and opens with Return; the spoken label has
// no empty part.
TEST(HomeTodayView, ARowSelectsOnAClickOpensFromItsSourceAndTicksWithSpace)
{
    TodayViewFixture f; // the five on screen, most overdue first: t6 to t2
    const auto click = [&](const QString& id, double fromRight, Qt::KeyboardModifiers mods = {}) {
        const auto [rows, index] = taskRowOf(f.view, id);
        ASSERT_NE(rows, nullptr) << id.toStdString();
        const QRect row = rows->visualRect(index);
        const int x = fromRight < 0 ? row.left() + int(-fromRight) : row.right() + 1 - int(fromRight);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, mods, QPoint(x, row.center().y()));
    };
    click(QStringLiteral("t6"), -100); // the title
    EXPECT_EQ(f.view->selection().selected, QSet<QString> {QStringLiteral("t6")});
    EXPECT_TRUE(f.opened.isEmpty());
    click(QStringLiteral("t6"), -100);
    EXPECT_TRUE(f.view->selection().selected.isEmpty());
    click(QStringLiteral("t5"), 8 + 52 + 10 + 6); // the source label, left of the due text
    EXPECT_EQ(f.opened, QStringList {QStringLiteral("t5")});
    EXPECT_TRUE(f.view->selection().selected.isEmpty());
    click(QStringLiteral("t5"), -100, Qt::ControlModifier);
    click(QStringLiteral("t4"), -100, Qt::ControlModifier);
    EXPECT_EQ(f.view->selection().selected.size(), 2);
    click(QStringLiteral("t3"), -13); // the select box: added
    EXPECT_EQ(f.view->selection().selected.size(), 3);
    click(QStringLiteral("t3"), -61); // the check glyph
    EXPECT_EQ(f.toggled, QStringList {QStringLiteral("t3")});

    auto [rows, index] = taskRowOf(f.view, QStringLiteral("t2"));
    ASSERT_NE(rows, nullptr);
    rows->setCurrentIndex(index);
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_Space);
    EXPECT_EQ(f.toggled.last(), QStringLiteral("t2"));
    QTest::keyClick(rows, Qt::Key_Return);
    EXPECT_EQ(f.opened.last(), QStringLiteral("t2"));

    // What a screen reader hears, through the list's own accessibility.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows);
    ASSERT_NE(list, nullptr);
    QAccessibleInterface* cell = list->child(index.row());
    ASSERT_NE(cell, nullptr);
    const QString name = cell->text(QAccessible::Name);
    EXPECT_FALSE(name.contains(QStringLiteral(", ,"))) << name.toStdString();
    EXPECT_FALSE(name.startsWith(QStringLiteral(", ")));
    EXPECT_TRUE(name.startsWith(QStringLiteral("t2, "))) << name.toStdString();
    EXPECT_EQ(cell->text(QAccessible::Description), QStringLiteral("Mark done: t2"));
}

// New inputs reset the rows' models in the same lists, so the keyboard stays where it was; keys pressed on a list
// reach the page's own select-all and Escape.
TEST(HomeTodayView, NewInputsResetTheRowsInPlace)
{
    TodayViewFixture f;
    auto [rows, index] = taskRowOf(f.view, QStringLiteral("t4"));
    ASSERT_NE(rows, nullptr);
    rows->setCurrentIndex(index);
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.view->selection().selected.size(), 5);
    QTest::keyClick(rows, Qt::Key_Escape);
    EXPECT_TRUE(f.view->selection().selected.isEmpty());

    int resets = 0;
    QObject::connect(rows->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    HomeTodayView::Inputs in = f.in;
    in.tasks.removeIf([](const SourcedTask& t) { return t.id == QStringLiteral("t6"); });
    rows->setCurrentIndex(index);
    in.model = HomeTodayModel::make(in.tasks, {}, {}, std::nullopt, std::nullopt, {}, {}, in.now, HomeCalendar());
    f.view->setInputs(in);
    EXPECT_EQ(resets, 1);
    const auto [after, first] = taskRowOf(f.view, QStringLiteral("t5"));
    EXPECT_EQ(after, rows) << "the same list, its model reset";
    EXPECT_EQ(taskRowOf(f.view, QStringLiteral("t6")).first, nullptr);
    EXPECT_TRUE(rows->hasFocus());
    EXPECT_EQ(rows->currentIndex().data(HomeTodayRowModel::idRole).toString(), QStringLiteral("t4"))
        << "the keys stay on their task";
    EXPECT_EQ(first.row(), 1) << "under the Late head";
    rows->setCurrentIndex(first);
    QTest::keyClick(rows, Qt::Key_Up);
    EXPECT_EQ(rows->currentIndex(), first) << "the head takes no keys";
    QTest::keyClick(rows, Qt::Key_Down);
    EXPECT_EQ(rows->currentIndex().row(), 2);
    EXPECT_EQ(rows->height(), HomeTodayRowModel::headHeight + 5 * HomeTodayRowModel::rowHeight);
}

// The meetings and notes rows: a meeting opens its note, its item ticks from its check and opens nothing with
// An event's title and people share the row: the people, cut short, take only the width of what they show, and the
// title takes the rest. The half the people were given used to stand partly empty beside a title cut to its first
// word ("Design …  Lee, …   in 3 min").
TEST(HomeTodayView, AnEventsPeopleCutShortLeaveTheirUnusedRoomToTheTitle)
{
    HomeTodayRowDelegate delegate(ColorScheme::light, nullptr);
    HomeTodayRowModel::Row row;
    row.kind = HomeTodayRowModel::Kind::event;
    row.firstEvent = true;
    row.event.title = QStringLiteral("Design review of the quarterly roadmap");
    row.event.timeText = QStringLiteral("13:32");
    row.event.people = QStringLiteral("Lee Whitmore, Ann Okafor");
    row.event.minutesUntilStart = 3;
    const QFontMetricsF people(ActionItemsPaint::font(11.5));
    int cut = 0;
    for (int width = 360; width <= 900; width += 10) {
        SCOPED_TRACE(width);
        const auto at = delegate.eventParts(row, QRectF(0, 0, width, 32));
        if (at.people.isEmpty())
            continue;
        const QString shown = people.elidedText(row.event.people, Qt::ElideRight, at.people.width());
        if (shown == row.event.people)
            continue;
        ++cut;
        EXPECT_LE(at.people.width(), std::ceil(people.horizontalAdvance(shown)) + 1) << shown.toStdString();
        EXPECT_DOUBLE_EQ(at.people.left(), at.title.right() + 10);
    }
    EXPECT_GT(cut, 0) << "no width cut the people short";
}

// Return, an event's row does nothing but its Record button asks for a capture, a note opens and speaks its kind.
TEST(HomeTodayView, MeetingEventAndNoteRowsTakeTheirOwnClicks)
{
    TodayViewFixture f([](HomeTodayView::Inputs& in) {
        HomeTodayModel::MeetingRow meeting;
        meeting.id = QStringLiteral("/v/meetings/Standup.md");
        meeting.title = QStringLiteral("Standup");
        meeting.timeText = QStringLiteral("09:00");
        HomeTodayModel::TaskRow item;
        item.id = QStringLiteral("t0");
        item.title = QStringLiteral("Draft the plan");
        item.sourceTitle = QStringLiteral("Standup");
        meeting.items << item;
        in.model.meetings << meeting;
        HomeTodayModel::EventRow event;
        event.id = QStringLiteral("e1");
        event.title = QStringLiteral("Design review");
        event.timeText = QStringLiteral("10:00");
        event.people = QStringLiteral("Ann");
        event.minutesUntilStart = 3;
        HomeTodayModel::EventRow later = event;
        later.id = QStringLiteral("e2");
        later.title = QStringLiteral("Planning");
        later.timeText = QStringLiteral("12:30");
        later.people.clear();
        later.minutesUntilStart = 150;
        in.model.upcomingEvents = QList<HomeTodayModel::EventRow> {event, later};
        HomeTodayModel::NoteRow note;
        note.id = QStringLiteral("/v/work/Ideas.md");
        note.title = QStringLiteral("Ideas");
        note.kind = NotesListKindIcon::Kind::meeting;
        in.model.notes << note;
    });
    auto* meetings = f.view->findChild<HomeTodayRowsView*>(QStringLiteral("homeMeetingRows"));
    auto* notes = f.view->findChild<HomeTodayRowsView*>(QStringLiteral("homeNoteRows"));
    ASSERT_TRUE(meetings && notes);
    // The meeting and its item, the now line, then what is still to come.
    ASSERT_EQ(meetings->model()->rowCount(), 5);
    EXPECT_EQ(meetings->model()->index(2, 0).data(HomeTodayRowModel::kindRole).toInt(), int(HomeTodayRowModel::Kind::nowLine));
    EXPECT_TRUE(meetings->model()->index(2, 0).data(Qt::DisplayRole).toString().startsWith(QStringLiteral("Now, ")));
    EXPECT_FALSE(meetings->model()->flags(meetings->model()->index(2, 0)).testFlag(Qt::ItemIsEnabled));
    const auto centreOf = [](HomeTodayRowsView* rows, int row) { return rows->visualRect(rows->model()->index(row, 0)).center(); };

    QTest::mouseClick(meetings->viewport(), Qt::LeftButton, {}, centreOf(meetings, 0));
    EXPECT_EQ(f.notesOpened, QStringList {QStringLiteral("/v/meetings/Standup.md")});
    // The item sits indented: its check is 66 + 6 + 14 + 10 + 14 + 10 in, 7 across.
    const QRect item = meetings->visualRect(meetings->model()->index(1, 0));
    QTest::mouseClick(meetings->viewport(), Qt::LeftButton, {}, QPoint(item.left() + 66 + 54 + 7, item.center().y()));
    EXPECT_EQ(f.toggled, QStringList {QStringLiteral("t0")});
    meetings->setCurrentIndex(meetings->model()->index(1, 0));
    meetings->setFocus();
    QTest::keyClick(meetings, Qt::Key_Return);
    EXPECT_TRUE(f.opened.isEmpty()) << "a meeting's item opens nothing from the keyboard";
    EXPECT_EQ(meetings->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Draft the plan"));

    QTest::mouseClick(meetings->viewport(), Qt::LeftButton, {}, centreOf(meetings, 2));
    QTest::mouseClick(meetings->viewport(), Qt::LeftButton, {}, centreOf(meetings, 3));
    EXPECT_EQ(f.notesOpened.size(), 1);
    EXPECT_EQ(f.recorded, 0);
    const auto records = meetings->findChildren<QAbstractButton*>(QStringLiteral("homeRecord"));
    ASSERT_EQ(records.size(), 2);
    EXPECT_TRUE(meetings->visualRect(meetings->model()->index(3, 0)).contains(records[0]->geometry().center()));
    EXPECT_TRUE(meetings->visualRect(meetings->model()->index(4, 0)).contains(records[1]->geometry().center()));
    // Only the first event's button shows the meeting shortcut, inside the button.
    auto* cap = records[0]->findChild<QWidget*>(QStringLiteral("homeRecordKeycap"));
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->accessibleName(), QStringLiteral("Ctrl+Alt+M"));
    EXPECT_TRUE(cap->isVisible());
    EXPECT_TRUE(records[0]->rect().contains(cap->geometry()));
    EXPECT_EQ(records[1]->findChild<QWidget*>(QStringLiteral("homeRecordKeycap")), nullptr);
    QTest::mouseClick(records[1], Qt::LeftButton);
    EXPECT_EQ(f.recorded, 1);
    QTest::mouseClick(records[0], Qt::LeftButton, {}, cap->geometry().center());
    EXPECT_EQ(f.recorded, 2);
    // How soon is said however far off the event is.
    EXPECT_EQ(meetings->model()->index(3, 0).data(Qt::AccessibleTextRole).toString(),
        QStringLiteral("10:00, Design review, Ann, in 3 min"));
    EXPECT_EQ(meetings->model()->index(4, 0).data(Qt::AccessibleTextRole).toString(),
        QStringLiteral("12:30, Planning, in 2 h 30 min"));

    QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, centreOf(notes, 0));
    EXPECT_EQ(f.notesOpened.last(), QStringLiteral("/v/work/Ideas.md"));
    EXPECT_EQ(notes->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(),
        HomeQuietCopy::kindLabel(NotesListKindIcon::Kind::meeting));
}

// The time-to-start pill's capsule stands out from its row in both appearances, as much in the dark as in the light.
TEST(HomeTodayView, TheTimeToStartCapsuleShowsOnItsRowInBothAppearances)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        TodayViewFixture f(
            [](HomeTodayView::Inputs& in) {
                HomeTodayModel::EventRow event;
                event.id = QStringLiteral("e1");
                event.title = QStringLiteral("Design review");
                event.timeText = QStringLiteral("10:00");
                event.minutesUntilStart = 3;
                in.model.upcomingEvents = QList<HomeTodayModel::EventRow> {event};
            },
            scheme);
        auto* meetings = f.view->findChild<HomeTodayRowsView*>(QStringLiteral("homeMeetingRows"));
        ASSERT_TRUE(meetings);
        const auto records = meetings->findChildren<QAbstractButton*>(QStringLiteral("homeRecord"));
        ASSERT_EQ(records.size(), 1);
        const QPoint button = records[0]->mapTo(&f.window, QPoint(0, records[0]->height() / 2));
        const QImage shot = f.window.grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        const auto at = [&](int x) { return shot.pixelColor(QPoint(int(x * dpr), int(button.y() * dpr))); };
        // Between the pill and the button lies the row; just inside the pill's trailing end, its capsule.
        const QColor row = at(button.x() - 5);
        const QColor capsule = at(button.x() - 12);
        const int difference = std::abs(row.red() - capsule.red()) + std::abs(row.green() - capsule.green())
            + std::abs(row.blue() - capsule.blue());
        EXPECT_GE(difference, 30) << row.name().toStdString() << " " << capsule.name().toStdString();
    }
}

// The main window at its first size, 1000 by 660, leaves the page what its sidebar and top rows do not take.
void toTheWindowsFirstSize(TodayViewFixture& f)
{
    f.window.resize(1000 - 240, 620);
    QApplication::processEvents();
    QTest::qWait(0);
}

// The page scrolls only down, each of `parts` within the width in view.
void expectFitsSideways(TodayViewFixture& f, const QStringList& parts)
{
    EXPECT_EQ(f.view->horizontalScrollBar()->maximum(), 0)
        << "content " << f.view->widget()->minimumSizeHint().width() << " in " << f.view->viewport()->width();
    const int width = f.view->viewport()->width();
    for (const QString& name : parts) {
        auto* part = f.view->findChild<QWidget*>(name);
        ASSERT_TRUE(part && part->isVisible()) << name.toStdString();
        const int left = part->mapTo(f.view->viewport(), QPoint()).x();
        EXPECT_TRUE(left >= 0 && left + part->width() <= width)
            << name.toStdString() << " at " << left << "+" << part->width() << " in " << width;
    }
}

// At the window's first size the page fits its width, the right column in view. A task due later this week puts
// the link to the week in the tasks' header, which gives up width before the page grows; the first event's row,
// its Record button the widest, keeps its title readable (its first characters whole, whatever the font's widths)
// and its people after it; a failed mark-done's notice wraps.
TEST(HomeTodayView, AtTheWindowsFirstSizeThePageDoesNotScrollSideways)
{
    TodayViewFixture f([](HomeTodayView::Inputs& in) {
        SourcedTask later;
        later.id = QStringLiteral("w1");
        later.text = QStringLiteral("Prepare the quarterly review slides");
        later.sourceFolder = QStringLiteral("manual");
        later.due = in.now.addDays(3);
        in.tasks << later;
        in.model = HomeTodayModel::make(in.tasks, {}, {}, std::nullopt, std::nullopt, {}, {}, in.now, HomeCalendar());
        ASSERT_EQ(in.model.moreThisWeek, 1);
        HomeTodayModel::EventRow event;
        event.id = QStringLiteral("e1");
        event.title = QStringLiteral("Quarterly planning with the whole design and research group");
        event.timeText = QStringLiteral("10:00");
        event.people = QStringLiteral("Ann, Bo, Cy");
        event.minutesUntilStart = 3;
        in.model.upcomingEvents = QList<HomeTodayModel::EventRow> {event};
        HomeTodayModel::NoteRow note;
        note.id = QStringLiteral("/v/work/Ideas.md");
        note.title = QStringLiteral("Ideas for the offsite and the long list of what to bring");
        in.model.notes << note;
    });
    toTheWindowsFirstSize(f);
    auto* week = f.view->findChild<QAbstractButton*>(QStringLiteral("homeMoreThisWeek"));
    ASSERT_NE(week, nullptr);
    EXPECT_EQ(week->text(), QStringLiteral("1 more this week, open Action items"));
    expectFitsSideways(f,
        {QStringLiteral("homeMoreThisWeek"), QStringLiteral("homeReview"), QStringLiteral("homeMeetingRows"),
            QStringLiteral("homeNoteRows"), QStringLiteral("homeRightColumn")});

    auto* meetings = f.view->findChild<HomeTodayRowsView*>(QStringLiteral("homeMeetingRows"));
    const QModelIndex first = meetings->model()->index(1, 0);
    const auto& row = static_cast<const HomeTodayRowModel*>(first.model())->row(first.row());
    ASSERT_EQ(row.kind, HomeTodayRowModel::Kind::event);
    const auto at
        = static_cast<HomeTodayRowDelegate*>(meetings->itemDelegate())->eventParts(row, meetings->visualRect(first));
    const auto records = meetings->findChildren<QAbstractButton*>(QStringLiteral("homeRecord"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_GE(at.title.left(), at.symbol.right());
    const QString shown
        = QFontMetricsF(ActionItemsPaint::font(13)).elidedText(row.event.title, Qt::ElideRight, at.title.width());
    EXPECT_TRUE(shown.startsWith(row.event.title.left(5))) << shown.toStdString();
    if (!at.people.isEmpty()) {
        EXPECT_GE(at.people.left(), at.title.right()) << "the people after the title, not over the calendar symbol";
        EXPECT_GE(at.title.width(), at.people.width());
    }
    ASSERT_FALSE(at.pill.isEmpty()) << "how soon it starts, at the first size";
    EXPECT_LE(std::max(at.title.right(), at.people.right()), at.pill.left());
    EXPECT_LE(at.pill.right(), records[0]->geometry().left());

    f.view->setFocus();
    QTest::keyClick(f.view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_Return, Qt::ControlModifier);
    QApplication::processEvents();
    expectFitsSideways(f, {QStringLiteral("homeBulkFailed"), QStringLiteral("homeRightColumn")});

    // The counts arrive once the page shows: the summary is whole, the date line gives way.
    HomeTodayView::Inputs in = f.in;
    in.countsKnown = false;
    f.view->setInputs(in);
    QApplication::processEvents();
    in.countsKnown = true;
    f.view->setInputs(in);
    QApplication::processEvents();
    auto* summary = f.view->findChild<QLabel*>(QStringLiteral("homeSummary"));
    ASSERT_TRUE(summary && summary->isVisible());
    EXPECT_EQ(summary->text(), QStringLiteral("7 late \u00B7 Meetings left: 1"));
    EXPECT_EQ(summary->fontMetrics().elidedText(summary->text(), Qt::ElideRight, summary->contentsRect().width()),
        summary->text());
    expectFitsSideways(f, {QStringLiteral("homeSummary"), QStringLiteral("homeRightColumn")});
}

// A task's and a note's row in the column of the window's first size and of its narrowest: the title keeps room
// before the source or the folder, which never reach back over the check or the symbol.
TEST(HomeTodayView, TaskAndNoteRowsKeepTheirPartsInOrderInANarrowColumn)
{
    HomeTodayModel::TaskRow task;
    task.title = QStringLiteral("Prepare the quarterly review slides for the board");
    task.sourceTitle = QStringLiteral("Planning notes from the leadership offsite");
    task.dueText = QStringLiteral("31 Dec");
    HomeTodayModel::NoteRow note;
    note.title = QStringLiteral("Ideas for the offsite and the long list of what to bring");
    note.folderText = QStringLiteral("Projects/Offsite planning/Logistics and travel");
    note.timeText = QStringLiteral("09:41");
    const QFontMetricsF titleFont(ActionItemsPaint::font(13));
    for (const int width : {380, 280}) {
        SCOPED_TRACE(width);
        const QRectF r(0, 0, width, HomeTodayRowModel::rowHeight);
        const auto t = HomeTodayRowDelegate::taskParts(task, r);
        EXPECT_LE(t.check.right(), t.title.left());
        EXPECT_LE(t.title.right(), t.source.left());
        EXPECT_LE(t.source.right(), t.due.left());
        EXPECT_GE(t.title.width(), std::min(t.source.width(), titleFont.horizontalAdvance(task.title)));
        const auto n = HomeTodayRowDelegate::noteParts(note, r);
        EXPECT_LE(n.symbol.right(), n.title.left());
        EXPECT_LE(n.title.right(), n.folder.left());
        EXPECT_LE(n.folder.right(), n.time.left());
        EXPECT_GE(n.title.width(), std::min(n.folder.width(), titleFont.horizontalAdvance(note.title)));
    }
}

// A vault of many captures and a long streak: at 1560 by 940 the heat card's heading keeps its title and its count
// apart and both whole, the count under the title where the two do not fit the card side by side; the streak's
// label stays whole beside its number, the "kept today" badge under them where it would not leave the label room.
TEST(HomeTodayView, TheRightColumnsHeadingsKeepTheirTextsApart)
{
    TodayViewFixture f;
    f.window.resize(1560 - 240, 940 - 60);
    QApplication::processEvents();
    auto* right = f.view->findChild<QWidget*>(QStringLiteral("homeRightColumn"));
    ASSERT_TRUE(right && right->isVisible());
    const QRectF inner(16, 0, right->width() - 32, 13);
    const QString title = QStringLiteral("LAST 20 WEEKS");
    const double titleWidth = QFontMetricsF(HomeRowPaint::headingTitleFont()).horizontalAdvance(title);
    for (const int captures : {1, 3650, 1000000}) {
        const QString count = HomeQuietCopy::captures(captures);
        SCOPED_TRACE(count.toStdString());
        const HomeRowPaint::Heading at = HomeRowPaint::heading(inner, title, count);
        const double countWidth = QFontMetricsF(HomeRowPaint::headingTrailingFont()).horizontalAdvance(count);
        EXPECT_GE(at.title.width(), titleWidth) << "the title whole";
        EXPECT_GE(at.trailing.width(), countWidth) << "the count whole";
        EXPECT_LE(at.trailing.right(), inner.right());
        if (at.trailing.top() == inner.top()) {
            EXPECT_GE(at.trailing.left(), at.title.right() + 4);
            EXPECT_EQ(at.trailing.right(), inner.right());
            EXPECT_EQ(at.height, inner.height());
        } else {
            EXPECT_NE(captures, 1) << "a short count keeps to the title's line";
            EXPECT_GE(at.trailing.top(), at.title.bottom()) << "a line of its own under the title";
            EXPECT_GE(at.trailing.left(), inner.left());
            EXPECT_GE(inner.top() + at.height, at.trailing.bottom());
        }
    }
    const QString badge = QStringLiteral("\u2713 Kept today");
    const QString label = QStringLiteral("day streak");
    const QFontMetricsF labelFont(HomeRowPaint::streakLabelFont());
    for (const int streak : {1, 140, 3650}) {
        SCOPED_TRACE(streak);
        const QRectF header(16 + 14 + 8, 0, inner.width() - 14 - 8, 32);
        const HomeRowPaint::StreakHeader at = HomeRowPaint::streakHeader(header, QString::number(streak), label, badge);
        EXPECT_LE(at.number.right() + 8, at.label.left());
        const QRectF wrapped = labelFont.boundingRect(at.label, Qt::AlignLeft | Qt::TextWordWrap, label);
        EXPECT_LE(wrapped.width(), at.label.width()) << "the label whole, not an ellipsis";
        EXPECT_LE(wrapped.height(), 2 * labelFont.lineSpacing() + 1);
        EXPECT_GE(at.badge.width(), QFontMetricsF(HomeRowPaint::streakBadgeFont()).horizontalAdvance(badge));
        EXPECT_LE(at.badge.right(), header.right());
        if (at.badge.top() == header.top()) {
            EXPECT_LE(at.label.right() + 8, at.badge.left());
            EXPECT_EQ(at.badge.right(), header.right());
            EXPECT_EQ(at.height, header.height());
        } else {
            EXPECT_NE(streak, 1) << "a short streak keeps its badge beside it";
            EXPECT_GE(at.badge.top(), at.number.bottom()) << "a line of its own under the number";
            EXPECT_GE(at.badge.left(), header.left());
            EXPECT_GE(header.top() + at.height, at.badge.bottom());
        }
    }
}

TEST(HomeTodayView, AClearDayShowsItsBadgeItsLineBeforeTheBodyAndWhatIsDueThisWeek)
{
    const QDateTime now = QDateTime::currentDateTime();
    SourcedTask later;
    later.id = QStringLiteral("w1");
    later.text = QStringLiteral("Next week's report");
    later.sourceFolder = QStringLiteral("manual");
    later.due = now.addDays(2);
    TodayViewFixture f([&](HomeTodayView::Inputs& in) {
        in.tasks = {later};
        in.model = HomeTodayModel::make(in.tasks, {}, {}, std::nullopt, std::nullopt, {}, {}, now, HomeCalendar());
        in.model.moreThisWeek = 2;
        in.model.ring.done = 3;
        in.streak.streak = 5;
        in.heat.keptToday = true;
    });
    ASSERT_TRUE(f.in.model.isClearDay());
    const auto shown = [&](const char* name) {
        auto* w = f.view->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_TRUE(w && w->isVisible()) << name;
        return w;
    };
    QWidget* badge = shown("homeClearBadge");
    QWidget* title = shown("homeClearTitle");
    auto* line = qobject_cast<QLabel*>(shown("homeClearLine"));
    QWidget* body = shown("homeClearBody");
    auto* week = qobject_cast<QAbstractButton*>(shown("homeClearDueThisWeek"));
    QWidget* open = shown("homeClearOpenActionItems");
    ASSERT_TRUE(badge && title && line && body && week && open);
    EXPECT_EQ(line->text(), QStringLiteral("All 3 done. Your 5 day streak is safe."));
    EXPECT_EQ(week->text(), QStringLiteral("2 due this week"));
    EXPECT_LT(badge->geometry().top(), title->geometry().top());
    EXPECT_LT(title->geometry().top(), line->geometry().top());
    EXPECT_LT(line->geometry().top(), body->geometry().top());
    EXPECT_LT(week->mapTo(f.view, QPoint()).x(), open->mapTo(f.view, QPoint()).x());

    // At the window's first size the block narrows with the column, its sentence wrapped whole.
    toTheWindowsFirstSize(f);
    expectFitsSideways(f, {QStringLiteral("homeClearDay"), QStringLiteral("homeRightColumn")});
    EXPECT_GE(body->height(), body->heightForWidth(body->width()));
    EXPECT_LT(body->geometry().bottom(), week->geometry().top());
}

TEST(HomeTodayView, BeforeTheVaultIsReadThePageSaysItsCountsAreComingNotZeros)
{
    TodayViewFixture f([](HomeTodayView::Inputs& in) {
        in.tasks.clear();
        in.model = HomeTodayModel::make({}, {}, {}, std::nullopt, std::nullopt, {}, {}, in.now, HomeCalendar());
        in.countsKnown = false;
    });
    ASSERT_TRUE(f.in.model.isClearDay()) << "what an unread vault's model says";
    const auto visible = [&](const char* name) {
        auto* w = f.view->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisible();
    };
    EXPECT_TRUE(visible("homeCounting"));
    EXPECT_FALSE(visible("homeClearDay"));
    EXPECT_FALSE(visible("homeSummary"));
    EXPECT_FALSE(visible("homeTaskRows") || visible("homeMeetingRows"));

    f.in.countsKnown = true;
    f.view->setInputs(f.in);
    EXPECT_FALSE(visible("homeCounting"));
    EXPECT_TRUE(visible("homeClearDay"));
}

} // namespace
