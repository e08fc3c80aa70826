#include "design/Brand.h"
#include "design/Pal.h"
#include "design/QuietPal.h"
#include "platform/paste/SessionPasteKeys.h"
#include "platform/settings/UserDefaults.h"
#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/NotebookRowMenu.h"
#include "vault/folders/SidebarStateStore.h"
#include "vault/notes/tests/NotesFixture.h"
#include "window/mainmodel/WindowRouting.h"
#include "window/nav/WindowNav.h"
#include "window/sidebar/ContributionGraph.h"
#include "window/sidebar/NotebookForms.h"
#include "window/sidebar/SidebarModel.h"
#include "window/sidebar/TagRules.h"
#include "window/sidebar/views/LibraryPages.h"
#include "window/sidebar/views/LibrarySheets.h"
#include "window/sidebar/views/SidebarList.h"
#include "window/sidebar/views/SidebarViews.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tollvane;
using test::waitFor;

namespace {

// Sends the drag and the drop a real drag delivers to `target`; true when the drop was accepted.
bool dropText(QWidget* target, const QString& text, std::optional<QPoint> where = std::nullopt)
{
    QMimeData mime;
    mime.setText(text);
    const QPoint at = where.value_or(target->rect().center());
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The same on the middle of a notebook row.
bool dropOnRow(SidebarView& sidebar, const QString& identity, const QString& text)
{
    const auto rect = sidebar.notebookRowRect(identity);
    return rect && dropText(sidebar.notebookList()->viewport(), text, rect->center());
}

QAction* menuAction(SidebarView& view, const QString& identity, NotebookRowMenu::Option option, QMenu& menu)
{
    view.fillNotebookMenu(identity, menu);
    for (QAction* a : menu.actions())
        if (a->data().toInt() == int(option))
            return a;
    return nullptr;
}

bool inChild()
{
    return qEnvironmentVariable("TOLLVANE_SIDEBAR_CHILD") == QLatin1String("1");
}

// Drags, drops and sheets on a real X server: these run in the child that SidebarUnderX.UnderX starts.
class OnPrivateX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inChild())
            GTEST_SKIP() << "runs in the X server child of SidebarUnderX.UnderX";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};
using FolderSavePickerX = OnPrivateX;
using MoveNewFolderSheetX = OnPrivateX;

class SidebarWindowTest : public OnPrivateX {
protected:
    void SetUp() override
    {
        OnPrivateX::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* key :
            {"sidebarPinnedNotes", "sidebarFolderIcons", "customNotebooks", "sidebarExpandedFolders", "ingestRootPath"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    }
    void TearDown() override
    {
        if (!inChild())
            return;
        VaultBrowserModel::waitForFileWork();
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
        UserDefaults::standard().remove(QStringLiteral("customNotebooks"));
    }
    static bool settled(VaultBrowserModel& model)
    {
        return waitFor([&] { return model.reloadsInFlight() == 0 && !model.bodyLoadPending(); });
    }
    static bool loaded(VaultBrowserModel& model)
    {
        model.reload();
        return waitFor([&] { return model.lastScanCompleted().has_value(); }) && settled(model);
    }
    // What the window binds: sheets from the row menu (row drops are the sidebar's own).
    SidebarView::Callbacks hosting(
        VaultBrowserModel& model, WindowNav& windowNav, SidebarStateStore& store, SidebarView*& view)
    {
        SidebarView::Callbacks cb;
        cb.navigate = [&windowNav](const WindowNav::Nav& nav) { windowNav.setNav(nav); };
        cb.folderMoveRefused = [this](const QString& message) { refusals << message; };
        cb.noteMoveRefused = [this](const QString& message) { noteRefusals << message; };
        cb.newNotebook = [this, &model, &view](const std::optional<QString>& parent) {
            sheet = std::make_unique<NewNotebookSheet>(ColorScheme::light, QString(vault.root),
                model.customNotebookNames(), parent, [&model](const QString&) { model.reload(); });
        };
        cb.editNotebook = [this, &model, &store](const QString& identity) {
            editSheet = std::make_unique<EditNotebookSheet>(
                ColorScheme::light, QString(vault.root), identity, [&model] { model.reload(); },
                [&model, &store](const QString& from, const QString& to) {
                    NotebookCarryOver::afterRename(model, store, from, to);
                });
        };
        cb.deleteNotebook = [&model](const QString& identity) { model.deleteNotebook(identity); };
        return cb;
    }

    test::NotesVault vault;
    QStringList refusals;
    QStringList noteRefusals;
    std::unique_ptr<NewNotebookSheet> sheet;
    std::unique_ptr<EditNotebookSheet> editSheet;
};

} // namespace

