#include "design/Pal.h"
#include "foundation/FreedMemory.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "testing/PrivateXServer.h"
#include "testing/StoredImage.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/SidebarStateStore.h"
#include "vault/tests/VaultFixture.h"
#include "window/chrome/views/ChromePaint.h"
#include "window/chrome/views/ShellIconButton.h"
#include "window/library/MarkdownImport.h"
#include "window/library/NotesListItemModel.h"
#include "window/library/NotesListRowsCache.h"
#include "window/library/views/FolderCanvasRowView.h"
#include "window/library/views/NotesListHeaderControlsView.h"
#include "window/library/views/NotesListPage.h"
#include "window/library/views/NotesListTabView.h"
#include "window/mainmodel/WindowRouting.h"
#include "window/nav/WindowNav.h"
#include "window/sidebar/SidebarModel.h"
#include "window/sidebar/views/SidebarList.h"
#include "window/sidebar/views/SidebarViews.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

NotesListRow row(const QString& id, const QString& title, const QString& folder = {})
{
    return {
        id, title, QStringLiteral("snippet of ") + title, std::nullopt, folder, NotesListKindIcon::Kind::note, false};
}

NotesListGroup group(const QString& folder, int rows, int total, int matched, bool expanded = false, bool header = true)
{
    NotesListGroup g;
    g.folder = folder;
    for (int i = 0; i < rows; ++i)
        g.rows << row(
            QStringLiteral("/v/%1/%2.md").arg(folder).arg(i), QStringLiteral("%1 %2").arg(folder).arg(i), folder);
    g.total = total;
    g.matchedCount = matched;
    g.isExpanded = expanded;
    g.showsHeader = header;
    return g;
}

struct Recorder {
    QStringList calls;
    NotesListTabView::Callbacks callbacks(PinnedNotesState::MenuItem pin = PinnedNotesState::MenuItem::pin)
    {
        NotesListTabView::Callbacks c;
        const auto rec = [this](const char* name) {
            return [this, name](const QString& v) { calls << QString::fromLatin1(name) + u':' + v; };
        };
        c.onOpen = rec("open");
        c.onOpenInBackground = rec("background");
        c.onOpenAndPromote = rec("promote");
        c.onOpenInNewTab = rec("newTab");
        c.onOpenInNewWindow = rec("newWindow");
        c.onExportMarkdown = rec("md");
        c.onExportPDF = rec("pdf");
        c.onTogglePin = rec("pin");
        c.onSetEmoji = rec("emoji");
        c.onToggleGroupExpansion = rec("toggle");
        c.pinMenuItem = [pin](const QString&) { return pin; };
        c.onImportDrop = [this](const QList<QUrl>& urls) {
            calls << QStringLiteral("drop:%1").arg(urls.size());
            return acceptDrops;
        };
        return c;
    }
    bool acceptDrops = true;
};

QPoint centre(const std::optional<QRect>& r)
{
    return r ? r->center() : QPoint(-1, -1);
}

bool dropOn(QWidget* target, QMimeData* data)
{
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
        delete data;
        return false;
    }
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    delete data;
    return drop.isAccepted();
}

} // namespace

// The list changed under the pointer between the press and the release (a cleared search's full list landing): the
// click opens the note that was pressed. Left to the row under the release, the first click after clearing a search
// opened nothing.
TEST(NotesListTabView, AClickWhoseRowsChangedUnderItOpensThePressedNote)
{
    NotesListTabView view(ColorScheme::light);
    Recorder rec;
    view.setCallbacks(rec.callbacks());
    view.setGroups({group("a", 3, 3, 3)}); // the search's answer
    view.resize(800, 500);
    view.show();
    QWidget* vp = view.listArea()->viewport();
    const QString pressed = QStringLiteral("/v/a/1.md");
    const QPoint at = centre(view.rowRect(pressed));
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    view.setGroups({group("b", 4, 4, 4), group("a", 3, 3, 3)}); // the search cleared: every note again
    ASSERT_NE(centre(view.rowRect(pressed)), at);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    EXPECT_EQ(rec.calls, QStringList {"open:" + pressed});

    // With the rows as they were, a release over another row opens nothing.
    rec.calls.clear();
    QTest::mousePress(vp, Qt::LeftButton, {}, centre(view.rowRect("/v/b/1.md")));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, centre(view.rowRect("/v/b/2.md")));
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.calls.join(u' ').toStdString();
}

TEST(NotesListTabView, ClicksMenuAndDragPayload)
{
    NotesListTabView view(ColorScheme::dark);
    Recorder rec;
    view.setCallbacks(rec.callbacks(PinnedNotesState::MenuItem::full));
    view.setGroups({group("a", 3, 3, 3)});
    view.resize(800, 500);
    view.show();
    QWidget* vp = view.listArea()->viewport();
    const QString id = QStringLiteral("/v/a/1.md");

    // A click opens at once, not after the double-click interval; a double click opens and then promotes.
    QTest::mouseClick(vp, Qt::LeftButton, {}, centre(view.rowRect(id)));
    EXPECT_EQ(rec.calls, QStringList {"open:" + id});
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, centre(view.rowRect(id)));
    EXPECT_EQ(rec.calls.size(), 2);
    QTest::mouseClick(vp, Qt::LeftButton, {}, centre(view.rowRect(id)));
    QTest::mouseDClick(vp, Qt::LeftButton, {}, centre(view.rowRect(id)));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(rec.calls, (QStringList {"open:" + id, "background:" + id, "open:" + id, "promote:" + id}));

    QMenu menu;
    view.fillRowMenu(menu, id);
    QStringList entries;
    QAction* full = nullptr;
    for (QAction* a : menu.actions()) {
        entries << (a->isSeparator() ? QStringLiteral("--") : a->text());
        if (a->text().startsWith(QStringLiteral("Sidebar is full")))
            full = a;
    }
    EXPECT_EQ(entries,
        (QStringList {"Open in new tab", "Open in new window", "--", "Export as Markdown…", "Export as PDF…", "--",
            "Sidebar is full. Unpin a note to add another.", "Set emoji…"}));
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->isEnabled());
    rec.calls.clear();
    for (QAction* a : menu.actions())
        if (a->isEnabled() && !a->isSeparator())
            a->trigger();
    EXPECT_EQ(rec.calls, (QStringList {"newTab:" + id, "newWindow:" + id, "md:" + id, "pdf:" + id, "emoji:" + id}));

    std::unique_ptr<QMimeData> data(NotesListTabView::dragData(id));
    EXPECT_EQ(data->formats(), QStringList {QStringLiteral("text/plain")});
    EXPECT_EQ(data->text(), QStringLiteral("note-id:") + id);
}

