#include "testing/TestEnv.h"
#include "window/home/views/HomeTodayView.h"

#include <QApplication>
#include <QLineEdit>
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

    TodayViewFixture()
    {
        const QDateTime now = QDateTime::currentDateTime();
        HomeTodayView::Inputs in;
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
        HomeTodayView::Actions actions;
        actions.paletteOpen = [this] { return paletteOpen; };
        actions.onOpenTask = [this](const SourcedTask& t) { opened << t.id; };
        actions.onToggleTask = [this](const SourcedTask& t) { toggled << t.id; };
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
        view = new HomeTodayView(actions, ColorScheme::light, &window);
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
    ASSERT_NE(failed, nullptr) << "the one that was not marked done is told";
    QTest::keyClick(f.view, Qt::Key_Escape);
    EXPECT_NE(f.view->findChild<QWidget*>(QStringLiteral("homeBulkFailed")), nullptr)
        << "the notice stays until the next mark-done that picks a task";
}

QWidget* taskRowOf(HomeTodayView* view, const QString& id)
{
    for (QWidget* w : view->findChildren<QWidget*>(QStringLiteral("homeTaskRow")))
        if (w->isVisible() && w->property("taskId").toString() == id)
            return w;
    return nullptr;
}

// A click on the title selects and opens nothing, a second one empties the selection; the source label opens the
// task and leaves the selection alone; the keyboard ticks with Space and opens with Return; the spoken label has
// no empty part.
TEST(HomeTodayView, ARowSelectsOnAClickOpensFromItsSourceAndTicksWithSpace)
{
    TodayViewFixture f; // the five on screen, most overdue first: t6 to t2
    const auto click = [&](const QString& id, double fromRight, Qt::KeyboardModifiers mods = {}) {
        QWidget* row = taskRowOf(f.view, id);
        ASSERT_NE(row, nullptr) << id.toStdString();
        const int x = fromRight < 0 ? int(-fromRight) : row->width() - int(fromRight);
        QTest::mouseClick(row, Qt::LeftButton, mods, QPoint(x, row->height() / 2));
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

    QWidget* row = taskRowOf(f.view, QStringLiteral("t2"));
    ASSERT_NE(row, nullptr);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(f.toggled.last(), QStringLiteral("t2"));
    row = taskRowOf(f.view, QStringLiteral("t2"));
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(f.opened.last(), QStringLiteral("t2"));
    EXPECT_FALSE(row->accessibleName().contains(QStringLiteral(", ,"))) << row->accessibleName().toStdString();
    EXPECT_FALSE(row->accessibleName().startsWith(QStringLiteral(", ")));
    EXPECT_TRUE(row->accessibleName().startsWith(QStringLiteral("t2, "))) << row->accessibleName().toStdString();
    EXPECT_EQ(row->accessibleDescription(), QStringLiteral("Mark done: t2"));
}

} // namespace