TEST_F(SidebarWindowTest, ANotebookIsCreatedANoteDraggedIntoItThenRenamedAndDeleted)
{
    const QString note = vault.write("Plan.md", "---\ntitle: Plan\n---\nbody\n");
    vault.write("Ideas.md", "---\ntitle: Ideas\n---\nbody\n");
    const QString hub = vault.write("projects/Hub.md", "---\ntitle: Hub\n---\nbody\n");
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    WindowNav nav(model);
    ASSERT_TRUE(loaded(model));
    SidebarView* view = nullptr;
    SidebarView sidebar(model, nav, store, ColorScheme::light, hosting(model, nav, store, view));
    view = &sidebar;
    QObject::connect(&model, &VaultBrowserModel::docsChanged, &sidebar, [&] { sidebar.refresh(); });
    QObject::connect(&model, &VaultBrowserModel::foldersChanged, &sidebar, [&] { sidebar.refresh(); });
    sidebar.resize(260, 700);
    sidebar.show();

    // Create: the folders header's plus opens the sheet.
    sidebar.findChild<QAbstractButton*>("newNotebook")->click();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), "Work");
    EXPECT_FALSE(sheet->confirmButton()->isEnabled()); // no description yet
    QTest::keyClicks(sheet->aboutField(), "Things for the job");
    ASSERT_TRUE(sheet->confirmButton()->isEnabled());
    sheet->confirmButton()->click();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo(vault.path("Work")).isDir());
    ASSERT_TRUE(waitFor([&] { return sidebar.notebookRow("Work") != nullptr; }));

    // A bogus or unknown payload moves nothing; a known note dragged onto the row moves on disk.
    EXPECT_TRUE(dropOnRow(sidebar, "Work", "note-id:" + vault.path("../../etc/passwd")));
    EXPECT_TRUE(dropOnRow(sidebar, "Work", "note-id:/tmp/elsewhere.md"));
    VaultBrowserModel::waitForFileWork();
    EXPECT_TRUE(QFileInfo::exists(note));
    ASSERT_TRUE(dropOnRow(sidebar, "Work", "note-id:" + note));
    // The move writes the new file, then removes the old one.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(vault.path("Work/Plan.md")) && !QFileInfo::exists(note); }));
    ASSERT_TRUE(settled(model));
    EXPECT_TRUE(noteRefusals.isEmpty());
    // A project page stays in Projects, and the drop says why instead of doing nothing.
    ASSERT_TRUE(dropOnRow(sidebar, "Work", "note-id:" + hub));
    ASSERT_TRUE(waitFor([&] { return !noteRefusals.isEmpty(); }));
    EXPECT_EQ(noteRefusals,
        QStringList {SidebarView::noteMoveRefusedMessage(VaultBrowserModel::NoteMoveRefusal::projectNote)});
    EXPECT_TRUE(QFileInfo::exists(hub));

    // A subfolder through the row's plus, expanded, then renamed with its parent.
    ASSERT_TRUE(waitFor([&] { return sidebar.notebookRow("Work") != nullptr; }));
    sidebar.setHoveredNotebook("Work");
    ASSERT_TRUE(sidebar.rowActionsVisible());
    sidebar.rowActionButton(SidebarRowActions::Action::newSubfolder)->click();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), QString("New subfolder in Work"));
    QTest::keyClicks(sheet->nameField(), "Clients");
    QTest::keyClicks(sheet->aboutField(), "Client work");
    sheet->submit();
    ASSERT_TRUE(QFileInfo(vault.path("Work/Clients")).isDir());
    store.updateExpandedFolders([](const ExpandedFolderState&) { return ExpandedFolderState {{"Work"}}; });
    model.reload();
    ASSERT_TRUE(waitFor([&] { return sidebar.notebookRow("Work/Clients") != nullptr; }));

    {
        QMenu menu;
        QAction* edit = menuAction(sidebar, "Work", NotebookRowMenu::Option::edit, menu);
        ASSERT_TRUE(edit);
        edit->trigger();
    }
    ASSERT_TRUE(editSheet);
    EXPECT_EQ(editSheet->nameField()->text(), QString("Work"));
    EXPECT_EQ(editSheet->aboutField()->toPlainText(), QString("Things for the job"));
    editSheet->nameField()->setText("Clients"); // a notebook elsewhere has this name, but not beside Work
    editSheet->nameField()->setText("Jobs");
    editSheet->confirmButton()->click();
    EXPECT_EQ(editSheet->result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo::exists(vault.path("Jobs/Plan.md")));
    EXPECT_TRUE(QFileInfo(vault.path("Jobs/Clients")).isDir());
    QStringList names;
    for (const CustomNotebook& n : CustomNotebookStore::shared().load())
        names << n.name;
    EXPECT_EQ(names, (QStringList {"Jobs", "Jobs/Clients"}));
    EXPECT_TRUE(store.expandedFolders().isExpanded("Jobs"));
    ASSERT_TRUE(waitFor([&] { return sidebar.notebookRow("Jobs/Clients") != nullptr; }));

    // A folder dropped on the empty area below the rows moves to the top level; a traversal does nothing.
    EXPECT_TRUE(dropText(sidebar.rootDropArea(), "folder-id:../Jobs/Clients"));
    EXPECT_TRUE(dropText(sidebar.rootDropArea(), "folder-id:Jobs/Clients"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(vault.path("Clients")).isDir(); }));
    ASSERT_TRUE(waitFor([&] { return sidebar.notebookRow("Clients") != nullptr; }));
    EXPECT_TRUE(refusals.isEmpty());

    // The "Folders" header is the same target: highlighted while a drag of text hovers it or the area below the
    // rows, and a folder named like a top-level one is refused there.
    {
        QMimeData mime;
        mime.setText("folder-id:Jobs");
        const QPoint at = sidebar.foldersHeader()->rect().center();
        for (QWidget* target :
            {static_cast<QWidget*>(sidebar.foldersHeader()), static_cast<QWidget*>(sidebar.rootDropArea())}) {
            QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            EXPECT_TRUE(sidebar.rootDropTargeted());
            EXPECT_TRUE(sidebar.foldersHeader()->isHighlighted());
            QDragLeaveEvent leave;
            QApplication::sendEvent(target, &leave);
            EXPECT_FALSE(sidebar.rootDropTargeted());
            EXPECT_FALSE(sidebar.foldersHeader()->isHighlighted());
        }
    }
    ASSERT_TRUE(QDir().mkpath(vault.path("Jobs/Clients")));
    {
        QFile note(vault.path("Jobs/Clients/Brief.md"));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("# Brief\n");
    }
    model.reload();
    ASSERT_TRUE(waitFor([&] { return model.libraryFolders().contains("Jobs/Clients"); }));
    EXPECT_TRUE(dropText(sidebar.foldersHeader(), "folder-id:Jobs/Clients"));
    ASSERT_TRUE(waitFor([&] { return !refusals.isEmpty(); }));
    EXPECT_FALSE(sidebar.rootDropTargeted());
    EXPECT_TRUE(QFileInfo(vault.path("Jobs/Clients")).isDir());
    refusals.clear();
    ASSERT_TRUE(QDir(vault.path("Jobs/Clients")).removeRecursively());
    model.reload();
    ASSERT_TRUE(waitFor([&] { return !model.libraryFolders().contains("Jobs/Clients"); }));

    // Delete: the folder's note goes to the inbox and the folder goes.
    {
        QMenu menu;
        QAction* remove = menuAction(sidebar, "Jobs", NotebookRowMenu::Option::deleteFolder, menu);
        ASSERT_TRUE(remove);
        remove->trigger();
    }
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(vault.path("Jobs")); }));
    EXPECT_TRUE(QFileInfo::exists(vault.path("inbox/Plan.md")));
}

TEST_F(SidebarWindowTest, TheTopEntriesCountTheirNotesAndThePhoneDotFollowsTheImport)
{
    vault.write("a.md", "---\ntitle: A\n---\nx\n");
    vault.write(
        "meetings/m.md", "---\ntitle: M\n---\n- [ ] call Bob\n- [ ] pay the rent tomorrow\n- [x] done already\n");
    vault.write("INBOX/b.md", "---\ntitle: B\n---\nx\n");
    vault.write("Phone Notes/c.md", "---\ntitle: C\n---\nx\n");
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    WindowNav nav(model);
    ASSERT_TRUE(loaded(model));
    SidebarView* view = nullptr;
    SidebarView sidebar(model, nav, store, ColorScheme::light, hosting(model, nav, store, view));
    view = &sidebar;
    const auto row = [&](const QString& label) -> const SidebarRow* {
        for (const SidebarRow& r : sidebar.topRows())
            if (r.label == label)
                return &r;
        return nullptr;
    };
    struct Case {
        const char* label;
        const char* symbol;
        std::optional<int> count;
    };
    const Case cases[] = {{"Home", "house", std::nullopt}, {"Inbox", "tray", 1}, {"All Notes", "doc.text", 4},
        {"Action items", "checkmark.circle", 2}, {"Phone Notes", "iphone", model.phoneNotesPinnedCount()},
        {"Graph", "point.3.connected.trianglepath.dotted", std::nullopt}, {"Second Brain", "brain", std::nullopt}};
    ASSERT_EQ(sidebar.topRows().size(), 7);
    for (const Case& c : cases) {
        const SidebarRow* r = row(QString::fromLatin1(c.label));
        ASSERT_TRUE(r) << c.label;
        EXPECT_EQ(r->icon, QString::fromLatin1(c.symbol)) << c.label;
        EXPECT_EQ(r->count, c.count) << c.label;
    }
    // Nothing imports from the phone yet: the dot says never connected until the host says otherwise.
    EXPECT_EQ(row("Phone Notes")->trailingDotColor, QColor(0x78, 0x78, 0x78));
    for (const auto& [health, rgb] : {std::pair {IngestHealthState::connected(std::nullopt), 0x3DD68Cu},
             std::pair {IngestHealthState::waitingOnVault(2), 0xFFC300u},
             std::pair {IngestHealthState::needsAttention(1, std::nullopt), 0xFF5A5Fu},
             std::pair {IngestHealthState::icloudOff(), 0xFF5A5Fu}}) {
        sidebar.setIngestHealth(health);
        EXPECT_EQ(row("Phone Notes")->trailingDotColor, Brand::rgb(rgb));
    }
    const QString tip = sidebar.settingsRow()->toolTip();
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Settings, Tollvane v"))) << tip.toStdString();
    EXPECT_TRUE(tip.endsWith(u')')) << tip.toStdString();
}

