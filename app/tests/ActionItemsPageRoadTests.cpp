// The Action Items page on the notes road: the sidebar's Action Items opens the page over a vault with tasks in
// meeting notes and the manual note; the open view lists the due groups with "No date" folded; Filter and Display
// regroup; the board survives a relaunch; the quick add opens the create flow filled in; Ctrl-clicks and Ctrl+Return
// tick three rows in their files, and a rescan keeps them done. The window is the real main window in this process,
// driven through its widgets; outcomes are read from what the page shows and from the files.
#include "app/MainWindow.h"
#include "app/tests/TaskRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"
#include "tasks/ActionItemCreateModel.h"
#include "tasks/views/ActionItemRowDelegate.h"
#include "tasks/views/ActionItemsPageView.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/main/views/NotesBrowserView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;

namespace {

QString pageDay(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

QByteArray pageTask(const char* text, std::optional<int> dueIn = std::nullopt, const char* mark = "")
{
    QByteArray line = QByteArray("- [ ] ") + text + mark;
    if (dueIn)
        line += " \xF0\x9F\x93\x85 " + pageDay(*dueIn).toUtf8();
    return line + "\n";
}

class ActionItemsPageRoad : public TaskWindowRoad {
protected:
    void SetUp() override
    {
        TaskWindowRoad::SetUp();
        standup = vault + QStringLiteral("/meetings/2026/Standup.md");
        retro = vault + QStringLiteral("/meetings/Retro.md");
        manual = vault + QStringLiteral("/manual/Manual action items.md");
        // Twelve open tasks: two overdue, two today, three this week, one later, four undated.
        ASSERT_TRUE(writeText(standup,
            "---\ntitle: Standup\n---\n## Action items\n" + pageTask("Send the deck", -1, " \xE2\x8F\xAB")
                + pageTask("Book the room", 0) + pageTask("Draft the plan", 3) + pageTask("Review pricing")
                + pageTask("Follow up") + "- [x] Old thing \xE2\x9C\x85 2024-01-01\n"));
        ASSERT_TRUE(writeText(retro, "# Retro\n" + pageTask("Fix the build", 20) + pageTask("Write notes", 1)));
        ASSERT_TRUE(writeText(manual,
            "---\ntitle: \"Manual action items\"\ntype: task\n---\n" + pageTask("Call the bank", 0)
                + pageTask("Water plants") + pageTask("Renew passport", -3) + pageTask("Pay invoice", 5)
                + pageTask("Order cables")));
    }

    // A click on the sidebar's row that reads `title`.
    bool clickSidebar(const QString& title)
    {
        for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model())
                continue;
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
                if (index.data(Qt::DisplayRole).toString() != title)
                    continue;
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
                return true;
            }
        }
        return false;
    }
    ActionItemsPageView* page()
    {
        ActionItemsPageView* found = nullptr;
        test::waitFor([&] {
            found = browser().findChild<ActionItemsPageView*>();
            return found && found->isVisible();
        });
        return found;
    }
    template <typename T = QAbstractButton> T* control(const char* name)
    {
        return page() ? page()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    void clickControl(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QApplication::processEvents();
    }
    // The shown lines of the list: a header as its title and count, a task as its title.
    QStringList listLines()
    {
        QApplication::processEvents();
        QStringList lines;
        const auto* rows = static_cast<const ActionItemRowsModel*>(page()->listView()->model());
        for (int row = 0; row < rows->rowCount(); ++row) {
            const auto* task = std::get_if<SourcedTask>(&rows->row(row)->kind);
            lines << (task ? task->text : rows->index(row).data().toString());
        }
        return lines;
    }
    QRect rowRect(const QString& title)
    {
        const auto* rows = static_cast<const ActionItemRowsModel*>(page()->listView()->model());
        for (int row = 0; row < rows->rowCount(); ++row)
            if (const auto* task = std::get_if<SourcedTask>(&rows->row(row)->kind); task && task->text == title)
                return page()->listView()->visualRect(rows->index(row));
        return {};
    }
    // A popover's row, once it shows.
    QAbstractButton* menuRow(const QString& title)
    {
        QAbstractButton* found = nullptr;
        test::waitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->objectName().startsWith("actionItems"))
                    for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
                        if (b->text() == title)
                            found = b;
            return found != nullptr;
        });
        return found;
    }
    void closePopover()
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QApplication::processEvents();
    }

    QString standup;
    QString retro;
    QString manual;
};

} // namespace