TEST(NotesListTabView, ArrowsMoveOverTheRowsOfEveryGroupFromTheSelectionAndEnterOpens)
{
    NotesListTabView view(ColorScheme::light);
    Recorder rec;
    view.setCallbacks(rec.callbacks());
    QList<NotesListGroup> groups {group("a", 2, 2, 2)};
    for (int i = 0; i < 8; ++i)
        groups << group(QStringLiteral("g%1").arg(i), 3, 3, 3);
    view.setGroups(groups);
    view.setSelectedID(QStringLiteral("/v/a/1.md"));
    view.resize(800, 300);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QWidget* area = view.listArea();
    area->setFocus();
    EXPECT_EQ(view.keyboardRow(), std::nullopt);

    // From the selected note, past the next group's header, and back; the top stays the top.
    QTest::keyClick(area, Qt::Key_Down);
    EXPECT_EQ(view.keyboardRow(), QString("/v/g0/0.md"));
    QTest::keyClick(area, Qt::Key_Up);
    QTest::keyClick(area, Qt::Key_Up);
    QTest::keyClick(area, Qt::Key_Up);
    EXPECT_EQ(view.keyboardRow(), QString("/v/a/0.md"));
    QTest::keyClick(area, Qt::Key_Return);
    QTest::keyClick(area, Qt::Key_Enter, Qt::ControlModifier);
    EXPECT_EQ(rec.calls, (QStringList {"open:/v/a/0.md", "background:/v/a/0.md"}));

    // The last row, far below the fold, scrolls into view.
    QTest::keyClick(area, Qt::Key_End);
    ASSERT_EQ(view.keyboardRow(), QString("/v/g7/2.md"));
    const auto last = view.rowRect(QStringLiteral("/v/g7/2.md"));
    ASSERT_TRUE(last);
    EXPECT_TRUE(area->rect().contains(last->adjusted(1, 1, -1, -1))) << last->top() << " " << last->bottom();
    // A click hands the list back to the pointer.
    QTest::mouseClick(view.listArea()->viewport(), Qt::LeftButton, {}, centre(view.rowRect("/v/g7/1.md")));
    EXPECT_EQ(view.keyboardRow(), std::nullopt);
}

TEST(NotesListTitleRun, ATitleThatFitsIsDrawnWholeAndOnlyALongOneIsCut)
{
    // Short titles whose advance has fractions of a point: rounded down, the old width cut them ("Pl…").
    for (const char* title :
        {"Plan", "Zeta", "budget", "Standup", "Archive", "Idea", "l", "Wj", "Road map", "Ünïcode"}) {
        const auto run = NotesListTitleRun::fit(QString::fromUtf8(title), 400);
        EXPECT_EQ(run.text, QString::fromUtf8(title)) << title;
        EXPECT_GE(run.width, QFontMetricsF(ChromePaint::systemFont(13)).horizontalAdvance(run.text)) << title;
    }
    struct Case {
        QString title;
        int available;
        int maxWidth;
    };
    const QString longTitle
        = QStringLiteral("A title far too long for the list's title column, going on and on and on");
    for (const auto& [title, available, maxWidth] :
        {Case {longTitle, 900, 330}, Case {longTitle, 120, 120}, Case {QStringLiteral("Plan"), 10, 10}}) {
        const auto run = NotesListTitleRun::fit(title, available);
        EXPECT_LE(run.width, maxWidth) << title.toStdString();
        EXPECT_TRUE(run.text.endsWith(QChar(0x2026)) || run.text.isEmpty()) << run.text.toStdString();
        EXPECT_LE(QFontMetricsF(ChromePaint::systemFont(13)).horizontalAdvance(run.text), run.width);
    }
    EXPECT_EQ(NotesListTitleRun::fit(QString(), 300).width, 0);
}

TEST(NotesListRowDate, TheColumnHoldsEveryDateTextWhole)
{
    const QFontMetricsF metrics(notesListDateFont());
    for (const char* text : {"9:07 AM", "Yesterday", "Mar 3", "Dec 31, 2023", "Sep 30, 2024", ""}) {
        const int width = notesListDateWidth(QString::fromLatin1(text));
        EXPECT_GE(width, 74) << text;
        EXPECT_GE(width, metrics.horizontalAdvance(QString::fromLatin1(text))) << text;
    }
    EXPECT_EQ(notesListDateWidth(QString()), 74);
}

TEST(NotesListTabView, GroupControlsFollowTheCounts)
{
    NotesListTabView view(ColorScheme::light);
    Recorder rec;
    view.setCallbacks(rec.callbacks());
    view.setGroups({group("plain", 5, 12, 5), group("more", 5, 12, 8), group("open", 6, 6, 6, true),
        group("fits", 3, 3, 3), group("bare", 2, 9, 9, false, false)});
    view.resize(800, 900);
    view.show();
    EXPECT_EQ(view.groupMoreText("plain"), QStringLiteral("7 more"));
    EXPECT_FALSE(view.groupMoreIsButton("plain"));
    EXPECT_TRUE(view.groupMoreIsButton("more"));
    EXPECT_EQ(view.groupMoreText("open"), QStringLiteral("Show less"));
    EXPECT_TRUE(view.groupMoreIsButton("open"));
    EXPECT_FALSE(view.groupMoreText("fits"));
    EXPECT_FALSE(view.groupHeaderRect("bare"));
    EXPECT_FALSE(view.groupMoreText("bare"));
    QWidget* vp = view.listArea()->viewport();
    QTest::mouseClick(vp, Qt::LeftButton, {}, centre(view.groupMoreRect("plain")));
    QTest::mouseClick(vp, Qt::LeftButton, {}, centre(view.groupMoreRect("more")));
    QTest::mouseClick(vp, Qt::LeftButton, {}, centre(view.groupMoreRect("open")));
    EXPECT_EQ(rec.calls, (QStringList {"toggle:more", "toggle:open"}));
}