TEST_F(SidebarWindowTest, ANewNotebookWhoseFolderCannotBeMadeKeepsTheSheetOpen)
{
    vault.write("Blocked", "a file");
    NewNotebookSheet sheet(ColorScheme::dark, QString(vault.root), {}, std::nullopt, [](const QString&) {});
    QTest::keyClicks(sheet.nameField(), "Blocked");
    QTest::keyClicks(sheet.aboutField(), "x");
    sheet.show();
    sheet.confirmButton()->click();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.messageLine()->message(), QString("Could not create the folder"));
    EXPECT_EQ(sheet.messageLine()->height(), 33);
    EXPECT_TRUE(CustomNotebookStore::shared().load().isEmpty());
    // Typing a name already on disk is refused live.
    vault.mkdir("Recipes");
    NewNotebookSheet other(ColorScheme::light, QString(vault.root), {}, std::nullopt, {});
    QTest::keyClicks(other.nameField(), "recipes");
    QTest::keyClicks(other.aboutField(), "x");
    EXPECT_EQ(other.messageLine()->message(), QString("A folder with this name already exists."));
    EXPECT_FALSE(other.confirmButton()->isEnabled());
}

// Return in the name field with the description still empty closed the sheet: the dialog handed the key to Cancel.
TEST_F(SidebarWindowTest, ReturnInTheNameFieldNeverCancelsTheSheet)
{
    NewNotebookSheet sheet(ColorScheme::light, QString(vault.root), {}, std::nullopt, [](const QString&) {});
    int closed = 0;
    QObject::connect(&sheet, &QDialog::finished, [&] { ++closed; });
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.nameField()->setFocus();
    QTest::keyClicks(sheet.nameField(), "Recipes");
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(closed, 0) << "Return cancelled the sheet";
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("Recipes"));
}

TEST(SidebarNavRow, MarksCountsColoursAndActions)
{
    const Pal light(ColorScheme::light);
    struct Case {
        SidebarNavRow::Fields fields;
        SidebarNavRow::Mark mark;
    };
    SidebarNavRow::Fields both;
    both.emoji = "📁";
    both.icon = "folder";
    SidebarNavRow::Fields dot;
    dot.dotColor = Qt::red;
    dot.icon = "folder";
    for (const auto& [fields, mark] : {Case {both, SidebarNavRow::Mark::emoji}, Case {dot, SidebarNavRow::Mark::dot},
             Case {SidebarNavRow::Fields {}, SidebarNavRow::Mark::none}})
        EXPECT_EQ(SidebarNavRow(ColorScheme::light, fields).leadingMark(), mark);

    SidebarNavRow::Fields zero;
    zero.count = 0;
    EXPECT_EQ(SidebarNavRow(ColorScheme::light, zero).countText(), QString("0"));
    EXPECT_EQ(SidebarNavRow(ColorScheme::light, {}).countText(), QString());

    SidebarNavRow::Fields active;
    active.isActive = true;
    active.count = 3;
    SidebarNavRow darkActive(ColorScheme::dark, active);
    EXPECT_EQ(darkActive.labelColor(), Brand::yellow());
    EXPECT_NEAR(darkActive.countColor().alphaF(), 0.66, 0.01);
    EXPECT_NEAR(darkActive.fillColor().alphaF(), 0.11, 0.01);
    EXPECT_EQ(SidebarNavRow(ColorScheme::light, active).labelColor(), light.ink);

    // Without a menu, hovering changes only the fill and the label.
    SidebarNavRow plain(ColorScheme::light, zero);
    EXPECT_EQ(plain.labelColor(), light.soft);
    plain.setHovered(true);
    EXPECT_EQ(plain.fillColor(), light.chromeHigh);
    EXPECT_EQ(plain.labelColor(), light.ink);
    EXPECT_FALSE(plain.actionsVisible());
    EXPECT_EQ(plain.countText(), QString("0"));

    // With a menu: actions replace the count while hovered; the plus without a handler does nothing.
    SidebarNavRow::Fields menu = zero;
    menu.canHostChildren = true;
    menu.moreMenu = [](QMenu&) {};
    SidebarNavRow row(ColorScheme::light, menu);
    row.resize(220, 29);
    EXPECT_EQ(row.potentialRowActions(),
        (QList<SidebarRowActions::Action> {SidebarRowActions::Action::newSubfolder, SidebarRowActions::Action::more}));
    EXPECT_FALSE(row.actionsVisible());
    row.setHovered(true);
    EXPECT_TRUE(row.actionsVisible());
    EXPECT_EQ(row.countText(), QString());
    row.actionButton(SidebarRowActions::Action::newSubfolder)->click();
    EXPECT_EQ(row.actionButton(SidebarRowActions::Action::more)->toolTip(), QString("More"));
    row.setHovered(false);
    EXPECT_FALSE(row.actionsVisible());

    SidebarNavRow::Fields longLabel = zero;
    longLabel.label = QString("A very long notebook name that cannot possibly fit").repeated(3);
    SidebarNavRow cut(ColorScheme::light, longLabel);
    cut.resize(200, 29);
    EXPECT_TRUE(cut.elidedLabel().endsWith(QChar(0x2026)));
    EXPECT_LT(cut.elidedLabel().size(), longLabel.label.size());
}

