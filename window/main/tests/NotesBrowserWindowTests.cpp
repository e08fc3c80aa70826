#include "design/views/QuietViews.h"
#include "editor/textview/MarkdownTextView.h"
#include "graph/GraphIndexController.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/paste/SessionPasteKeys.h"
#include "platform/settings/UserDefaults.h"
#include "testing/PrivateXServer.h"
#include "testing/QtPrinters.h"
#include "testing/StoredImage.h"
#include "testing/TestEnv.h"
#include "vault/VaultIndexStore.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/NoteStatusStore.h"
#include "vault/tests/VaultFixture.h"
#include "window/chrome/views/ShellIconButton.h"
#include "window/chrome/views/ShellStatusBarView.h"
#include "window/chrome/views/TabStripView.h"
#include "window/composer/views/NewNoteComposerPage.h"
#include "window/composer/views/NoteFooterCaptionView.h"
#include "window/composer/views/NoteTitleHeaderView.h"
#include "window/library/views/FolderCanvasRowView.h"
#include "window/library/views/NotesListPage.h"
#include "window/library/views/NotesListTabView.h"
#include "window/main/views/NotesBrowserView.h"
#include "window/main/views/RecoveryOfferBar.h"
#include "window/nav/WindowNav.h"
#include "window/notechrome/NotePopOut.h"
#include "window/notechrome/NoteTabsMemory.h"
#include "window/notechrome/views/NoteChromeViews.h"
#include "window/notechrome/views/NoteEditorWikilinks.h"
#include "window/notechrome/views/NoteHeaderView.h"
#include "window/notechrome/views/NotePopOutWindow.h"
#include "window/notepage/views/NoteFindController.h"
#include "window/notepage/views/NotePageViews.h"
#include "window/notetools/views/BacklinksFooterEntry.h"
#include "window/notetools/views/ReaderToolbarView.h"
#include "window/notetools/views/TagsRegionView.h"
#include "window/palette/PalettePresentation.h"
#include "window/palette/PaletteRanking.h"
#include "window/palette/views/CommandPaletteView.h"
#include "window/sidebar/SidebarModel.h"
#include "window/sidebar/views/LibrarySheets.h"
#include "window/sidebar/views/SidebarList.h"
#include "window/sidebar/views/SidebarViews.h"

#include "vault/folders/NoteStatusRailRow.h"
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tollvane;

namespace {

bool inChild()
{
    return qEnvironmentVariable("TOLLVANE_WINDOW_CHILD") == QLatin1String("1");
}

void expectLooksAsStored(QWidget& widget, const char* name)
{
    // Layouts, the sidebar's rows and the editor's first pass settle before the shot.
    QTest::qWait(400);
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(
        test::matchesStoredImage(image, QStringLiteral("window/main/tests/data/") + QString::fromLatin1(name), 0.03))
        << name;
}

class NotesBrowserWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inChild())
            GTEST_SKIP() << "runs in the X server child of NotesBrowserWindow.UnderX";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        for (const char* key :
            {"sidebarPinnedNotes", "sidebarFolderIcons", "sidebarExpandedFolders", "mainSidebarCollapsed"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
        UserDefaults::standard().set(QStringLiteral("sidebarExpandedFolders"), QStringLiteral("[\"Projects\"]"));
        plan = vault.write("Projects/Plan.md",
            "---\ntitle: Plan\ntags: [work, q3]\nupdated: "
                + QDateTime::currentDateTimeUtc().addSecs(-3 * 3600 - 60).toString(Qt::ISODate).toUtf8()
                + "\nedited_by: claude\n---\nThe plan for the quarter\n- [ ] call the team\n");
        kickoff = vault.write("Projects/Alpha/Kickoff.md", "---\ntitle: Kickoff\n---\nSee [[Plan]] first\n");
        notes = vault.write("Notes.md", "---\ntitle: Notes\n---\nLoose notes with [[Plan]]\n");
        QDir().remove(QDir(NotesBrowserView::recoveryDir()).filePath(LiveDraftRecovery::fileName));
        QDir().remove(QDir(NotesBrowserView::recoveryDir()).filePath(UnsavedDraftStore::fileName));
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<NotePopOutWindow*>(w))
                delete w;
        VaultBrowserModel::waitForFileWork();
        QCoreApplication::processEvents();
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    }

    std::unique_ptr<NotesBrowserView> makeWindow()
    {
        auto window = std::make_unique<NotesBrowserView>(ColorScheme::light);
        window->resize(1200, 760);
        window->show();
        EXPECT_TRUE(test::waitFor(
            [&] { return window->lib().docs().size() == 3 && !window->sidebarView()->notebookRows().isEmpty(); }));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // The list's row of the note with this title, in the list area's viewport.
    static std::optional<QRect> listRow(NotesBrowserView& w, const QString& title)
    {
        for (const VaultDoc& doc : w.lib().docs())
            if (doc.title == title)
                return w.mainColumn()->notesList()->view()->rowRect(doc.path);
        return std::nullopt;
    }

    static void clickNote(NotesBrowserView& w, const QString& title)
    {
        if (w.noteTabs().activeIndex != 0)
            w.activateTab(0);
        w.navigate({WindowNav::Case::all, {}});
        ASSERT_TRUE(test::waitFor([&] { return listRow(w, title).has_value(); })) << title.toStdString();
        QString path;
        for (const VaultDoc& doc : w.lib().docs())
            if (doc.title == title)
                path = doc.path;
        QTest::mouseClick(w.mainColumn()->notesList()->view()->listArea()->viewport(), Qt::LeftButton, {},
            listRow(w, title)->center());
        // The list takes a single click once the double-click interval has passed.
        ASSERT_TRUE(test::waitFor([&] { return w.lib().selectedID() == path; })) << title.toStdString();
    }

    static bool opened(NotesBrowserView& w, const QString& path)
    {
        return test::waitFor([&] {
            return w.lib().selectedID() == path && w.draftSession().draft().seeded && w.notePageHost()->isVisible()
                && w.draftPresenter().noteEditor() && w.draftPresenter().noteEditor()->isVisible();
        });
    }

    // The editor's text view with the caret at the start or the end, ready for keys.
    static DropAwareTextView& caretAt(NotesBrowserView& w, bool end)
    {
        DropAwareTextView& view = w.draftPresenter().noteEditor()->textView();
        view.setFocus();
        view.setSelectedRange(TextRange(end ? view.string().size() : 0, 0));
        return view;
    }

    // Replaces the whole text by typing over a selection of all of it.
    static void typeOverAll(NotesBrowserView& w, const char* text)
    {
        DropAwareTextView& view = caretAt(w, true);
        view.selectAll();
        QTest::keyClicks(&view, text);
    }

    static QString read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    test::FixtureVault vault;
    QString plan, kickoff, notes;
};

} // namespace

TEST_F(NotesBrowserWindow, ShowsTheNotebooksAndOpensANoteWithItsChrome)
{
    auto w = makeWindow();
    // The notebook rows: the core folders first (dictations land in the vault), then Projects with Alpha beneath
    // it, expanded as stored.
    QStringList rows;
    for (const SidebarRow& row : w->sidebarView()->notebookRows())
        rows.append(row.label);
    EXPECT_EQ(rows, (QStringList {"Dictations", "Meetings", "Projects", "Alpha"}));
    EXPECT_EQ(w->content(), MainContent::Kind::dashboard); // the Home page's slot until that page arrives
    w->navigate({WindowNav::Case::all, {}});
    EXPECT_EQ(w->content(), MainContent::Kind::notesList);
    ASSERT_TRUE(test::waitFor([&] { return w->statusBar()->texts().join(" ").contains("Vault synced"); }));
    expectLooksAsStored(*w, "browser-list.png");

    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    EXPECT_EQ(w->noteTabs().tabs.size(), 2);
    EXPECT_TRUE(w->noteTabs().active().isPreview);
    EXPECT_EQ(w->notePageHost()->header()->crumbTexts(), (QStringList {"Projects", "/", "Plan"}));
    // The file was written long after its "updated" stamp, so the agent is not named.
    EXPECT_EQ(w->notePageHost()->header()->editedLabel()->text(), "Edited 3h ago");
    EXPECT_FALSE(w->notePageHost()->header()->agentDotShown());
    EXPECT_EQ(w->notePageHost()->tags()->tags(), (QStringList {"work", "q3"}));
    EXPECT_EQ(w->draftPresenter().noteEditor()->text(), "The plan for the quarter\n- [ ] call the team");
    ASSERT_TRUE(test::waitFor([&] { return w->notePageHost()->footerCaption()->texts().value(0) == "11 words"; }));
    EXPECT_EQ(w->notePageHost()->footerCaption()->texts(),
        (QStringList {"11 words", "44 characters", "2 backlinks", "4 properties"}));
    expectLooksAsStored(*w, "browser-note.png");

    // A folder crumb opens the folder's page with the list in front.
    w->notePageHost()->header()->crumbButtons().first()->click();
    EXPECT_EQ(w->windowNav().nav(), WindowNav::Nav::ofFolder("Projects"));
    EXPECT_EQ(w->noteTabs().activeIndex, 0);
}

