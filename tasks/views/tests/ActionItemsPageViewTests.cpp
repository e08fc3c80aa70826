#include "platform/settings/MemoryUserDefaults.h"
#include "tasks/ActionItemCreateModel.h"
#include "tasks/tests/ActionItemsPageFixture.h"
#include "tasks/tests/SourcedTaskFixture.h"
#include "tasks/views/ActionItemRowDelegate.h"
#include "tasks/views/ActionItemRowGeometry.h"
#include "tasks/views/ActionItemsPageView.h"
#include "tasks/views/TaskRowPieces.h"
#include "testing/TestEnv.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;
using Hit = ActionItemRowGeometry::Hit;

TEST(ActionItemRowGeometry, APressLandsOnOnePieceOnly)
{
    // A 700-point full row and a 360-point board row, each with a chip.
    ActionItemRowGeometry::Input full {QRectF(0, 0, 700, 36), false, 200, 50, 70, 120, 40};
    ActionItemRowGeometry::Input compact {QRectF(0, 0, 358, 30), true, 200, 50, 70, 120, 40};
    const ActionItemRowGeometry f = ActionItemRowGeometry::of(full);
    const ActionItemRowGeometry c = ActionItemRowGeometry::of(compact);
    EXPECT_EQ(f.checkbox, QRectF(42, 10, 16, 16)) << "16 padding, the 14-point bars, 12 apart";
    EXPECT_EQ(f.due.width(), 52);
    EXPECT_EQ(f.due.right(), 684);
    EXPECT_EQ(c.due.width(), 44);
    EXPECT_TRUE(c.hint.isEmpty());
    EXPECT_EQ(c.chip.width(), 50);
    // With a chip in a 360-point column the source gives way: the title keeps its 112 points.
    EXPECT_GE(c.title.width(), 112);
    EXPECT_LE(c.chip.right(), c.due.left());
    const ActionItemRowGeometry plain
        = ActionItemRowGeometry::of({QRectF(0, 0, 358, 30), true, 200, 0, 70, 120, 40});
    EXPECT_EQ(plain.source.width(), 96) << "the board's source column stops at 96 points";
    EXPECT_GE(plain.title.width(), 110);
    EXPECT_LE(plain.title.right(), plain.source.left());

    const struct {
        const char* what;
        const ActionItemRowGeometry& g;
        QPointF at;
        bool hovered;
        bool cancelled;
        Hit expected;
    } cases[] = {
        {"checkbox", f, f.checkbox.center(), true, false, Hit::checkbox},
        {"beside the checkbox", f, f.checkbox.center() + QPointF(9, 0), true, false, Hit::checkbox},
        {"a cancelled task's glyph", f, f.checkbox.center(), true, true, Hit::row},
        {"title", f, f.title.center(), true, false, Hit::row},
        {"priority bars", f, f.priority.center(), true, false, Hit::row},
        {"hint while it shows", f, f.hint.center(), true, false, Hit::openNote},
        {"hint's place unhovered", f, f.hint.center(), false, false, Hit::row},
        {"source", f, f.source.center(), true, false, Hit::source},
        {"due", f, f.due.center(), true, false, Hit::row},
        {"board checkbox", c, c.checkbox.center(), true, false, Hit::checkbox},
        {"board source", plain, plain.source.center(), true, false, Hit::source},
        {"board chip", c, c.chip.center(), true, false, Hit::row},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.g.hit(k.at, k.hovered, k.cancelled), k.expected) << k.what;
}

TEST(TaskRowPieces, GlyphsAndLabels)
{
    // A toolbar glyph scales by the frame's shorter side, from the top-left corner.
    const QRectF funnel = QuietToolbarGlyph::path(QuietToolbarGlyph::Kind::funnel, 14 / 16.0).boundingRect();
    EXPECT_NEAR(funnel.left(), 2.5 * 14 / 16, 1e-9);
    EXPECT_NEAR(funnel.right(), 13.5 * 14 / 16, 1e-9);
    const QRectF spark = QuietSparkleShape::path(QRectF(0, 0, 10, 10)).boundingRect();
    EXPECT_NEAR(spark.left(), 2.1875, 1e-6);
    EXPECT_NEAR(spark.right(), 7.8125, 1e-6);
    EXPECT_NEAR(spark.top(), 1.5625, 1e-6);
    EXPECT_NEAR(spark.bottom(), 7.1875, 1e-6);

    EXPECT_EQ(TaskRowFocusTarget::label({"High priority", "Ship", "Agent", "Plan", "Today"}),
        "High priority, Ship, Agent, Plan, Today");
    EXPECT_EQ(TaskRowFocusTarget::label({"", "Ship", "", "Plan", ""}), "Ship, Plan");
    EXPECT_EQ(TaskRowFocusTarget::label({"", ""}), "");
    EXPECT_EQ(TaskRowFocusTarget::label({" ", "Ship"}), " , Ship") << "spaces count as a part";
}

