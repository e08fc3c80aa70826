#include "platform/files/AtomicFile.h"
#include "window/chrome/TabStripLayout.h"
#include "window/mainmodel/CopilotContext.h"
#include "window/mainmodel/LiveDraft.h"
#include "window/mainmodel/ShareNote.h"
#include "window/mainmodel/WindowRouting.h"
#include "window/nav/WindowNav.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace tollvane;
using Nav = WindowNav::Nav;
using NavCase = Nav::Case;

TEST(LiveDraftGate, DecidesInOrder)
{
    LiveDraft d;
    d.text = "edited";
    d.seeded = true;
    d.origin = "/v/a.md";
    d.editTitle = "A";
    const LiveDraftGate::Note note{"/v/a.md", "A", {}, "original"};
    using W = LiveDraftGate::WriteDecision;
    struct Case {
        const char* name;
        bool seeded;
        bool editable;
        QString text;
        QString title;
        W expected;
    } cases[] = {
        {"not seeded wins over all", false, false, "edited", "A", W::notSeeded},
        {"open in a pop-out", true, false, "edited", "A", W::notEditable},
        {"equal to the body", true, true, "original", "A", W::notDirty},
        {"a changed title is dirty", true, true, "original", "B", W::write},
        {"a changed body", true, true, "edited", "A", W::write},
    };
    for (const auto& c : cases) {
        LiveDraft x = d;
        x.seeded = c.seeded;
        x.text = c.text;
        x.editTitle = c.title;
        EXPECT_EQ(LiveDraftGate::decide(x, note, c.editable), c.expected) << c.name;
    }
    EXPECT_EQ(LiveDraftGate::decide(d, std::nullopt, true), W::notDirty);
}

TEST(LiveDraft, ComposedBodyJoinsTheTranscript)
{
    LiveDraft d;
    d.text = "notes\n\n";
    EXPECT_EQ(d.composedBody(), "notes\n\n");
    d.transcriptTail = "## Transcript\nhi";
    EXPECT_EQ(d.composedBody(), "notes\n## Transcript\nhi");
    d.transcriptTail = "\n## Transcript";
    EXPECT_EQ(d.composedBody(), "notes\n## Transcript");
}

// The toggled line is found as the vault finds it; with two equal lines and no ordinal, neither is guessed.
TEST(LiveDraftReconcile, CheckboxReconcileLocatesTheLineByTaskOrdinal)
{
    LiveDraft d;
    d.seeded = true;
    d.origin = "/v/./a.md";
    d.text = "- [ ] call\nedited\n- [ ] call";
    using R = LiveDraftReconcile::Result;
    using K = LiveDraftReconcile::Kind;
    EXPECT_EQ(LiveDraftReconcile::afterCheckboxToggle(d, true, "/v/a.md", "- [ ] call", 1),
        (R{K::draftUpdated, "- [ ] call\nedited\n- [x] call"}));
    EXPECT_EQ(LiveDraftReconcile::afterCheckboxToggle(d, true, "/v/a.md", "- [ ] call"), R{});
    EXPECT_EQ(LiveDraftReconcile::afterCheckboxToggle(d, false, "/v/a.md", "- [ ] call"), (R{K::reloadFromModel, {}}));
    EXPECT_EQ(LiveDraftReconcile::afterCheckboxToggle(d, true, "/v/b.md", "- [ ] call", 0), R{});
    d.text = "- [ ] one\n- [X] two";
    EXPECT_EQ(LiveDraftReconcile::afterCheckboxToggle(d, true, "/v/a.md", "- [X] two"),
        (R{K::draftUpdated, "- [ ] one\n- [ ] two"}));
    EXPECT_EQ(LiveDraftReconcile::flipped("- [x] a [ ] b"), "- [x] a [x] b");
    EXPECT_EQ(LiveDraftReconcile::flipped("plain"), "plain");
}

// A refused termination flush keeps the draft for the next launch, sealed when the vault is encrypted.
TEST(LiveDraftRecovery, RefusedTerminationFlushIsKeptForTheNextLaunch)
{
    QTemporaryDir dir;
    const LiveDraftRecovery::Record r{"/v/a.md", "A", {"t"}, "unsaved text"};
    ASSERT_TRUE(LiveDraftRecovery::write(dir.path(), r));
    const QString file = QDir(dir.path()).filePath(LiveDraftRecovery::fileName);
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(LiveDraftRecovery::take(dir.path()), r);
    EXPECT_FALSE(QFile::exists(file));

    const auto sealedWrite = [](const QString& path, const QByteArray& b) {
        return AtomicFile::writePrivately(path, "SEALED" + b.toBase64()).isOk();
    };
    const auto open = [](const QByteArray& b) {
        return b.startsWith("SEALED") ? std::optional<QByteArray>(QByteArray::fromBase64(b.mid(6))) : std::nullopt;
    };
    ASSERT_TRUE(LiveDraftRecovery::write(dir.path(), r, sealedWrite));
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("unsaved text"));
    raw.close();
    EXPECT_FALSE(LiveDraftRecovery::take(dir.path(), [](const QByteArray&) { return std::optional<QByteArray>(); }));
    EXPECT_TRUE(QFile::exists(file)); // kept until it can be opened
    EXPECT_EQ(LiveDraftRecovery::take(dir.path(), open), r);
    EXPECT_FALSE(LiveDraftRecovery::write(dir.path(), r, [](const QString&, const QByteArray&) { return false; }));
    EXPECT_FALSE(QFile::exists(file));
}