TEST_F(NotesBrowserWindow, AllNotesOpenedBeforeTheFirstScanLandsSaysSoUntilTheNotesAreListed)
{
    // The launch's scan is held until All Notes shows: nothing may claim a synced vault before its notes are in.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto reading = std::make_shared<std::atomic<bool>>(false);
    const auto unhold = qScopeGuard([release] { *release = true; }); // a failed check lets the scan end too
    auto w = std::make_unique<NotesBrowserView>(ColorScheme::light);
    w->lib().setScanner([release, reading](const QString& root, const QSet<QString>& notebooks,
                            const vaultcrypto::VaultLockState& state, qint64 sequence,
                            std::optional<VaultScanMemo> memo) {
        *reading = true;
        while (!release->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return VaultLibrary::scan(root, notebooks, state, sequence, std::move(memo));
    });
    w->resize(1200, 760);
    w->show();
    ASSERT_TRUE(test::waitFor([&] { return reading->load(); }));
    w->navigate({WindowNav::Case::all, {}});
    ASSERT_EQ(w->content(), MainContent::Kind::notesList);
    NotesListPage* list = w->mainColumn()->notesList();
    EXPECT_EQ(w->statusBar()->texts().mid(0, 3), (QStringList {"Counting notes…", "·", "Vault not scanned yet"}));
    EXPECT_EQ(list->contextView()->content().emptyText, "Reading the vault…");
    *release = true;
    ASSERT_TRUE(test::waitFor([&] { return w->lib().lastScanCompleted().has_value(); }));
    EXPECT_EQ(w->statusBar()->texts().mid(0, 3), (QStringList {"3 notes", "·", "Vault synced just now"}));
    ASSERT_TRUE(test::waitFor([&] { return list->view()->totalCount() == 3 && !list->view()->groups().isEmpty(); }));
    EXPECT_FALSE(list->contextView()->content().emptyText);
}

TEST_F(NotesBrowserWindow, TypingEditsAndSwitchingNotesSavesIt)
{
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    DropAwareTextView& view = caretAt(*w, true);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClicks(&view, "Typed line");
    EXPECT_EQ(w->draftSession().writeDecision(), LiveDraftGate::WriteDecision::write);
    clickNote(*w, "Notes");
    ASSERT_TRUE(opened(*w, notes));
    ASSERT_TRUE(test::waitFor([&] { return read(plan).contains("Typed line"); }));
    EXPECT_TRUE(read(plan).contains("The plan for the quarter"));
    EXPECT_FALSE(read(notes).contains("Typed line"));
}

TEST_F(NotesBrowserWindow, TypingIsAutosavedAfterThePauseWithoutLeavingTheNote)
{
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    ASSERT_TRUE(w->noteTabs().active().isPreview);
    QTest::keyClicks(&caretAt(*w, true), " autosaved");
    EXPECT_TRUE(w->draftSession().savePending());
    EXPECT_FALSE(read(plan).contains("autosaved"));
    EXPECT_FALSE(w->noteTabs().active().isPreview); // an edited preview tab is kept
    ASSERT_TRUE(test::waitFor([&] { return read(plan).contains("call the team autosaved"); }, 3000));
    EXPECT_TRUE(read(plan).startsWith("---\ntitle: "));
    EXPECT_EQ(w->lib().selectedID(), plan);
    // A second pause saves against the body the first save left on disk: no false conflict.
    QTest::keyClicks(&caretAt(*w, true), " twice");
    ASSERT_TRUE(test::waitFor([&] { return read(plan).contains("autosaved twice"); }, 3000));
    EXPECT_TRUE(w->autoSaveNotices().isEmpty());
    // The title and the tags are part of the draft: a new title, or only the tags' order, is saved too.
    w->draftPresenter().setEditTitle("Plan B");
    ASSERT_TRUE(test::waitFor([&] { return read(plan).contains("title: \"Plan B\""); }, 3000));
    w->draftPresenter().setEditTags({"q3", "work"});
    ASSERT_TRUE(test::waitFor([&] { return read(plan).contains("tags: [q3, work]"); }, 3000));
}

TEST_F(NotesBrowserWindow, AnAutosaveOverAnOutsideChangeIsRefusedAndTheQuitKeepsACopy)
{
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    QTest::keyClicks(&caretAt(*w, true), " mine");
    const QByteArray outside = "---\ntitle: Plan\n---\nChanged outside\n";
    vault.write("Projects/Plan.md", outside);
    ASSERT_TRUE(test::waitFor([&] { return !w->autoSaveNotices().isEmpty(); }, 3000));
    EXPECT_TRUE(w->autoSaveNotices().first().contains("changed on disk"));
    EXPECT_EQ(w->draftSession().saveRefusal(), NoteSaveResultPolicy::Refusal::externalConflict);
    EXPECT_EQ(read(plan), QString::fromUtf8(outside));
    EXPECT_TRUE(w->draftPresenter().noteEditor()->text().endsWith(" mine")); // the draft stays in the editor
    EXPECT_TRUE(QDir(vault.path("Projects")).entryList({"*unsaved*"}).isEmpty());
    // The next edit clears the refusal at once; the card stays.
    QTest::keyClicks(&caretAt(*w, true), "!");
    EXPECT_FALSE(w->draftSession().saveRefusal());
    EXPECT_FALSE(w->autoSaveNotices().isEmpty());
    // Quitting never overwrites the outside change: the draft becomes a note beside it.
    w->flushLiveDraftOnTerminate();
    EXPECT_EQ(read(plan), QString::fromUtf8(outside));
    const QStringList kept = QDir(vault.path("Projects")).entryList({"*unsaved*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(read(vault.path("Projects/" + kept.first())).contains("mine!"));
}

TEST_F(NotesBrowserWindow, ADraftKeptAfterAConflictComesBackWithoutOverwritingTheChange)
{
    const QByteArray outside = "---\ntitle: Plan\n---\nChanged outside\n";
    {
        auto w = makeWindow();
        clickNote(*w, "Plan");
        ASSERT_TRUE(opened(*w, plan));
        QTest::keyClicks(&caretAt(*w, true), " kept");
        vault.write("Projects/Plan.md", outside);
        ASSERT_TRUE(test::waitFor([&] { return w->draftSession().unsaved().find(plan).has_value(); }, 3000));
        // The window goes without a quit (as in a crash): the draft is on disk, sealed as the vault requires.
    }
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    ASSERT_TRUE(test::waitFor([&] { return w->draftPresenter().noteEditor()->text().endsWith(" kept"); }));
    EXPECT_FALSE(w->autoSaveNotices().isEmpty()); // the refusal shows again
    // The retry saves against the body the draft was made from, so the outside change is refused again.
    ASSERT_TRUE(test::waitFor(
        [&] { return w->draftSession().saveRefusal() == NoteSaveResultPolicy::Refusal::externalConflict; }, 3000));
    EXPECT_EQ(read(plan), QString::fromUtf8(outside));
    QFile::remove(QDir(NotesBrowserView::recoveryDir()).filePath(UnsavedDraftStore::fileName));
}

TEST_F(NotesBrowserWindow, ARefusedLeavingSaveKeepsTheDraftAndShowsTheRefusal)
{
    const QString long400 = "---\ntitle: Plan\n---\n" + QString(400, QLatin1Char('y')) + "\n";
    vault.write("Projects/Plan.md", long400.toUtf8());
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    typeOverAll(*w, "short");
    clickNote(*w, "Notes"); // the leaving save would erase nearly all of the note: refused
    ASSERT_TRUE(opened(*w, notes));
    ASSERT_TRUE(test::waitFor([&] { return !w->autoSaveNotices().isEmpty(); }));
    EXPECT_TRUE(w->autoSaveNotices().first().contains("“Plan”"));
    EXPECT_TRUE(w->autoSaveNotices().first().contains("almost the whole note"));
    EXPECT_FALSE(w->mainColumn()->noticeStack()->isHidden());
    EXPECT_EQ(read(plan), long400);
    ASSERT_TRUE(w->draftSession().unsaved().find(plan));
    EXPECT_EQ(w->draftSession().unsaved().find(plan)->body, "short");
    // Back on the note, the typed text is there again, not the file's.
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    ASSERT_TRUE(test::waitFor([&] { return w->draftPresenter().noteEditor()->text() == "short"; }));
    EXPECT_EQ(w->draftSession().draft().text, "short");
}

TEST_F(NotesBrowserWindow, FindInTheOpenNote)
{
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    NoteFindBarView* bar = w->notePageHost()->page()->findBar();
    EXPECT_TRUE(bar->isHidden());
    w->draftPresenter().noteEditor()->textView().setFocus();
    QTest::keyClick(&w->draftPresenter().noteEditor()->textView(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(test::waitFor([&] { return bar->isVisible() && bar->field()->hasFocus(); }));
    QTest::keyClicks(bar->field(), "THE");
    ASSERT_TRUE(test::waitFor([&] { return bar->counter()->text() == "1 of 3"; }));
    EXPECT_EQ(w->draftPresenter().find().editorHighlight().ranges.size(), 3u);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(bar->counter()->text(), "2 of 3");
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar->counter()->text(), "3 of 3");
    // Typing in the note keeps the matches in step.
    QTest::keyClicks(&caretAt(*w, false), "the ");
    ASSERT_TRUE(test::waitFor([&] { return bar->counter()->text().endsWith("of 4"); }));
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(w->draftPresenter().find().query().isEmpty());
}

TEST_F(NotesBrowserWindow, TheEmptyTabOffersItsActionsAndEscapeClosesTheRightPanel)
{
    auto w = makeWindow();
    w->navigate({WindowNav::Case::all, {}});
    w->setTabs(w->noteTabs().openingNewTab());
    ASSERT_EQ(w->content(), MainContent::Kind::notePage);
    EXPECT_EQ(w->notePageHost()->page()->emptyText(), "Select a note to read it here.");
    EXPECT_TRUE(w->notePageHost()->page()->emptyTabActions()->isVisible());
    EXPECT_TRUE(w->notePageHost()->header()->isHidden()); // no note: no header bar, no right panel
    EXPECT_TRUE(w->notePageHost()->rightPanelHost()->isHidden());
    const auto buttons = w->notePageHost()->page()->emptyTabActions()->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 3);
    const qsizetype tabs = w->noteTabs().tabs.size();
    buttons[2]->click(); // Close tab
    EXPECT_EQ(w->noteTabs().tabs.size(), tabs - 1);

    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    w->notePageHost()->header()->propertiesToggle()->click();
    ASSERT_EQ(w->notePageHost()->rightPanel(), NoteRightPanel::properties);
    w->activateWindow();
    ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == w.get(); }));
    w->notePageHost()->header()->setFocus();
    QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(w->notePageHost()->rightPanel(), NoteRightPanel::none);
    QTest::keyClick(w->windowHandle(), Qt::Key_Escape); // nothing open: nothing happens
    EXPECT_EQ(w->notePageHost()->rightPanel(), NoteRightPanel::none);
}