namespace {

// The page as the window shows it, over the fixture model, in a window of its own with an Escape shortcut of the
// window's as the main window has.
class ActionItemsPageWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QDateTime now = QDateTime::currentDateTime();
        source.open = {test::sourcedTask("a#1", now.addDays(-1), "meetings", TaskPriority::high),
            test::sourcedTask("a#2", now), test::sourcedTask("a#3", now.addDays(2), "manual")};
        for (SourcedTask& t : source.open)
            t.sourceTitle = QStringLiteral("Standup");
        ActionItemsPageState::Inputs in;
        in.source = &source;
        in.onToggle = [this](const SourcedTask& t) { toggled << t.id; };
        in.onBulkDone = [this](const QList<SourcedTask>& tasks, std::function<void(QStringList)> completion) {
            completion(test::taskIDs(tasks));
        };
        in.onOpenNote = [this](const SourcedTask& t) { opened << t.id; };
        in.create = &create;
        in.paletteOpen = [this] { return create.presence().isOpen(); };
        in.defaults = &defaults;
        state = std::make_unique<ActionItemsPageState>(std::move(in));
        window.resize(1000, 600);
        page = new ActionItemsPageView(*state, ColorScheme::light, &window);
        page->setGeometry(window.rect());
        auto* windowEscape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
        windowEscape->setContext(Qt::WindowShortcut);
        QObject::connect(windowEscape, &QShortcut::activated, [this] { ++windowEscapes; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow(); // the keys are the active window's
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QApplication::processEvents();
    }
    // The centre of a piece of the list's row for `id`.
    QPoint at(const QString& id, QRectF ActionItemRowGeometry::*piece)
    {
        QListView* list = page->listView();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            if (index.data(ActionItemRowsModel::rowIDRole).toString() != QStringLiteral("t:") + id)
                continue;
            const auto* delegate = static_cast<ActionItemRowDelegate*>(list->itemDelegate());
            const SourcedTask task = *std::find_if(
                source.open.begin(), source.open.end(), [&](const SourcedTask& t) { return t.id == id; });
            return (delegate->geometry(task, list->visualRect(index), list->font()).*piece).center().toPoint();
        }
        ADD_FAILURE() << "no row " << id.toStdString();
        return {};
    }
    void press(const QString& id, QRectF ActionItemRowGeometry::*piece, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, mods, at(id, piece));
        QApplication::processEvents();
    }
    void key(QWidget* target, Qt::Key k, Qt::KeyboardModifiers mods = {})
    {
        QTest::keyClick(target, k, mods);
        QApplication::processEvents();
    }

    test::FixturePageSource source;
    MemoryUserDefaults defaults;
    ActionItemCreateModel create {[](const QStringList&, std::function<void(bool)> done) { done(true); }};
    std::unique_ptr<ActionItemsPageState> state;
    QWidget window;
    ActionItemsPageView* page = nullptr;
    QStringList toggled, opened;
    int windowEscapes = 0;
};

} // namespace

TEST_F(ActionItemsPageWidget, ARowPressRunsOnlyTheActionOfWhereItLands)
{
    press("a#2", &ActionItemRowGeometry::checkbox);
    EXPECT_EQ(toggled, QStringList {"a#2"});
    EXPECT_TRUE(state->selection().selected.isEmpty()) << "ticking never selects";
    EXPECT_TRUE(opened.isEmpty());

    press("a#2", &ActionItemRowGeometry::source);
    EXPECT_EQ(opened, QStringList {"a#2"});
    EXPECT_TRUE(state->selection().selected.isEmpty()) << "opening the note never selects";

    press("a#2", &ActionItemRowGeometry::title);
    press("a#3", &ActionItemRowGeometry::title, Qt::ControlModifier);
    EXPECT_EQ(state->selection().selected, (QSet<QString> {"a#2", "a#3"}));
    EXPECT_EQ(toggled.size(), 1);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(page->findChild<QWidget*>("actionItemsSelectionBar")->isVisible());
    EXPECT_EQ(page->findChild<QLabel*>("actionItemsSelectedCount")->text(), "2 selected");
}