TEST(SidebarFooter, TheAccountRowAndTheUpdateBadgeFollowWhatTheHostGives)
{
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    WindowNav nav(model);
    SidebarView sidebar(model, nav, store, ColorScheme::light, {});
    sidebar.resize(260, 700);
    sidebar.show();
    SidebarAccountButton* account = sidebar.accountButton();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->row(), SidebarAccountRow::make(false, std::nullopt));
    account->click(); // no action bound yet: nothing happens

    int opened = 0;
    const QString address = QStringLiteral("someone.with.a.rather.long.name@an-example-company.example.com");
    sidebar.setAccount(SidebarAccountRow::make(true, address), [&] { ++opened; });
    account->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(account->accessibleName(), address);
    // A long address keeps its start and its end, cut in the middle.
    const QString shown = account->elidedLabel();
    EXPECT_LT(shown.size(), address.size());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("some")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("com")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));

    SidebarUpdateBadge* badge = sidebar.updateBadge();
    ASSERT_TRUE(badge);
    EXPECT_FALSE(badge->isVisibleTo(&sidebar));
    int clicks = 0;
    sidebar.setUpdateBadge(QStringLiteral("Update to 1.2.0"), [&] { ++clicks; });
    ASSERT_TRUE(badge->isVisibleTo(&sidebar));
    EXPECT_EQ(badge->text(), QStringLiteral("Update to 1.2.0"));
    // The badge sits above the footer's rows and the account row stays at the bottom.
    QApplication::processEvents();
    sidebar.region()->relayout();
    EXPECT_LT(badge->mapTo(&sidebar, QPoint(0, 0)).y(), account->mapTo(&sidebar, QPoint(0, 0)).y());
    EXPECT_LE(account->mapTo(&sidebar, QPoint(0, account->height())).y(), sidebar.height());
    QTest::mouseClick(badge, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    sidebar.setUpdateBadge(std::nullopt, {});
    EXPECT_FALSE(badge->isVisibleTo(&sidebar));

    // The paste chip shows only while the paste is known not to work; a click asks for the report again.
    SidebarPasteChip* chip = sidebar.pasteChip();
    ASSERT_TRUE(chip);
    EXPECT_FALSE(chip->isVisibleTo(&sidebar));
    int rechecks = 0;
    const struct {
        PasteAccess access;
        bool shown;
    } reports[] = {
        {PasteAccess::probe(false, false, false), true}, // X11 without XTest
        {PasteAccess::probe(true, false, false), true}, // Wayland without a virtual keyboard
        {PasteAccess::probe(true, false, true), false}, // Wayland with one: not known to fail
        {PasteAccess::probe(false, true, false), false},
    };
    for (const auto& r : reports) {
        sidebar.setPasteAccess(r.access, [&] { ++rechecks; });
        EXPECT_EQ(chip->isVisibleTo(&sidebar), r.shown) << qPrintable(r.access.detail);
        if (r.shown) {
            EXPECT_TRUE(chip->toolTip().startsWith(r.access.detail)) << qPrintable(chip->toolTip());
        }
    }
    sidebar.setPasteAccess(PasteAccess::probe(false, false, false), [&] { ++rechecks; });
    sidebar.setUpdateBadge(QStringLiteral("Update to 1.2.0"), {});
    QApplication::processEvents();
    sidebar.region()->relayout();
    // Chip, badge, the divider, the footer rows and the account row in that order, all inside the sidebar; a
    // narrow chip wraps to two lines at most.
    EXPECT_LT(chip->mapTo(&sidebar, QPoint(0, chip->height())).y(), badge->mapTo(&sidebar, QPoint(0, 0)).y());
    QWidget* divider = sidebar.findChild<QWidget*>("sidebarFooterDivider");
    ASSERT_TRUE(divider);
    EXPECT_LT(badge->mapTo(&sidebar, QPoint(0, badge->height())).y(), divider->mapTo(&sidebar, QPoint(0, 0)).y());
    EXPECT_LT(divider->mapTo(&sidebar, QPoint(0, 0)).y(), sidebar.settingsRow()->mapTo(&sidebar, QPoint(0, 0)).y());
    EXPECT_LE(account->mapTo(&sidebar, QPoint(0, account->height())).y(), sidebar.height());
    QFont bold = QApplication::font();
    bold.setPointSizeF(11.5);
    bold.setBold(true);
    EXPECT_LE(chip->heightForWidth(90), 2 * QFontMetrics(bold).lineSpacing() + 18);
    EXPECT_GT(chip->heightForWidth(90), chip->heightForWidth(400));
    // The card is as tall as its text at the width it is given, whatever width it had before it was shown.
    for (const int width : {1200, 200, 260, 420}) {
        sidebar.resize(width, 700);
        QApplication::processEvents();
        sidebar.region()->relayout();
        EXPECT_EQ(chip->height(), chip->heightForWidth(chip->width())) << "sidebar " << width;
    }
    // Drawn as measured: one line when it fits, two when it wraps, and the second cut short when it needs more.
    const QString text = chip->text();
    EXPECT_EQ(SidebarPasteChip::twoLines(text, bold, 1000), text);
    const QStringList wrapped = SidebarPasteChip::twoLines(text, bold, 180).split(u'\n');
    ASSERT_EQ(wrapped.size(), 2);
    EXPECT_EQ(wrapped.join(u' '), text);
    const QStringList cut = SidebarPasteChip::twoLines(text, bold, 60).split(u'\n');
    ASSERT_EQ(cut.size(), 2);
    EXPECT_TRUE(cut[1].endsWith(QChar(0x2026))) << qPrintable(cut[1]);
    for (const QString& line : cut)
        EXPECT_LE(QFontMetrics(bold).horizontalAdvance(line), 60) << qPrintable(line);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(rechecks, 1);
}

TEST(SidebarFolderRegion, TheTreeScrollsWithinWhatTheFixedBlockAndFooterLeave)
{
    const auto block = [](int h) {
        auto* w = new QWidget;
        w->setFixedHeight(h);
        return w;
    };
    QList<double> probed;
    SidebarFolderRegion region(block(300), block(120), new QWidget, block(100), [&](double h) { probed << h; });
    region.resize(260, 600);
    region.show();
    region.relayout();
    EXPECT_EQ(region.boundedHeight(), 120);
    EXPECT_EQ(region.scrollArea()->height(), 120);
    SidebarFolderRegion tall(block(300), block(500), new QWidget, block(100));
    tall.resize(260, 600);
    tall.relayout();
    EXPECT_EQ(tall.boundedHeight(), 200);
    tall.resize(260, 400);
    tall.relayout();
    EXPECT_EQ(tall.boundedHeight(), 29);
    EXPECT_FALSE(probed.isEmpty());
    EXPECT_EQ(probed.last(), 120);
}