TEST_F(NotesBrowserWindow, TheStatusMenuOffersEveryVaultStatusNotOnlyTheNotesOwn)
{
    NoteStatusStore& store = NoteStatusStore::shared();
    const NoteStatuses before = store.list();
    const auto added = NoteStatusList::add("Review", NoteStatusColor::blue, before);
    ASSERT_TRUE(added);
    store.apply(added.value());
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    w->notePageHost()->header()->propertiesToggle()->click();
    ASSERT_EQ(w->notePageHost()->rightPanel(), NoteRightPanel::properties);
    auto* row = w->notePageHost()->rightPanelHost()->findChild<NoteStatusRailRow*>("noteStatus");
    ASSERT_NE(row, nullptr);
    const auto items = [row] {
        QStringList names;
        for (const NoteStatusRail::Option& o : row->options())
            if (o.kind == NoteStatusRail::Option::Case::status)
                names.append(o.status.name);
        return names;
    };
    QStringList expected;
    for (const NoteStatus& s : store.list())
        expected.append(s.name);
    EXPECT_TRUE(expected.contains("Review"));
    EXPECT_EQ(items(), expected);
    // A status added while the note is open is offered without reopening it.
    const auto more = NoteStatusList::add("Parked", NoteStatusColor::gray, store.list());
    ASSERT_TRUE(more);
    store.apply(more.value());
    EXPECT_TRUE(test::waitFor([&] { return items().contains("Parked"); }));
    store.apply(before);
}

TEST_F(NotesBrowserWindow, TypingAWordWithoutItsAccentsFindsTheNoteWithItsContextLine)
{
    vault.write("Notes.md", "---\ntitle: Notes\n---\nLoose notes with [[Plan]]\nLunch in Zürich on Friday\n");
    auto w = makeWindow();
    w->navigate({WindowNav::Case::all, {}});
    w->lib().setSearch("zurich");
    // The list's search reads the texts off the main thread: its list is in a moment later.
    ASSERT_TRUE(test::waitFor([&] { return w->lib().filtered().size() == 1; })) << w->lib().filtered().size();
    const VaultDoc hit = w->lib().filtered().first();
    EXPECT_EQ(hit.title, "Notes");
    const auto context = w->lib().searchContext(hit);
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->contains("Lunch in Zürich on Friday")) << context->toStdString();
    // The list's row shows that line in place of the note's opening line (asked for as the row is drawn).
    const auto shownSnippet = [&]() -> QString {
        const NotesListTabView* view = w->mainColumn()->notesList()->view();
        for (const NotesListGroup& g : view->groups())
            for (const NotesListRow& row : g.rows)
                if (row.id == hit.path)
                    return row.contextWhenDrawn ? view->callbacks().searchContext(row.id).value_or(row.snippet.text())
                                                : row.snippet.text();
        return {};
    };
    ASSERT_TRUE(test::waitFor([&] { return shownSnippet() == *context; })) << shownSnippet().toStdString();
    // Every word must be found, in any case.
    w->lib().setSearch("ZURICH friday");
    EXPECT_TRUE(test::waitFor([&] { return w->lib().filtered().size() == 1; }));
    w->lib().setSearch("zurich quarter");
    EXPECT_TRUE(test::waitFor([&] { return w->lib().filtered().isEmpty(); }));
    w->lib().setSearch("");
}

TEST_F(NotesBrowserWindow, ASearchThatKeepsTheNoteOpensFindOnItsQuery)
{
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    w->lib().setSearch("quarter");
    ASSERT_TRUE(test::waitFor([&] { return w->draftPresenter().find().shown(); }));
    EXPECT_EQ(w->draftPresenter().find().query(), "quarter");
    EXPECT_EQ(w->draftPresenter().find().counter(), (std::pair {1, 1}));
    w->lib().setSearch("   ");
    QTest::qWait(100);
    EXPECT_EQ(w->draftPresenter().find().query(), "quarter"); // an all-blank search changes nothing
}

TEST_F(NotesBrowserWindow, AnOutsideChangeIsNotOverwrittenAndTheRefusalShows)
{
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    QTest::keyClicks(&caretAt(*w, true), " mine");
    vault.write("Projects/Plan.md", "---\ntitle: Plan\n---\nChanged outside\n");
    clickNote(*w, "Notes");
    ASSERT_TRUE(test::waitFor([&] { return !w->autoSaveNotices().isEmpty(); }));
    EXPECT_TRUE(w->autoSaveNotices().first().contains("changed on disk"));
    EXPECT_FALSE(w->mainColumn()->noticeStack()->isHidden());
    EXPECT_EQ(read(plan), "---\ntitle: Plan\n---\nChanged outside\n");
    // The typing is kept in a note of its own.
    const QStringList kept = QDir(vault.path("Projects")).entryList({"*unsaved*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(read(vault.path("Projects/" + kept.first())).contains("mine"));
}

TEST_F(NotesBrowserWindow, PinAndPopOutHandOverAfterTheSave)
{
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    w->notePageHost()->header()->pinStar()->click();
    ASSERT_TRUE(test::waitFor([&] { return w->sidebarView()->pinnedRows().size() == 1; }));
    EXPECT_EQ(w->sidebarView()->pinnedRows().first().label, "Plan");
    EXPECT_EQ(w->notePageHost()->header()->pinStar()->toolTip(), "Unpin from sidebar");

    QTest::keyClicks(&caretAt(*w, true), " before pop-out");
    w->popOutNote(plan);
    NotePopOutWindow* pop = nullptr;
    ASSERT_TRUE(test::waitFor([&] { return (pop = NotePopOutWindow::find("Projects/Plan.md")) && pop->isSeeded(); }));
    // It opened after the save landed, so it shows the handed-over text.
    EXPECT_TRUE(pop->editor()->text().endsWith("before pop-out"));
    EXPECT_TRUE(read(plan).contains("before pop-out"));
    EXPECT_FALSE(w->draftSession().mainWindowEditable());
    EXPECT_TRUE(!w->draftPresenter().noteEditor()->textView().isEditable());
    EXPECT_NE(w->draftSession().writeDecision(), LiveDraftGate::WriteDecision::write);
    QPointer<NotePopOutWindow> guard(pop);
    pop->close();
    ASSERT_TRUE(test::waitFor([&] { return guard.isNull(); }));
    ASSERT_TRUE(test::waitFor([&] { return w->draftSession().mainWindowEditable(); }));
}

TEST_F(NotesBrowserWindow, CheckboxToggledElsewhereReachesTheDirtyDraft)
{
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    QTest::keyClicks(&caretAt(*w, false), "Edited: ");
    bool done = false;
    w->lib().toggleTask(plan, 0, "- [ ] call the team", std::nullopt, [&](bool) { done = true; });
    ASSERT_TRUE(test::waitFor([&] { return done; }));
    ASSERT_TRUE(
        test::waitFor([&] { return w->draftPresenter().noteEditor()->text().contains("- [x] call the team"); }));
    EXPECT_TRUE(w->draftPresenter().noteEditor()->text().startsWith("Edited: "));
}

TEST_F(NotesBrowserWindow, TerminationWritesTheDraftAndARefusedOneIsOfferedAtTheNextLaunch)
{
    {
        auto w = makeWindow();
        clickNote(*w, "Plan");
        ASSERT_TRUE(opened(*w, plan));
        QTest::keyClicks(&caretAt(*w, true), " at quit");
        w->flushLiveDraftOnTerminate();
        EXPECT_TRUE(read(plan).contains("at quit"));
    }
    vault.write("Projects/Plan.md", ("---\ntitle: Plan\n---\n" + QString(400, QLatin1Char('y')) + "\n").toUtf8());
    {
        auto w = makeWindow();
        clickNote(*w, "Plan");
        ASSERT_TRUE(opened(*w, plan));
        // Almost everything erased: the guard refuses, and the draft must not die with the process.
        typeOverAll(*w, "x");
        w->flushLiveDraftOnTerminate();
        EXPECT_TRUE(read(plan).contains("yyyy"));
    }
    auto next = makeWindow();
    ASSERT_TRUE(next->draftSession().offeredRecovery());
    EXPECT_EQ(next->draftSession().offeredRecovery()->notePath, plan);
    EXPECT_EQ(next->draftSession().offeredRecovery()->body, "x");
    next->mainColumn()->recoveryBar()->restore();
    ASSERT_TRUE(test::waitFor(
        [&] { return next->draftPresenter().noteEditor() && next->draftPresenter().noteEditor()->text() == "x"; }));
}

TEST_F(NotesBrowserWindow, DropsOfUnknownIdentitiesDoNothing)
{
    auto w = makeWindow();
    const auto before = w->lib().docs();
    w->topRow()->strip(); // the strip's drop handler decides with TabStripDrop
    EXPECT_FALSE(w->handleImportDrop({QUrl::fromLocalFile("/etc/passwd")}));
    const QString outside = test::makeTempDir("outside") + "/Imported.md";
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("---\ntitle: Imported\n---\nfrom outside\n");
    f.close();
    EXPECT_TRUE(w->handleImportDrop({QUrl::fromLocalFile(outside)}));
    ASSERT_TRUE(test::waitFor([&] { return w->lib().docs().size() == 4; }));
}

TEST_F(NotesBrowserWindow, MarkdownDraggedInIsInvitedAndLandsInTheShownFolder)
{
    auto w = makeWindow();
    w->navigate(WindowNav::Nav::ofFolder("Projects"));
    const QString dir = test::makeTempDir("dragged");
    for (const char* name : {"One.md", "Two.MARKDOWN", "photo.png"}) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("---\ntitle: Dragged\n---\ntext\n");
    }
    const auto drag = [&](const QStringList& names) {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString& n : names)
            urls << QUrl::fromLocalFile(dir + "/" + n);
        mime->setUrls(urls);
        return mime;
    };
    const QPoint at = w->rect().center();
    std::unique_ptr<QMimeData> mixed(drag({"One.md", "photo.png"}));
    QDragEnterEvent mixedEnter(at, Qt::CopyAction, mixed.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w.get(), &mixedEnter);
    EXPECT_FALSE(w->dropOverlay()->isVisible());
    EXPECT_FALSE(mixedEnter.isAccepted());

    std::unique_ptr<QMimeData> markdown(drag({"One.md", "Two.MARKDOWN"}));
    QDragEnterEvent enter(at, Qt::CopyAction, markdown.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w.get(), &enter);
    EXPECT_TRUE(w->dropOverlay()->isVisible());
    EXPECT_TRUE(w->dropOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QDropEvent drop(QPointF(at), Qt::CopyAction, markdown.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w.get(), &drop);
    EXPECT_FALSE(w->dropOverlay()->isVisible());
    ASSERT_TRUE(test::waitFor([&] { return QFileInfo::exists(vault.path("Projects/One.md")); }));
    ASSERT_TRUE(test::waitFor([&] { return w->lib().selectedID() == vault.path("Projects/One.md"); }))
        << qPrintable(QDir(vault.path("Projects")).entryList().join(","));
    EXPECT_TRUE(QFileInfo::exists(vault.path("Projects/Two.md")))
        << qPrintable(QDir(vault.path("Projects")).entryList().join(","));
}

TEST_F(NotesBrowserWindow, MarkdownDraggedOverTheEditorShowsTheImportOverlay)
{
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    QWidget* viewport = w->draftPresenter().noteEditor()->textView().viewport();
    QMimeData markdown;
    markdown.setUrls({QUrl::fromLocalFile(test::makeTempDir("over") + "/One.md")});
    QMimeData picture;
    picture.setUrls({QUrl::fromLocalFile(test::makeTempDir("picture") + "/photo.png")});
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &markdown, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(w->dropOverlay()->isVisible());
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    EXPECT_FALSE(w->dropOverlay()->isVisible());
    QDragEnterEvent other(at, Qt::CopyAction, &picture, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &other);
    EXPECT_FALSE(w->dropOverlay()->isVisible()) << "an image becomes an attachment of the note, no import";
    QApplication::sendEvent(viewport, &leave);
}

TEST_F(NotesBrowserWindow, SettingsReturnToThePageAndTabTheyWereOpenedFrom)
{
    auto w = makeWindow();
    w->navigate(WindowNav::Nav::ofFolder("Projects"));
    w->setTabs(w->noteTabs().openInNew(plan).openInNew(kickoff));
    ASSERT_EQ(w->noteTabs().activeIndex, 2);
    // A request written elsewhere, as the application's Settings command writes it.
    UserDefaults::standard().set(
        QString::fromLatin1(SettingsRoute::requestedAtKey), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    ASSERT_TRUE(test::waitFor([&] { return w->windowNav().nav().kind == WindowNav::Case::settings; }));
    EXPECT_EQ(w->content(), MainContent::Kind::settings);
    w->openSettingsInWindow(SettingsRoute::EntryPoint::palette); // from settings: the first return place stays
    w->activateWindow();
    ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == w.get(); }));
    if (QApplication::focusWidget())
        QApplication::focusWidget()->clearFocus();
    QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(w->windowNav().nav(), WindowNav::Nav::ofFolder("Projects"));
    EXPECT_EQ(w->noteTabs().activeIndex, 2);
    EXPECT_EQ(w->lib().selectedID(), kickoff);
    // A stale request is consumed without opening settings.
    UserDefaults::standard().set(
        QString::fromLatin1(SettingsRoute::requestedAtKey), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 31);
    QTest::qWait(50);
    EXPECT_NE(w->windowNav().nav().kind, WindowNav::Case::settings);
}

