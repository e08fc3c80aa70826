#include "app/AppMenuCommands.h"
#include "testing/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Selection = MenuFolderCreateTarget::Selection;

Selection folder(const char* id)
{
    return {Selection::Case::folder, QString::fromLatin1(id)};
}
Selection note(std::optional<QString> in)
{
    return {Selection::Case::note, std::move(in)};
}

struct CommandsFixture : ::testing::Test {
    FocusedValues values;
    QWidget main, popOut;
    std::vector<std::optional<QString>> created;
    int paletteOpens = 0;
    std::unique_ptr<AppMenuCommands> commands;

    void SetUp() override
    {
        commands = std::make_unique<AppMenuCommands>(values);
        values.publishPaletteOpenAction(&main, PaletteOpenAction {[this] { ++paletteOpens; }});
        main.show();
        popOut.show();
    }
    void publish(const Selection& selection)
    {
        values.publishFolderCreateAction(
            &main, FolderCreateAction {selection, [this](const std::optional<QString>& p) { created.push_back(p); }});
    }
    bool activate(QWidget& w)
    {
        w.activateWindow();
        return test::waitFor([&] { return QApplication::activeWindow() == &w; });
    }
};

} // namespace

TEST_F(CommandsFixture, CommandsAreOffUnlessTheMainWindowIsActive)
{
    publish(folder("Work"));
    ASSERT_TRUE(activate(popOut));
    commands->refresh();
    EXPECT_FALSE(commands->searchOrAskAction()->isEnabled());
    EXPECT_FALSE(commands->newFolderAction()->isEnabled());
    EXPECT_FALSE(commands->newSubfolderAction()->isEnabled());
    commands->newFolderAction()->trigger();
    EXPECT_TRUE(created.empty());
    ASSERT_TRUE(activate(main));
    commands->refresh();
    EXPECT_TRUE(commands->searchOrAskAction()->isEnabled());
    commands->searchOrAskAction()->trigger();
    EXPECT_EQ(paletteOpens, 1);
    EXPECT_EQ(commands->searchOrAskAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_EQ(commands->newSubfolderAction()->shortcut(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::CTRL | Qt::Key_N));
}

TEST_F(CommandsFixture, NewFolderGoesBesideAndNewSubfolderInsideTheSelection)
{
    ASSERT_TRUE(activate(main));
    struct Case {
        Selection selection;
        std::optional<QString> newFolder;
        bool subfolderEnabled;
        std::optional<QString> newSubfolder;
    };
    const Case cases[] = {
        {folder("Work/Projects"), QStringLiteral("Work"), true, QStringLiteral("Work/Projects")},
        {folder("Work"), std::nullopt, true, QStringLiteral("Work")},
        {note(QStringLiteral("Work")), std::nullopt, true, QStringLiteral("Work")},
        {note(std::nullopt), std::nullopt, true, std::nullopt},
        {Selection {}, std::nullopt, false, std::nullopt},
        {folder("a/b/c/d/e/f/g"), QStringLiteral("a/b/c/d/e/f"), true, QStringLiteral("a/b/c/d/e/f/g")},
        {folder("a/b/c/d/e/f/g/h"), QStringLiteral("a/b/c/d/e/f/g"), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection.folder.value_or(QStringLiteral("<none>")).toStdString());
        publish(c.selection);
        created.clear();
        commands->newFolderAction()->trigger();
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0], c.newFolder);
        EXPECT_EQ(commands->newSubfolderAction()->isEnabled(), c.subfolderEnabled);
        if (c.subfolderEnabled) {
            commands->newSubfolderAction()->trigger();
            ASSERT_EQ(created.size(), 2u);
            EXPECT_EQ(created[1], c.newSubfolder);
        }
    }
}

TEST_F(CommandsFixture, AClosedWindowTakesItsValuesWithIt)
{
    auto window = std::make_unique<QWidget>();
    window->show();
    values.publishPaletteOpenAction(window.get(), PaletteOpenAction {[this] { ++paletteOpens; }});
    ASSERT_TRUE(activate(*window));
    commands->refresh();
    EXPECT_TRUE(commands->searchOrAskAction()->isEnabled());
    window.reset();
    commands->refresh();
    EXPECT_FALSE(commands->searchOrAskAction()->isEnabled());
}

// Quit belongs to each window as it comes to the front, so Ctrl+Q answers from a sheet; a menu the user opens is a
// window too, and each one opened showed another Quit. Quit stands once, in the application menu, however many
// menus were opened.
TEST_F(CommandsFixture, QuitStandsOnceInTheApplicationMenuHoweverManyMenusWereOpened)
{
    QMainWindow window;
    commands->installInto(window.menuBar());
    // Where no tray runs, the tray's menu, with its own Quit, rides in the bar.
    QMenu tray(QStringLiteral("Tollvane"));
    tray.addAction(QStringLiteral("Start Dictation"));
    tray.addAction(QStringLiteral("Quit Tollvane"));
    window.menuBar()->addMenu(&tray);
    window.show();
    ASSERT_TRUE(activate(window));
    const auto quits = [](QMenu* menu) {
        qsizetype count = 0;
        for (QAction* action : menu->actions())
            count += action->text() == QLatin1String("Quit Tollvane");
        return count;
    };
    QList<QMenu*> menus;
    for (QAction* top : window.menuBar()->actions())
        menus << top->menu();
    ASSERT_EQ(menus.size(), 4);
    for (int round = 0; round < 2; ++round)
        for (QMenu* menu : menus) {
            menu->popup(window.geometry().center());
            EXPECT_TRUE(test::waitFor([&] { return QGuiApplication::focusWindow() == menu->windowHandle(); }))
                << menu->title().toStdString();
            menu->hide();
        }
    EXPECT_EQ(quits(menus[0]), 0) << "File";
    EXPECT_EQ(quits(menus[1]), 0) << "Edit";
    EXPECT_EQ(quits(menus[2]), 1) << "Tollvane";
    EXPECT_EQ(menus[2], commands->applicationMenu());
    EXPECT_EQ(quits(&tray), 1) << "the tray's";
    // The window itself still answers Ctrl+Q.
    QSignalSpy quitSpy(commands->quitAction(), &QAction::triggered);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitSpy.size(), 1);
}