TEST(NotesListTabView, FileDropsOnlyAndTheHandlerDecides)
{
    NotesListTabView view(ColorScheme::light);
    Recorder rec;
    view.setCallbacks(rec.callbacks());
    view.resize(600, 400);
    view.show();
    auto text = new QMimeData;
    text->setText(QStringLiteral("note-id:/v/x.md"));
    EXPECT_FALSE(dropOn(&view, text));
    auto remote = new QMimeData;
    remote->setUrls({QUrl(QStringLiteral("https://example.com/a.md"))});
    EXPECT_FALSE(dropOn(&view, remote));
    EXPECT_TRUE(rec.calls.isEmpty());
    auto file = new QMimeData;
    file->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.md"))});
    EXPECT_TRUE(dropOn(&view, file));
    rec.acceptDrops = false;
    auto refused = new QMimeData;
    refused->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.md"))});
    EXPECT_FALSE(dropOn(&view, refused));
    EXPECT_EQ(rec.calls, (QStringList {"drop:1", "drop:1"}));
}

TEST(NotesListTabView, ScrollingPaintsOnlyTheRowsInView)
{
    NotesListTabView view(ColorScheme::light);
    view.setGroups({group("big", 2000, 2000, 2000, false, false)});
    view.resize(700, 546); // 500 for the list below the 46 header
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QAbstractScrollArea* area = view.listArea();
    const int visible = area->viewport()->height() / 34 + 2;
    view.resetPaintedRows();
    area->viewport()->repaint();
    EXPECT_GT(view.paintedRows(), 0);
    EXPECT_LE(view.paintedRows(), visible);
    for (int step : {3000, 30000, 60000}) {
        view.resetPaintedRows();
        area->verticalScrollBar()->setValue(step);
        area->viewport()->repaint();
        EXPECT_GT(view.paintedRows(), 0) << step;
        EXPECT_LE(view.paintedRows(), visible) << step;
    }
    view.scrollToRow(QStringLiteral("/v/big/1999.md"));
    const auto last = view.rowRect(QStringLiteral("/v/big/1999.md"));
    ASSERT_TRUE(last);
    EXPECT_LE(last->bottom(), area->viewport()->height());
}

TEST(NotesListTabView, AChangeDrawsAgainOnlyTheRowsItTouched)
{
    // Sixty groups of three rows: the first three groups and a part of the fourth are in view.
    QList<NotesListGroup> groups;
    for (int g = 0; g < 60; ++g)
        groups << group(QStringLiteral("g%1").arg(g, 2, 10, QChar(u'0')), 3, 9, 9);
    NotesListTabView view(ColorScheme::light);
    view.setGroups(groups);
    view.resize(700, 546);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QAbstractScrollArea* area = view.listArea();
    const int visible = area->viewport()->height() / 34 + 2;
    // Whatever was asked to be drawn is drawn: updates are posted events.
    const auto drawn = [&] {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        return view.paintedRows();
    };
    drawn();
    const struct {
        const char* name;
        std::function<void(QList<NotesListGroup>&)> edit;
        int least;
        int most;
    } changes[] = {
        {"nothing", [](QList<NotesListGroup>&) {}, 0, 0},
        {"a row in view retitled", [](QList<NotesListGroup>& g) { g[1].rows[2].title = QStringLiteral("Renamed"); }, 1,
            1},
        {"a row below the view retitled", [](QList<NotesListGroup>& g) { g[40].rows[0].title = QStringLiteral("R"); },
            0, 0},
        {"a count below the view", [](QList<NotesListGroup>& g) { ++g[40].total; }, 0, 0},
        {"a group below the view goes", [](QList<NotesListGroup>& g) { g.removeAt(30); }, 0, 0},
        // The rows from the third group down move; the six above stay as drawn.
        {"a row comes in the third group",
            [](QList<NotesListGroup>& g) { g[2].rows.prepend(row("/v/g02/new.md", "New", "g02")); }, 1, visible - 6},
    };
    for (const auto& change : changes) {
        view.resetPaintedRows();
        change.edit(groups);
        view.setGroups(groups);
        const int painted = drawn();
        EXPECT_GE(painted, change.least) << change.name;
        EXPECT_LE(painted, change.most) << change.name;
    }
    // The same wait sees a whole view drawn: at least the rows of the first three groups.
    view.resetPaintedRows();
    area->viewport()->update();
    EXPECT_GE(drawn(), 9);
}

TEST(NotesListTabView, AChangeKeepsTheRowsInViewWhereTheyStand)
{
    NotesListTabView view(ColorScheme::light);
    QList<NotesListGroup> groups {group("top", 3, 3, 3), group("big", 400, 400, 400, true)};
    view.setGroups(groups);
    view.resize(700, 546);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QAbstractScrollArea* area = view.listArea();
    const auto* lines = qobject_cast<QAbstractItemView*>(area);
    ASSERT_TRUE(lines);
    area->verticalScrollBar()->setValue(5000);
    const QString shown = lines->indexAt(QPoint(5, 5)).data(NotesListItemModel::noteIDRole).toString();
    const QRect before = view.rowRect(shown).value();

    // A note comes above the rows in view, another goes: they stay where they were, and lines below find theirs.
    groups[0].rows.prepend(row("/v/top/new.md", "New", "top"));
    groups[1].rows.removeAt(3);
    view.setGroups(groups);
    EXPECT_EQ(lines->indexAt(QPoint(5, 5)).data(NotesListItemModel::noteIDRole).toString(), shown);
    EXPECT_EQ(view.rowRect(shown), before);
    const QRect last = view.rowRect("/v/big/399.md").value();
    EXPECT_EQ(lines->indexAt(last.center()).data(NotesListItemModel::noteIDRole).toString(), "/v/big/399.md");
    EXPECT_EQ(area->verticalScrollBar()->maximum() + area->viewport()->height(), 2 * 31 + (4 + 399) * 34);

    // At the top the list shows what came first.
    area->verticalScrollBar()->setValue(0);
    groups[0].rows.prepend(row("/v/top/newer.md", "Newer", "top"));
    view.setGroups(groups);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.rowRect("/v/top/newer.md")->top(), 31);
}