TEST_F(SidebarWindowTest, TheTagBrowserListsTagsWithTheirColoursAndNarrows)
{
    vault.write("a.md", "---\ntitle: Alpha\ntags: [work, ideas, plans]\ncreated: 2024-05-01T09:00:00Z\n---\nx\n");
    vault.write("Work/b.md", "---\ntitle: Beta\ntags: [work, ideas, travel, home, extra]\n---\ny\n");
    vault.write("c.md", "---\ntitle: Gamma\ntags: [work]\n---\nz\n");
    vault.write("dictations/d.md", "---\ntitle: Dict\ntags: [work, ideas]\n---\nz\n");
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    WindowNav nav(model);
    ASSERT_TRUE(loaded(model));
    model.setBrowsingTags({"work", "ideas"});
    QString opened;
    TagBrowserPage page(model, nav, ColorScheme::light, {[&](const QString& path) { opened = path; }});
    page.resize(700, 800);
    page.show();
    const auto rows = [&] { return page.results().current() ? page.results().rowCount() : -1; };
    const auto card = [&](int row, int role) { return page.results().index(row).data(role); };
    ASSERT_TRUE(waitFor([&] { return rows() == 2; }));
    EXPECT_EQ(page.countText(), QString("2"));
    const auto chips = page.chips();
    QStringList tags;
    for (const auto& chip : chips)
        tags << chip.tag + (chip.active ? "*" : "");
    EXPECT_EQ(tags, (QStringList {"work*", "ideas*", "plans", "travel", "home", "extra"}));
    for (const auto& chip : chips) {
        const QColor expected = chip.active ? AccentPill::fill(TagColor::hex(chip.tag), ColorScheme::light)
                                            : Pal(ColorScheme::light).panel;
        EXPECT_EQ(chip.fill, expected) << qPrintable(chip.tag);
    }
    EXPECT_EQ(chips[0].fill, Brand::rgb(TagColor::palette()[size_t(TagColor::index("work"))]));
    // Beta's card shows three tags and +2, and its folder pill.
    EXPECT_EQ(card(1, TagBrowserModel::TitleRole).toString(), QString("Beta"));
    EXPECT_EQ(card(1, TagBrowserModel::TagsRole).toStringList(), (QStringList {"work", "ideas", "travel"}));
    EXPECT_EQ(card(1, TagBrowserModel::TagsOverflowRole).toString(), QString("+2"));
    EXPECT_EQ(card(1, TagBrowserModel::FolderRole).toString(), QString("Work"));
    EXPECT_FALSE(card(1, TagBrowserModel::DateRole).isValid());
    EXPECT_EQ(card(0, TagBrowserModel::DateRole).toString(), QString("2024-05-01"));
    // The cards are painted rows of one list, tall enough for their lines.
    EXPECT_TRUE(page.findChildren<QPushButton*>().size() == chips.size());
    EXPECT_GT(page.list()->visualRect(page.results().index(1)).height(), 60);

    // Narrowing adds the tag at the end; removing the last browsed tags widens again.
    chips[2].button->click();
    EXPECT_EQ(model.browsingTags(), (QStringList {"work", "ideas", "plans"}));
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    page.toggleTag("#Plans", true);
    page.toggleTag("ideas", true);
    page.toggleTag("work", true);
    ASSERT_TRUE(waitFor([&] { return rows() == 3; })); // the dictation never shows
    page.toggleTag("nothing", false);
    ASSERT_TRUE(waitFor([&] { return page.emptyState() != nullptr; }));
    EXPECT_EQ(page.emptyState()->title(), QString("No notes with these tags"));
    EXPECT_EQ(page.countText(), QString());
    EXPECT_FALSE(page.emptyState()->actionButton());

    model.setBrowsingTags({"work"});
    ASSERT_TRUE(waitFor([&] { return rows() == 3; }));
    QTest::mouseClick(
        page.list()->viewport(), Qt::LeftButton, {}, page.list()->visualRect(page.results().index(0)).center());
    EXPECT_EQ(opened, vault.path("a.md"));
    EXPECT_EQ(nav.nav().kind, WindowNav::Case::all);
    EXPECT_EQ(model.browsingTags(), (QStringList {"work"}));
}

TEST_F(SidebarWindowTest, TheHeatMapCountsTheVaultsNotesPerDay)
{
    const QDateTime now = QDateTime::currentDateTime();
    const auto stamp = [&](int daysBack, int hour) {
        QDateTime t(now.date().addDays(-daysBack), QTime(hour, 0), QTimeZone::systemTimeZone());
        return t.toUTC().toString(Qt::ISODate);
    };
    int n = 0;
    for (const auto& [back, hour] : QList<std::pair<int, int>> {{0, 8}, {0, 9}, {0, 10}, {1, 12}, {3, 7}}) {
        vault.write(QString("n%1.md").arg(n++), QString("---\ntitle: N\ncreated: %1\n---\nx\n").arg(stamp(back, hour)));
    }
    vault.write("undated.md", "---\ntitle: U\n---\nx\n");
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    WindowNav nav(model);
    ASSERT_TRUE(loaded(model));
    ContributionGraphCache cache;
    const ContributionGraph& graph = cache.graph(model.docs(), now);
    QHash<QDate, int> byDay;
    for (const auto& week : graph.weeks)
        for (const auto& day : week)
            if (day.date)
                byDay.insert(*day.date, day.count);
    EXPECT_EQ(byDay.value(now.date()), 3);
    EXPECT_EQ(byDay.value(now.date().addDays(-1)), 1);
    EXPECT_EQ(byDay.value(now.date().addDays(-2)), 0);
    EXPECT_EQ(byDay.value(now.date().addDays(-3)), 1);
    EXPECT_EQ(graph.currentStreak, 2);
    EXPECT_EQ(graph.maxCount, 3);
    cache.graph(model.docs(), now);
    EXPECT_EQ(cache.buildCount(), 1);
}

TEST_F(FolderSavePickerX, SeedsTheExpansionChecksTheChoiceAndCreatesInPlace)
{
    const QList<FolderBrowserTree::Node> nodes {{std::nullopt, "", 0, false, ""}, {QString("a"), "a", 0, true, "a"},
        {QString("a/b"), "a/b", 1, true, "b"}, {QString("a/b/c"), "a/b/c", 2, false, "c"},
        {QString("z"), "z", 0, false, "z"}};
    QList<std::optional<QString>> created;
    std::optional<QString> answer = QString("That folder can't hold other folders.");
    FolderSavePicker picker(ColorScheme::light, nodes, QString("a/b/c"), {},
        [&](const std::optional<QString>& parent, const QString& name) {
            created << (parent.value_or("<top>") + "|" + name);
            return answer;
        });
    picker.show();
    EXPECT_EQ(picker.visibleIdentities(), (QStringList {"", "a", "a/b", "a/b/c", "z"}));
    // Every row is tall enough for its name: the rows used to be drawn at half height, their names cut.
    for (QPushButton* row : picker.findChildren<QPushButton*>()) {
        if (!row->property("identity").isValid())
            continue;
        for (QLabel* label : row->findChildren<QLabel*>()) {
            EXPECT_GE(row->height(), label->sizeHint().height() + 10) << label->text().toStdString();
        }
    }
    EXPECT_EQ(picker.checkedIdentity(), QString("a/b/c"));
    picker.toggle("a");
    EXPECT_EQ(picker.visibleIdentities(), (QStringList {"", "a", "z"}));

    picker.openCreateField();
    picker.setNewFolderName("   ");
    picker.submitCreate();
    EXPECT_TRUE(created.isEmpty());
    picker.setNewFolderName("New");
    picker.submitCreate();
    EXPECT_EQ(created.last(), QString("a/b/c|New"));
    EXPECT_EQ(picker.createError(), answer);
    EXPECT_TRUE(picker.createFieldShown());
    EXPECT_EQ(picker.newFolderName(), QString("New"));
    answer.reset();
    picker.submitCreate();
    EXPECT_FALSE(picker.createFieldShown());
    EXPECT_EQ(picker.newFolderName(), QString());
    EXPECT_FALSE(picker.createError());

    FolderSavePicker automatic(
        ColorScheme::light, nodes, std::nullopt, {}, [&](const std::optional<QString>& parent, const QString& name) {
            created << (parent.value_or("<top>") + "|" + name);
            return std::optional<QString>();
        });
    automatic.show();
    EXPECT_EQ(automatic.checkedIdentity(), QString(""));
    EXPECT_EQ(automatic.visibleIdentities(), (QStringList {"", "a", "z"}));
    automatic.openCreateField();
    automatic.setNewFolderName("Top");
    automatic.submitCreate();
    EXPECT_EQ(created.last(), QString("<top>|Top"));
}