TEST_F(NotesBrowserWindow, ANoteOpensInTheReaderThenTheEditorAndATagReachesTheFile)
{
    auto w = makeWindow();
    clickNote(*w, "Plan");
    // Until the body has loaded the page reads; then it edits.
    if (!w->draftSession().draft().seeded) {
        EXPECT_TRUE(w->notePageHost()->page()->showsReader());
        EXPECT_FALSE(w->notePageHost()->tags()->isVisibleTo(w.get()));
    }
    ASSERT_TRUE(opened(*w, plan));
    EXPECT_TRUE(w->notePageHost()->page()->showsEditor());
    EXPECT_EQ(w->notePageHost()->titleHeader()->layout(), NoteTitleHeaderModel::Layout::editor);
    // The reading layout's pills give way to the tags editor.
    EXPECT_TRUE(w->notePageHost()->tagsRegion()->pills().isEmpty());
    ASSERT_TRUE(w->notePageHost()->tags()->isVisibleTo(w.get()));
    // The editor sits in the properties row's group: the tag symbol before it and the group's hover help.
    QWidget* group = w->notePageHost()->tags()->parentWidget();
    EXPECT_EQ(group->toolTip(), QString("Tags"));
    QWidget* symbol = group->findChild<QWidget*>("tagSymbol");
    ASSERT_TRUE(symbol);
    EXPECT_TRUE(symbol->isVisibleTo(w.get()));
    EXPECT_LT(symbol->mapTo(group, QPoint(0, 0)).x(), w->notePageHost()->tags()->mapTo(group, QPoint(0, 0)).x());
    w->notePageHost()->tags()->field()->setFocus();
    QTest::keyClicks(w->notePageHost()->tags()->field(), "garden");
    QTest::keyClick(w->notePageHost()->tags()->field(), Qt::Key_Return);
    EXPECT_EQ(w->notePageHost()->tags()->tags(), (QStringList {"work", "q3", "garden"}));
    ASSERT_TRUE(test::waitFor([&] { return read(plan).contains("garden"); }));
    EXPECT_TRUE(read(plan).contains("The plan for the quarter"));
    ASSERT_TRUE(test::waitFor([&] {
        const auto doc = w->lib().selected();
        return doc && doc->tags.contains("garden");
    }));
    // The reader toolbar is there for the note.
    EXPECT_FALSE(w->notePageHost()->toolbar()->controls().isEmpty());
}

TEST_F(NotesBrowserWindow, ANotebookCreatedThroughTheSidebarsSheetAppears)
{
    auto w = makeWindow();
    auto* plus = w->sidebarView()->findChild<QAbstractButton*>("newNotebook");
    ASSERT_TRUE(plus);
    plus->click();
    auto* sheet = qobject_cast<NewNotebookSheet*>(w->openSheet());
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->nameField(), "Garden");
    QTest::keyClicks(sheet->aboutField(), "Seeds and beds");
    ASSERT_TRUE(sheet->confirmButton()->isEnabled());
    sheet->confirmButton()->click();
    EXPECT_TRUE(QFileInfo(vault.path("Garden")).isDir());
    ASSERT_TRUE(test::waitFor([&] { return w->sidebarView()->notebookRow("Garden") != nullptr; }));
    const auto garden = w->sidebarView()->notebookRowRect("Garden");
    ASSERT_TRUE(garden);
    QTest::mouseClick(w->sidebarView()->notebookList()->viewport(), Qt::LeftButton, {}, garden->center());
    EXPECT_EQ(w->windowNav().nav(), WindowNav::Nav::ofFolder("Garden"));
}

TEST_F(NotesBrowserWindow, TheMenuBarsNewFolderGoesBesideTheShownFolderAndOpensIt)
{
    using C = MenuFolderCreateTarget::Selection::Case;
    auto w = makeWindow();
    w->changeSelectedNote(std::nullopt); // the scan may have selected a note by itself
    EXPECT_EQ(w->menuBarFolderSelection().kind, C::none);
    clickNote(*w, "Kickoff");
    EXPECT_EQ(w->menuBarFolderSelection(), (MenuFolderCreateTarget::Selection {C::note, "Projects/Alpha"}));
    // A folder page wins over the selected note of another folder.
    w->navigate(WindowNav::Nav::ofFolder("Projects"));
    EXPECT_EQ(w->menuBarFolderSelection(), (MenuFolderCreateTarget::Selection {C::folder, "Projects"}));

    w->createFolderFromMenu(std::nullopt); // beside Projects, at the top level
    auto* sheet = qobject_cast<NewNotebookSheet*>(w->openSheet());
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->nameField(), "Beta");
    QTest::keyClicks(sheet->aboutField(), "The next round");
    ASSERT_TRUE(sheet->confirmButton()->isEnabled());
    sheet->confirmButton()->click();
    EXPECT_TRUE(QFileInfo(vault.path("Beta")).isDir());
    EXPECT_EQ(w->windowNav().nav(), WindowNav::Nav::ofFolder("Beta"));
}

