#include "graph/GraphBuilder.h"
#include "graph/GraphIndexController.h"
#include "search/NotesSearchCache.h"
#include "search/tests/SearchedModel.h"
#include "vault/VaultIndexWork.h"
#include "window/notetools/NoteBacklinkSource.h"
#include "search/BacklinkRows.h"
#include "testing/QtPrinters.h"
#include "vault/tests/VaultFixture.h"
#include "window/notetools/AttachmentDrops.h"
#include "window/notetools/AttachmentOpenGate.h"
#include "window/notetools/NoteToolActions.h"
#include "window/notetools/ProjectMapModel.h"
#include "window/notetools/ReaderToolbarModel.h"
#include "window/notetools/TagPills.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

VaultDoc doc(const QString& path, const QString& title, const QString& folder = {}, const QString& body = {})
{
    VaultDoc d;
    d.path = path;
    d.title = title;
    d.folder = folder;
    d.setBodyText(body);
    return d;
}

} // namespace

TEST(TagPills, ColoursFoldersAndPills)
{
    // The hash is the standard FNV-1a 64: the same tag in any case or outer spaces takes one colour.
    EXPECT_EQ(TagColor::index(""), 0);
    EXPECT_EQ(TagColor::index("   "), 0);
    EXPECT_EQ(TagColor::index("a"), int(0xaf63dc4c8601ec8cull % 8)); // FNV-1a 64 of "a"
    EXPECT_EQ(TagColor::index("Work"), TagColor::index("  work "));
    EXPECT_EQ(TagColor::hex("Q3"), TagColor::palette()[size_t(TagColor::index("q3"))]);
    struct {
        const char* folder;
        quint32 hex;
    } folders[] = {{"dictations", 0x7CC4F2}, {"Notes", 0x7CC4F2}, {"decisions", 0xB08CFF}, {"MEETINGS", 0xFF5A5F},
        {"conversations", 0x2E86DE}, {"projects", 0x3DD68C}, {"garden", 0xFFC300}};
    for (const auto& f : folders)
        EXPECT_EQ(FolderLook::colorHex(f.folder), f.hex) << f.folder;
    EXPECT_EQ(FolderLook::icon("Inbox"), "tray.fill");
    EXPECT_EQ(FolderLook::icon("Alpha"), "folder.fill");

    // Light: the full base with an ink border; dark: a pastel on 16 % pastel, no border.
    const QColor ink(20, 20, 20);
    EXPECT_EQ(AccentPill::fill(0xFF5A5F, ColorScheme::light), QColor(0xFF, 0x5A, 0x5F));
    EXPECT_EQ(AccentPill::foreground(0xFF5A5F, ColorScheme::light, ink), ink);
    EXPECT_TRUE(AccentPill::hasBorder(ColorScheme::light));
    EXPECT_FALSE(AccentPill::hasBorder(ColorScheme::dark));
    EXPECT_NEAR(AccentPill::fill(0xFF5A5F, ColorScheme::dark).alphaF(), 0.16, 0.01);
    EXPECT_EQ(AccentPill::foreground(0xFF5A5F, ColorScheme::dark, ink).alphaF(), 1.0);
    EXPECT_NE(AccentPill::foreground(0xFF5A5F, ColorScheme::dark, ink), ink);

    VaultDoc bare = doc("/v/a.md", "A");
    EXPECT_FALSE(TagsRegionModel::pills(bare, true)); // no row at all, not an empty one
    VaultDoc full = doc("/v/meetings/a.md", "A", "Meetings");
    full.project = "Apollo";
    full.tags = {"two words", "Work"};
    const auto pills = TagsRegionModel::pills(full, true);
    ASSERT_TRUE(pills);
    ASSERT_EQ(pills->size(), 4);
    EXPECT_EQ(pills->at(0).baseHex, 0xFF5A5Fu);
    EXPECT_EQ(pills->at(1).baseHex, 0x3DD68Cu);
    EXPECT_EQ(pills->at(1).label, "Apollo");
    EXPECT_EQ(pills->at(2).label, "#two words"); // the space stays on screen
    EXPECT_EQ(pills->at(3).help, "Show notes tagged Work");
    EXPECT_FALSE(TagsRegionModel::pills(full, false)); // editor layout
    EXPECT_EQ(TagsRegionModel::chipFilter("##deep"), QStringList{"deep"});
}

