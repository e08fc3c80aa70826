// The task road of one window: a vault with tasks in meeting notes, in the manual folder and in a project note, the
// window's own task model over it (views, counts and due buckets), quick adds into the manual note and a bulk
// check-off whose ticks land in the notes and survive a rescan. The window is the real main window in this process;
// every outcome is read from the window's model and from the files.
#include "app/MainWindow.h"
#include "app/tests/TaskRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"
#include "tasks/ActionItemDisplayOptions.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/main/views/NotesBrowserView.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;

namespace {

QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

QByteArray due(const char* text, int offset)
{
    return QByteArray("- [ ] ") + text + " \xF0\x9F\x93\x85 " + day(offset).toUtf8() + "\n";
}

class ActionItemsRoad : public TaskRoadTest {
protected:
    void SetUp() override
    {
        TaskRoadTest::SetUp();
        standup = vault + QStringLiteral("/meetings/2024/Standup.md");
        retro = vault + QStringLiteral("/Meetings/Retro.md");
        manual = vault + QStringLiteral("/manual/Manual action items.md");
        // A code block under a list item, after a blank line and never closed, ends with the item: the tasks after
        // it are listed, the line in it is not a task.
        ASSERT_TRUE(writeText(standup,
            "---\ntitle: Standup\n---\n## Action items\n" + due("Send the deck", -1) + due("Book the room", 0)
                + due("Draft the plan", 3) + "- Log from the call\n\n  ```\n  - [ ] not a task\n"
                + "- [ ] Review pricing\n- [x] Old thing \xE2\x9C\x85 2024-01-01\n"));
        ASSERT_TRUE(writeText(retro, "# Retro\n" + due("Fix the build", 20) + "- [ ] Write notes\n"));
        ASSERT_TRUE(writeText(manual,
            "---\ntitle: \"Manual action items\"\ntype: task\ncreated: 2026-01-01T00:00:00Z\nsource: marrowbeck\n---\n"
                + due("Call the bank", 0) + "- [ ] Water plants\n"));
        ASSERT_TRUE(writeText(vault + QStringLiteral("/Projects/Plan.md"), due("A project task", 0)));
    }
    static const ActionItemsModel::Page& page(VaultBrowserModel& lib, ActionItemViewFilter::View view)
    {
        return lib.actionItems().page(view, {}, {}, QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    }
    static std::optional<SourcedTask> openTask(VaultBrowserModel& lib, const QString& text)
    {
        for (const SourcedTask& task : lib.actionItems().visibleTasks())
            if (task.text == text)
                return task;
        return std::nullopt;
    }

    QString standup;
    QString retro;
    QString manual;
};

} // namespace

TEST_F(ActionItemsRoad, TheWindowsTaskModelCountsQuickAddsAndTicksInBulkIntoTheNotes)
{
    MainWindow window(false);
    ASSERT_NE(window.browser(), nullptr);
    VaultBrowserModel& lib = window.browser()->lib();
    ASSERT_TRUE(rescanned(lib));

    // The views and the due buckets of the fixture; the project note's task is nowhere.
    using V = ActionItemViewFilter::View;
    const struct {
        V view;
        int shown;
    } views[] = {{V::open, 8}, {V::today, 3}, {V::upcoming, 2}, {V::fromMeetings, 6}, {V::done, 1}};
    for (const auto& v : views) {
        const auto& p = page(lib, v.view);
        EXPECT_EQ(p.shown.size(), v.shown) << ActionItemViewFilter::toRaw(v.view).toStdString();
        EXPECT_EQ(p.openCount, 8);
        EXPECT_EQ(p.noteCount, 3);
    }
    QStringList buckets;
    for (const auto& group : page(lib, V::open).groups)
        buckets << group.id() + QStringLiteral("=") + QString::number(group.tasks.size());
    EXPECT_EQ(buckets, (QStringList {"due.overdue=1", "due.today=2", "due.thisWeek=1", "due.later=1", "due.noDate=3"}));
    EXPECT_FALSE(openTask(lib, QStringLiteral("A project task")));

    // Two quick adds sent back to back both land in the manual note, in order.
    for (const char* typed : {"Email Sam !tomorrow", "Order lunch"}) {
        lib.setManualTaskDraft(TaskPageKind::actionItems, QString::fromUtf8(typed));
        lib.addManualTask(TaskPageKind::actionItems);
    }
    ASSERT_TRUE(test::waitFor([&] { return readText(manual).contains(QLatin1String("Order lunch")); }));
    ASSERT_TRUE(test::waitFor([&] { return openTask(lib, QStringLiteral("Order lunch")).has_value(); }));
    const QString withAdds = readText(manual);
    EXPECT_TRUE(withAdds.contains("- [ ] Email Sam \U0001F4C5 " + day(1) + "\n- [ ] Order lunch\n"))
        << withAdds.toStdString();
    EXPECT_TRUE(withAdds.contains(QLatin1String("- [ ] Water plants\n"))) << "the earlier lines stay";
    EXPECT_EQ(page(lib, V::open).openCount, 10);

    // A bulk check-off of three tasks in two notes, and a fourth whose line was edited on disk meanwhile.
    QList<SourcedTask> selected;
    for (const char* text : {"Send the deck", "Book the room", "Fix the build", "Write notes"}) {
        const std::optional<SourcedTask> task = openTask(lib, QString::fromUtf8(text));
        ASSERT_TRUE(task) << text;
        selected << *task;
    }
    ASSERT_TRUE(
        writeText(retro, readText(retro).replace("- [ ] Write notes", "- [ ] Write notes for the team").toUtf8()));
    std::optional<QStringList> flipped;
    lib.completeTasksInBulk(selected, [&](QStringList ids) { flipped = ids; });
    ASSERT_TRUE(test::waitFor([&] { return flipped.has_value(); }));
    EXPECT_EQ(flipped->size(), 3) << flipped->join(u' ').toStdString();
    EXPECT_FALSE(flipped->contains(selected[3].id));
    const QString stamp = QStringLiteral(" \u2705 ") + day(0);
    EXPECT_TRUE(readText(standup).contains("- [x] Send the deck \U0001F4C5 " + day(-1) + stamp + "\n"))
        << readText(standup).toStdString();
    EXPECT_TRUE(readText(standup).contains("- [x] Book the room \U0001F4C5 " + day(0) + stamp + "\n"));
    EXPECT_TRUE(readText(standup).contains(QLatin1String("- [ ] Draft the plan")));
    EXPECT_TRUE(readText(retro).contains("- [x] Fix the build \U0001F4C5 " + day(20) + stamp + "\n"));
    EXPECT_TRUE(readText(retro).contains(QLatin1String("- [ ] Write notes for the team\n")))
        << "the outside edit stays";

    // The ticks survive a rescan: done in the notes, gone from the open views.
    VaultBrowserModel::waitForFileWork();
    ASSERT_TRUE(rescanned(lib));
    QStringList done;
    for (const SourcedTask& task : page(lib, V::done).shown)
        done << task.text;
    EXPECT_TRUE(done.contains("Send the deck") && done.contains("Book the room") && done.contains("Fix the build"))
        << done.join(", ").toStdString();
    EXPECT_FALSE(openTask(lib, QStringLiteral("Send the deck")));
    EXPECT_TRUE(openTask(lib, QStringLiteral("Write notes for the team")));
    EXPECT_EQ(page(lib, V::today).shown.size(), 1) << "only the bank call is left for today";
}