TEST(NotesListHeaderControlsView, PillsMenuAndButtons)
{
    NotesListHeaderControlsView controls;
    QStringList calls;
    controls.onToggleGrouping = [&] { calls << QStringLiteral("group"); };
    controls.onSelectSort = [&](NoteSortMode m) { calls << QStringLiteral("sort:") + toRaw(m); };
    controls.onCompose = [&] { calls << QStringLiteral("compose"); };
    const auto menuTexts = [&] {
        std::unique_ptr<QMenu> menu(controls.makeSortMenu(nullptr));
        QStringList out;
        for (QAction* a : menu->actions())
            out << a->text() + (a->isChecked() ? QStringLiteral(" ✓") : QString());
        return out;
    };
    controls.setState({false, true, NoteSortMode::title, false});
    EXPECT_EQ(menuTexts(), (QStringList {"Newest first", "Title A to Z ✓"}));
    EXPECT_TRUE(controls.groupingPill()->isLit());
    EXPECT_EQ(controls.sortPill()->text(), QStringLiteral("Sorted by title"));
    controls.setState({true, false, NoteSortMode::relevance, false});
    EXPECT_EQ(menuTexts(), (QStringList {"Newest first", "Title A to Z"}));
    EXPECT_EQ(controls.sortPill()->text(), QStringLiteral("Sorted by best match"));
    EXPECT_FALSE(controls.groupingPill()->isLit());
    EXPECT_FALSE(controls.sortPill()->isLit());
    controls.setState({true, true, NoteSortMode::relevance, true});
    EXPECT_EQ(menuTexts(), (QStringList {"Newest first", "Title A to Z", "Best match ✓"}));
    EXPECT_TRUE(controls.groupingPill()->isLit());

    controls.groupingPill()->click();
    controls.rowsButton()->click();
    controls.composeButton()->click();
    std::unique_ptr<QMenu> menu(controls.makeSortMenu(nullptr));
    menu->actions().last()->trigger();
    EXPECT_EQ(calls, (QStringList {"group", "group", "compose", "sort:relevance"}));
    EXPECT_EQ(controls.composeButton()->spec().help, QStringLiteral("New note"));
}

TEST(FolderPageContextView, RowsOpenAndTakeDroppedTexts)
{
    FolderPageContextView view(ColorScheme::light);
    QStringList calls;
    view.onOpenFolder = [&](const QString& id) { calls << QStringLiteral("open:") + id; };
    view.onDropOnFolder
        = [&](const QString& text, const QString& id) { calls << QStringLiteral("drop:") + text + u'>' + id; };
    view.setContent({{{"a/b", "b", 3}, {"a/c", "c", 0}}, std::nullopt, QStringLiteral("No notes here yet.")});
    view.resize(500, view.heightForWidth(500));
    view.show();
    ASSERT_EQ(view.rowViews().size(), 2);
    EXPECT_TRUE(view.emptyLabel()->isVisible());
    EXPECT_FALSE(view.captionLabel()->isVisible());
    QTest::mouseClick(view.rowViews()[0], Qt::LeftButton);
    auto text = new QMimeData;
    text->setText(QStringLiteral("folder-id:z"));
    EXPECT_TRUE(dropOn(view.rowViews()[1], text));
    EXPECT_EQ(calls, QStringList {QStringLiteral("open:a/b")}); // the drop is handed on a later turn
    ASSERT_TRUE(test::waitFor([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls[1], QStringLiteral("drop:folder-id:z>a/c"));
    view.setContent({{}, QStringLiteral("caption"), std::nullopt});
    EXPECT_TRUE(view.rowViews().isEmpty());
    EXPECT_TRUE(view.captionLabel()->isVisible());
    EXPECT_FALSE(view.emptyLabel()->isVisible());
}

// The empty page's sentence sits in the list's viewport, where a label's ink is the palette's Text role: in dark it
// was drawn in the toolkit's black on the dark list.
TEST(FolderPageContextView, InDarkTheEmptyPageSentenceIsDrawnInTheSoftInkInsideTheList)
{
    NotesListTabView list(ColorScheme::dark);
    list.resize(520, 300);
    auto* view = new FolderPageContextView(ColorScheme::dark);
    view->setContent({{}, std::nullopt, QStringLiteral("Everything you capture lands here, just dictate.")});
    list.setContextContent(view);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QApplication::processEvents();
    const QImage shot = view->emptyLabel()->grab().toImage();
    // No glyph pixel in the toolkit's black: the soft ink is a light grey.
    int darkest = 255;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            darkest = std::min(darkest, shot.pixelColor(x, y).lightness());
    EXPECT_GT(darkest, 100) << "the sentence is drawn in black";
}

// --- the list over a real vault and a real browser model, on a private X server

namespace {

bool inChild()
{
    return qEnvironmentVariable("TOLLVANE_LIBRARY_CHILD") == QLatin1String("1");
}

class NotesListWindowX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inChild())
            GTEST_SKIP() << "runs in the X server child of NotesListWindowXUnderX.UnderX";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::plaintext());
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
        UserDefaults::standard().remove(QStringLiteral("notesSortMode"));
        const auto note = [&](const char* path, const char* title, const char* created) {
            vault.write(QString::fromLatin1(path),
                QByteArray("---\ntitle: ") + title + "\ncreated: " + created + "\n---\nAbout " + title + "\n");
        };
        note("Projects/Plan.md", "Plan", "2024-03-02T10:00:00Z");
        note("Projects/Budget.md", "budget", "2024-03-04T10:00:00Z");
        note("Projects/Archive.md", "Archive", "2024-01-01T10:00:00Z");
        note("meetings/Standup.md", "Standup", "2024-03-03T10:00:00Z");
        note("Zeta.md", "Zeta", "2024-03-05T10:00:00Z");
        model = std::make_unique<VaultBrowserModel>(store);
        nav = std::make_unique<WindowNav>(*model);
        nav->setNav(WindowNav::Nav::of(WindowNav::Case::all));
        NotesListPage::Hooks hooks;
        hooks.tabs = [this] { return tabs; };
        hooks.setTabs = [this](const NoteTabs& t) { tabs = t; };
        hooks.changeSelectedNote = [this](const QString& id) {
            selected << id;
            model->setSelectedID(id);
        };
        page = std::make_unique<NotesListPage>(*model, *nav, ColorScheme::light, hooks, nullptr);
        page->view()->resize(900, 600);
        page->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page->view()));
        model->reload();
        ASSERT_TRUE(test::waitFor([&] { return model->docs().size() == 5; }));
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        if (!inChild())
            return;
        MarkdownImport::drain();
        NotesListPrewarm::drain();
        page.reset();
        VaultBrowserModel::waitForFileWork();
        nav.reset();
        model.reset();
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
        UserDefaults::standard().remove(QStringLiteral("notesSortMode"));
    }

    // Titles in the order the list lays them out, with a "[folder]" line per group header.
    QStringList shown() const
    {
        QList<std::pair<int, QString>> lines;
        for (const NotesListGroup& g : page->view()->groups()) {
            if (const auto h = page->view()->groupHeaderRect(g.folder))
                lines.append({h->top(), QStringLiteral("[") + g.folder + u']'});
            for (const NotesListRow& r : g.rows)
                if (const auto rect = page->view()->rowRect(r.id))
                    lines.append({rect->top(), r.title});
        }
        std::sort(lines.begin(), lines.end());
        QStringList out;
        for (const auto& l : lines)
            out << l.second;
        return out;
    }

    test::FixtureVault vault;
    test::FixtureVault outside;
    SidebarStateStore store {UserDefaults::standard()};
    std::unique_ptr<VaultBrowserModel> model;
    std::unique_ptr<WindowNav> nav;
    std::unique_ptr<NotesListPage> page;
    NoteTabs tabs;
    QStringList selected;
};

} // namespace