TEST_F(NotesBrowserWindow, ANewNoteSavedFromTheComposerPageReachesDisk)
{
    auto w = makeWindow();
    // A scan that read the folder before the save publishes after it: the saved note is missing from it, and neither
    // its tab nor the selection may follow that.
    // The scans after it wait until it has.
    auto held = std::make_shared<std::array<std::atomic<bool>, 2>>();
    (*held)[0] = (*held)[1] = true;
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto folderRead = std::make_shared<std::atomic<bool>>(false);
    w->lib().setScanner(
        [held, calls, folderRead](const QString& root, const QSet<QString>& notebooks,
            const vaultcrypto::VaultLockState& state, qint64 sequence, std::optional<VaultScanMemo> memo) {
            const bool older = (*calls)++ == 0;
            if (!older)
                while ((*held)[1].load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            VaultScanPass pass = VaultLibrary::scan(root, notebooks, state, sequence, std::move(memo));
            if (older) {
                *folderRead = true;
                while ((*held)[0].load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return pass;
        });
    w->lib().reload();
    ASSERT_TRUE(test::waitFor([&] { return folderRead->load(); }));
    w->openNewNotePage(NewNoteDestination::folder("Projects"));
    ASSERT_EQ(w->content(), MainContent::Kind::newNote);
    NewNoteComposerPage* page = w->mainColumn()->composerPage();
    ASSERT_TRUE(page->isVisible());
    // Typing straight away goes into the title, not to the button that opened the page.
    EXPECT_EQ(page->window()->focusWidget(), page->titleField());
    QTest::keyClicks(page->titleField(), "Seed order");
    DropAwareTextView& view = page->editor()->textView();
    view.setFocus();
    QTest::keyClicks(&view, "Tomatoes and basil");
    QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier);
    // The composer tab becomes the saved note's, read from disk.
    ASSERT_TRUE(test::waitFor(
        [&] {
            const auto id = w->lib().selectedID();
            return id && id->startsWith(vault.path("Projects/")) && read(*id).contains("Tomatoes and basil");
        },
        20000));
    const QString saved = *w->lib().selectedID();
    const int out = w->lib().reloadsInFlight();
    ASSERT_GE(out, 2);
    (*held)[0] = false;
    ASSERT_TRUE(test::waitFor([&] { return w->lib().reloadsInFlight() == out - 1; }));
    EXPECT_EQ(w->lib().selectedID(), saved);
    EXPECT_EQ(w->noteTabs().active().kind, NoteTabs::Kind::note);
    (*held)[1] = false;
    ASSERT_TRUE(test::waitFor([&] { return w->lib().reloadsInFlight() == 0; }));
    EXPECT_EQ(w->lib().selectedID(), saved);
    EXPECT_TRUE(read(saved).contains("Seed order"));
    EXPECT_EQ(w->noteTabs().active().kind, NoteTabs::Kind::note);
}

TEST_F(NotesBrowserWindow, TheTopRowDictatesTogglesTheSidebarAndShowsShareOnlyForANoteTab)
{
    auto w = makeWindow();
    bool recording = false;
    QStringList calls;
    NotesBrowserView::Hooks hooks;
    QObject::connect(w.get(), &NotesBrowserView::startDictationRequested, [&] { calls << "start"; });
    QObject::connect(w.get(), &NotesBrowserView::stopDictationRequested, [&] { calls << "stop"; });
    hooks.isDictating = [&] { return recording; };
    w->setHooks(hooks);
    using Item = ShellTopRow::ClusterItem;
    auto* dictate = qobject_cast<QAbstractButton*>(w->topRow()->clusterControl(Item::dictate));
    ASSERT_TRUE(dictate);
    dictate->click();
    recording = true;
    w->dictationRecordingChanged(true);
    EXPECT_EQ(static_cast<ShellIconButton*>(dictate)->spec().systemImage, "stop.fill");
    dictate->click();
    EXPECT_EQ(calls, (QStringList {"start", "stop"}));

    // No meeting capture here: the button holds its place, takes no clicks and says why.
    auto* meeting = qobject_cast<QAbstractButton*>(w->topRow()->clusterControl(Item::recordMeeting));
    ASSERT_TRUE(meeting);
    EXPECT_TRUE(meeting->isVisible());
    EXPECT_FALSE(meeting->isEnabled());
    EXPECT_TRUE(meeting->toolTip().contains("isn't available"));

    // The sidebar toggle: hidden, then shown, and stored; the leading chrome shrinks to the collapsed width.
    auto* toggle = qobject_cast<QAbstractButton*>(w->topRow()->clusterControl(Item::panelToggle));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->toolTip(), "Hide Sidebar");
    EXPECT_EQ(w->topRow()->leadingChrome()->width(), 244);
    toggle->click();
    EXPECT_FALSE(w->sidebar()->isVisible());
    EXPECT_EQ(toggle->toolTip(), "Show Sidebar");
    EXPECT_TRUE(UserDefaults::standard().boolean("mainSidebarCollapsed"));
    ASSERT_TRUE(test::waitFor([&] { return w->topRow()->leadingChrome()->width() == 60; }));
    toggle->click();
    EXPECT_TRUE(w->sidebar()->isVisible());

    // Share and star: on Home none; on All Notes only once a note tab shows a selected note.
    EXPECT_FALSE(w->topRow()->strip()->isVisible()); // Home shows no tabs
    EXPECT_FALSE(w->topRow()->shareButton()->isVisible());
    EXPECT_FALSE(w->topBarStarButton());
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    EXPECT_TRUE(w->topRow()->strip()->isVisible());
    EXPECT_TRUE(w->topRow()->shareButton()->isVisible());
    ASSERT_TRUE(w->topBarStarButton());
    static_cast<QAbstractButton*>(w->topBarStarButton())->click();
    ASSERT_TRUE(test::waitFor([&] { return w->sidebarView()->pinnedRows().size() == 1; }));
    w->activateTab(0); // the list tab: the note stays selected, but no note tab is in front
    EXPECT_FALSE(w->topRow()->shareButton()->isVisible());
    EXPECT_FALSE(w->topBarStarButton());
    // The tab strip fits between the leading chrome and the cluster of a 1200-point window.
    EXPECT_EQ(w->topRow()->strip()->width(), 1200 - 244 - 160 - 18);
    w->setTabs(w->noteTabs().openInNew(kickoff));
    w->closeAllTabs();
    EXPECT_EQ(w->noteTabs().tabs.size(), 1);
    EXPECT_EQ(w->noteTabs().active().kind, NoteTabs::Kind::list);
    EXPECT_EQ(w->lib().selectedID(), std::nullopt);

    // On the settings page the row is gone, and Command-N still opens the new-note page.
    w->openSettingsInWindow(SettingsRoute::EntryPoint::palette);
    EXPECT_FALSE(w->topRow()->isVisible());
    EXPECT_EQ(
        w->mainColumn()->notesList()->view()->parentWidget()->parentWidget()->layout()->contentsMargins().top(), 8);
    w->activateWindow();
    ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == w.get(); }));
    QTest::keyClick(w->windowHandle(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(w->windowNav().nav().kind, WindowNav::Case::newNote);
    EXPECT_TRUE(w->topRow()->isVisible());
}

TEST_F(NotesBrowserWindow, TheClusterSearchRevealsTheListSearchAndTypingFollowsThePage)
{
    auto w = makeWindow();
    ASSERT_EQ(w->windowNav().nav().kind, WindowNav::Case::home);
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    EXPECT_FALSE(w->mainColumn()->listSearchField()->isVisible());
    w->activateWindow();
    ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == w.get(); }));
    static_cast<QAbstractButton*>(w->topRow()->clusterControl(ShellTopRow::ClusterItem::search))->click();
    EXPECT_EQ(w->noteTabs().activeIndex, 0);
    ASSERT_TRUE(test::waitFor([&] {
        return w->mainColumn()->listSearchField()->isVisible() && w->mainColumn()->listSearchField()->hasFocus();
    }));
    QTest::keyClicks(w->mainColumn()->listSearchField(), "kick");
    EXPECT_EQ(w->lib().search(), "kick");
    EXPECT_EQ(w->windowNav().nav().kind, WindowNav::Case::all); // a list page stays

    // Emptied, it closes the note's find; a search set elsewhere shows in the field.
    w->lib().setSearch("quarter");
    clickNote(*w, "Plan");
    ASSERT_TRUE(test::waitFor([&] { return w->draftPresenter().find().shown(); }));
    w->mainColumn()->listSearchField()->selectAll();
    QTest::keyClick(w->mainColumn()->listSearchField(), Qt::Key_Backspace);
    EXPECT_EQ(w->lib().search(), "");
    EXPECT_FALSE(w->draftPresenter().find().shown());
    EXPECT_EQ(w->draftPresenter().find().query(), "");
    w->lib().setSearch("plan");
    EXPECT_EQ(w->mainColumn()->listSearchField()->text(), "plan");

    // Typed while Home shows, a search shows All Notes; spaces only keep the page, and so does a folder page.
    w->lib().setSearch("");
    w->navigate({WindowNav::Case::home, {}});
    QTest::keyClicks(w->mainColumn()->listSearchField(), "  ");
    EXPECT_EQ(w->windowNav().nav().kind, WindowNav::Case::home);
    QTest::keyClicks(w->mainColumn()->listSearchField(), "a ");
    EXPECT_EQ(w->windowNav().nav().kind, WindowNav::Case::all);
    w->navigate(WindowNav::Nav::ofFolder("Projects"));
    QTest::keyClicks(w->mainColumn()->listSearchField(), "b");
    EXPECT_EQ(w->windowNav().nav(), WindowNav::Nav::ofFolder("Projects"));
    w->lib().setSearch("");
}

TEST_F(NotesBrowserWindow, ArrowKeysWalkTheSettingsRailOnlyInTheSettingsWindow)
{
    const QString key = QString::fromLatin1(SettingsRoute::selectedSectionKey);
    UserDefaults::standard().remove(key);
    auto w = makeWindow();
    EXPECT_FALSE(w->settingsArrowMonitorInstalled());
    w->openSettingsInWindow(SettingsRoute::EntryPoint::palette);
    EXPECT_TRUE(w->settingsArrowMonitorInstalled());
    w->activateWindow();
    ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == w.get(); }));
    if (QApplication::focusWidget())
        QApplication::focusWidget()->clearFocus();
    QTest::keyClick(w->windowHandle(), Qt::Key_Up); // the first section: nothing to store
    EXPECT_EQ(UserDefaults::standard().string(key), std::nullopt);
    QTest::keyClick(w->windowHandle(), Qt::Key_Down);
    EXPECT_EQ(UserDefaults::standard().string(key), "essentials");
    QTest::keyClick(w->windowHandle(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(UserDefaults::standard().string(key), "essentials");

    // Another window of the application keeps its arrows.
    QWidget other;
    auto* field = new QPlainTextEdit(&other);
    field->setPlainText("a\nb");
    other.show();
    other.activateWindow();
    ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == &other; }));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->textCursor().blockNumber(), 1);
    EXPECT_EQ(UserDefaults::standard().string(key), "essentials");

    w->leaveSettings();
    EXPECT_FALSE(w->settingsArrowMonitorInstalled());
    UserDefaults::standard().remove(key);
}