TEST_F(ActionItemsPageRoad, FindsSortsAndCompletesTasksOnOnePage)
{
    launch();
    ASSERT_TRUE(clickSidebar(QStringLiteral("Action items")));
    ASSERT_NE(page(), nullptr);
    ASSERT_TRUE(test::waitFor([&] { return control<QLabel>("actionItemsCount")->text() == "12"; }))
        << control<QLabel>("actionItemsCount")->text().toStdString();
    EXPECT_EQ(control<QLabel>("actionItemsCount")->toolTip(), "12 open from 3 notes");
    EXPECT_EQ(listLines(),
        (QStringList {"Overdue 2", "Renew passport", "Send the deck", "Today 2", "Call the bank", "Book the room",
            "This week 3", "Write notes", "Draft the plan", "Pay invoice", "Later 1", "Fix the build", "No date 4"}))
        << listLines().join(" | ").toStdString();

    // Filter, High: its badge, and only the high task; Clear filters brings the rest back.
    clickControl(control("actionItemsFilter"));
    QAbstractButton* high = menuRow("High");
    ASSERT_NE(high, nullptr);
    clickControl(high);
    EXPECT_TRUE(high->isChecked());
    EXPECT_EQ(control("actionItemsFilter")->text(), "Filter 1");
    EXPECT_EQ(listLines(), (QStringList {"Overdue 1", "Send the deck"}));
    clickControl(menuRow("Clear filters"));
    closePopover();
    EXPECT_EQ(control("actionItemsFilter")->text(), "Filter");

    // Display, group by Source: meetings and manual, none folded.
    clickControl(control("actionItemsDisplay"));
    clickControl(menuRow("Source"));
    closePopover();
    const QStringList bySource = listLines();
    EXPECT_EQ(bySource.value(0), "Meetings 7");
    EXPECT_TRUE(bySource.contains("Manual 5")) << bySource.join(" | ").toStdString();
    EXPECT_TRUE(bySource.contains("Review pricing"));

    // The board: one column a group; the choice outlives the window.
    clickControl(control("actionItemsLayout.board"));
    ASSERT_TRUE(test::waitFor([&] { return page()->boardColumns().size() == 2; }));
    EXPECT_TRUE(test::waitFor([&] { return page()->boardColumns()[0]->isVisible(); }));
    EXPECT_FALSE(page()->listView()->isVisible());
    window.reset();
    launch();
    ASSERT_TRUE(clickSidebar(QStringLiteral("Action items")));
    ASSERT_TRUE(test::waitFor([&] { return page() && page()->boardColumns().size() == 2; }));
    EXPECT_TRUE(control("actionItemsLayout.board")->isChecked());
    clickControl(control("actionItemsLayout.list"));
    clickControl(control("actionItemsDisplay"));
    clickControl(menuRow("Due date"));
    closePopover();

    // The quick add opens the create flow filled in, and writes nothing by itself.
    const QString before = readText(manual);
    QLineEdit* field = page()->quickAddField();
    ASSERT_NE(field, nullptr);
    clickControl(field);
    QTest::keyClicks(field, "Send deck @lead !friday");
    QTest::keyClick(field, Qt::Key_Return);
    ActionItemCreateModel& create = lib().actionCreate();
    ASSERT_TRUE(create.dialog());
    EXPECT_EQ(create.draft().title, "Send deck");
    EXPECT_EQ(create.draft().assignee, "lead");
    QDate friday = QDate::currentDate().addDays(1);
    while (friday.dayOfWeek() != Qt::Friday)
        friday = friday.addDays(1);
    EXPECT_EQ(create.draft().due, friday.toString(Qt::ISODate));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(readText(manual), before);
    create.setDialog(std::nullopt); // the dialog's Cancel

    // Ctrl-clicks on three rows and Ctrl+Return: ticked in their files; the bar gives way.
    for (const char* title : {"Renew passport", "Send the deck", "Fix the build"}) {
        const QRect r = rowRect(QString::fromLatin1(title));
        ASSERT_FALSE(r.isEmpty()) << title;
        QTest::mouseClick(page()->listView()->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    }
    QApplication::processEvents();
    QWidget* bar = control<QWidget>("actionItemsSelectionBar");
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(control<QLabel>("actionItemsSelectedCount")->text(), "3 selected");
    QTest::keyClick(page()->listView(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(test::waitFor([&] { return !bar->isVisible(); }));
    const QString stamp = QStringLiteral(" \u2705 ") + pageDay(0);
    ASSERT_TRUE(test::waitFor([&] { return readText(retro).contains("- [x] Fix the build"); }));
    EXPECT_TRUE(readText(manual).contains("- [x] Renew passport \U0001F4C5 " + pageDay(-3) + stamp))
        << readText(manual).toStdString();
    EXPECT_TRUE(readText(standup).contains("- [x] Send the deck \u23EB \U0001F4C5 " + pageDay(-1) + stamp))
        << readText(standup).toStdString();
    EXPECT_FALSE(control<QWidget>("actionItemsFailureNotice")->isVisible());

    // A rescan keeps them done: nine open, the three in the Done view.
    VaultBrowserModel::waitForFileWork();
    ASSERT_TRUE(rescanned(lib()));
    ASSERT_TRUE(test::waitFor([&] { return control<QLabel>("actionItemsCount")->text() == "9"; }));
    EXPECT_TRUE(test::waitFor([&] { return rowRect("Renew passport").isEmpty(); }))
        << listLines().join(" | ").toStdString();
    clickControl(control("actionItemsTab.done"));
    const QStringList done = listLines();
    for (const char* title : {"Renew passport", "Send the deck", "Fix the build", "Old thing"})
        EXPECT_TRUE(done.contains(QString::fromLatin1(title))) << title << " in " << done.join(" | ").toStdString();
}