TEST_F(NotesListWindowX, EachSortModeAndGrouping)
{
    EXPECT_EQ(page->view()->title(), nav->title());
    EXPECT_EQ(page->view()->totalCount(), 5);
    // The meetings group first, then the root's and the others by name.
    EXPECT_EQ(
        shown(), (QStringList {"[meetings]", "Standup", "[]", "Zeta", "[Projects]", "budget", "Plan", "Archive"}));

    page->headerControls()->onSelectSort(NoteSortMode::title);
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("notesSortMode")), QStringLiteral("title"));
    EXPECT_EQ(
        shown(), (QStringList {"[meetings]", "Standup", "[]", "Zeta", "[Projects]", "Archive", "budget", "Plan"}));

    page->headerControls()->groupingPill()->click();
    EXPECT_FALSE(page->state().isGrouped());
    EXPECT_EQ(shown(), (QStringList {"Archive", "budget", "Plan", "Standup", "Zeta"}));

    page->headerControls()->onSelectSort(NoteSortMode::recency);
    EXPECT_EQ(shown(), (QStringList {"Zeta", "budget", "Standup", "Plan", "Archive"}));

    // Best match is offered while searching; the rows of the matches keep the newest-first order within the list.
    model->setSearch(QStringLiteral(" an "));
    page->headerControls()->onSelectSort(NoteSortMode::relevance);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->headerControls()->sortPill()->text(), QStringLiteral("Sorted by best match"));
    EXPECT_EQ(shown(), (QStringList {"Standup", "Plan"}));
    // Without a search the stored best match reads as newest first.
    model->setSearch(QString());
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), (QStringList {"Zeta", "budget", "Standup", "Plan", "Archive"}));

    // A folder page: its own group has no header; the subfolder rows and counts sit above.
    page->headerControls()->rowsButton()->click();
    nav->setNav(WindowNav::Nav::ofFolder(QStringLiteral("Projects")));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), (QStringList {"budget", "Plan", "Archive"}));

    // Clicking a row opens it in a preview tab and selects it.
    nav->setNav(WindowNav::Nav::of(WindowNav::Case::all));
    const QString plan = vault.path("Projects/Plan.md");
    QTest::mouseClick(page->view()->listArea()->viewport(), Qt::LeftButton, {},
        page->view()->rowRect(plan).value_or(QRect()).center());
    ASSERT_TRUE(test::waitFor([&] { return !selected.isEmpty(); }));
    EXPECT_EQ(selected, QStringList {plan});
    EXPECT_EQ(tabs.active().noteID, plan);
    EXPECT_EQ(model->selectedID(), plan);
}

// The list was built again at every change of the vault while another page was in front.
TEST_F(NotesListWindowX, AHiddenListBuildsOnceWhenShownAgain)
{
    ASSERT_TRUE(test::waitFor([&] { return shown().contains(QStringLiteral("Zeta")); }));
    page->view()->hide();
    const auto work = [&] { return page->state().cache().buildCount() + page->state().cache().updateCount(); };
    const int before = work();
    for (int i = 0; i < 3; ++i) {
        vault.write(
            QStringLiteral("New %1.md").arg(i), QByteArray("---\ntitle: New ") + QByteArray::number(i) + "\n---\nx\n");
        model->reload();
        ASSERT_TRUE(test::waitFor([&] { return model->docs().size() == 6 + i && model->reloadsInFlight() == 0; }));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(work(), before);
    page->view()->show();
    ASSERT_TRUE(test::waitFor([&] { return shown().contains(QStringLiteral("New 2")); }));
    EXPECT_EQ(work(), before + 1); // built, or updated by the three notes the changes named
}

// A list made again over the same model (another appearance) is handed the rows of the one it replaces before it
// builds: a first build in a memo of its own formed every note's row a second time and held it beside the handed one.
TEST_F(NotesListWindowX, AListMadeAgainShowsTheRowsOfTheMemoItIsHanded)
{
    ASSERT_EQ(page->view()->totalCount(), 5);
    NotesListPrewarm::drain();
    const std::shared_ptr<NotesListRowMemo> rows = page->state().cache().memo();
    ASSERT_EQ(rows->size(), 5);
    page.reset();
    FreedMemory::waitForDrops();
    NotesListPage::Hooks hooks;
    hooks.tabs = [this] { return tabs; };
    hooks.setTabs = [this](const NoteTabs& t) { tabs = t; };
    hooks.changeSelectedNote = [](const QString&) {};
    page = std::make_unique<NotesListPage>(*model, *nav, ColorScheme::dark, hooks, nullptr, rows);
    page->view()->resize(900, 600);
    page->view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page->view()));
    QCoreApplication::processEvents();
    NotesListPrewarm::drain();
    EXPECT_EQ(page->view()->totalCount(), 5);
    EXPECT_EQ(page->state().cache().memo(), rows);
    // Each row the memo holds is the one the list shows (held by the memo, the list and here), none formed again.
    const NotesListRowMemo::Stamp stamp {model->docsGeneration(),
        notesListDayStart(QDateTime::currentMSecsSinceEpoch(), QTimeZone::systemTimeZone()), QLocale().name(),
        NotesListWindowState::yesterdayLabel(), {}};
    int formed = 0;
    const NotesListRowMemo::Format format = [&](const VaultDoc& doc) {
        ++formed;
        return NotesListRows::resolvedDoc(doc, {});
    };
    for (const VaultDoc& doc : model->docs())
        EXPECT_EQ(rows->resolve(doc, stamp, format).use_count(), 3) << qPrintable(doc.path);
    EXPECT_EQ(formed, 0);
}