TEST(MainContent, FirstRuleWins)
{
    using M = MainContent::Kind;
    using T = NoteTabs::Kind;
    struct Case {
        Nav nav;
        bool root;
        bool empty;
        T tab;
        M expected;
    } cases[] = {
        {{NavCase::settings, {}}, false, true, T::list, M::settings},
        {{NavCase::all, {}}, false, false, T::list, M::noVault},
        {{NavCase::graph, {}}, true, true, T::list, M::emptyVault},
        {{NavCase::all, {}}, true, false, T::list, M::notesList},
        {Nav::ofFolder("a"), true, false, T::note, M::notePage},
        {{NavCase::all, {}}, true, false, T::empty, M::notePage},
        {{NavCase::all, {}}, true, false, T::newNote, M::composer},
        {{NavCase::chat, {}}, true, false, T::note, M::ask},
        {{NavCase::reminders, {}}, true, false, T::list, M::actionItems},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainContent::decide(c.nav, c.root, c.empty, c.tab), c.expected) << int(c.nav.kind);
    // A vault whose folder is gone is said to be gone on every page but settings, its empty scan not an empty vault.
    EXPECT_EQ(MainContent::decide({NavCase::all, {}}, true, true, T::list, true), M::vaultGone);
    EXPECT_EQ(MainContent::decide(Nav::ofFolder("a"), true, false, T::note, true), M::vaultGone);
    EXPECT_EQ(MainContent::decide({NavCase::settings, {}}, true, true, T::list, true), M::settings);
}

TEST(WindowTabsFollow, SelectionAndNavigation)
{
    const NoteTabs list;
    EXPECT_EQ(WindowTabsFollow::afterSelection(list, QString("a"), false, false).tabs.size(), 2);
    EXPECT_EQ(WindowTabsFollow::afterSelection(list, QString("a"), true, false), list);
    EXPECT_EQ(WindowTabsFollow::afterSelection(list, QString("a"), false, true), list);
    const NoteTabs noteInFront = list.openInNew("a");
    EXPECT_EQ(WindowTabsFollow::afterSelection(noteInFront, QString("b"), false, true).tabs.size(), 3);
    EXPECT_EQ(WindowTabsFollow::afterNavigate(noteInFront, {NavCase::all, {}}).activeIndex, 0);
    EXPECT_EQ(WindowTabsFollow::afterNavigate(noteInFront, {NavCase::settings, {}}).activeIndex, 1);
}

