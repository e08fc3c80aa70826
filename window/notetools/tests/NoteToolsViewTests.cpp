#include "window/sidebar/views/LibrarySheets.h"
#include "platform/pasteboard/MemoryPasteboard.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/tests/VaultFixture.h"
#include "window/notechrome/views/NoteChromeViews.h"
#include "window/notetools/NoteToolActions.h"
#include "window/notetools/views/BacklinksFooterEntry.h"
#include "window/notetools/views/MeetingTranscriptPanel.h"
#include "window/notetools/views/NoteRightPanelHost.h"
#include "window/notetools/views/ProjectMapSectionView.h"
#include "window/notetools/views/ReaderToolbarView.h"
#include "window/notetools/views/TagsRegionView.h"
#include "window/notetools/views/NoteToolsDialogs.h"
#include "window/nav/WindowNav.h"
#include "design/Pal.h"
#include <QLabel>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include "vault/folders/NoteStatusRailRow.h"
#include <QLabel>
#include <gtest/gtest.h>

using namespace tollvane;
using C = ReaderToolbarPlan::Control;

namespace {

ReaderToolbarView::Inputs noteInputs()
{
    ReaderToolbarView::Inputs in;
    in.plan.hasSelection = true;
    in.plan.insideVault = true;
    in.plan.hasMoveMenu = true;
    in.moveDestinations = {{"journal", "Journal"}};
    in.copyText = "The body";
    in.copyPathText = QString("~/Vault/Plan.md");
    return in;
}

} // namespace

TEST(ReaderToolbarView, CopiesAndShowsItsDoneLookFor1400ms)
{
    UserDefaults::standard().remove(QStringLiteral("suppressDeleteConfirm"));
    ReaderToolbarView bar;
    bar.setInputs(noteInputs());
    EXPECT_EQ(bar.controls(), (QList<C>{C::move, C::copy, C::copyPath, C::exportMenu, C::popOut, C::remove}));
    QToolButton* copy = bar.button(C::copy);
    ASSERT_TRUE(copy);
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "The body");
    EXPECT_EQ(bar.button(C::copy), copy); // the same button, a new face
    EXPECT_EQ(copy->property("symbol").toString(), "checkmark");
    EXPECT_EQ(copy->toolTip(), "Copied!");
    EXPECT_EQ(copy->accessibleName(), "Copy");
    bar.button(C::copyPath)->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "~/Vault/Plan.md");
    EXPECT_EQ(copy->property("symbol").toString(), "doc.on.doc"); // back at once
    EXPECT_EQ(bar.button(C::copyPath)->property("symbol").toString(), "checkmark");
    QTest::qWait(1000);
    EXPECT_EQ(bar.feedback(), ReaderToolbarFeedback::path);
    EXPECT_TRUE(test::waitFor([&] { return !bar.feedback(); }, 1500));
    EXPECT_EQ(bar.button(C::copyPath)->property("symbol").toString(), "link");

    // A refresh with new text keeps the buttons (an open menu survives it) and copies the new text.
    auto fresh = noteInputs();
    fresh.copyText = "Typed since";
    bar.setInputs(fresh);
    EXPECT_EQ(bar.button(C::copy), copy);
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "Typed since");

    // Without a path inside the vault there is no Copy path button.
    auto in = noteInputs();
    in.copyPathText.reset();
    bar.setInputs(in);
    EXPECT_FALSE(bar.button(C::copyPath));
}