// The pinned section's header shows its "+" while the pointer is over it; the "+" opens the palette in pin mode,
// and the page picked there is pinned. Nothing opened the palette in pin mode before.
TEST_F(NotesBrowserWindow, ThePinnedHeadersPlusOpensThePaletteToPinAPage)
{
    auto w = makeWindow();
    clickNote(*w, "Plan");
    ASSERT_TRUE(opened(*w, plan));
    w->notePageHost()->header()->pinStar()->click();
    SidebarView& sidebar = *w->sidebarView();
    ASSERT_TRUE(test::waitFor([&] { return sidebar.pinnedRows().size() == 1 && sidebar.pinnedHeader()->isVisible(); }));
    QAbstractButton* plus = sidebar.pinAPageButton();
    EXPECT_FALSE(plus->isVisible()) << "shown only while the pointer is over the header";
    QTest::mouseMove(sidebar.pinnedHeader(), sidebar.pinnedHeader()->rect().center());
    ASSERT_TRUE(test::waitFor([&] { return plus->isVisible(); }));
    EXPECT_EQ(plus->toolTip(), "Pin a page");
    QTest::mouseClick(plus, Qt::LeftButton);
    ASSERT_TRUE(test::waitFor([&] { return w->palette().isOpen(); }));
    EXPECT_EQ(w->palette().intent(), PaletteIntent::pin);
    CommandPaletteView* view = nullptr;
    ASSERT_TRUE(test::waitFor([&] { return (view = w->findChild<CommandPaletteView*>()) && view->isVisible(); }));
    EXPECT_EQ(view->queryField()->placeholderText(), "Pin a page");
    QTest::keyClicks(view->queryField(), "Kickoff");
    const auto first = [&] {
        const QList<PaletteRow> rows = PaletteRanking::rows(view->sections());
        return rows.isEmpty() ? QString() : rows.first().id;
    };
    ASSERT_TRUE(test::waitFor([&] { return first() == "note:" + kickoff; })) << first().toStdString();
    QTest::keyClick(view->queryField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitFor([&] { return sidebar.pinnedRows().size() == 2; }));
    QStringList pinned;
    for (const SidebarRow& row : sidebar.pinnedRows())
        pinned << row.label;
    EXPECT_TRUE(pinned.contains("Kickoff")) << pinned.join(u',').toStdString();
    EXPECT_EQ(w->lib().selectedID(), plan) << "pinning opens nothing";
}

TEST_F(NotesBrowserWindow, PalettePicksOpenATasksNoteAndAFoldersPage)
{
    auto w = makeWindow();
    w->openPaletteTarget(PaletteTargets::ActionItem {"t1", plan}, true);
    EXPECT_EQ(w->windowNav().nav().kind, WindowNav::Case::all);
    EXPECT_EQ(w->noteTabs().tabs.size(), 2);
    EXPECT_EQ(w->lib().selectedID(), plan);
    w->openPaletteTarget(PaletteTargets::Folder {"Projects/Alpha"}, true);
    EXPECT_EQ(w->windowNav().nav(), WindowNav::Nav::ofFolder("Projects/Alpha"));
    EXPECT_EQ(w->noteTabs().activeIndex, 0);
    // The list tab is named after the page; a tab without a known note has its own words.
    EXPECT_EQ(w->tabTitle(w->noteTabs().tabs.first()), "Alpha");
    w->navigate({WindowNav::Case::all, {}});
    EXPECT_EQ(w->tabTitle(w->noteTabs().tabs.first()), "All Notes");
    EXPECT_EQ(w->tabTitle(w->noteTabs().tabs.at(1)), "Plan");
    EXPECT_EQ(w->tabTitle(NoteTabs::Tab::make(NoteTabs::Kind::note, vault.root + "/Gone.md")), "Untitled");
    EXPECT_EQ(w->tabTitle(NoteTabs::Tab::make(NoteTabs::Kind::empty)), "New tab");
    EXPECT_EQ(w->tabTitle(NoteTabs::Tab::make(NoteTabs::Kind::newNote)), "New note");
}

TEST_F(NotesBrowserWindow, ClosingOrActivatingATabFollowsTheTabInFront)
{
    auto w = makeWindow();
    w->navigate(WindowNav::Nav::ofFolder("Projects"));
    w->setTabs(w->noteTabs().openInNew(plan).openInNew(kickoff));
    ASSERT_EQ(w->lib().selectedID(), kickoff);
    w->closeTab(1); // behind the active one: page and selection stay
    EXPECT_EQ(w->noteTabs().tabs.size(), 2);
    EXPECT_EQ(w->lib().selectedID(), kickoff);
    EXPECT_EQ(w->windowNav().nav(), WindowNav::Nav::ofFolder("Projects"));
    w->setTabs(w->noteTabs().openInNew(plan));
    w->closeTab(int(w->noteTabs().activeIndex)); // the active one: the tab taking its place is followed
    EXPECT_EQ(w->lib().selectedID(), kickoff);
    w->setTabs(w->noteTabs().openingNewTab());
    w->activateTab(int(w->noteTabs().activeIndex)); // a blank tab holds no note
    EXPECT_EQ(w->lib().selectedID(), std::nullopt);
    w->activateTab(7); // out of range: the active tab stays and is followed
    EXPECT_EQ(w->noteTabs().active().kind, NoteTabs::Kind::empty);
    w->activateTab(0);
    EXPECT_EQ(w->content(), MainContent::Kind::notesList);
}

TEST_F(NotesBrowserWindow, AMovedNotesTabAndHistoryFollowItToItsNewPath)
{
    auto w = makeWindow();
    clickNote(*w, "Notes");
    ASSERT_TRUE(opened(*w, notes));
    // A permanent tab (a preview would be replaced in place anyway) and a background tab that came from the note:
    // its step back must follow the move too.
    NoteTabs tabs = w->noteTabs().promote(w->noteTabs().activeIndex);
    tabs.tabs.append(NoteTabs::Tab::make(NoteTabs::Kind::note, plan));
    tabs.tabs.last().back = QStringList {notes};
    w->setTabs(tabs);
    const qsizetype count = w->noteTabs().tabs.size();
    const qint64 active = w->noteTabs().activeIndex;

    std::optional<NoteToolActions::MoveOutcome> outcome;
    w->noteTools().moveSelectedNote("journal", [&](auto o) { outcome = o; });
    ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }));
    ASSERT_EQ(*outcome, NoteToolActions::MoveOutcome::moved);
    const std::optional<QString> moved = w->lib().selectedID();
    ASSERT_TRUE(moved && *moved != notes);
    EXPECT_TRUE(QFileInfo::exists(*moved));
    EXPECT_FALSE(QFileInfo::exists(notes));
    // Let the rescan and the reopened body settle before looking again.
    ASSERT_TRUE(opened(*w, *moved));
    QTest::qWait(300);

    const NoteTabs after = w->noteTabs();
    EXPECT_EQ(after.tabs.size(), count);
    EXPECT_EQ(after.activeIndex, active);
    EXPECT_EQ(after.active().noteID, moved);
    EXPECT_EQ(after.tabs.last().back, QStringList {*moved});
    for (const NoteTabs::Tab& tab : after.tabs) {
        EXPECT_NE(tab.noteID, std::optional(notes));
        EXPECT_FALSE(tab.back.contains(notes) || tab.forward.contains(notes));
    }
}

TEST_F(NotesBrowserWindow, AMovedFoldersOpenNoteStaysOpenAtItsNewPath)
{
    auto w = makeWindow();
    // The note opens on its page (in the reader: it holds a link), which is all the move needs.
    const auto shown = [&](const QString& path) {
        return test::waitFor([&] {
            return w->lib().selectedID() == path && w->draftSession().draft().seeded && w->notePageHost()->isVisible();
        });
    };
    clickNote(*w, "Kickoff");
    ASSERT_TRUE(shown(kickoff));
    NoteTabs tabs = w->noteTabs().promote(w->noteTabs().activeIndex);
    tabs.tabs.append(NoteTabs::Tab::make(NoteTabs::Kind::note, notes));
    tabs.tabs.last().back = QStringList {kickoff};
    w->setTabs(tabs);
    const qsizetype count = w->noteTabs().tabs.size();
    const qint64 active = w->noteTabs().activeIndex;

    std::optional<std::optional<VaultBrowserModel::FolderMoveRefusal>> outcome;
    w->lib().reparentFolder("Projects/Alpha", std::nullopt, [&](auto refusal) { outcome = refusal; });
    ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->has_value());
    const QString moved = QDir(vault.root).filePath("Alpha/Kickoff.md");
    ASSERT_TRUE(QFileInfo::exists(moved));
    EXPECT_FALSE(QFileInfo::exists(kickoff));
    EXPECT_EQ(w->lib().selectedID(), std::optional(moved));
    ASSERT_TRUE(shown(moved));
    QTest::qWait(300);

    const NoteTabs after = w->noteTabs();
    EXPECT_EQ(after.tabs.size(), count);
    EXPECT_EQ(after.activeIndex, active);
    EXPECT_EQ(after.active().noteID, std::optional(moved));
    EXPECT_EQ(after.tabs.last().back, QStringList {moved});
    // The note was only moved, never rewritten.
    QFile file(moved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("---\ntitle: Kickoff\n---\nSee [[Plan]] first\n"));
}