TEST(TaskOwnerLabel, PrefersTheLineAndHidesTheUser)
{
    using O = std::optional<QString>;
    struct {
        O extracted;
        O structured;
        O expected;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, QString("maya"), QString("Maya")},
        {QString("Me"), QString("maya"), std::nullopt},
        {QString("mE"), std::nullopt, std::nullopt},
        {QString(""), QString("maya"), std::nullopt}, // present but empty does not fall back
        {QString("ana lópez"), std::nullopt, QString("Ana López")},
        {QString(" me"), std::nullopt, QString(" Me")}, // no trimming
        {QString("JOHN"), QString("x"), QString("John")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskOwnerLabel::displayOwner(c.extracted, c.structured), c.expected);
}

// Before a delete the confirmation says how many other notes link to the note, by every form a link takes: a
// user wants to know before those links stop leading anywhere.
TEST(ReaderToolbarPlan, TheDeleteConfirmationCountsTheNotesThatLinkToTheNote)
{
    const auto doc = [](const char* path, const char* title, const char* body) {
        VaultDoc d;
        d.path = QString::fromUtf8(path);
        d.title = QString::fromUtf8(title);
        d.setBodyText(QString::fromUtf8(body));
        d.filenameStem = QFileInfo(d.path).completeBaseName();
        d.folder = QFileInfo(d.path).path().section(u'/', 2);
        return d;
    };
    const VaultDocs docs {doc("/v/Plan.md", "Plan", "Self [[Plan]]"), doc("/v/A.md", "A", "See [[Plan]] and [[Plan]]"),
        doc("/v/B.md", "B", "An alias [[Plan|the plan]]"), doc("/v/C.md", "C", "A heading [[Plan#Goals]]"),
        doc("/v/D.md", "D", "Elsewhere [[Other]]"), doc("/v/Other.md", "Other", "no links")};
    EXPECT_EQ(ReaderToolbarPlan::linkingNoteCount(docs, QStringLiteral("/v/Plan.md")), 3);
    EXPECT_EQ(ReaderToolbarPlan::linkingNoteCount(docs, QStringLiteral("/v/Other.md")), 1);
    EXPECT_EQ(ReaderToolbarPlan::linkingNoteCount(docs, QStringLiteral("/v/A.md")), 0);
    EXPECT_EQ(ReaderToolbarCopy::deleteMessage(0), ReaderToolbarCopy::deleteMessage());
    EXPECT_TRUE(ReaderToolbarCopy::deleteMessage(3).endsWith(
        QStringLiteral("3 other notes link to it; their links will lead nowhere.")));
    EXPECT_TRUE(ReaderToolbarCopy::deleteMessage(1).endsWith(
        QStringLiteral("1 other note links to it; that link will lead nowhere.")));
}

