#include "platform/settings/UserDefaults.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/tests/VaultFixture.h"
#include "window/main/views/WindowShortcuts.h"
#include "window/mainmodel/WindowNavigator.h"
#include "window/nav/WindowNav.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// The navigator over a real vault's library, with no window: the tabs and the selection they carry.
class WindowNavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
        plan = vault.write("Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
        notes = vault.write("Notes.md", "---\ntitle: Notes\n---\nLoose notes\n");
        lib = std::make_unique<VaultBrowserModel>();
        lib->reload();
        ASSERT_TRUE(test::waitFor([&] { return lib->docs().size() == 2; }));
        windowNav = std::make_unique<WindowNav>(*lib);
        nav = std::make_unique<WindowNavigator>(
            *lib, *windowNav, [&] { ++flushes; }, [] { return false; });
        // The window hands every selection change back to the navigator, as this does.
        QObject::connect(lib.get(), &VaultBrowserModel::selectionChanged, nav.get(), [&] { nav->followSelection(); });
    }
    void TearDown() override
    {
        nav.reset();
        windowNav.reset();
        VaultBrowserModel::waitForFileWork();
        QCoreApplication::processEvents();
        lib.reset();
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    }

    test::FixtureVault vault;
    QString plan, notes;
    int flushes = 0;
    std::unique_ptr<VaultBrowserModel> lib;
    std::unique_ptr<WindowNav> windowNav;
    std::unique_ptr<WindowNavigator> nav;
};

} // namespace

TEST_F(WindowNavigatorTest, OpeningActivatingAndClosingTabsMoveTheSelectionWithTheTabInFront)
{
    using Case = WindowNav::Case;
    QSignalSpy tabsChanged(nav.get(), &WindowNavigator::tabsChanged);
    nav->openNote(plan, true);
    EXPECT_EQ(windowNav->nav().kind, Case::all); // a note opens on the notes pages
    EXPECT_EQ(lib->selectedID(), plan);
    nav->openNote(notes, true);
    EXPECT_EQ(lib->selectedID(), notes);
    EXPECT_GE(tabsChanged.count(), 2);
    const int tabCount = int(nav->tabs().tabs.size());
    const int plansTab = int(nav->tabs().activeIndex) - 1;

    // Bringing the first note's tab to the front selects its note, saving the open draft first.
    const int flushesBefore = flushes;
    nav->activateTab(plansTab);
    EXPECT_EQ(lib->selectedID(), plan);
    EXPECT_EQ(flushes, flushesBefore + 1);
    EXPECT_EQ(int(nav->tabs().tabs.size()), tabCount); // a tab switch opens no tab

    // Closing the tab behind the one in front leaves the selection alone; closing the front one follows the next.
    nav->closeTab(plansTab + 1);
    EXPECT_EQ(lib->selectedID(), plan);
    nav->closeAllTabs();
    EXPECT_EQ(lib->selectedID(), std::nullopt);
    EXPECT_EQ(nav->tabs().tabs.size(), 1);
}

TEST_F(WindowNavigatorTest, APaletteFolderPickNavigatesAndANotePickOpensTheNote)
{
    QSignalSpy pageChanged(nav.get(), &WindowNavigator::pageChanged);
    nav->openPaletteTarget(PaletteTargets::Folder {QStringLiteral("Projects")}, false);
    EXPECT_EQ(windowNav->nav(), WindowNav::Nav::ofFolder(QStringLiteral("Projects")));
    EXPECT_EQ(pageChanged.count(), 1);
    nav->openPaletteTarget(PaletteTargets::Note {notes}, false);
    EXPECT_EQ(lib->selectedID(), notes);
}

// The window's tab keys, pressed in a row, each with the tab it leaves in front: the list tab, Plan's and Notes'.
TEST_F(WindowNavigatorTest, TheTabKeysBringTabsForwardCycleThemAndCloseTheOneInFront)
{
    QWidget window;
    bool sheetOpen = false;
    new WindowShortcuts(window, *nav, [&] { return sheetOpen; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    nav->openNote(plan, true);
    nav->openNote(notes, true);
    ASSERT_EQ(nav->tabs().tabs.size(), 3);

    const struct {
        const char* keys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int front;
    } presses[] = {
        {"Ctrl+1", Qt::Key_1, Qt::ControlModifier, 0},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 1},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 2},
        {"Ctrl+Tab past the last", Qt::Key_Tab, Qt::ControlModifier, 0},
        {"Ctrl+Shift+Tab before the first", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
        {"Ctrl+2", Qt::Key_2, Qt::ControlModifier, 1},
        {"Ctrl+9, the last", Qt::Key_9, Qt::ControlModifier, 2},
        {"Ctrl+Alt+L, the list", Qt::Key_L, Qt::ControlModifier | Qt::AltModifier, 0},
    };
    for (const auto& press : presses) {
        QTest::keyClick(window.windowHandle(), press.key, press.modifiers);
        EXPECT_EQ(nav->tabs().activeIndex, press.front) << press.keys;
    }

    // Ctrl+W closes the tab in front, and leaves it while a notebook sheet has the keyboard.
    nav->activateTab(2);
    sheetOpen = true;
    QTest::keyClick(window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(nav->tabs().tabs.size(), 3);
    sheetOpen = false;
    QTest::keyClick(window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(nav->tabs().tabs.size(), 2);
    EXPECT_EQ(lib->selectedID(), plan);
}

// A change of the notes closes the tabs of notes that went, and only those: a tab whose id spells a present note in
// another Unicode form stays.
TEST_F(WindowNavigatorTest, AChangeClosesTheTabsOfGoneNotesOnly)
{
    const QString composed = vault.write(QString::fromUtf8("Caf\u00e9.md"), "---\ntitle: Cafe\n---\nCoffee\n");
    lib->reload();
    ASSERT_TRUE(test::waitFor([&] { return lib->docs().size() == 3; }));
    nav->openNote(plan, true);
    nav->openNote(notes, true);
    nav->openNote(composed.normalized(QString::NormalizationForm_D), true);
    const qsizetype opened = nav->tabs().tabs.size();

    nav->closeTabsOfGoneNotes();
    EXPECT_EQ(nav->tabs().tabs.size(), opened);

    ASSERT_TRUE(QFile::remove(notes));
    lib->reload();
    ASSERT_TRUE(test::waitFor([&] { return lib->docs().size() == 2; }));
    nav->closeTabsOfGoneNotes();
    ASSERT_EQ(nav->tabs().tabs.size(), opened - 1);
    for (const NoteTabs::Tab& tab : nav->tabs().tabs)
        EXPECT_NE(tab.noteID, std::optional<QString>(notes));
}

// A citation in the copilot's answer shows its note from every page, not only its tab behind the page in front.
TEST_F(WindowNavigatorTest, ACopilotCitationShowsItsNoteFromEveryPage)
{
    using Case = WindowNav::Case;
    for (const Case page : {Case::home, Case::newNote, Case::all}) {
        nav->navigate(WindowNav::Nav::of(page));
        const QString other = lib->selectedID() == plan ? QStringLiteral("Notes.md") : QStringLiteral("Plan.md");
        ASSERT_TRUE(nav->openCopilotLink(other, vault.root)) << int(page);
        EXPECT_TRUE(windowNav->showsNotesPage()) << int(page);
        EXPECT_EQ(lib->selectedID(), other == QLatin1String("Plan.md") ? plan : notes) << int(page);
        EXPECT_EQ(nav->tabs().active().noteID, lib->selectedID()) << int(page);
    }
    EXPECT_FALSE(nav->openCopilotLink(QStringLiteral("Gone.md"), vault.root));
}