TEST(ListSearchReaction, TypingOnAPageWithoutTheListShowsAllNotesAndEmptyingClosesFind)
{
    struct Case {
        NavCase page;
        QString search;
        ListSearchReaction reaction;
    };
    const Case cases[] = {
        {NavCase::home, " a ", {true, false}},
        {NavCase::newNote, "a", {true, false}},
        {NavCase::tag, "a", {true, false}},
        {NavCase::help, "a", {true, false}},
        {NavCase::settings, "a", {true, false}},
        {NavCase::folder, "a", {false, false}},
        {NavCase::all, "a", {false, false}},
        {NavCase::graph, "a", {false, false}},
        {NavCase::phoneNotes, "a", {false, false}},
        {NavCase::home, "", {false, true}},
        {NavCase::home, "   ", {false, true}},
        {NavCase::folder, "\t", {false, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListSearchReaction::onChange({c.page, {}}, c.search), c.reaction)
            << int(c.page) << " '" << qPrintable(c.search) << "'";
}

TEST(SettingsArrowKeys, OnlyBareArrowsInTheSettingsWindowStepTheRail)
{
    using E = SettingsArrowKeys::Event;
    EXPECT_EQ(SettingsArrowKeys::step(E {Qt::Key_Up}), -1);
    EXPECT_EQ(SettingsArrowKeys::step(E {Qt::Key_Down}), 1);
    const E passes[] = {
        {Qt::Key_Left},
        {Qt::Key_Down, Qt::ShiftModifier},
        {Qt::Key_Down, Qt::ControlModifier},
        {Qt::Key_Down, Qt::AltModifier},
        {Qt::Key_Down, Qt::MetaModifier},
        {.key = Qt::Key_Down, .hasWindow = false},
        {.key = Qt::Key_Down, .windowIsPanel = true},
        {.key = Qt::Key_Down, .inHostWindow = false}, // a pop-out note window
        {.key = Qt::Key_Down, .navIsSettings = false},
        {.key = Qt::Key_Up, .textHasFocus = true},
    };
    for (const E& e : passes)
        EXPECT_EQ(SettingsArrowKeys::step(e), std::nullopt) << e.key << " " << int(e.modifiers);
    // The rail's ends hold: no wrap, and nothing to store.
    EXPECT_EQ(SettingsArrowKeys::next(SettingsSection::account, -1), std::nullopt);
    EXPECT_EQ(SettingsArrowKeys::next(SettingsSection::support, 1), std::nullopt);
    EXPECT_EQ(SettingsArrowKeys::next(SettingsSection::account, 1), SettingsSection::essentials);
    EXPECT_EQ(SettingsArrowKeys::next(SettingsSection::essentials, 1), SettingsSection::appearance);
}

// Plain text dropped from any application reaches moves only as an identity this window knows.
TEST(WindowDrop, DropsAcceptOnlyKnownNotesAndFolders)
{
    const QSet<QString> notes = {"/v/a.md"};
    const QSet<QString> folders = {"Work", "Work/Sub", "Home"};
    using K = WindowDrop::RowAction::Kind;
    struct Case {
        const char* text;
        const char* target;
        K expected;
    } cases[] = {
        {"note-id:/v/a.md", "Work", K::moveNote},
        {"note-id:/etc/passwd", "Work", K::ignore},
        {"/v/a.md", "Work", K::ignore},
        {"folder-id:Home", "Work", K::reparentFolder},
        {"folder-id:Work", "Work/Sub", K::ignore},
        {"folder-id:Work", "Work", K::ignore},
        {"folder-id:../../etc", "Work", K::ignore},
        {"note-id:/v/a.md", "Nowhere", K::ignore},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowDrop::onNotebookRow(c.text, c.target, notes, folders).kind, c.expected) << c.text;
    EXPECT_TRUE(WindowDrop::allMarkdownFiles({QUrl::fromLocalFile("/x/a.MD"), QUrl::fromLocalFile("/x/b.markdown")}));
    EXPECT_FALSE(WindowDrop::allMarkdownFiles({QUrl::fromLocalFile("/x/a.md"), QUrl::fromLocalFile("/x/b.txt")}));
    EXPECT_FALSE(WindowDrop::allMarkdownFiles({QUrl("https://example.org/a.md")}));
    EXPECT_FALSE(WindowDrop::allMarkdownFiles({}));
}

TEST(ShareNote, RefusalsAndArtifacts)
{
    using R = ShareNote::Reason;
    using F = ShareNote::Format;
    EXPECT_EQ(std::get<R>(ShareNote::prepare(QString("# x"), true, "T", F::markdown)), R::vaultLocked);
    EXPECT_EQ(std::get<R>(ShareNote::prepare(std::nullopt, false, "T", F::pdf)), R::noteMissing);
    EXPECT_EQ(std::get<R>(ShareNote::prepare(QString("---\ntitle: Full\n---\n  \n"), false, "T", F::markdown)),
        R::emptyNote);
    const auto md = std::get<ShareNote::Artifact>(ShareNote::prepare(QString("Body <b>"), false, "Plan: A", F::markdown));
    EXPECT_EQ(md.data, "# Plan: A\n\nBody <b>");
    EXPECT_EQ(md.filename, "Plan- A.md");
    const auto html = std::get<ShareNote::Artifact>(ShareNote::prepare(QString("Body"), false, "<T>", F::webPage));
    EXPECT_TRUE(html.data.contains("<title>&lt;T&gt;</title>"));
    EXPECT_TRUE(html.filename.endsWith(".html"));
    // The web page is styled, and a note that opens with its own title prints it once (it printed it twice).
    EXPECT_TRUE(html.data.contains("<style>"));
    const auto once = std::get<ShareNote::Artifact>(
        ShareNote::prepare(QString("---\ntitle: Plan\n---\n# Plan\n\nBody"), false, "Plan", F::webPage));
    EXPECT_EQ(once.data.count("Plan</h1>"), 1) << once.data.toStdString();
    const auto mdOnce
        = std::get<ShareNote::Artifact>(ShareNote::prepare(QString("# [[Plan]]\n\nBody"), false, "Plan", F::markdown));
    EXPECT_EQ(mdOnce.data, "# [[Plan]]\n\nBody");
    EXPECT_EQ(ShareNote::blockedMessage(R::emptyNote), "This meeting note is empty. There is nothing to share yet.");
}

// A shared copy of a note lives in an owner-only folder that goes when the share is done.
TEST(ShareStaging, ShareLeavesNoPlaintextCopyBehind)
{
    QString dir, file;
    {
        ShareStaging staging;
        ASSERT_TRUE(staging.isValid());
        dir = staging.path();
        EXPECT_EQ(QFileInfo(dir).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
        const auto written = staging.write("Plan.md", "secret");
        ASSERT_TRUE(written);
        file = *written;
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_FALSE(staging.write("../escape.md", "x"));
    }
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFileInfo::exists(dir));
}

TEST(CopilotWindowContext, PageContextOnlyOnNotesPagesWithTheLoadedBody)
{
    VaultDoc doc;
    doc.path = "/v/Projects/Plan.md";
    doc.title = " Plan ";
    doc.setBodyText("scanned");
    NoteBody loaded;
    loaded.text = "loaded";
    loaded.origin = doc.path;
    const std::optional<QString> root = QString("/v");
    EXPECT_EQ(CopilotWindowContext::pageContext(doc, root, {NavCase::all, {}}, loaded),
        (CopilotPageContext{"Projects/Plan.md", "Plan", "loaded"}));
    EXPECT_EQ(CopilotWindowContext::pageContext(doc, root, Nav::ofFolder("x"), NoteBody{})->body, "scanned");
    EXPECT_FALSE(CopilotWindowContext::pageContext(doc, root, {NavCase::home, {}}, loaded));
    EXPECT_FALSE(CopilotWindowContext::pageContext(doc, std::nullopt, {NavCase::all, {}}, loaded));
    doc.title = "  ";
    EXPECT_FALSE(CopilotWindowContext::pageContext(doc, root, {NavCase::all, {}}, loaded));
    EXPECT_EQ(CopilotSendGate::verdict(), CopilotSendGate::Verdict::surfaceOff);
}

TEST(CopilotNoteIndexMemo, UniqueNamesAndOneBuildPerGeneration)
{
    VaultDocs docs(3);
    docs[0].path = "/v/a/Plan.md";
    docs[1].path = "/v/b/Plan.md";
    docs[2].path = "/v/Notes.md";
    CopilotNoteIndexMemo router;
    const auto& index = router.index(docs, 1, QString("/v"));
    EXPECT_EQ(index.idByPath.value("a/Plan.md"), "/v/a/Plan.md");
    EXPECT_FALSE(index.uniqueNote("Plan"));
    EXPECT_EQ(index.uniqueNote(" Notes "), QString("Notes.md"));
    EXPECT_FALSE(index.uniqueNote("notes"));
    router.index(docs, 1, QString("/v"));
    EXPECT_EQ(router.builds(), 1);
    router.index(docs, 2, QString("/v"));
    EXPECT_EQ(router.builds(), 2);
}

// Many tabs in a narrow strip: each chip keeps a readable title. The list tab and a run around the active tab
// show, the rest are counted. Every chip shrank to its icon and its close button.
TEST(TabStripShown, ChipsKeepAReadableTitleAndTheRestAreCounted)
{
    const auto range = [](std::initializer_list<int> v) { return QList<int>(v); };
    // Room for all: every tab, none hidden.
    EXPECT_EQ(TabStripShown::decide(4, 2, 900), (TabStripShown {range({0, 1, 2, 3}), 0}));
    // 12 tabs in a 1,000-point strip: six chips beside the badge (the list tab and five more).
    const TabStripShown twelve = TabStripShown::decide(12, 7, 1000);
    EXPECT_EQ(twelve.shown, range({0, 5, 6, 7, 8, 9}));
    EXPECT_EQ(twelve.hidden, 6);
    const double chip = TabStripLayout::chipWidth(1000 - TabStripShown::badgeWidth, int(twelve.shown.size()));
    EXPECT_GE(TabStripLayout::titleWidth(chip, true), 60.0);
    // The active tab always shows, at either end.
    EXPECT_EQ(TabStripShown::decide(12, 11, 1000).shown, range({0, 7, 8, 9, 10, 11}));
    EXPECT_EQ(TabStripShown::decide(12, 0, 1000).shown, range({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(TabStripShown::decide(12, 1, 1000).shown, range({0, 1, 2, 3, 4, 5}));
    // A strip too narrow for even two readable chips still shows the list tab and the active one.
    EXPECT_EQ(TabStripShown::decide(6, 3, 100).shown, range({0, 3}));
}