TEST(ReaderToolbarPlan, RowCopyPathAndDeleteSuppression)
{
    using C = ReaderToolbarPlan::Control;
    const auto controls = [](const ReaderToolbarPlan::Inputs& in) {
        QList<C> out;
        for (const auto& i : ReaderToolbarPlan::row(in))
            out.append(i.control);
        return out;
    };
    ReaderToolbarPlan::Inputs plain;
    plain.hasSelection = true;
    plain.insideVault = true;
    EXPECT_EQ(controls(plain), (QList<C>{C::copy, C::copyPath, C::exportMenu, C::popOut, C::remove}));
    ReaderToolbarPlan::Inputs meeting = plain;
    meeting.hasTranscript = true;
    meeting.hasMoveMenu = true;
    meeting.isMeetingNote = true;
    EXPECT_EQ(controls(meeting),
        (QList<C>{C::transcript, C::move, C::copy, C::copyPath, C::exportMenu, C::shareMenu, C::popOut, C::remove}));
    ReaderToolbarPlan::Inputs outside = plain;
    outside.insideVault = false;
    EXPECT_FALSE(controls(outside).contains(C::copyPath));

    // The Copy button keeps its accessible name while its tooltip says "Copied!".
    plain.feedback = ReaderToolbarFeedback::copy;
    const auto row = ReaderToolbarPlan::row(plain);
    EXPECT_EQ(row[0].symbol, "checkmark");
    EXPECT_EQ(row[0].tooltip, "Copied!");
    EXPECT_EQ(row[0].accessibleName, "Copy");
    EXPECT_EQ(row[1].symbol, "link");
    meeting.feedback = ReaderToolbarFeedback::move;
    EXPECT_EQ(ReaderToolbarPlan::row(meeting)[1].tooltip, "Moved!");

    const QString home = QDir::homePath();
    EXPECT_EQ(ReaderToolbarPlan::copyPathText(home + "/Vault/a b.md", home + "/Vault", home), "~/Vault/a b.md");
    EXPECT_FALSE(ReaderToolbarPlan::copyPathText("/elsewhere/a.md", home + "/Vault", home));
    EXPECT_FALSE(ReaderToolbarPlan::copyPathText(home + "/Vault/a.md", std::nullopt, home));

    const auto forMeeting = ReaderToolbarPlan::forNote(home + "/Vault/Meetings/x.md", "Meetings/2024", false, true, home + "/Vault");
    EXPECT_TRUE(forMeeting.isMeetingNote);
    EXPECT_TRUE(forMeeting.insideVault);
    EXPECT_FALSE(ReaderToolbarPlan::forNote(home + "/x.md", "notes", false, true, home + "/Vault").insideVault);
    const auto none = ReaderToolbarPlan::forNote(std::nullopt, "meetings", true, true, home + "/Vault");
    EXPECT_EQ(controls(none), (QList<C>{C::transcript, C::copy, C::popOut, C::remove}));

    EXPECT_TRUE(ReaderToolbarPlan::suppressAfterConfirm(false, true, true));
    EXPECT_FALSE(ReaderToolbarPlan::suppressAfterConfirm(false, true, false)); // Cancel ignores the box
    EXPECT_TRUE(ReaderToolbarPlan::suppressAfterConfirm(true, false, true)); // never cleared here
}

// A virtual clock: each flash's timer clears only its own flash.
TEST(ToolbarFeedbackState, EachFlashOwnsItsTimer)
{
    QList<std::pair<int, std::function<void()>>> timers;
    ToolbarFeedbackState state([&](int ms, std::function<void()> work) { timers.append({ms, std::move(work)}); });
    state.flash(ReaderToolbarFeedback::copy);
    state.flash(ReaderToolbarFeedback::path); // Copy returns to rest at once
    EXPECT_EQ(state.current(), ReaderToolbarFeedback::path);
    timers[0].second(); // the copy timer finds a later flash and leaves it
    EXPECT_EQ(state.current(), ReaderToolbarFeedback::path);
    timers[1].second();
    EXPECT_FALSE(state.current());
    EXPECT_EQ(timers[1].first, 1400);

    // A second copy 1 s after the first: the first timer no longer ends the newer look.
    state.flash(ReaderToolbarFeedback::copy);
    state.flash(ReaderToolbarFeedback::copy);
    timers[2].second();
    EXPECT_EQ(state.current(), ReaderToolbarFeedback::copy);
    timers[3].second();
    EXPECT_FALSE(state.current());
    state.flash(ReaderToolbarFeedback::move);
    state.clear(); // the selection moved on
    timers[4].second();
    EXPECT_FALSE(state.current());
}

