// Tasks on the notes road in the real program on a private X server: Home opens on the day's late tasks, two
// Ctrl-clicks and Ctrl+Return tick them in their note; the sidebar's Action items lists the meeting's and the manual
// note's tasks but not a project note's; a Ctrl-click and Ctrl+Return there ticks one more; a quick add goes through
// the create dialog into the manual note; after a relaunch the ticks stand. Driven by clicks and keys through XTest;
// outcomes read from the window's widgets and the files.
#include "app/tests/VaultRoadFixture.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;

namespace {

constexpr unsigned kControlL = 0xffe3;

QString tasksRoadDay(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

class TasksWindowRoad : public VaultRoadFixture {
protected:
    void SetUp() override
    {
        startDesk();
        vault = test::makeTempDir(QStringLiteral("vault"));
        manual = vault + QStringLiteral("/manual/Manual action items.md");
        standup = vault + QStringLiteral("/meetings/Standup.md");
        project = vault + QStringLiteral("/projects/Garden.md");
        ASSERT_TRUE(writeText(manual,
            ("---\ntitle: \"Manual action items\"\ntype: task\n---\n- [ ] Renew passport \U0001F4C5 " + tasksRoadDay(-3)
                + "\n- [ ] Send the invoice \U0001F4C5 " + tasksRoadDay(-1) + "\n")
                .toUtf8()));
        ASSERT_TRUE(writeText(standup,
            ("---\ntitle: Standup\n---\n## Action items\n- [ ] Book the room \U0001F4C5 " + tasksRoadDay(2)
                + "\n- [ ] Review pricing\n")
                .toUtf8()));
        ASSERT_TRUE(writeText(project, "---\ntitle: Garden\n---\n- [ ] Plant the tulips\n"));
    }

    static std::function<bool(const Shown&)> homeTask(const QString& title)
    {
        return [title](const Shown& s) {
            return s.kind == QLatin1String("item") && s.object == QLatin1String("homeTaskRows")
                && (s.text == title || s.name.startsWith(title + u','));
        };
    }
    static std::function<bool(const Shown&)> listRow(const QString& title)
    {
        return [title](const Shown& s) {
            return s.kind == QLatin1String("item") && s.object == QLatin1String("actionItemsList")
                && (s.text == title || s.name.startsWith(title));
        };
    }
    // Ctrl held, a click on the row's title (on a Home row the note's name, further right, opens the note).
    void ctrlClick(const std::function<bool(const Shown&)>& match, const char* what)
    {
        const auto shown = app->waitSettled(match, 20000);
        ASSERT_TRUE(shown) << "not shown: " << what << "\n" << app->dump();
        desk->clickHolding(QPoint(shown->rect.left() + std::min(100, shown->rect.width() / 2), shown->center().y()),
            kControlL);
    }
    bool fileHas(const QString& path, const QString& text)
    {
        return test::waitFor([&] { return readText(path).contains(text); }, uiBudget(20000));
    }

    QString vault, manual, standup, project;
};

} // namespace

TEST_F(TasksWindowRoad, HomeAndTheActionItemsPageTickTasksInTheirNotesAndAQuickAddLandsInTheManualNote)
{
    launch(vault, "browser");
    const QString stamp = QStringLiteral(" \u2705 ") + tasksRoadDay(0);

    // Home: the two late tasks, ticked together, once the cleanup health has answered (its banner moves the page).
    ASSERT_TRUE(logged(QStringLiteral("cleanup health: "))) << app->dump();
    ctrlClick(homeTask(QStringLiteral("Renew passport")), "Renew passport on Home");
    ctrlClick(homeTask(QStringLiteral("Send the invoice")), "Send the invoice on Home");
    ASSERT_TRUE(waitText(QStringLiteral("2 selected"))) << app->dump();
    desk->chord(Desk::kReturn, {kControlL});
    ASSERT_TRUE(fileHas(manual, QStringLiteral("- [x] Send the invoice \U0001F4C5 ") + tasksRoadDay(-1) + stamp))
        << readText(manual).toStdString();
    EXPECT_TRUE(readText(manual).contains(QStringLiteral("- [x] Renew passport \U0001F4C5 ") + tasksRoadDay(-3) + stamp))
        << readText(manual).toStdString();

    // The page: the meeting's task is there, the project note's is not; one tick by Ctrl-click and Ctrl+Return.
    clickOn([](const Shown& s) { return s.kind == QLatin1String("item") && s.text == QLatin1String("Action items"); },
        "the sidebar's Action items");
    ctrlClick(listRow(QStringLiteral("Book the room")), "Book the room on the page");
    EXPECT_FALSE(app->map().first(listRow(QStringLiteral("Plant the tulips")))) << app->dump();
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("actionItemsSelectionBar")), 20000)) << app->dump();
    desk->chord(Desk::kReturn, {kControlL});
    ASSERT_TRUE(fileHas(standup, QStringLiteral("- [x] Book the room \U0001F4C5 ") + tasksRoadDay(2) + stamp))
        << readText(standup).toStdString();
    EXPECT_TRUE(readText(standup).contains(QStringLiteral("- [ ] Review pricing")));
    EXPECT_EQ(readText(project), QStringLiteral("---\ntitle: Garden\n---\n- [ ] Plant the tulips\n"));

    // The quick add opens the dialog filled in; Ctrl+Return there writes the one line.
    typeInto(QStringLiteral("actionItemsQuickAddField"), QStringLiteral("Call the plumber"));
    desk->chord(Desk::kReturn);
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("actionItemCreateDialog")), 20000)) << app->dump();
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return object(QStringLiteral("actionItemCreateTitle"))(s) && s.text == QLatin1String("Call the plumber");
    })) << app->dump();
    desk->chord(Desk::kReturn, {kControlL});
    ASSERT_TRUE(fileHas(manual, QStringLiteral("- [ ] Call the plumber"))) << readText(manual).toStdString();
    EXPECT_TRUE(app->waitGone(object(QStringLiteral("actionItemCreateDialog")), 20000)) << app->dump();
    EXPECT_EQ(readText(manual).count(QStringLiteral("Call the plumber")), 1);
    EXPECT_TRUE(app->quit()) << app->output().toStdString();

    // After a relaunch the ticks stand: the Done view lists them, the open view does not.
    launch(vault, "browser");
    clickOn([](const Shown& s) { return s.kind == QLatin1String("item") && s.text == QLatin1String("Action items"); },
        "the sidebar's Action items");
    // The two undated ones, the quick add among them, under the folded "No date".
    ASSERT_TRUE(app->waitShown(listRow(QStringLiteral("No date 2")), 20000)) << app->dump();
    EXPECT_FALSE(app->map().first(listRow(QStringLiteral("Renew passport")))) << app->dump();
    clickOn(object(QStringLiteral("actionItemsTab.done")), "the Done view");
    for (const char* title : {"Renew passport", "Send the invoice", "Book the room"})
        EXPECT_TRUE(app->waitShown(listRow(QString::fromLatin1(title)), 20000)) << title << "\n" << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}