TEST_F(NotesListWindowX, AMarkdownFileDroppedOnTheListBecomesANote)
{
    nav->setNav(WindowNav::Nav::ofFolder(QStringLiteral("Projects")));
    QCoreApplication::processEvents();
    const QString dropped = outside.write("Road map.markdown", "# Road map\nsteps\n");
    auto data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(dropped)});
    EXPECT_TRUE(dropOn(page->view(), data));
    const QString target = vault.path("Projects/Road map.md");
    ASSERT_TRUE(test::waitFor([&] { return selected.contains(target); }, 10000));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(test::waitFor([&] { return page->view()->rowRect(target).has_value(); }));
    EXPECT_EQ(page->view()->totalCount(), 4);
}

TEST_F(NotesListWindowX, FolderPageRowsComposeAndTheEmojiPopover)
{
    vault.write("Projects/Sub/Deep.md", "---\ntitle: Deep\n---\nx\n");
    std::optional<std::optional<QString>> composed;
    QStringList folderDrops;
    QString navigated;
    NotesListPage::Hooks hooks;
    hooks.tabs = [this] { return tabs; };
    hooks.setTabs = [this](const NoteTabs& t) { tabs = t; };
    hooks.openNewNotePage = [&](const std::optional<QString>& folder) { composed = folder; };
    hooks.performFolderDrop = [&](const FolderPageContent::DropAction& a) {
        folderDrops << (a.kind == FolderPageContent::DropAction::Kind::reparentFolder ? QStringLiteral("folder:")
                                                                                      : QStringLiteral("note:"))
                + a.source + u'>' + a.target;
    };
    hooks.navigateToFolder = [&](const QString& identity) { navigated = identity; };
    hooks.emojiPicker = [](const QString& id) {
        auto* l = new QLabel(QStringLiteral("pick for ") + id);
        l->setObjectName(QStringLiteral("picker"));
        return l;
    };
    page = std::make_unique<NotesListPage>(*model, *nav, ColorScheme::dark, hooks, nullptr);
    page->view()->resize(900, 600);
    page->view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page->view()));
    model->reload();
    ASSERT_TRUE(test::waitFor([&] { return model->docs().size() == 6; }));
    nav->setNav(WindowNav::Nav::ofFolder(QStringLiteral("Projects")));
    QCoreApplication::processEvents();

    const auto rows = page->contextView()->rowViews();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->displayName(), QStringLiteral("Sub"));
    EXPECT_EQ(rows[0]->noteCount(), 1);
    QTest::mouseClick(rows[0], Qt::LeftButton);
    EXPECT_EQ(navigated, QStringLiteral("Projects/Sub"));
    for (const char* text : {"note-id:/nowhere/x.md", "folder-id:../Projects", "folder-id:meetings"}) {
        auto data = new QMimeData;
        data->setText(QString::fromLatin1(text));
        EXPECT_TRUE(dropOn(rows[0], data)) << text; // taken at once; only a known payload is acted on
    }
    ASSERT_TRUE(test::waitFor([&] { return !folderDrops.isEmpty(); }));
    QTest::qWait(50);
    EXPECT_EQ(folderDrops, QStringList {QStringLiteral("folder:meetings>Projects/Sub")});

    page->headerControls()->composeButton()->click();
    ASSERT_TRUE(composed);
    EXPECT_EQ(*composed, QStringLiteral("Projects"));

    // Set emoji opens the popover beside the row; closing it dismisses the picker.
    const QString plan = vault.path("Projects/Plan.md");
    page->view()->callbacks().onSetEmoji(plan);
    ASSERT_TRUE(page->view()->emojiPopover());
    EXPECT_TRUE(page->view()->emojiPopover()->findChild<QLabel*>(QStringLiteral("picker")));
    EXPECT_EQ(page->emojiPickerNoteID(), plan);
    page->view()->emojiPopover()->close();
    ASSERT_TRUE(test::waitFor([&] { return !page->emojiPickerNoteID().has_value(); }));
    EXPECT_FALSE(page->view()->emojiPopover());

    // An empty folder page says so.
    nav->setNav(WindowNav::Nav::ofFolder(QStringLiteral("meetings")));
    model->setSearch(QStringLiteral("zzz"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->contextView()->emptyLabel()->isVisibleTo(page->contextView()));
    EXPECT_EQ(page->contextView()->emptyLabel()->text(), QStringLiteral("No matches here."));
}

TEST_F(NotesListWindowX, TheListLooksAsStoredInEachGroupingAndAppearance)
{
    // The pointer away from the rows, so that no hover shows in the shots.
    QCursor::setPos(QPoint(1430, 890));
    const auto expectLooksAsStored = [](QWidget* view, const char* name) {
        QTest::qWait(300); // the list's layout and the header's pills settle first
        const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Font hinting differs a little between machines; a cut title or a misplaced column changes far more.
        EXPECT_TRUE(test::matchesStoredImage(
            shot, QStringLiteral("window/library/tests/data/") + QString::fromLatin1(name), 0.02))
            << name;
    };
    expectLooksAsStored(page->view(), "notes-list-grouped-light.png");
    page->headerControls()->onSelectSort(NoteSortMode::title);
    page->headerControls()->groupingPill()->click();
    ASSERT_EQ(shown(), (QStringList {"Archive", "budget", "Plan", "Standup", "Zeta"}));
    expectLooksAsStored(page->view(), "notes-list-flat-title-light.png");

    NotesListPage::Hooks hooks;
    hooks.tabs = [this] { return tabs; };
    hooks.setTabs = [this](const NoteTabs& t) { tabs = t; };
    page = std::make_unique<NotesListPage>(*model, *nav, ColorScheme::dark, hooks, nullptr);
    page->view()->resize(900, 600);
    page->view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page->view()));
    nav->setNav(WindowNav::Nav::ofFolder(QStringLiteral("Projects")));
    QCoreApplication::processEvents();
    expectLooksAsStored(page->view(), "notes-list-folder-dark.png");
}

