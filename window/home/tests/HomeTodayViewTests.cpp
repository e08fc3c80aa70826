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
    EXPECT_EQ(f.view->findChild<QWidget*>(QStringLiteral("homeBulkFailed")), nullptr);
}

} // namespace