TEST(ReaderToolbarView, MenusCallBackAndMoveFlashes)
{
    ReaderToolbarView bar;
    auto in = noteInputs();
    in.plan.isMeetingNote = true;
    bar.setInputs(in);
    QStringList calls;
    ReaderToolbarView::Callbacks cb;
    cb.onMove = [&](const QString& f) { calls << "move " + f; };
    cb.onNewFolder = [&] { calls << "new folder"; };
    cb.onExport = [&](NoteExport::Format f) { calls << QString("export %1").arg(int(f)); };
    cb.onShare = [&](ShareNote::Format f) { calls << QString("share %1").arg(int(f)); };
    cb.onPopOut = [&] { calls << "pop out"; };
    bar.setCallbacks(cb);
    QList<QAction*> move = bar.button(C::move)->menu()->actions();
    ASSERT_EQ(move.size(), 3); // Journal, a divider, New folder…
    EXPECT_EQ(move[2]->text(), "New folder…");
    move[0]->trigger();
    move[2]->trigger();
    EXPECT_EQ(bar.feedback(), ReaderToolbarFeedback::move);
    EXPECT_EQ(bar.button(C::move)->toolTip(), "Moved!");
    const auto exports = bar.button(C::exportMenu)->menu()->actions();
    ASSERT_EQ(exports.size(), 2);
    EXPECT_EQ(exports[1]->text(), "Export as PDF…");
    exports[1]->trigger();
    const auto shares = bar.button(C::shareMenu)->menu()->actions();
    ASSERT_EQ(shares.size(), 3);
    shares[2]->trigger();
    bar.button(C::popOut)->click();
    EXPECT_EQ(calls, (QStringList{"move journal", "new folder", "export 1", "share 2", "pop out"}));
}

TEST(ReaderToolbarView, DeleteAsksUnlessSuppressedAndCancelStoresNothing)
{
    UserDefaults::standard().remove(QStringLiteral("suppressDeleteConfirm"));
    ReaderToolbarView bar;
    bar.setInputs(noteInputs());
    int deletes = 0, asks = 0;
    ReaderToolbarView::DeleteAnswer answer{false, true};
    bar.setCallbacks({.onDelete = [&] { ++deletes; }});
    bar.setAskDelete([&] {
        ++asks;
        EXPECT_TRUE(bar.deleteInFlight());
        bar.confirmAndDelete(); // a second request while asking is ignored
        return answer;
    });
    bar.button(C::remove)->click();
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(deletes, 0);
    EXPECT_FALSE(Prefs::suppressDeleteConfirm()); // "Don't ask again" with Cancel stores nothing
    answer = {true, true};
    bar.button(C::remove)->click();
    EXPECT_EQ(deletes, 1);
    EXPECT_TRUE(Prefs::suppressDeleteConfirm());
    bar.button(C::remove)->click(); // suppressed: no question
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(deletes, 2);
    UserDefaults::standard().remove(QStringLiteral("suppressDeleteConfirm"));
}

TEST(TagsRegionView, PillsChipsAndTheTagBrowser)
{
    TagsRegionView region;
    VaultDoc bare;
    bare.path = "/v/a.md";
    region.setNote(bare, true);
    EXPECT_TRUE(region.isHidden());
    VaultDoc doc = bare;
    doc.folder = "meetings";
    doc.tags = {"#Work", "two words"};
    region.setNote(doc, true);
    EXPECT_FALSE(region.isHidden());
    QStringList chosen;
    region.onTagChosen = [&](const QStringList& tags) { chosen = tags; };
    const auto chips = region.chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[1]->text(), "#two words");
    EXPECT_EQ(chips[0]->toolTip(), "Show notes tagged #Work");
    chips[0]->click();
    EXPECT_EQ(chosen, QStringList{"Work"});
    region.onTagChosen = [&](const QStringList& tags) { chosen = tags; region.setNote(doc, true); };
    region.chips()[1]->click(); // rebuilt from inside the click
    EXPECT_EQ(chosen, QStringList{"two words"});
    EXPECT_EQ(region.chips().size(), 2);
    region.setNote(doc, false); // editor layout
    EXPECT_TRUE(region.isHidden());

    test::FixtureVault v;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), v.root);
    v.write("a.md", "---\ntitle: A\ntags: [Zeta, alpha]\n---\nx\n");
    VaultBrowserModel lib;
    lib.reload();
    ASSERT_TRUE(test::waitFor([&] { return lib.docs().size() == 1 && lib.reloadsInFlight() == 0; }));
    WindowNav nav(lib);
    TagsRegionView::showTagBrowser(lib, nav, "##alpha");
    EXPECT_EQ(lib.browsingTags(), QStringList{"alpha"});
    EXPECT_EQ(nav.nav().kind, WindowNav::Case::tag);
    TagTokenField field;
    TagsRegionView::prepareTagsEditor(field, lib);
    EXPECT_EQ(field.field()->placeholderText(), "Add a tag");
    QTest::keyClicks(field.field(), "a");
    EXPECT_EQ(field.suggestions(), (QStringList{"alpha", "zeta"})); // lower-cased vocabulary, prefix first
    VaultBrowserModel::waitForFileWork();
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
}