TEST_F(NotesBrowserWindow, ThePasteChipFollowsTheSessionsPasteReport)
{
    auto w = makeWindow();
    SidebarPasteChip* chip = w->sidebarView()->pasteChip();
    EXPECT_FALSE(chip->isVisibleTo(w.get())); // nobody reports: no chip
    PasteAccess report = PasteAccess::probe(false, false, false);
    int asked = 0;
    NotesBrowserView::Hooks hooks;
    hooks.pasteAccess = [&] {
        ++asked;
        return report;
    };
    w->setHooks(hooks);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(chip->isVisibleTo(w.get()));
    QApplication::processEvents();
    EXPECT_EQ(chip->height(), chip->heightForWidth(chip->width())) << chip->width();
    // Granted meanwhile: a click on the chip asks again and it goes.
    report = PasteAccess::probe(false, true, false);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(chip->isVisibleTo(w.get()));
    // The window appearing again asks again.
    report = PasteAccess::probe(true, false, false);
    w->hide();
    w->show();
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(chip->isVisibleTo(w.get()));
}

TEST_F(NotesBrowserWindow, AnotherVaultFolderIsScannedInPlaceOfTheFirst)
{
    auto w = makeWindow();
    test::FixtureVault other;
    other.write("Elsewhere.md", "---\ntitle: Elsewhere\n---\nbody\n");
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), other.root);
    ASSERT_TRUE(test::waitFor([&] { return w->lib().docs().size() == 1; }));
    EXPECT_EQ(w->lib().docs().first().title, "Elsewhere");
}

// A folder opened from outside ("tollvane ~/Notes") used to be logged and dropped: it is the vault to work in.
TEST_F(NotesBrowserWindow, AFolderOpenedFromOutsideBecomesTheVault)
{
    auto w = makeWindow();
    test::FixtureVault other;
    other.write("Elsewhere.md", "---\ntitle: Elsewhere\n---\nbody\n");
    w->handleOpenedFile(QUrl::fromLocalFile(other.root));
    ASSERT_TRUE(test::waitFor([&] { return w->lib().docs().size() == 1; }));
    EXPECT_EQ(w->lib().docs().first().title, "Elsewhere");
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("vaultFolderPath")), QDir(other.root).absolutePath());
    EXPECT_EQ(w->content(), MainContent::Kind::notesList);
}

// A note opened from Home showed the notes list on its way to the note: at 100,000 notes the list's rows took half a
// second of the main thread before the note's page replaced it.
TEST_F(NotesBrowserWindow, ANoteOpenedFromHomeGoesStraightToItsPage)
{
    auto w = makeWindow();
    w->navigate({WindowNav::Case::home, {}});
    ASSERT_EQ(w->content(), MainContent::Kind::dashboard);
    auto* list = w->findChild<NotesListTabView*>();
    ASSERT_TRUE(list);
    struct Shows : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Show;
            return false;
        }
    } shows;
    list->installEventFilter(&shows);
    w->openNote(plan, false);
    ASSERT_TRUE(opened(*w, plan));
    EXPECT_EQ(shows.count, 0);
    EXPECT_EQ(w->content(), MainContent::Kind::notePage);
    list->removeEventFilter(&shows);
}