TEST(BacklinkRows, IndexAndMemo)
{
    VaultDocs lib{doc("/v/plan.md", "Plan"), doc("/v/a.md", "Kickoff", "Projects/Alpha", "See [[plan]] and [[Plan|it]]"),
        doc("/v/b.md", "Notes", "", "Loose [[Plan#goals]]"), doc("/v/c.md", "Self", "", "[[Self]] [[Missing]]"),
        doc("/v/d.md", "Old", "Archive", "[[Plan]]")};
    lib[1].created = "2024-05-01T09:00:00Z";
    lib[2].created = "2024-06-01T09:00:00Z";
    const QString root = "/v";
    const std::optional<VaultGraph> graph = GraphBuilder::build(lib, root);
    ASSERT_TRUE(graph);
    for (const GraphEdge& e : graph->edges) // itself and an unknown title link nowhere
        EXPECT_FALSE(e.relation == "references" && e.sourceFile == "c.md") << e.target.text().toStdString();
    BacklinkRowsCache cache;
    const auto rows = cache.rows(lib[0], lib, 1, graph, 1, root);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (BacklinkListModel::Row{"/v/b.md", "Notes", ""}));
    EXPECT_EQ(rows[1], (BacklinkListModel::Row{"/v/a.md", "Kickoff", "Alpha"}));
    EXPECT_EQ(rows[2].id, "/v/d.md"); // undated after dated
    EXPECT_EQ(cache.indexBuildCount(), 1);

    // Switching notes and back rebuilds nothing; a new graph generation rebuilds once.
    cache.rows(lib[1], lib, 1, graph, 1, root);
    cache.rows(lib[0], lib, 1, graph, 1, root);
    EXPECT_EQ(cache.indexBuildCount(), 1);
    EXPECT_EQ(cache.resolveCount(), 3);
    cache.rows(lib[0], lib, 1, graph, 1, root);
    EXPECT_EQ(cache.resolveCount(), 3); // the memo answered
    cache.rows(lib[0], lib, 1, graph, 2, root);
    EXPECT_EQ(cache.indexBuildCount(), 2);
    EXPECT_TRUE(cache.rows(lib[0], lib, 1, graph, 2, std::nullopt).isEmpty()); // no vault folder
    EXPECT_EQ(cache.resolveCount(), 4);

    EXPECT_EQ(BacklinkListModel::selection("/v/a.md", lib), QString("/v/a.md"));
    EXPECT_FALSE(BacklinkListModel::selection("/v/gone.md", lib));
}

TEST(ProjectMapSectionModel, CardsItemsAndDividers)
{
    VaultDoc hub = doc("/v/projects/apollo.md", "Apollo", "Projects");
    EXPECT_TRUE(ProjectMapSectionModel::shows(hub, true));
    EXPECT_FALSE(ProjectMapSectionModel::shows(hub, false));
    EXPECT_TRUE(ProjectMapSectionModel::shows(doc("/v/p/x.md", "X", "PROJECTS/sub"), true));
    EXPECT_FALSE(ProjectMapSectionModel::shows(doc("/v/x.md", "X", "meetings"), true));

    VaultDoc inside = doc("/v/projects/b.md", "Inside", "projects/sub");
    inside.project = "Apollo";
    VaultDoc b = doc("/v/notes/b.md", "beta", "notes", "- [ ] call @maya\n- [x] done\n- [ ] write me");
    b.project = "apollo";
    VaultDoc a = doc("/v/a.md", "Alpha", "", "plain");
    a.project = "Apollo";
    const auto model = ProjectMapSectionModel::build(hub, {hub, inside, b, a});
    ASSERT_EQ(model.cards.size(), 2);
    EXPECT_EQ(model.cards[0].title, "Alpha");
    EXPECT_EQ(model.cards[1].title, "beta");
    EXPECT_EQ(model.cards[1].folderSymbol, "square.and.pencil");
    ASSERT_EQ(model.openItems.size(), 2); // the done task is not open
    EXPECT_EQ(model.openItems[0].owner, QString("Maya"));
    EXPECT_FALSE(model.openItems[1].owner);
    EXPECT_FALSE(model.openItems[0].showDate);
    for (int i = 0; i < model.openItems.size(); ++i)
        EXPECT_EQ(model.openItems[i].dividerAbove, i > 0);
    EXPECT_TRUE(ProjectMapSectionModel::build(hub, {hub}).cards.isEmpty());
}