TEST(BacklinksFooterEntry, PlainWithoutRowsAndAPopoverWithThem)
{
    BacklinksFooterEntry entry;
    entry.setEntry(3, {});
    EXPECT_FALSE(entry.isPressable());
    EXPECT_EQ(entry.shownText(), "3 backlinks");
    entry.openPopover();
    EXPECT_FALSE(entry.popoverShown());

    entry.setEntry(3, {{"/v/a.md", "Kickoff", "Alpha"}}); // the count, not the number of rows
    EXPECT_TRUE(entry.isPressable());
    EXPECT_EQ(entry.shownText(), "3 backlinks");
    entry.setEntry(1, {{"/v/a.md", "Kickoff", "Alpha"}});
    EXPECT_EQ(entry.shownText(), "1 backlink") << "one linking note reads in the singular";
    entry.setEntry(3, {{"/v/a.md", "Kickoff", "Alpha"}});
    std::optional<QString> opened;
    bool closedFirst = false;
    entry.onOpenRow = [&](const QString& id) {
        opened = id;
        closedFirst = !entry.popoverShown();
    };
    entry.show();
    entry.findChild<QPushButton*>("backlinksButton")->click();
    ASSERT_TRUE(entry.popoverShown());
    const auto rows = entry.popoverRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->text(), "Kickoff\nAlpha");
    rows[0]->click();
    EXPECT_EQ(opened, QString("/v/a.md"));
    EXPECT_TRUE(closedFirst);

    VaultDocs docs(1);
    docs[0].path = "/v/a.md";
    EXPECT_EQ(BacklinkOpen::plan("/v/a.md", docs), BacklinkOpen::Plan{"/v/a.md"});
    EXPECT_FALSE(BacklinkOpen::plan("/v/gone.md", docs)); // left the library since: nothing opens
}