// Ctrl+Tab and Ctrl+Shift+Tab did nothing, also with the keyboard in the editor.
TEST_F(NotesBrowserWindow, CtrlTabAndCtrlShiftTabSwitchTabs)
{
    auto w = makeWindow();
    w->openNote(plan, true);
    ASSERT_TRUE(opened(*w, plan));
    w->openNote(kickoff, true);
    ASSERT_TRUE(opened(*w, kickoff));
    QWidget* keys = &caretAt(*w, true);
    QTest::keyClick(keys, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(w->noteTabs().activeIndex, 0);
    QTest::keyClick(w->window(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w->noteTabs().activeIndex, 2);
    EXPECT_EQ(w->lib().selectedID(), kickoff);
    QTest::keyClick(w->window(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w->lib().selectedID(), plan);
}

// Keys typed the instant after a switch to another note, before its editor is up and focused, reach that
// note's editor in order: they are typed through the window as a user's are, with no wait after the switch.
TEST_F(NotesBrowserWindow, KeysTypedRightAfterASwitchReachTheNextNotesEditor)
{
    struct Case {
        const char* name;
        std::function<void(NotesBrowserView&, QWindow*)> switchNote;
        QString expected; // the caret goes to the end on a followed link, stays at the start on a tab
    };
    const Case cases[] = {
        {"a tab switch", [](NotesBrowserView& w, QWindow*) { w.activateTab(1); }, QStringLiteral(" heldThe plan")},
        {"a followed link",
            [](NotesBrowserView& w, QWindow*) {
                emit w.draftPresenter().noteEditor()->wikilinkOpenRequested(QStringLiteral("Plan"), false);
            },
            QStringLiteral("call the team held")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = makeWindow();
        w->openNote(plan, true);
        ASSERT_TRUE(opened(*w, plan));
        caretAt(*w, true);
        w->openNote(kickoff, true);
        ASSERT_TRUE(opened(*w, kickoff));
        caretAt(*w, true);
        w->activateWindow();
        QWindow* window = w->window()->windowHandle();
        ASSERT_TRUE(test::waitFor([&] { return QGuiApplication::focusWindow() == window; }));
        c.switchNote(*w, window);
        for (const char key : std::string_view(" held"))
            QTest::keyClick(window, key);
        const auto editorText = [&] {
            MarkdownTextView* editor = w->notePageHost()->page()->editor();
            return editor ? editor->text() : QString();
        };
        EXPECT_TRUE(test::waitFor([&] { return editorText().contains(c.expected); }, 8000))
            << editorText().toStdString();
        EXPECT_TRUE(test::waitFor([&] { return read(plan).contains("held"); }, 8000)) << read(plan).toStdString();
        EXPECT_FALSE(read(kickoff).contains("held"));
    }
}

// A note deleted by another program left its tab behind as "Untitled".
TEST_F(NotesBrowserWindow, TheTabOfANoteDeletedOutsideCloses)
{
    auto w = makeWindow();
    w->openNote(plan, true);
    ASSERT_TRUE(opened(*w, plan));
    w->openNote(kickoff, true);
    ASSERT_TRUE(opened(*w, kickoff));
    const qsizetype before = w->noteTabs().tabs.size();
    ASSERT_TRUE(QFile::remove(plan));
    w->lib().reload();
    ASSERT_TRUE(test::waitFor([&] { return !w->noteTabs().indexOfNote(plan).has_value(); }))
        << w->noteTabs().tabs.size();
    EXPECT_EQ(w->noteTabs().tabs.size(), before - 1);
    EXPECT_EQ(w->noteTabs().active().noteID, kickoff);
    EXPECT_EQ(w->lib().selectedID(), kickoff);
}

// In the dark appearance the Share button was a white box on the dark top row.
TEST_F(NotesBrowserWindow, TheShareButtonTakesTheDarkAppearance)
{
    NotesBrowserView w(ColorScheme::dark);
    w.resize(1200, 760);
    w.show();
    ASSERT_TRUE(test::waitFor([&] { return w.lib().docs().size() == 3; }));
    w.openNote(plan, true);
    ASSERT_TRUE(opened(w, plan));
    ASSERT_TRUE(test::waitFor([&] { return w.topRow()->shareButton()->isVisible(); }));
    QTest::qWait(100);
    const QImage face = w.topRow()->shareButton()->grab().toImage();
    double lightness = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            lightness += QColor(face.pixel(x, y)).lightnessF();
    EXPECT_LT(lightness / (face.width() * face.height()), 0.4);
}

// A note linked to only through its alias showed "0 backlinks" beside a list that held the linking note.
TEST_F(NotesBrowserWindow, TheBacklinkCountCountsLinksThroughAnAlias)
{
    GraphIndexController graph([root = vault.root] { return std::optional<QString>(root); });
    auto w = makeWindow();
    w->setGraphIndex(graph);
    vault.write("Projects/Plan.md", "---\ntitle: Plan\naliases: [Quarter plan]\n---\nThe plan\n");
    vault.write("Q.md", "---\ntitle: Q\n---\nsee [[Quarter plan]]\n");
    w->lib().reload();
    ASSERT_TRUE(test::waitFor([&] { return w->lib().docs().size() == 4; }));
    w->openNote(plan, true);
    ASSERT_TRUE(opened(*w, plan));
    // The count comes from the window's index at once; the list from the graph once it is built.
    EXPECT_TRUE(test::waitFor([&] {
        return w->notePageHost()->backlinks()->shownText() == BacklinksFooterEntry::text(3);
    })) << w->notePageHost()->backlinks()->shownText().toStdString();
    EXPECT_TRUE(test::waitFor([&] { return w->notePageHost()->footerCaption()->texts().contains("3 backlinks"); }))
        << w->notePageHost()->footerCaption()->texts().join(", ").toStdString();
    // The index built off the main thread for these docs is the one installed.
    EXPECT_TRUE(test::waitFor([&] { return w->indexStore().installedGeneration() == w->lib().docsGeneration(); }));
    graph.start();
    ASSERT_TRUE(test::waitFor([&] { return graph.graphGeneration() == 1; }));
    w->notePageHost()->backlinks()->openPopover();
    QStringList rows;
    for (QPushButton* row : w->notePageHost()->backlinks()->popoverRows())
        rows << row->text();
    EXPECT_EQ(rows.size(), 3) << rows.join(" | ").toStdString();
}

// After a change the vault's links are indexed again and its graph rebuilt, for seconds at a million notes. Run as
// high as the main thread, that work took turns with the window on every core, and a note opened meanwhile showed
// its text twice as late.
TEST_F(NotesBrowserWindow, TheWorkAChangeSetsOffRunsBelowTheMainThread)
{
    // A thread's niceness by its name, none while no such thread is running.
    const auto niceness = [](const QString& name) -> std::optional<int> {
        for (const QString& tid :
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
            QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
            if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name
                || !stat.open(QIODevice::ReadOnly))
                continue;
            // The fields after the name in parentheses; the niceness is the 17th of them.
            const QByteArray line = stat.readAll();
            return line.mid(line.lastIndexOf(')') + 2).split(' ').value(16).toInt();
        }
        return std::nullopt;
    };
    GraphIndexController graph([root = vault.root] { return std::optional<QString>(root); });
    auto w = makeWindow();
    w->setGraphIndex(graph);
    graph.start();
    w->openNote(plan, true);
    ASSERT_TRUE(opened(*w, plan));
    vault.write("Later.md", "---\ntitle: Later\n---\nSome day, see [[Plan]]\n");
    w->lib().reload();
    ASSERT_TRUE(test::waitFor([&] { return w->lib().docs().size() == 4; }));
    ASSERT_TRUE(test::waitFor([&] { return w->indexStore().installedGeneration() == w->lib().docsGeneration(); }));
    ASSERT_TRUE(test::waitFor([&] {
        const auto targets = VaultWikilinkTargets::of(w->lib()).current();
        return targets && targets->docs().size() == 4;
    }));
    ASSERT_TRUE(test::waitFor([&] { return graph.graphGeneration() >= 1; }));
    const int main = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    for (const QString& name :
        {QStringLiteral("vaultBacklinks"), QStringLiteral("wikilinkTargets"), QStringLiteral("graphRebuild")}) {
        const std::optional<int> nice = niceness(name);
        ASSERT_TRUE(nice) << name.toStdString() << ": no such thread";
        EXPECT_GT(*nice, main) << name.toStdString();
    }
}

// At a million notes the footer said "0 backlinks" for minutes, until the vault's links were indexed, and said it
// in a smaller font than "161 words" beside it.
TEST_F(NotesBrowserWindow, TheBacklinkCountWaitsForTheIndexAndReadsInTheFootersFont)
{
    // The index builds run one at a time on their own pool: holding it keeps the window's first build waiting.
    QSemaphore gate;
    bool held = true;
    vaultIndexBuildPool().start([&gate] { gate.acquire(); });
    const auto letGo = [&] {
        if (std::exchange(held, false))
            gate.release();
    };
    const auto guard = qScopeGuard([&] {
        letGo();
        vaultIndexBuildPool().waitForDone();
    });
    auto w = makeWindow();
    w->openNote(plan, true);
    ASSERT_TRUE(opened(*w, plan));
    NoteFooterCaptionView* caption = w->notePageHost()->footerCaption();
    BacklinksFooterEntry* entry = w->notePageHost()->backlinks();
    QLabel* words = caption->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).value(0);
    ASSERT_TRUE(words);
    ASSERT_TRUE(test::waitFor([&] { return words->text() == "11 words"; }));
    const auto inFootersFont = [&](QWidget* item) {
        const QFontInfo shown(item->font()), footer(words->font());
        return shown.family() == footer.family() && shown.pointSizeF() == footer.pointSizeF()
            && shown.weight() == footer.weight();
    };
    EXPECT_EQ(entry->shownText(), BacklinksFooterEntry::text(std::nullopt));
    EXPECT_FALSE(entry->shownText().contains(u'0'));
    EXPECT_FALSE(entry->isPressable());
    EXPECT_FALSE(caption->texts().contains("0 backlinks")) << caption->texts().join(", ").toStdString();
    EXPECT_TRUE(inFootersFont(entry->findChild<QLabel*>()));

    letGo();
    EXPECT_TRUE(test::waitFor([&] { return entry->shownText() == BacklinksFooterEntry::text(2); }))
        << entry->shownText().toStdString();
    EXPECT_TRUE(entry->isPressable());
    EXPECT_TRUE(inFootersFont(entry->findChild<QPushButton*>("backlinksButton")));
}

// Opening a note showed the last note's words, characters and properties under the new note's title until its own
// body came in.
TEST_F(NotesBrowserWindow, ANoteOpeningShowsNoneOfTheLastNotesFiguresWhileItsBodyLoads)
{
    auto w = makeWindow();
    w->openNote(plan, true);
    ASSERT_TRUE(opened(*w, plan));
    NoteFooterCaptionView* caption = w->notePageHost()->footerCaption();
    ASSERT_TRUE(test::waitFor([&] { return caption->texts().value(0) == "11 words"; }));
    const QStringList planFigures = caption->texts();

    // The body loads off the main thread and is published on a later turn: right after the click it is not in.
    w->openNote(kickoff, true);
    ASSERT_TRUE(w->lib().bodyLoadPending());
    const QStringList loading = caption->texts();
    for (int i : {0, 1, 3})
        EXPECT_TRUE(loading.value(i).isEmpty())
            << planFigures.value(i).toStdString() << " became " << loading.value(i).toStdString();

    ASSERT_TRUE(opened(*w, kickoff));
    EXPECT_TRUE(test::waitFor([&] { return caption->texts().value(0) == "3 words"; }))
        << caption->texts().join(", ").toStdString();
    EXPECT_EQ(caption->texts().value(3), NoteFooterCaption::propertiesText(1));
}

// A tab restored at launch, while the vault is still being read: the page said "No notes yet", the tab
// "Untitled", the footer "0 words", and the note's text waited for the whole vault's tasks and folders to be
// counted; at the scan's end the sidebar read no open task yet.
TEST_F(NotesBrowserWindow, ARestoredTabSaysNothingFalseWhileTheVaultIsReadAndItsTextComesWithTheDocs)
{
    vault.write("meetings/Standup.md", "---\ntitle: Standup\n---\n- [ ] call Bob\n");
    const QString tabsKey = QString::fromLatin1(NoteTabsMemory::prefsKey);
    UserDefaults::standard().set(tabsKey, QString::fromUtf8(NoteTabsMemory::encode(NoteTabs().openInNew(plan))));
    const auto forget = qScopeGuard([&] { UserDefaults::standard().remove(tabsKey); });
    auto w = std::make_unique<NotesBrowserView>(ColorScheme::light);
    w->resize(1200, 760);
    std::optional<bool> textAskedAtScanEnd;
    int openTasksAtScanEnd = -1;
    QObject::connect(&w->lib(), &VaultBrowserModel::scanCompleted, w.get(), [&] {
        if (textAskedAtScanEnd)
            return;
        textAskedAtScanEnd = w->lib().bodyLoadPending() || w->lib().noteBody().origin == plan;
        openTasksAtScanEnd = int(w->lib().openTasks().size());
    });
    QStringList footersBeforeText;
    QObject::connect(&w->lib(), &VaultBrowserModel::docsChanged, w.get(), [&] {
        if (w->lib().noteBody().origin != plan)
            footersBeforeText << w->notePageHost()->footerCaption()->texts().join(u'|');
    });
    w->show(); // the scan starts here and answers on a later turn
    ASSERT_TRUE(w->lib().docs().isEmpty());
    EXPECT_EQ(w->tabTitle(w->noteTabs().active()), "Plan");
    EXPECT_EQ(w->notePageHost()->page()->emptyText(), "");

    ASSERT_TRUE(test::waitFor([&] { return textAskedAtScanEnd.has_value(); }));
    EXPECT_TRUE(*textAskedAtScanEnd) << "the note's text was asked for only after the scan's end";
    EXPECT_EQ(openTasksAtScanEnd, 1);
    EXPECT_FALSE(footersBeforeText.join(u'\n').contains("0 words")) << footersBeforeText.join(u'\n').toStdString();
    ASSERT_TRUE(opened(*w, plan));
    EXPECT_TRUE(test::waitFor([&] { return w->notePageHost()->footerCaption()->texts().value(0) == "11 words"; }))
        << w->notePageHost()->footerCaption()->texts().join(u'|').toStdString();
}

// A note opened from the list puts its tab in front before the selection follows: the page drew the note being
// left on the way, building its editor only to throw it away.
TEST_F(NotesBrowserWindow, ANoteOpenedFromTheListDrawsNothingOfTheNoteItLeaves)
{
    auto w = makeWindow();
    w->openNote(plan, true);
    ASSERT_TRUE(opened(*w, plan));
    w->activateTab(0);
    w->navigate({WindowNav::Case::all, {}});
    ASSERT_TRUE(test::waitFor([&] { return listRow(*w, "Kickoff").has_value(); }));
    QStringList drawn;
    QObject::connect(w->notePageHost(), &NotePageHost::refreshing, w.get(),
        [&] { drawn << w->lib().selectedID().value_or(QString()); });
    QTest::mouseClick(w->mainColumn()->notesList()->view()->listArea()->viewport(), Qt::LeftButton, {},
        listRow(*w, "Kickoff")->center());
    ASSERT_TRUE(opened(*w, kickoff));
    EXPECT_FALSE(drawn.contains(plan)) << drawn.join(", ").toStdString();
    EXPECT_TRUE(drawn.contains(kickoff));
}

TEST(NotesBrowserWindowUnderX, UnderX)
{
    if (inChild())
        GTEST_SKIP() << "the child runs the window itself";
    test::PrivateXServer x({.windowManager = true});
    if (!x.started()) {
        if (test::PrivateXServer::mustRun())
            FAIL() << x.error().toStdString();
        GTEST_SKIP() << x.error().toStdString();
    }
    QStringList env {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + x.display(),
        QStringLiteral("TOLLVANE_WINDOW_CHILD=1")};
    if (qEnvironmentVariableIsSet("TOLLVANE_UPDATE_SCREENSHOTS"))
        env << QStringLiteral("TOLLVANE_UPDATE_SCREENSHOTS=1");
    test::expectChildPassed(test::runTestsInChild(QStringLiteral("NotesBrowserWindow.*"), env), 46);
}