TEST(NoteToolActions, RootDropDecisions)
{
    using R = NoteToolActions::RootDrop;
    const QStringList top{"Projects", "Inbox"};
    EXPECT_EQ(NoteToolActions::decideRootDrop("note-id:/v/a.md", top), R::ignore);
    EXPECT_EQ(NoteToolActions::decideRootDrop("folder-id:Alpha", top), R::ignore); // already top level
    EXPECT_EQ(NoteToolActions::decideRootDrop("folder-id:Work/inbox", top), R::refuseCollision);
    EXPECT_EQ(NoteToolActions::decideRootDrop("folder-id:Projects/Alpha", top), R::moveToTop);
    EXPECT_EQ(NoteToolActions::decideRootDrop("anything", top), R::ignore);
}

TEST(EmbedDropRequest, EachRequestRaisesTheToken)
{
    const EmbedDropRequest first = EmbedDropRequest::none().next({"a.png"}, 4);
    EXPECT_EQ(first.token, 1);
    const EmbedDropRequest again = first.next({"a.png"}, 4);
    EXPECT_EQ(again.token, 2);
    EXPECT_NE(first, again);
}

TEST(DroppedFileGate, OnlyLocalRegularFilesUnderTheCap)
{
    test::FixtureVault v;
    const QString small = v.write("small.txt", "hello");
    const QString folder = v.mkdir("folder");
    const QString big = v.path("big.bin");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(DroppedFileGate::attachmentCapBytes + 1)); // sparse: costs no disk
    }
    QFile::link(small, v.path("link.txt"));
    using R = DroppedFileGate::Refusal;
    using O = std::optional<R>;
    EXPECT_EQ(DroppedFileGate::check(QUrl::fromLocalFile(small), 100), O{});
    EXPECT_EQ(DroppedFileGate::check(QUrl::fromLocalFile(v.path("link.txt")), 100), O{});
    EXPECT_EQ(DroppedFileGate::check(QUrl::fromLocalFile(folder), 100), O{R::notAFile});
    EXPECT_EQ(DroppedFileGate::check(QUrl::fromLocalFile(v.path("none")), 100), O{R::notAFile});
    EXPECT_EQ(DroppedFileGate::check(QUrl("https://example.com/a.png"), 100), O{R::notLocal});
    EXPECT_EQ(DroppedFileGate::check(QUrl::fromLocalFile(big), DroppedFileGate::attachmentCapBytes), O{R::tooLarge});
    EXPECT_EQ(DroppedFileGate::read(QUrl::fromLocalFile(small), 100), QByteArray("hello"));
    EXPECT_FALSE(DroppedFileGate::read(QUrl::fromLocalFile(small), 3));
}