TEST(NoteRightPanelHost, PropertiesStatusAndTranscript)
{
    EXPECT_EQ(NoteRightPanelSwitch::transcriptButton(NoteRightPanel::properties), NoteRightPanel::transcript);
    EXPECT_EQ(NoteRightPanelSwitch::transcriptButton(NoteRightPanel::transcript), NoteRightPanel::none);
    EXPECT_EQ(NoteRightPanelSwitch::propertiesButton(NoteRightPanel::properties), NoteRightPanel::none);

    NoteRightPanelHost host;
    VaultDoc doc;
    doc.path = "/v/Projects/Plan.md";
    doc.title = "Plan";
    doc.folder = "Projects";
    doc.tags = {"work"};
    NoteRightPanelHost::Inputs in;
    in.panel = NoteRightPanel::properties;
    in.doc = doc;
    in.rawText = "---\ntitle: Plan\nstatus: Doing\ncreated_by: claude\n---\nbody\n";
    in.account = NotePropertiesModel::AccountRow{true, "me@example.com", "ME"};
    std::optional<std::optional<QString>> status;
    host.setCallbacks({.onSetStatus = [&](const std::optional<QString>& s) { status = s; }});
    host.setInputs(in);
    EXPECT_EQ(host.shown(), NoteRightPanel::properties);
    // The rail's status row: the note's own text where the vault defines no such status, with its dot.
    ASSERT_TRUE(host.statusRow());
    EXPECT_EQ(host.statusRow()->currentOption(), NoteStatusRail::Option::ofOwn("Doing"));
    EXPECT_EQ(host.statusRow()->titleLabel()->text(), "Doing");
    EXPECT_FALSE(host.rows().isEmpty());
    const auto people = NoteRightPanelHost::collaborators(in.rawText, in.account);
    ASSERT_EQ(people.size(), 2); // the account leads the agent
    EXPECT_EQ(people[0].id, "account");
    // Its menu: No status, the vault's statuses, the note's own text, "Create status…".
    const auto options = host.statusRow()->options();
    ASSERT_GE(options.size(), 3);
    EXPECT_EQ(options.first(), NoteStatusRail::Option::none());
    EXPECT_EQ(options.last(), NoteStatusRail::Option::create());
    EXPECT_TRUE(options.contains(NoteStatusRail::Option::ofOwn("Doing")));
    const auto done = std::find_if(options.begin(), options.end(), [](const NoteStatusRail::Option& o) {
        return o.kind == NoteStatusRail::Option::Case::status && o.status.name == "Done";
    });
    ASSERT_NE(done, options.end());
    host.statusRow()->pick(*done);
    EXPECT_EQ(status, std::optional<QString>(QString("Done")));
    host.statusRow()->pick(NoteStatusRail::Option::none()); // "No status" clears it
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->has_value());
    host.statusRow()->pick(NoteStatusRail::Option::create()); // "Create status…" asks for a name and colour
    EXPECT_TRUE(host.statusRow()->creating());
    ASSERT_TRUE(host.statusRow()->dialog());
    static_cast<QDialog*>(host.statusRow()->dialog())->reject();
    EXPECT_FALSE(host.statusRow()->creating());

    // Without the loaded text: no status and no stamp collaborators.
    in.rawText.clear();
    host.setInputs(in);
    EXPECT_EQ(host.statusRow()->currentOption(), NoteStatusRail::Option::none());
    EXPECT_FALSE(host.statusRow()->isEnabled());

    // The transcript panel only with a transcript section.
    in.panel = NoteRightPanel::transcript;
    host.setInputs(in);
    EXPECT_EQ(host.shown(), NoteRightPanel::none);
    in.transcriptTail = QString("## Transcript\nhi");
    in.transcriptText = QString("Me: hi");
    bool closed = false;
    host.setCallbacks({.onCloseTranscript = [&] { closed = true; }});
    host.setInputs(in);
    EXPECT_EQ(host.shown(), NoteRightPanel::transcript);
    using Turn = MeetingTranscriptSplit::Turn;
    EXPECT_EQ(host.transcriptView()->turns(), (QList<Turn> {{QString("Me"), "hi"}}));
    // Without a transcript text the panel reads the split's transcript from the tail, one row a turn.
    in.transcriptText.reset();
    in.transcriptTail = QString("\n\n## Transcript\n\nMe: hi\r\nmore\nThem: yo\n\n## Raw transcript\nraw");
    host.setInputs(in);
    EXPECT_EQ(host.transcriptView()->turns(), (QList<Turn> {{QString("Me"), "hi more"}, {QString("Them"), "yo"}}));
    // The page's find query marks its matches in the turns, accents and case ignored.
    in.transcriptTail = QString("\n## Transcript\nMe: the Café list\nThem: cafe, CAFE");
    host.setInputs(in);
    host.setFindQuery(" cafe ");
    EXPECT_EQ(host.transcriptMatchCount(), 3);
    EXPECT_EQ(host.transcriptView()->list()->accessibleName(), "Transcript, 3 matches");
    host.setFindQuery("");
    EXPECT_EQ(host.transcriptMatchCount(), 0);
    EXPECT_EQ(host.transcriptView()->list()->accessibleName(), "Transcript");
    host.findChild<QAbstractButton*>("closeTranscript")->click();
    EXPECT_TRUE(closed);
    // Closing with the animation: the panel slides out and is hidden once the 0.18 s are over.
    host.show();
    in.panel = NoteRightPanel::none;
    host.setInputs(in, true);
    EXPECT_TRUE(host.isVisible());
    EXPECT_TRUE(test::waitFor([&] { return !host.isVisible(); }, 1000));
    EXPECT_EQ(host.maximumWidth(), QWIDGETSIZE_MAX);
}