TEST_F(MoveNewFolderSheetX, RefusesLiveAndShowsAFailedCreationUntilTheNameChanges)
{
    int calls = 0;
    bool succeed = false;
    FolderCreateAndMove::Decision last;
    MoveNewFolderSheet sheet(ColorScheme::light, {"Work"}, [&](const FolderCreateAndMove::Decision& d) {
        ++calls;
        last = d;
        return succeed;
    });
    sheet.show();
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    EXPECT_EQ(sheet.messageLine()->text(), QString(" "));
    QTest::keyClicks(sheet.nameField(), "Trips");
    sheet.submit();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sheet.message(), QString("Could not create the folder"));
    QTest::keyClicks(sheet.nameField(), "2");
    EXPECT_EQ(sheet.message(), std::nullopt);
    sheet.nameField()->setText("work");
    succeed = true;
    sheet.submit();
    EXPECT_EQ(last.kind, FolderCreateAndMove::Decision::Case::moveInto);
    EXPECT_EQ(last.folder, QString("Work"));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(PageEmptyStateAndBanner, ButtonsOnlyWithBothTitleAndActionAndRepeatedLinesBothShow)
{
    EXPECT_FALSE(PageEmptyState(ColorScheme::light, "T", "M", QString("Go")).actionButton());
    EXPECT_FALSE(PageEmptyState(ColorScheme::light, "T", "M", std::nullopt, [] {}).actionButton());
    int clicks = 0;
    PageEmptyState withAction(ColorScheme::light, "T", "M", QString("Go"), [&] { ++clicks; });
    ASSERT_TRUE(withAction.actionButton());
    withAction.actionButton()->click();
    EXPECT_EQ(clicks, 1);

    // A message of several lines shows whole: as wide as it wraps at, as tall as its lines.
    // Centred in its page, as the Second Brain's set-up is.
    QWidget page;
    auto* centred = new QVBoxLayout(&page);
    auto* setUp = new PageEmptyState(ColorScheme::light, "Set up your Second Brain",
        "Tollvane keeps a wiki of what you read and capture: an inbox for links and notes, pages it writes from them, "
        "and a log of every change. Set it up in your vault to start.",
        QString("Set up"), [] {});
    centred->addWidget(setUp, 0, Qt::AlignCenter);
    page.resize(900, 700);
    page.show();
    QApplication::processEvents();
    const auto* message = setUp->findChildren<QLabel*>().at(1);
    ASSERT_EQ(message->text(), setUp->message());
    EXPECT_EQ(message->width(), 360);
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));

    SaveBannerLines lines({"Could not save.", "Could not save."});
    ASSERT_EQ(lines.labels().size(), 2);
    EXPECT_EQ(lines.labels()[1]->text(), QString("Could not save."));
    EXPECT_EQ(lines.labels()[0]->palette().color(QPalette::WindowText), Brand::coral());
    EXPECT_EQ(lines.labels()[0]->font().weight(), QFont::DemiBold);
}

TEST_F(SidebarWindowTest, ThePhoneNotesPageListsPhoneNotesAndInvitesWhenNoneCame)
{
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    WindowNav nav(model);
    ASSERT_TRUE(loaded(model));
    int opened = 0, settings = 0, syncs = 0;
    PhoneNotesPage::Callbacks cb;
    cb.openNote = [&](const QString&) { ++opened; };
    cb.openAccountSettings = [&] { ++settings; };
    cb.syncNow = [&] { ++syncs; };
    PhoneNotesPage page(model, nav, ColorScheme::light, cb);
    // Drawn as it shows, not before.
    EXPECT_FALSE(page.emptyState());
    page.show();
    ASSERT_TRUE(page.fullPage());
    ASSERT_TRUE(page.emptyState()->actionButton());
    EXPECT_EQ(page.emptyState()->actionButton()->text(), QString("Get Tollvane for iPhone"));
    page.emptyState()->actionButton()->click();
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("settingsSelectedSection")), QString("account"));

    page.setIngest(IngestHealthState::icloudOff(), {});
    EXPECT_FALSE(page.fullPage());
    ASSERT_TRUE(page.emptyState());
    EXPECT_FALSE(page.emptyState()->actionButton());
    EXPECT_EQ(page.stats().trailing->text, PhoneNotesPresentation::icloudOffExplanation());

    vault.write("Phone Notes/idea.md", "---\ntitle: Idea\ncreated: 2024-05-01T09:00:00Z\n---\nBuy paint\n");
    vault.write("Inbox/filed.md", "---\ntitle: Filed\ncreated: 2024-05-02T09:00:00Z\n---\nx\n");
    model.reload();
    ASSERT_TRUE(settled(model));
    page.setIngest(IngestHealthState::neverConnected(), {vault.path("Inbox/filed")});
    ASSERT_TRUE(waitFor([&] { return page.rows().size() == 2; }));
    EXPECT_FALSE(page.fullPage());
    EXPECT_EQ(page.rows()[0]->findChild<QLabel*>("rowTitle")->text(), QString("Filed"));
    EXPECT_EQ(page.badge().title, QString("Waiting for your phone"));
    EXPECT_FALSE(page.stats().countText);
    page.syncButton()->click();
    EXPECT_EQ(syncs, 1);
    // Without anything that can sync, the button is off and says why.
    PhoneNotesPage::Callbacks noSync = cb;
    noSync.syncNow = nullptr;
    PhoneNotesPage unsynced(model, nav, ColorScheme::dark, noSync);
    unsynced.show();
    unsynced.setIngest(IngestHealthState::neverConnected(), {vault.path("Inbox/filed")});
    ASSERT_TRUE(unsynced.syncButton());
    EXPECT_FALSE(unsynced.syncButton()->isEnabled());
    EXPECT_EQ(unsynced.syncButton()->toolTip(), PhoneNotesPage::syncUnavailableReason());
    // The service handed in later turns it on.
    unsynced.setSyncNow([&] { syncs += 10; });
    ASSERT_TRUE(unsynced.syncButton() && unsynced.syncButton()->isEnabled());
    unsynced.syncButton()->click();
    EXPECT_EQ(syncs, 11);
    nav.setNav(WindowNav::Nav::of(WindowNav::Case::phoneNotes));
    page.rows()[1]->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(nav.nav().kind, WindowNav::Case::all);
}