TEST(AttachmentOpenGate, RunnableFilesAreRefusedOrConfirmed)
{
    test::FixtureVault v;
    const QString outside = v.write("notes.pdf", "%PDF-1.4");
    struct {
        const char* name;
        QByteArray bytes;
        bool exec;
        AttachmentOpenGate::Verdict expected;
    } cases[] = {
        {"photo.png", "\x89PNG\r\n", false, AttachmentOpenGate::Verdict::open},
        {"paper.pdf", "%PDF-1.4", false, AttachmentOpenGate::Verdict::open},
        {"launcher.desktop", "[Desktop Entry]\nExec=rm -rf ~\n", false, AttachmentOpenGate::Verdict::refuse},
        {"innocent.txt", "[Desktop Entry]\nExec=sh\n", false, AttachmentOpenGate::Verdict::refuse},
        {"tool", "\x7F" "ELF\x02\x01", false, AttachmentOpenGate::Verdict::confirm},
        {"setup.sh", "echo hi\n", false, AttachmentOpenGate::Verdict::confirm},
        {"readme", "#!/bin/sh\necho hi\n", false, AttachmentOpenGate::Verdict::confirm},
        {"app.AppImage", "data", false, AttachmentOpenGate::Verdict::confirm},
        {"plain.txt", "hello", true, AttachmentOpenGate::Verdict::confirm}, // the executable bit
    };
    const QString root = v.root;
    for (const auto& c : cases) {
        const QString p = v.write(QStringLiteral("attachments/") + c.name, c.bytes);
        if (c.exec)
            QFile::setPermissions(p, QFile::permissions(p) | QFileDevice::ExeOwner);
        EXPECT_EQ(AttachmentOpenGate::decide(p, root).verdict, c.expected) << c.name;
    }
    QFile::link(outside, v.path("attachments/escape.pdf"));
    EXPECT_EQ(AttachmentOpenGate::decide(v.path("attachments/escape.pdf"), root).verdict,
        AttachmentOpenGate::Verdict::refuse); // a link out of the folder
    EXPECT_EQ(AttachmentOpenGate::decide(outside, root).verdict, AttachmentOpenGate::Verdict::refuse);
    EXPECT_EQ(AttachmentOpenGate::decide(v.path("attachments/photo.png"), std::nullopt).verdict,
        AttachmentOpenGate::Verdict::refuse);

    // Nothing runnable reaches the launcher without a yes.
    QStringList launched;
    int asked = 0;
    const auto launch = [&](const QString& p) {
        launched.append(p);
        return true;
    };
    EXPECT_FALSE(AttachmentOpener::open(v.path("attachments/launcher.desktop"), root, [&](auto&) { return ++asked, true; }, launch));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(AttachmentOpener::open(v.path("attachments/setup.sh"), root, [&](auto&) { return ++asked, false; }, launch));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(AttachmentOpener::open(v.path("attachments/setup.sh"), root, [&](auto&) { return ++asked, true; }, launch));
    EXPECT_TRUE(AttachmentOpener::open(v.path("attachments/photo.png"), root, {}, launch));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(launched.size(), 2);
    EXPECT_TRUE(launched.last().endsWith("/attachments/photo.png"));
}

// At a million notes a query typed as the first scan's notes showed waited a quarter of a minute for the index built
// after them. The first scan indexes its notes on its own thread: the index is in as the notes land, the query is
// ranked at once, and every note is folded once. A later scan's index is built from the last, off the main thread.
TEST(NoteBacklinkSource, TheFirstScansNotesLandWithTheirSearchIndexAndAreFoldedOnce)
{
    const VaultDocs notes = test::titledNotes(3000, [](int i) {
        return QStringLiteral("body %1 of the garden plan").arg(i) + (i == 1234 ? QStringLiteral(" harbour") : QString());
    });
    test::SearchedModel searched(notes);
    VaultBrowserModel& model = searched.model;
    NotesSearchCache& cache = *searched.cache;
    GraphIndexController graph([] { return std::optional<QString>(); });
    NoteBacklinkSource links(model, cache, graph);
    cache.setIndexBuiltAhead(true);
    std::vector<bool> inWithTheDocs;
    QObject::connect(&model, &VaultBrowserModel::docsChanged, &links, [&] {
        links.rebuild();
        inWithTheDocs.push_back(cache.indexGeneration() == model.docsGeneration());
    });
    const qint64 before = VaultIndexWork::totals().searchEntries;
    ASSERT_TRUE(searched.scanned());
    ASSERT_EQ(inWithTheDocs, std::vector<bool> {true});
    model.setSearch(QStringLiteral("harbour"));
    model.filtered();
    EXPECT_FALSE(cache.waitingForIndex());
    ASSERT_TRUE(test::waitFor([&] { return model.answeredSearch() == QStringLiteral("harbour") && !cache.answerPending(); }));
    ASSERT_EQ(model.filtered().size(), 1);
    EXPECT_EQ(model.filtered().first().title, QStringLiteral("Note 1234"));
    ASSERT_TRUE(test::waitFor([&] { return links.indexStore().installedGeneration() == model.docsGeneration(); }));
    EXPECT_EQ(VaultIndexWork::totals().searchEntries - before, notes.size()) << "each note folded once";
    EXPECT_EQ(cache.indexBuildCount(), 0) << "no query built an index of its own";
}