TEST(ProjectMapSectionView, EmptyCardsAndRows)
{
    ProjectMapSectionView view;
    view.setModel({});
    EXPECT_TRUE(view.showsEmptyText());
    EXPECT_TRUE(view.cards().isEmpty());

    ProjectMapSectionModel m;
    m.cards = {{"/v/a.md", "Alpha", "folder.fill"}, {"/v/b.md", "Beta", "square.and.pencil"}};
    view.setModel(m);
    EXPECT_FALSE(view.showsEmptyText());
    EXPECT_FALSE(view.showsActionItemsHeading()); // linked notes without open tasks
    std::optional<QString> opened;
    view.onOpenNote = [&](const QString& p) { opened = p; };
    ASSERT_EQ(view.cards().size(), 2);
    view.cards()[1]->click();
    EXPECT_EQ(opened, QString("/v/b.md"));
    // The host re-renders from inside the click: the section is rebuilt under the pressed card without harm.
    view.onOpenNote = [&](const QString& p) { opened = p; view.setModel(m); };
    view.cards()[0]->click();
    EXPECT_EQ(opened, QString("/v/a.md"));
    EXPECT_EQ(view.cards().size(), 2);
    QCoreApplication::processEvents();

    SourcedTask t;
    t.id = "/v/b.md#0";
    m.openItems = {{t, "call", QString("Maya"), false, false}, {t, "write", std::nullopt, true, false},
        {t, "send", std::nullopt, true, false}};
    view.setModel(m);
    EXPECT_TRUE(view.showsActionItemsHeading());
    EXPECT_EQ(view.taskTexts(), (QStringList{"call · Maya", "write", "send"}));
    EXPECT_EQ(view.dividerCount(), 2); // none above the first
}

// The toolbar hosted over a real vault: Delete (confirmation suppressed) puts the note in the desktop trash.
TEST(ReaderToolbarView, HostedDeleteTrashesTheNote)
{
    test::FixtureVault v;
    qputenv("XDG_DATA_HOME", test::makeTempDir(QStringLiteral("data")).toUtf8());
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), v.root);
    UserDefaults::standard().set(QStringLiteral("suppressDeleteConfirm"), true);
    const QString plan = v.write("Plan.md", "---\ntitle: Plan\n---\nbody\n");
    v.write("Other.md", "---\ntitle: Other\n---\nx\n");
    VaultBrowserModel lib;
    lib.reload();
    ASSERT_TRUE(test::waitFor([&] { return lib.docs().size() == 2 && lib.reloadsInFlight() == 0; }));
    lib.setSelectedID(plan);
    LiveDraft draft;
    QString lastSeen;
    NoteToolActions tools(lib, NoteDraftPort::over(lib, draft, lastSeen));
    NoteTabs tabs = NoteTabs{}.openInNew(plan);
    std::optional<NoteToolActions::DeleteResult> result;
    ReaderToolbarView bar;
    bar.setInputs(noteInputs());
    bar.setCallbacks({.onDelete = [&] { tools.deleteSelectedNote(tabs, [&](const auto& r) { result = r; }); }});
    bar.button(C::remove)->click();
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, NoteToolActions::DeleteOutcome::trashed);
    EXPECT_FALSE(QFile::exists(plan));
    EXPECT_EQ(QDir(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files").entryList(QDir::Files), QStringList{"Plan.md"});
    VaultBrowserModel::waitForFileWork();
    UserDefaults::standard().remove(QStringLiteral("suppressDeleteConfirm"));
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    qunsetenv("XDG_DATA_HOME");
}

TEST(MoveNewFolderSheet, RefusedNamesFailuresAndSuccess)
{
    QList<FolderCreateAndMove::Decision> submitted;
    bool succeed = false;
    MoveNewFolderSheet sheet(ColorScheme::light, {"meetings"}, [&](const FolderCreateAndMove::Decision& d) {
        submitted.append(d);
        return succeed;
    });
    sheet.show();
    sheet.nameField()->setText("../up");
    sheet.submit();
    EXPECT_TRUE(submitted.isEmpty()); // a refused name never reaches the move
    EXPECT_TRUE(sheet.message().has_value());
    sheet.nameField()->setText("Garden");
    sheet.submit();
    ASSERT_EQ(submitted.size(), 1);
    EXPECT_EQ(submitted[0].kind, FolderCreateAndMove::Decision::Case::create);
    EXPECT_EQ(sheet.message(), QStringLiteral("Could not create the folder"));
    EXPECT_TRUE(sheet.isVisible());
    succeed = true;
    sheet.nameField()->setText("MEETINGS");
    sheet.submit();
    EXPECT_EQ(submitted.last(), (FolderCreateAndMove::Decision{FolderCreateAndMove::Decision::Case::moveInto, "meetings", {}}));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(NoteToolsDialogs::importTitle("a.md"), "Import “a.md”?");
}

// In dark the properties panel painted the toolkit's light grey, where its light values could not be read, and
// its status row stood above the rail, wider than it.
TEST(NoteRightPanelHost, PropertiesReadOnThePageInBothAppearancesWithTheStatusInTheRail)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const char* name = scheme == ColorScheme::dark ? "dark" : "light";
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette paper = page.palette();
        paper.setColor(QPalette::Window, Pal(scheme).paper);
        page.setPalette(paper);
        auto* host = new NoteRightPanelHost(&page);
        host->setScheme(scheme);
        VaultDoc doc;
        doc.path = "/v/Projects/Plan.md";
        doc.title = "Plan";
        doc.folder = "Projects";
        doc.created = "2026-12-01T10:00:00Z";
        NoteRightPanelHost::Inputs in;
        in.panel = NoteRightPanel::properties;
        in.doc = doc;
        in.rawText = "---\ntitle: Plan\nstatus: Active\n---\nbody\n";
        host->setInputs(in);
        page.resize(400, 500);
        host->setGeometry(0, 0, host->sizeHint().width(), 500);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        EXPECT_LE(host->sizeHint().width(), 261) << name;

        // The status row follows the folder row, inside the rail.
        QWidget* folderRow = host->rail()->findChild<QWidget*>("folder");
        QWidget* statusRow = host->rail()->findChild<QWidget*>("statusRow");
        ASSERT_TRUE(folderRow && statusRow) << name;
        EXPECT_TRUE(statusRow->isAncestorOf(host->statusRow())) << name;
        EXPECT_GT(statusRow->mapTo(host, QPoint()).y(), folderRow->mapTo(host, QPoint()).y()) << name;

        const QImage shot = page.grab().toImage();
        const int ground = Pal(scheme).paper.lightness();
        // Below the rows the rail shows the page.
        const QColor below = shot.pixelColor(130, 460);
        EXPECT_LT(std::abs(below.lightness() - ground), 12) << name << ": " << below.name().toStdString();
        // The created date and the folder's name read against what lies under them.
        QWidget* created = nullptr;
        for (QLabel* l : host->rail()->findChildren<QLabel*>())
            if (l->text().contains("2026"))
                created = l;
        QWidget* folder = folderRow->findChild<QToolButton*>();
        ASSERT_TRUE(created && folder) << name;
        for (QWidget* value : {created, folder}) {
            const QImage words = shot.copy(QRect(value->mapTo(&page, QPoint()), value->size()));
            const int under = words.pixelColor(1, 1).lightness();
            int contrasting = 0;
            for (int y = 0; y < words.height(); ++y)
                for (int x = 0; x < words.width(); ++x)
                    contrasting += std::abs(words.pixelColor(x, y).lightness() - under) > 90;
            EXPECT_LT(std::abs(under - ground), 12) << name;
            EXPECT_GT(contrasting, 15) << name << ": " << value->metaObject()->className() << " does not stand out";
        }
    }
}