TEST(SidebarUnderX, UnderX)
{
    if (inChild())
        GTEST_SKIP() << "the child runs the sidebar itself";
    test::PrivateXServer x({.windowManager = true});
    TOLLVANE_START_PRIVATE_X(x);
    const QStringList env {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + x.display(),
        QStringLiteral("TOLLVANE_SIDEBAR_CHILD=1")};
    test::expectChildPassed(
        test::runTestsInChild(QStringLiteral("SidebarWindowTest.*:FolderSavePickerX.*:MoveNewFolderSheetX.*"), env), 9);
}

TEST(SidebarKeys, ArrowsWalkEveryListEnterChoosesAndRightAndLeftOpenAndCloseANotebook)
{
    for (const char* key : {"sidebarPinnedNotes", "sidebarFolderIcons", "customNotebooks", "sidebarExpandedFolders"})
        UserDefaults::standard().remove(QString::fromLatin1(key));
    test::NotesVault vault;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    const QString plan = vault.write("Work/Plan.md", "---\ntitle: Plan\n---\nx\n");
    vault.write("Work/Clients/Brief.md", "---\ntitle: Brief\n---\nx\n");
    CustomNotebookStore::shared().save(
        {{QStringLiteral("Work"), QStringLiteral("job")}, {QStringLiteral("Work/Clients"), QStringLiteral("clients")}});
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    WindowNav nav(model);
    model.reload();
    ASSERT_TRUE(waitFor([&] {
        return model.lastScanCompleted().has_value() && model.reloadsInFlight() == 0 && !model.bodyLoadPending();
    }));
    model.togglePin(plan);
    QList<WindowNav::Nav> shown;
    QStringList opened;
    SidebarView::Callbacks cb;
    cb.navigate = [&](const WindowNav::Nav& nav) { shown << nav; };
    cb.openNote = [&](const QString& path, bool) { opened << path; };
    SidebarView sidebar(model, nav, store, ColorScheme::light, cb);
    sidebar.resize(260, 800);
    sidebar.show();
    QApplication::setActiveWindow(&sidebar);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));

    const auto focused = [&]() -> QListView* { return qobject_cast<QListView*>(QApplication::focusWidget()); };
    const int entries = int(sidebar.topRows().size());
    sidebar.topList()->setFocus();
    sidebar.topList()->setCurrentIndex(sidebar.topList()->model()->index(0, 0, sidebar.topList()->rootIndex()));
    // Down through the entries, on to the pin, on to the first notebook; Enter chooses what the row shows.
    for (int i = 1; i < entries; ++i)
        QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(focused(), sidebar.topList());
    // The list is as tall as its rows: its last row comes without the first scrolling away.
    EXPECT_EQ(sidebar.topList()->verticalScrollBar()->value(), 0);
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.last(), sidebar.topRows().last().target);
    QTest::keyClick(focused(), Qt::Key_Down);
    ASSERT_EQ(focused(), sidebar.pinnedList());
    EXPECT_TRUE(sidebar.pinnedList()->showsKeyboardRow());
    QTest::keyClick(focused(), Qt::Key_Enter);
    EXPECT_EQ(opened, QStringList {plan});
    QTest::keyClick(focused(), Qt::Key_Down);
    ASSERT_EQ(focused(), sidebar.notebookList());
    EXPECT_EQ(sidebar.notebookList()->currentIndex().row(), 0);
    // Up from the first notebook goes back to the pin.
    QTest::keyClick(focused(), Qt::Key_Up);
    EXPECT_EQ(focused(), sidebar.pinnedList());
    QTest::keyClick(focused(), Qt::Key_Down);

    // To Work, then Right opens it (as stored) and Left closes it; Enter shows the folder.
    const QModelIndex work = sidebar.rowsModel().notebookIndex("Work");
    ASSERT_TRUE(work.isValid());
    while (sidebar.notebookList()->currentIndex() != work)
        QTest::keyClick(focused(), Qt::Key_Down);
    QTest::keyClick(focused(), Qt::Key_Right);
    EXPECT_TRUE(store.expandedFolders().isExpanded("Work"));
    ASSERT_TRUE(sidebar.notebookRow("Work/Clients"));
    QTest::keyClick(focused(), Qt::Key_Left);
    EXPECT_FALSE(store.expandedFolders().isExpanded("Work"));
    EXPECT_FALSE(sidebar.notebookRow("Work/Clients"));
    QTest::keyClick(focused(), Qt::Key_Return);
    EXPECT_EQ(shown.last(), WindowNav::Nav::ofFolder("Work"));
    // A click chooses too, and a click on the chevron only opens the folder.
    const QRect workRect = *sidebar.notebookRowRect("Work");
    QTest::mouseClick(sidebar.notebookList()->viewport(), Qt::LeftButton, {}, workRect.center());
    EXPECT_EQ(shown.size(), 3);
    QTest::mouseClick(sidebar.notebookList()->viewport(), Qt::LeftButton, {},
        SidebarRowDelegate::lookOf(*sidebar.notebookRow("Work"), false, false).disclosureRect(workRect).center());
    EXPECT_EQ(shown.size(), 3);
    EXPECT_TRUE(store.expandedFolders().isExpanded("Work"));

    VaultBrowserModel::waitForFileWork();
    for (const char* key : {"vaultFolderPath", "customNotebooks", "sidebarPinnedNotes", "sidebarExpandedFolders"})
        UserDefaults::standard().remove(QString::fromLatin1(key));
}

TEST(SidebarDark, TheChevronsAndTheScrollBarAreDrawnInTheAppearancesColours)
{
    for (const char* key : {"sidebarPinnedNotes", "sidebarFolderIcons", "customNotebooks", "sidebarExpandedFolders"})
        UserDefaults::standard().remove(QString::fromLatin1(key));
    test::NotesVault vault;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    vault.write("Work/Clients/Brief.md", "---\ntitle: Brief\n---\nx\n");
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    WindowNav nav(model);
    model.reload();
    ASSERT_TRUE(waitFor([&] {
        return model.lastScanCompleted().has_value() && model.reloadsInFlight() == 0 && !model.bodyLoadPending();
    }));
    // On the dark canvas the window sets behind the sidebar, the toolkit's other colours left as they are.
    QWidget host;
    QPalette canvas = host.palette();
    canvas.setColor(QPalette::Window, QuietPal(ColorScheme::dark).canvas);
    host.setPalette(canvas);
    host.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    auto& sidebar = *new SidebarView(model, nav, store, ColorScheme::dark, {}, nullptr, &host);
    column->addWidget(&sidebar);
    host.resize(260, 800);
    host.show();
    ASSERT_TRUE(waitFor([&] { return sidebar.notebookRowRect("Work").has_value(); }));
    const SidebarRow* work = sidebar.notebookRow("Work");
    ASSERT_TRUE(work && work->expanded);

    // The chevron's strokes stand out from the dark row: its most distant pixel from the row's own colour.
    const QImage shot = host.grab().toImage();
    const QRect row = *sidebar.notebookRowRect("Work");
    const QPoint offset = sidebar.notebookList()->viewport()->mapTo(&host, QPoint(0, 0));
    const QRect chevron = SidebarRowDelegate::lookOf(*work, false, false).disclosureRect(row).translated(offset);
    const int rowGray = qGray(shot.pixel(offset.x() + row.left() + 1, offset.y() + row.center().y()));
    EXPECT_LT(rowGray, 80);
    int contrast = 0;
    for (int y = chevron.top(); y <= chevron.bottom(); ++y)
        for (int x = chevron.left(); x <= chevron.right(); ++x)
            contrast = std::max(contrast, std::abs(qGray(shot.pixel(x, y)) - rowGray));
    EXPECT_GT(contrast, 90);

    // The scroll bar beside a long tree is dark too, not the toolkit's light default.
    const QImage bar = sidebar.region()->scrollArea()->verticalScrollBar()->grab().toImage();
    ASSERT_FALSE(bar.isNull());
    EXPECT_LT(qGray(bar.pixel(bar.width() / 2, bar.height() / 2)), 100);
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
}