TEST_F(ActionItemsPageWidget, ThePageKeysActOnlyWhileTheyAreLive)
{
    QListView* list = page->listView();
    list->setFocus();
    QApplication::processEvents();
    key(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(state->selection().selected.size(), 3);
    // Escape is the page's while the bar shows, though the window has an Escape of its own.
    key(list, Qt::Key_Escape);
    EXPECT_TRUE(state->selection().selected.isEmpty());
    EXPECT_EQ(windowEscapes, 0);
    key(list, Qt::Key_Escape);
    EXPECT_EQ(windowEscapes, 1) << "without the bar the key is the window's";

    // While the create dialog is open, Ctrl+Return is the dialog's: it completes nothing here.
    key(list, Qt::Key_A, Qt::ControlModifier);
    create.openDialog();
    page->updateShortcuts();
    key(list, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(state->selection().selected.size(), 3);
    EXPECT_TRUE(state->marks().hidden.isEmpty());
    create.setDialog(std::nullopt);
    page->updateShortcuts();
    key(list, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(state->selection().selected.isEmpty());
    EXPECT_TRUE(test::waitFor([&] { return !page->findChild<QWidget*>("actionItemsSelectionBar")->isVisible(); }));

    // In the quick-add field Ctrl+A selects the field's text, not the rows; Return there opens the dialog filled in.
    QLineEdit* field = page->quickAddField();
    field->setFocus();
    QTest::keyClicks(field, "Send deck @lead !tomorrow");
    key(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(state->selection().selected.isEmpty());
    EXPECT_EQ(field->selectedText(), "Send deck @lead !tomorrow");
    key(field, Qt::Key_Return);
    ASSERT_TRUE(create.dialog());
    EXPECT_EQ(create.draft().assignee, "lead");
    EXPECT_EQ(create.draft().due, QDate::currentDate().addDays(1).toString(Qt::ISODate));
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(ActionItemsPageWidget, EachRowIsOneAccessibleElementWithNamedActions)
{
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(page->listView());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 6) << "three headers and three rows";
    QAccessibleInterface* row = nullptr;
    for (int i = 0; i < list->childCount(); ++i)
        if (list->child(i)->text(QAccessible::Name).contains("a#1"))
            row = list->child(i);
    ASSERT_NE(row, nullptr);
    // Priority, title, source and the due date: the pieces it draws, spoken as one.
    EXPECT_EQ(row->text(QAccessible::Name).section(", ", 0, 2), "High priority, a#1, Standup");
    EXPECT_EQ(row->text(QAccessible::Name).count(", "), 3);
    EXPECT_EQ(row->text(QAccessible::Value), "");
    EXPECT_EQ(row->childCount(), 0);
    QAccessibleActionInterface* actions = row->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(),
        (QStringList {QAccessibleActionInterface::pressAction(), "Mark done: a#1", "Open note"}));
    actions->doAction("Mark done: a#1");
    EXPECT_EQ(toggled, QStringList {"a#1"});
    EXPECT_TRUE(state->selection().selected.isEmpty());
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(state->selection().selected, QSet<QString> {"a#1"});
    EXPECT_TRUE(row->state().selected);
    actions->doAction("Open note");
    EXPECT_EQ(opened, QStringList {"a#1"});
    QAccessibleInterface* header = list->child(0);
    EXPECT_EQ(header->text(QAccessible::Value), "expanded");
    header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(state->collapsed().contains("due.overdue"));
}

TEST_F(ActionItemsPageWidget, TheBoardHasAColumnAGroupAfterEveryChange)
{
    // By due date the board shows the five due columns, empty ones too; by priority only the groups that hold tasks.
    ActionItemDisplayOptions options = state->options();
    options.layout = ActionItemDisplayOptions::Layout::board;
    state->setOptions(options);
    QApplication::processEvents();
    ASSERT_EQ(page->boardColumns().size(), 5);
    EXPECT_FALSE(page->listView()->isVisible());
    options.groupBy = ActionItemDisplayOptions::GroupBy::priority;
    state->setOptions(options);
    QApplication::processEvents();
    EXPECT_EQ(page->boardColumns().size(), 2) << "high and normal";
    options.priorities = {TaskPriority::high};
    state->setOptions(options);
    QApplication::processEvents();
    ASSERT_EQ(page->boardColumns().size(), 1);
    EXPECT_EQ(page->boardColumns()[0]->model()->rowCount(), 1);
    EXPECT_TRUE(test::waitFor([&] { return page->findChildren<QListView*>().size() == 2; })) << "the list and one column";
}