namespace {

using PanelTurn = MeetingTranscriptSplit::Turn;

TEST(MeetingTranscriptPanelPlan, NumberedSpeakersAreTurnsOfTheirOwn)
{
    const QString transcript = "Me: the budget is tight\nSpeaker 1: agreed\nmore words\nSpeaker 2: the budget grows\n"
                               "Them: ok\n\nloose line";
    const QList<PanelTurn> turns = MeetingTranscriptPanelPlan::turns(transcript);
    EXPECT_EQ(turns, (QList<PanelTurn> {{QString("Me"), "the budget is tight"}, {QString("Speaker 1"), "agreed more words"},
                         {QString("Speaker 2"), "the budget grows"}, {QString("Them"), "ok"}, {std::nullopt, "loose line"}}));
    // The label counts as a word; tabs do not cut.
    EXPECT_EQ(MeetingTranscriptPanelPlan::subtitle(MeetingTranscriptPanelPlan::turns("Me: two\twords"), "Me: two\twords"),
        "1 turns, 2 words");
    EXPECT_EQ(MeetingTranscriptPanelPlan::subtitle({}, ""), "0 turns, 0 words");
}

TEST(MeetingTranscriptPanelPlan, StepsWrapAndTheWidthStaysWithinItsLimits)
{
    struct Case {
        std::optional<int> current;
        int count, by;
        std::optional<int> next;
    };
    for (const Case& c : {Case {0, 3, -1, 2}, Case {2, 3, +1, 0}, Case {0, 1, +1, 0}, Case {0, 1, -1, 0},
             Case {std::nullopt, 3, +1, 1}, Case {std::nullopt, 0, +1, std::nullopt}})
        EXPECT_EQ(MeetingTranscriptPanelPlan::step(c.current, c.count, c.by), c.next) << c.count << " " << c.by;
    EXPECT_EQ(MeetingTranscriptPanelPlan::matchCountLabel(std::nullopt, 12), "1 of 12");
    EXPECT_EQ(MeetingTranscriptPanelPlan::matchCountLabel(2, 12), "3 of 12");
    EXPECT_EQ(MeetingTranscriptPanelPlan::resized(380, -100), 480);
    EXPECT_EQ(MeetingTranscriptPanelPlan::resized(380, -1000), 560);
    EXPECT_EQ(MeetingTranscriptPanelPlan::resized(380, 1000), 300);
    EXPECT_EQ(MeetingTranscriptPanelPlan::resized(380, std::nan("")), 300);
}

TEST(MeetingTranscriptPanel, SearchWaitsForAPauseThenStepsThroughTheMatches)
{
    auto board = std::make_shared<MemoryPasteboard>();
    Pasteboard::setGeneral(board);
    MeetingTranscriptPanel panel;
    panel.setInputs({"Me: the budget\nSpeaker 2: no BUDGET here, budget there\nThem: nothing", QString("raw words")});
    ASSERT_EQ(panel.turns().size(), 3);
    EXPECT_EQ(panel.subtitleText(), "3 turns, 12 words");
    // Three keystrokes within the pause: one search with all three letters.
    QTest::keyClicks(panel.searchField(), "bud");
    EXPECT_TRUE(panel.matches().isEmpty());
    ASSERT_TRUE(test::waitFor([&] { return !panel.matches().isEmpty(); }, 2000));
    EXPECT_EQ(panel.appliedQuery(), "bud");
    EXPECT_EQ(panel.matches().size(), 3);
    EXPECT_EQ(panel.matchCountText(), "1 of 3");
    panel.stepMatch(-1);
    EXPECT_EQ(panel.matchCountText(), "3 of 3");
    panel.stepMatch(+1);
    EXPECT_EQ(panel.matchCountText(), "1 of 3");
    EXPECT_EQ(panel.matches().at(1).turnIndex, 1);
    // Clearing removes the matches after the pause.
    panel.searchField()->clear();
    ASSERT_TRUE(test::waitFor([&] { return panel.matches().isEmpty(); }, 2000));
    EXPECT_EQ(panel.currentMatch(), std::nullopt);
    EXPECT_EQ(panel.matchCountText(), "");
    // Copy puts the transcript, never the raw one.
    panel.copyTranscript();
    EXPECT_EQ(board->string(), "Me: the budget\nSpeaker 2: no BUDGET here, budget there\nThem: nothing");
    Pasteboard::setGeneral(nullptr);
}

// The panel's faces with highlights, as pictures to look at: TOLLVANE_PANEL_SHOTS names the folder.
TEST(MeetingTranscriptPanel, FacesCanBeLookedAt)
{
    const QString dir = qEnvironmentVariable("TOLLVANE_PANEL_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "TOLLVANE_PANEL_SHOTS names no folder";
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        MeetingTranscriptPanel panel;
        panel.setScheme(scheme);
        panel.setInputs({"Me: Let us review the budget before we talk to the board.\n"
                         "Speaker 1: The budget for the launch is still open, we need numbers by Friday.\n"
                         "Speaker 2: I can send the report tomorrow.\nMe: Good, then the budget is settled.",
            QString("me let us review the budget")});
        panel.resize(380, 560);
        panel.show();
        panel.searchField()->setText("budget");
        test::waitFor([&] { return panel.matches().size() == 3; }, 2000);
        panel.stepMatch(+1);
        QApplication::processEvents();
        EXPECT_TRUE(panel.grab().save(dir + QStringLiteral("/transcript-panel-%1.png")
                                                .arg(scheme == ColorScheme::dark ? "dark" : "light")));
    }
}

} // namespace