// The new note's "Save to" picker floats as a popover of its own, on the dark panel: its disclosure chevrons and the
// check mark took the toolkit's black and vanished there.
TEST(FolderSavePickerDark, TheChevronsAndTheCheckMarkStandOutOnTheDarkPanel)
{
    const QList<FolderBrowserTree::Node> nodes {
        {std::nullopt, "", 0, false, ""}, {QString("a"), "a", 0, true, "a"}, {QString("a/b"), "a/b", 1, false, "b"}};
    QWidget popover;
    QPalette panel = popover.palette();
    panel.setColor(QPalette::Window, Pal(ColorScheme::dark).panel);
    popover.setPalette(panel);
    popover.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&popover);
    auto* picker = new FolderSavePicker(ColorScheme::dark, nodes, QString("a/b"), {}, {}, &popover);
    column->addWidget(picker);
    popover.resize(260, 200);
    popover.show();
    ASSERT_TRUE(waitFor([&] { return picker->rowFor("a/b") != nullptr && picker->rowFor("a/b")->isVisible(); }));
    const QImage shot = popover.grab().toImage();
    const int panelGray = qGray(Pal(ColorScheme::dark).panel.rgb());
    const auto contrastIn = [&](const QWidget* w) {
        const QRect r(w->mapTo(&popover, QPoint(0, 0)), w->size());
        int most = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                most = std::max(most, std::abs(qGray(shot.pixel(x, y)) - panelGray));
        return most;
    };
    const auto* chevron = picker->rowFor("a")->findChild<QToolButton*>(QStringLiteral("disclosure"));
    ASSERT_NE(chevron, nullptr);
    EXPECT_GT(contrastIn(chevron), 90);
    const auto* check = picker->rowFor("a/b")->findChild<QLabel*>(QStringLiteral("checkmark"));
    ASSERT_NE(check, nullptr);
    EXPECT_GT(contrastIn(check), 90);
}

TEST(SidebarNavRow, ACompactCountIsShortAndNeverMoreThanTheCount)
{
    const std::pair<qint64, const char*> cases[] = {{0, "0"}, {9999, "9999"}, {10000, "10k"}, {338936, "338k"},
        {999999, "999k"}, {1000000, "1M"}, {1099999, "1M"}, {1234567, "1.2M"}, {9999999, "9.9M"}, {12345678, "12M"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(SidebarRowLook::compactCount(n), QString::fromLatin1(text)) << n;
}

// At a million notes "Action items" read "Action ite…" beside 338936 while the sidebar had room for the whole label.
TEST(SidebarRows, AtTheColumnsWidthALabelStaysWholeAndALargeCountGivesWay)
{
    for (const char* key : {"sidebarPinnedNotes", "sidebarFolderIcons", "customNotebooks", "sidebarExpandedFolders"})
        UserDefaults::standard().remove(QString::fromLatin1(key));
    test::NotesVault vault;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    // Enough notebooks that the tree scrolls: its rows are the narrowest, beside the scroll bar.
    for (int i = 0; i < 14; ++i)
        vault.write(QStringLiteral("Area %1/Interviews/n.md").arg(i), "---\ntitle: N\n---\nx\n");
    UserDefaults::standard().set(QStringLiteral("sidebarExpandedFolders"), QStringLiteral("[\"Area 0\"]"));
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    WindowNav nav(model);
    model.reload();
    ASSERT_TRUE(waitFor([&] {
        return model.lastScanCompleted().has_value() && model.reloadsInFlight() == 0 && !model.bodyLoadPending();
    }));
    SidebarView sidebar(model, nav, store, ColorScheme::light, {});
    sidebar.setFixedWidth(SidebarView::columnWidth);
    sidebar.resize(SidebarView::columnWidth, 600);
    sidebar.show();
    ASSERT_TRUE(waitFor([&] {
        return sidebar.notebookRowRect("Area 0/Interviews").has_value()
            && sidebar.region()->scrollArea()->verticalScrollBar()->isVisible();
    }));

    const auto topRow = [&](const QString& label) -> std::optional<std::pair<SidebarRow, QRect>> {
        const QList<SidebarRow>& rows = sidebar.topRows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].label == label)
                return std::pair {rows[i],
                    sidebar.topList()->rowRect(
                        sidebar.topList()->model()->index(i, 0, sidebar.topList()->rootIndex()))};
        return std::nullopt;
    };
    const auto actionItems = topRow(QStringLiteral("Action items"));
    const auto allNotes = topRow(QStringLiteral("All Notes"));
    ASSERT_TRUE(actionItems && allNotes);
    const std::pair<SidebarRow, QRect> interviews {
        *sidebar.notebookRow("Area 0/Interviews"), *sidebar.notebookRowRect("Area 0/Interviews")};
    struct Case {
        std::pair<SidebarRow, QRect> row;
        int count;
        bool digits; // the whole number fits beside the whole label
    };
    const Case cases[] = {{*actionItems, 338936, false}, {*actionItems, 1000000, false}, {*actionItems, 9999999, false},
        {*actionItems, 9999, true}, {*allNotes, 1000000, true}, {interviews, 338936, false},
        {interviews, 1000000, false}};
    for (const Case& c : cases) {
        SidebarRow row = c.row.first;
        row.count = c.count;
        const SidebarRowLook look = SidebarRowDelegate::lookOf(row, false, false);
        const QString what = row.label + u' ' + QString::number(c.count);
        EXPECT_EQ(look.elidedLabel(c.row.second), row.label) << what.toStdString();
        const QString shown = look.countText(c.row.second);
        EXPECT_FALSE(shown.isEmpty()) << what.toStdString();
        if (c.digits)
            EXPECT_EQ(shown, QString::number(c.count)) << what.toStdString();
        else
            EXPECT_LT(shown.size(), QString::number(c.count).size()) << what.toStdString();
    }
    VaultBrowserModel::waitForFileWork();
    for (const char* key : {"vaultFolderPath", "sidebarExpandedFolders"})
        UserDefaults::standard().remove(QString::fromLatin1(key));
}