TEST_F(NotesListWindowX, ASearchLeavesGroupHeadersCountingOnlyTheMatchingNotes)
{
    const auto projects = [&]() -> std::optional<NotesListGroup> {
        for (const NotesListGroup& g : page->view()->groups())
            if (g.folder == QStringLiteral("Projects"))
                return g;
        return std::nullopt;
    };
    ASSERT_TRUE(projects());
    EXPECT_EQ(projects()->total, 3);
    // One of the three Projects notes matches: the header says 1 and promises no more.
    model->setSearch(QStringLiteral("Archive"));
    ASSERT_TRUE(test::waitFor([&] { return projects() && projects()->rows.size() == 1; }));
    EXPECT_EQ(projects()->total, 1);
    EXPECT_EQ(page->view()->groupMoreText(QStringLiteral("Projects")), std::nullopt);
    // Without the search the folder's count comes back.
    model->setSearch(QString());
    ASSERT_TRUE(test::waitFor([&] { return projects() && projects()->rows.size() == 3; }));
    EXPECT_EQ(projects()->total, 3);
}

TEST_F(NotesListWindowX, ARowDraggedOntoASidebarFolderMovesTheNoteOnDisk)
{
    // A notebook to move into (notes move only into the standard folders and the notebooks).
    vault.mkdir("Ideas");
    CustomNotebookStore::shared().save({{QStringLiteral("Ideas"), QStringLiteral("loose ideas")}});
    model->reload();
    ASSERT_TRUE(test::waitFor([&] { return model->customNotebookNames().contains(QStringLiteral("Ideas")); }));
    // The list and the sidebar side by side in one window; the drag runs through the X server's drag machinery.
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    SidebarView::Callbacks cb;
    QStringList dropped;
    SidebarView* sidebar = nullptr;
    cb.rowDrop = [&sidebar, &dropped](const QString& text, const QString& target) {
        dropped << text + u'>' + target;
        sidebar->dropOnRow(text, target);
    };
    sidebar = new SidebarView(*model, *nav, store, ColorScheme::light, cb);
    sidebar->setFixedWidth(260);
    QObject::connect(model.get(), &VaultBrowserModel::docsChanged, sidebar, [sidebar] { sidebar->refresh(); });
    QObject::connect(model.get(), &VaultBrowserModel::foldersChanged, sidebar, [sidebar] { sidebar->refresh(); });
    sidebar->refresh();
    row->addWidget(sidebar);
    row->addWidget(page->view());
    window.resize(1160, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The reload's rows reach the list and the sidebar, and are laid out on a later turn.
    ASSERT_TRUE(test::waitFor([&] { return model->reloadsInFlight() == 0 && !model->bodyLoadPending(); }));
    QTest::qWait(300);
    ASSERT_TRUE(test::waitFor([&] {
        const auto ideas = sidebar->notebookRowRect(QStringLiteral("Ideas"));
        return ideas && sidebar->notebookList()->isVisible()
            && sidebar->notebookList()->viewport()->mapTo(&window, ideas->topRight()).x() < 260;
    }));

    const QString zeta = vault.path("Zeta.md");
    QWidget* list = page->view()->listArea()->viewport();
    const auto rect = page->view()->rowRect(zeta);
    ASSERT_TRUE(rect);
    QWidget* target = sidebar->notebookList()->viewport();
    const QRect ideas = *sidebar->notebookRowRect(QStringLiteral("Ideas"));
    // Through the window, as the platform delivers them: the drag's own loop only watches the window's events.
    QWindow* handle = window.windowHandle();
    const QPoint drop = target->mapTo(&window, ideas.center());
    // QDrag runs its own loop once the press has moved far enough: the rest of the gesture waits for it.
    QTimer dragging;
    dragging.setInterval(20);
    QObject::connect(&dragging, &QTimer::timeout, [&] {
        if (!list->findChild<QDrag*>())
            return;
        dragging.stop();
        QTest::mouseMove(handle, drop - QPoint(20, 0));
        QTest::mouseMove(handle, drop);
        QTimer::singleShot(100, &dragging, [&] { QTest::mouseRelease(handle, Qt::LeftButton, {}, drop); });
    });
    dragging.start();
    const QPoint start = list->mapTo(&window, rect->center());
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTest::mouseMove(handle, start + QPoint(QApplication::startDragDistance() + 5, 0));
    QTest::mouseMove(handle, start + QPoint(2 * QApplication::startDragDistance() + 10, 0));

    const QString moved = vault.path("Ideas/Zeta.md");
    ASSERT_TRUE(test::waitFor([&] { return !dropped.isEmpty(); }));
    EXPECT_EQ(dropped, QStringList {"note-id:" + zeta + ">Ideas"});
    ASSERT_TRUE(test::waitFor([&] { return QFileInfo::exists(moved) && !QFileInfo::exists(zeta); }, 10000));
    VaultBrowserModel::waitForFileWork();
    ASSERT_TRUE(test::waitFor([&] { return page->view()->rowRect(moved).has_value(); }));
    row->removeWidget(page->view());
    page->view()->setParent(nullptr);
    CustomNotebookStore::shared().save({});
}

TEST(NotesListWindowXUnderX, UnderX)
{
    if (inChild())
        GTEST_SKIP() << "the child runs the list itself";
    test::PrivateXServer x({.windowManager = true});
    if (!x.started()) {
        if (test::PrivateXServer::mustRun())
            FAIL() << x.error().toStdString();
        GTEST_SKIP() << x.error().toStdString();
    }
    const QStringList env {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + x.display(),
        QStringLiteral("TOLLVANE_LIBRARY_CHILD=1")};
    test::expectChildPassed(test::runTestsInChild(QStringLiteral("NotesListWindowX.*"), env), 8);
}

// While the vault is still read, no notes is no count yet: the header says a count is coming, not 0.
TEST(NotesListTabView, TheCountReadsAsComingUntilTheVaultIsRead)
{
    NotesListTabView view(ColorScheme::light);
    auto* count = view.findChild<QLabel*>(QStringLiteral("notesListCount"));
    ASSERT_TRUE(count);
    view.setTitle(QStringLiteral("All Notes"), 0, true);
    EXPECT_EQ(count->text(), QStringLiteral("…"));
    view.setTitle(QStringLiteral("All Notes"), 12, true);
    EXPECT_EQ(count->text(), QStringLiteral("12"));
    view.setTitle(QStringLiteral("All Notes"), 0, false);
    EXPECT_EQ(count->text(), QStringLiteral("0"));
}

// At a hundred thousand notes the first showing of All Notes stopped the window while every row was formed; then it
// returned at once but said for seconds that the notes were loading. Now a list not on screen has its rows formed
// off the main thread once the notes are read, and its first showing draws them at once; a change of sort or search
// keeps the rows shown until the new ones are in, and another folder's page says its notes are coming (not that there
// are none) until its rows come.
TEST(NotesListPage, ALargeListShowsFirstAndItsRowsComeAfter)
{
    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::plaintext());
    test::FixtureVault vault;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    UserDefaults::standard().remove(QStringLiteral("notesSortMode"));
    // More notes in Projects than the main thread builds a list of; a few meetings beside them.
    const int projects = int(NotesListRowsCache::offMainFrom) + 100;
    const int notes = projects + 10;
    SidebarStateStore store {UserDefaults::standard()};
    auto model = std::make_unique<VaultBrowserModel>(store);
    model->setScanner([notes, projects](const QString& root, const QSet<QString>&, const vaultcrypto::VaultLockState&,
                          qint64, std::optional<VaultScanMemo>) {
        VaultScanPass pass;
        for (int i = 0; i < notes; ++i) {
            VaultDoc d;
            d.folder = i < projects ? QStringLiteral("Projects") : QStringLiteral("meetings");
            d.path = root + u'/' + d.folder + QStringLiteral("/Note %1.md").arg(i);
            d.title = QStringLiteral("Note %1").arg(i);
            d.created = QDateTime::fromSecsSinceEpoch(1709000000 + 60LL * ((i * 7919) % notes), QTimeZone::utc())
                            .toString(Qt::ISODate);
            d.setBodyText(QStringLiteral("# Note %1\nabout %1").arg(i));
            pass.docs << d;
        }
        return pass;
    });
    WindowNav nav(*model);
    nav.setNav(WindowNav::Nav::of(WindowNav::Case::all));
    NotesListPage page(*model, nav, ColorScheme::light, {}, nullptr);
    NotesListWindowState onMain; // the same list built where it is asked for
    const auto expected = [&] { return onMain.groups(*model, {}); };
    const auto emptyText = [&] { return page.contextView()->content().emptyText; };
    const QString loading = QStringLiteral("Loading notes…");
    model->reload();
    ASSERT_TRUE(test::waitFor([&] { return model->docs().size() == notes && model->lastScanCompleted(); }));

    // Every row warmed, and the groups of the notes as they are now asked for once warmed.
    NotesListPrewarm::drain();
    QCoreApplication::processEvents();
    NotesListRowsCache& cache = page.state().cache();
    ASSERT_TRUE(test::waitFor([&] { return !cache.isBuilding(); }));
    const int builds = cache.buildCount();
    page.view()->resize(900, 600);
    page.view()->show();
    EXPECT_EQ(cache.buildCount(), builds);
    EXPECT_EQ(page.view()->groups(), expected());
    EXPECT_EQ(emptyText(), std::nullopt);
    EXPECT_EQ(page.view()->totalCount(), notes);

    const QList<NotesListGroup> byDate = page.view()->groups();
    page.headerControls()->onSelectSort(NoteSortMode::title);
    EXPECT_EQ(page.view()->groups(), byDate);
    EXPECT_EQ(emptyText(), std::nullopt);
    ASSERT_TRUE(test::waitFor([&] { return page.view()->groups() != byDate; }));
    EXPECT_EQ(page.view()->groups(), expected());

    // A search's answer is drawn once its rows come; until then the rows before it stay. Looked at as each change of
    // the search has been drawn.
    bool blanked = false;
    const QMetaObject::Connection drawn = QObject::connect(model.get(), &VaultBrowserModel::searchChanged, &page,
        [&] { blanked |= page.view()->groups().isEmpty() || emptyText(); });
    model->setSearch(QStringLiteral("about"));
    ASSERT_TRUE(test::waitFor([&] {
        return !page.view()->groups().isEmpty() && page.view()->groups().first().rows.first().contextWhenDrawn;
    }));
    QObject::disconnect(drawn);
    EXPECT_FALSE(blanked);
    EXPECT_EQ(page.view()->groups(), expected());
    // Asked again with nothing changed, as each key is while its answer is worked out, the groups are the very ones
    // the view shows: a copy of them had it compare every row.
    const QList<NotesListGroup> answered = page.state().groups(*model, {});
    EXPECT_EQ(page.state().groups(*model, {}).constData(), answered.constData());
    model->setSearch(QString());
    ASSERT_TRUE(test::waitFor([&] { return page.view()->groups() == expected(); }));

    nav.setNav(WindowNav::Nav::ofFolder(QStringLiteral("Projects")));
    EXPECT_TRUE(page.view()->groups().isEmpty());
    EXPECT_EQ(emptyText(), loading);
    EXPECT_EQ(page.view()->totalCount(), projects);
    ASSERT_TRUE(test::waitFor([&] { return !page.view()->groups().isEmpty(); }));
    EXPECT_EQ(page.view()->groups(), expected());
    EXPECT_EQ(page.view()->groups().first().rows.size(), projects);
    EXPECT_EQ(emptyText(), std::nullopt);

    NotesListPrewarm::drain();
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    UserDefaults::standard().remove(QStringLiteral("notesSortMode"));
}
