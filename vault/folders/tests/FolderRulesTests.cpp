#include "vault/folders/FolderBrowserTree.h"
#include "vault/folders/FolderCaseRename.h"
#include "vault/folders/FolderDisplayName.h"
#include "vault/folders/FolderMovePlan.h"
#include "vault/folders/FolderNameRule.h"
#include "vault/folders/FolderNoteCounts.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/MenuFolderCreateTarget.h"
#include "vault/folders/MoveDestinations.h"
#include "vault/folders/PhoneNotesFolder.h"
#include "vault/tests/VaultFixture.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString sevenDeep()
{
    return s("a/b/c/d/e/f/g");
}

VaultDoc doc(const char* folder, const char* origin = nullptr)
{
    VaultDoc d;
    d.folder = s(folder);
    if (origin)
        d.origin = s(origin);
    return d;
}

// The sidebar's nesting as its owner describes it: children under a listed parent, case-insensitively sorted.
QList<FolderBrowserTree::NestedRow> nest(const QStringList& identities)
{
    QList<FolderBrowserTree::NestedRow> out;
    QSet<QString> emitted;
    const auto parentOf = [](const QString& id) -> QString {
        QStringList parts = FolderText::components(id);
        if (parts.size() < 2)
            return {};
        parts.removeLast();
        return parts.join(u'/').toLower();
    };
    QSet<QString> listed;
    for (const QString& id : identities)
        listed.insert(id.toLower());
    std::function<void(const QString&, int)> visit = [&](const QString& id, int depth) {
        if (emitted.contains(id.toLower()))
            return;
        emitted.insert(id.toLower());
        out.append({id, depth});
        QStringList children;
        for (const QString& c : identities)
            if (parentOf(c) == id.toLower())
                children.append(c);
        std::stable_sort(children.begin(), children.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
        for (const QString& c : children)
            visit(c, depth + 1);
    };
    for (const QString& id : identities)
        if (parentOf(id).isEmpty() || !listed.contains(parentOf(id)))
            visit(id, 0);
    return out;
}

} // namespace

TEST(FolderNameRule, CheckAsATable)
{
    using C = FolderNameRefusal::Case;
    struct Case {
        QString name;
        std::optional<QString> parent;
        QStringList siblings;
        std::optional<QString> current;
        std::optional<QString> accepted;
        std::optional<FolderNameRefusal> refusal;
    } cases[] = {
        {s("   "), std::nullopt, {}, std::nullopt, std::nullopt, FolderNameRefusal::of(C::empty)},
        {s("Notes"), std::nullopt, {}, std::nullopt, std::nullopt, FolderNameRefusal::of(C::reserved, s("Notes"))},
        {s(" ATTACHMENTS "), s("Work"), {}, std::nullopt, std::nullopt,
            FolderNameRefusal::of(C::reserved, s("ATTACHMENTS"))},
        {s("manual"), s("Work"), {}, std::nullopt, std::nullopt, FolderNameRefusal::of(C::reserved, s("manual"))},
        {s("Phone Notes"), std::nullopt, {}, std::nullopt, std::nullopt,
            FolderNameRefusal::of(C::reserved, s("Phone Notes"))},
        {s("Phone Notes"), s(""), {}, std::nullopt, std::nullopt, FolderNameRefusal::of(C::reserved, s("Phone Notes"))},
        {s("Phone Notes"), s("Work"), {}, std::nullopt, s("Phone Notes"), std::nullopt},
        {s("a/b"), std::nullopt, {}, std::nullopt, std::nullopt, FolderNameRefusal::of(C::illegal)},
        {s(".x"), std::nullopt, {}, std::nullopt, std::nullopt, FolderNameRefusal::of(C::leadingDot)},
        {QString(41, u'x'), std::nullopt, {}, std::nullopt, std::nullopt, FolderNameRefusal::of(C::tooLong)},
        {s("x"), sevenDeep(), {}, std::nullopt, s("x"), std::nullopt},
        {s("x"), sevenDeep() + s("/h"), {}, std::nullopt, std::nullopt, FolderNameRefusal::of(C::tooDeep)},
        {s("x"), s("inbox/y/z/q/r/s/t/u"), {}, std::nullopt, std::nullopt, FolderNameRefusal::of(C::tooDeep)},
        {s("x"), s("inbox"), {}, std::nullopt, std::nullopt, FolderNameRefusal::of(C::parentCannotHost)},
        {s("work"), std::nullopt, {s("Work")}, s("Work"), s("work"), std::nullopt},
        {s("work"), std::nullopt, {s("Work")}, std::nullopt, std::nullopt, FolderNameRefusal::of(C::exists)},
        {s("Caf\xC3\xA9"), std::nullopt, {s("Cafe\xCC\x81")}, std::nullopt, std::nullopt,
            FolderNameRefusal::of(C::exists)},
        {s("  Plans "), std::nullopt, {s("Work")}, std::nullopt, s("Plans"), std::nullopt},
    };
    for (const Case& c : cases) {
        const FolderNameRule::Checked r = FolderNameRule::check(c.name, c.parent, c.siblings, c.current);
        if (c.accepted) {
            ASSERT_TRUE(r.isOk()) << qPrintable(c.name);
            EXPECT_EQ(r.value(), *c.accepted);
        } else {
            ASSERT_FALSE(r.isOk()) << qPrintable(c.name);
            EXPECT_EQ(r.error(), *c.refusal) << qPrintable(c.name);
        }
    }
}

TEST(FolderNameRule, Messages)
{
    using C = FolderNameRefusal::Case;
    EXPECT_FALSE(FolderNameRule::message(FolderNameRefusal::of(C::empty)));
    EXPECT_EQ(FolderNameRule::message(FolderNameRefusal::of(C::reserved, s("Notes"))),
        s("\u201CNotes\u201D is a built-in folder name. Pick another name."));
    const QString illegal = *FolderNameRule::message(FolderNameRefusal::of(C::illegal));
    EXPECT_EQ(illegal, s("Folder names can't use / \\ : * ? \" < > | or control characters."));
    EXPECT_EQ(illegal.toUtf8().size(), 63);
    EXPECT_EQ(FolderNameRule::message(FolderNameRefusal::of(C::tooDeep)), s("Folders can nest 8 levels deep at most."));
    EXPECT_EQ(FolderNameRule::builtInNames().size(), 11);
}

TEST(FolderNameSiblings, LeavesAndTheFoldersOnDisk)
{
    const QStringList ids {s("a"), s("a/b"), s("c")};
    EXPECT_EQ(FolderNameSiblings::leaves(std::nullopt, ids), (QStringList {s("a"), s("c")}));
    EXPECT_EQ(FolderNameSiblings::leaves(s(""), ids), (QStringList {s("a"), s("c")}));
    EXPECT_EQ(FolderNameSiblings::leaves(s("A"), ids), QStringList {s("b")});

    test::FixtureVault v;
    v.mkdir(s("Work/Clients"));
    v.mkdir(s(".hidden"));
    v.write(s("note.md"), "x");
    v.mkdir(s("Home"));
    QStringList top = FolderNameSiblings::onDisk(v.root, std::nullopt);
    top.sort();
    EXPECT_EQ(top, (QStringList {s("Home"), s("Work")}));
    EXPECT_EQ(FolderNameSiblings::onDisk(v.root, s("Work")), QStringList {s("Clients")});
    EXPECT_TRUE(FolderNameSiblings::onDisk(std::nullopt, std::nullopt).isEmpty());
    EXPECT_TRUE(FolderNameSiblings::onDisk(v.root, s("Missing")).isEmpty());
}

TEST(FolderCreateAndMove, MovesIntoAnExistingTopLevelFolderBeforeAnyNameCheck)
{
    using D = FolderCreateAndMove::Decision;
    EXPECT_EQ(FolderCreateAndMove::plan(s("Meetings"), {s("meetings")}), (D {D::Case::moveInto, s("meetings"), {}}));
    EXPECT_EQ(FolderCreateAndMove::plan(s("meetings"), {s("Work")}).refusal,
        FolderNameRefusal::of(FolderNameRefusal::Case::reserved, s("meetings")));
    EXPECT_EQ(FolderCreateAndMove::plan(s("  Ideas2 "), {s("Work")}), (D {D::Case::create, s("Ideas2"), {}}));
    EXPECT_EQ(FolderCreateAndMove::plan(s("a:b"), {s("a:b")}).kind, D::Case::refused);
}

TEST(FolderCaseRename, StepsThroughATemporaryNameForCaseOnlyRenames)
{
    using Step = FolderCaseRename::Step;
    const QSet<QString> taken {s("Renaming"), s("Renaming 2")};
    const auto isTaken = [&](const QString& id) { return taken.contains(id); };
    EXPECT_TRUE(FolderCaseRename::steps(s("Work"), s("Work"), isTaken).isEmpty());
    EXPECT_EQ(FolderCaseRename::steps(s("Work"), s("Jobs"), isTaken), (QList<Step> {{s("Work"), s("Jobs")}}));
    EXPECT_EQ(FolderCaseRename::steps(s("Work"), s("WORK"), isTaken),
        (QList<Step> {{s("Work"), s("Renaming 3")}, {s("Renaming 3"), s("WORK")}}));
    EXPECT_EQ(FolderCaseRename::steps(s("A/x"), s("A/X"), isTaken),
        (QList<Step> {{s("A/x"), s("A/Renaming")}, {s("A/Renaming"), s("A/X")}}));

    QStringList moves;
    const bool ok = FolderCaseRename::perform(
        FolderCaseRename::steps(s("Work"), s("WORK"), {}), [&](const QString& f, const QString& t) {
            moves << f + s(">") + t;
            return t != s("WORK");
        });
    EXPECT_FALSE(ok);
    EXPECT_EQ(moves, (QStringList {s("Work>Renaming"), s("Renaming>WORK"), s("Renaming>Work")}));
}

TEST(PhoneNotesFolder, CountsTheFolderAndItsSubfolders)
{
    const QHash<QString, int> memo {{s("phone notes"), 3}, {s("phone notes/old"), 2}, {s("work"), 9}};
    EXPECT_FALSE(PhoneNotesFolder::pinnedCount(false, {s("Phone Notes")}, memo));
    EXPECT_EQ(PhoneNotesFolder::pinnedCount(true, {s("Phone Notes")}, memo), 5);
    EXPECT_EQ(PhoneNotesFolder::pinnedCount(true, {}, memo), 5);
    EXPECT_EQ(PhoneNotesFolder::pinnedCount(true, {s("phone notes")}, {}), 0);
    EXPECT_FALSE(PhoneNotesFolder::pinnedCount(true, {s("Work")}, {{s("work"), 1}}));
}

TEST(FolderDisplayName, BuiltInFoldersGetTheirTitlesAtAnyDepth)
{
    EXPECT_EQ(FolderDisplayName::title(s("Work/Meetings")), s("Meetings"));
    EXPECT_EQ(FolderDisplayName::title(s("dictations")), s("Dictations"));
    EXPECT_EQ(FolderDisplayName::title(s("Clients")), s("Clients"));
    EXPECT_EQ(FolderDisplayName::title(s("attachments")), s("attachments"));
}

TEST(FolderMovePlan, PlanAsATable)
{
    using C = FolderMovePlan::Case;
    const QStringList existing {s("Work"), s("Work/Clients"), s("clients"), s("A/B/C/D"), s("d1/d2/d3/d4/d5/d6"),
        s("e1/e2/e3/e4/e5"), s("Workshop"), s("inbox")};
    struct Case {
        const char* source;
        std::optional<const char*> parent;
        C kind;
        const char* to;
    } cases[] = {
        {"Work", "Work/Clients", C::cycle, ""},
        {"Work", "work", C::cycle, ""},
        {"Work", "Workshop", C::move, "Workshop/Work"},
        {"Work/Clients", std::nullopt, C::collision, ""},
        {"Work/Clients", "work", C::unchanged, ""},
        {"Work/Clients", "", C::collision, ""},
        {"meetings", "Work", C::protectedFolder, ""},
        {"Work/meetings", "Workshop", C::move, "Workshop/meetings"},
        {"A/B", "d1/d2/d3/d4/d5/d6", C::tooDeep, ""},
        {"A/B", "e1/e2/e3/e4/e5", C::move, "e1/e2/e3/e4/e5/B"},
        {"   ", "Work", C::emptySource, ""},
        {"Workshop", "inbox", C::parentCannotHost, ""},
        {"Workshop", "Workshop", C::cycle, ""},
        {"e1/e2/e3/e4/e5", "d1/d2/d3", C::collision, ""},
    };
    for (const Case& c : cases) {
        const auto parent = c.parent ? std::optional<QString>(s(*c.parent)) : std::nullopt;
        const FolderMovePlan plan
            = FolderMovePlan::plan(s(c.source), parent, existing + QStringList {s("d1/d2/d3/e5")});
        EXPECT_EQ(plan.kind, c.kind) << c.source << " -> " << (c.parent ? *c.parent : "(top)");
        if (c.kind == C::move) {
            EXPECT_EQ(plan.from, FolderText::trimWhite(s(c.source)));
            EXPECT_EQ(plan.to, s(c.to));
        }
    }
    EXPECT_EQ(FolderMovePlan::plan(s("Work/Clients"), std::nullopt, {s("Work/Clients")}),
        (FolderMovePlan {C::move, s("Work/Clients"), s("Clients")}));
}

TEST(FolderReparentRegistration, FollowsTheMove)
{
    using C = FolderReparentRegistration::Case;
    EXPECT_EQ(FolderReparentRegistration::decide(s("Work"), s("Home/Work"), {s("work")}).kind, C::renameRegistered);
    EXPECT_EQ(FolderReparentRegistration::decide(s("Ideas2"), s("Home/Ideas2"), {s("Work")}),
        (FolderReparentRegistration {C::registerNew, {}, s("Home/Ideas2")}));
    EXPECT_EQ(FolderReparentRegistration::decide(s("Home/Old"), s("Old"), {}).kind, C::none);
}

TEST(FolderNoteCounts, DictationsCountOnlyInsideTheirFolder)
{
    const VaultDocs docs {doc("dictations/2024", "dictation"), doc("Work", "dictation"), doc("Work/Sub"),
        doc("Work/Sub", "typed"), doc(""), doc("Dictations"), doc("work")};
    const QHash<QString, int> counts = FolderNoteCounts::compute(docs);
    EXPECT_EQ(counts.value(s("dictations/2024")), 1);
    EXPECT_EQ(counts.value(s("work/sub")), 2);
    EXPECT_EQ(counts.value(s("work")), 1);
    EXPECT_EQ(counts.value(s("")), 1);
    EXPECT_EQ(counts.value(s("dictations")), 1);
    EXPECT_EQ(FolderNoteCounts::allNotesCount(docs), 4);
    EXPECT_EQ(FolderNoteCounts::totalCount(s("WORK"), docs), 2);
}

TEST(MoveDestinations, ListsSortedTargetsWithoutTheCurrentFolder)
{
    EXPECT_TRUE(MoveDestinations::list(s("Projects/Alpha"), {s("Work")}, std::nullopt).isEmpty());
    EXPECT_EQ(MoveDestinations::list(s("meetings"), {s("Work"), s("Home")}, s("Phone Notes")),
        (QStringList {s("Home"), s("Phone Notes"), s("Work"), s("dictations"), s("journal")}));
    EXPECT_EQ(MoveDestinations::list(s("Phone Notes"), {}, s("phone notes")),
        (QStringList {s("dictations"), s("journal"), s("meetings")}));
    EXPECT_EQ(MoveDestinations::list(s("Work"), {s("Work"), s("work")}, std::nullopt),
        (QStringList {s("dictations"), s("journal"), s("meetings"), s("work")}));
}

TEST(MoveDestinations, DecidesWhereAMovedOrDroppedNoteGoes)
{
    using C = NoteMoveDecision::Case;
    const QStringList offered {s("Work"), s("dictations"), s("journal")};
    const QStringList library {s("meetings"), s("Work"), s("Work/Clients"), s("inbox"), s("projects/alpha")};
    const QStringList menu {};
    struct Row {
        const char* current;
        const char* destination;
        const QStringList& folders;
        NoteMoveDecision expected;
    };
    const Row rows[] {
        {"meetings", "Work", menu, {C::move, s("Work")}},
        {"meetings", " journal\n", menu, {C::move, s("journal")}},
        // Rows a drop can land on that the menu never offers.
        {"meetings", "Work/Clients", library, {C::move, s("Work/Clients")}},
        {"meetings", "inbox", library, {C::move, s("inbox")}},
        {"meetings", "work/CLIENTS", library, {C::move, s("Work/Clients")}},
        {"meetings", "Work/Clients", menu, {C::unknownFolder, {}}},
        {"meetings", "Gone", library, {C::unknownFolder, {}}},
        {"Work", "", library, {C::unknownFolder, {}}},
        {"Work", "Work ", library, {C::unchanged, {}}},
        {"Work/Clients", "work/clients", library, {C::unchanged, {}}},
        {"projects/alpha", "projects/alpha", library, {C::unchanged, {}}},
        {"Projects/Alpha", "Work", library, {C::projectNote, {}}},
        {"meetings", "projects/alpha", library, {C::projectNote, {}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MoveDestinations::decide(s(row.current), s(row.destination), offered, row.folders), row.expected)
            << row.current << " -> " << row.destination;
}

TEST(MenuFolderCreateTarget, ResolvesWhereFoldersAreCreated)
{
    using Sel = MenuFolderCreateTarget::Selection;
    using T = MenuFolderCreateTarget::Target;
    const Sel atRoot = MenuFolderCreateTarget::resolve(std::nullopt, s(""));
    EXPECT_EQ(atRoot, (Sel {Sel::Case::note, std::nullopt}));
    EXPECT_EQ(MenuFolderCreateTarget::decideNewSubfolder(atRoot, 8).kind, T::Case::topLevel);
    EXPECT_EQ(MenuFolderCreateTarget::resolve(s("Work"), s("Home")), (Sel {Sel::Case::folder, s("Work")}));
    const T none
        = MenuFolderCreateTarget::decideNewSubfolder(MenuFolderCreateTarget::resolve(std::nullopt, std::nullopt), 8);
    EXPECT_EQ(none, (T {T::Case::unavailable, {}, T::Reason::nothingSelected}));
    EXPECT_EQ(MenuFolderCreateTarget::decideNewSubfolder({Sel::Case::folder, sevenDeep()}, 8).kind, T::Case::inside);
    EXPECT_EQ(MenuFolderCreateTarget::decideNewSubfolder({Sel::Case::note, sevenDeep() + s("/h")}, 8),
        (T {T::Case::unavailable, {}, T::Reason::atDepthLimit}));
}

TEST(FolderBrowserTree, BuildsThePickerTree)
{
    const QList<FolderBrowserTree::Node> nodes
        = FolderBrowserTree::build({s("Work"), s("work/Plans"), s("Inbox")}, {s("WORK")}, nest);
    ASSERT_EQ(nodes.size(), 3);
    EXPECT_EQ(nodes[0], FolderBrowserTree::Node {});
    EXPECT_EQ(nodes[1], (FolderBrowserTree::Node {s("Work"), s("Work"), 0, true, s("Work")}));
    EXPECT_EQ(nodes[2], (FolderBrowserTree::Node {s("work/Plans"), s("work/Plans"), 1, false, s("Plans")}));

    const QList<FolderBrowserTree::Node> filtered
        = FolderBrowserTree::build({s(".git"), s("a/.cache"), s("Manual/x"), s("Attachments"), s("a\\b"), s("   "),
                                       s("//"), s("  Spaced  "), s("a/b/c")},
            {}, nest);
    ASSERT_EQ(filtered.size(), 3);
    // A folder whose parent is not listed is a root of its own, always visible.
    EXPECT_EQ(filtered[1], (FolderBrowserTree::Node {s("a/b/c"), s("a/b/c"), 0, false, s("c")}));
    EXPECT_EQ(filtered[2].identity, s("Spaced"));

    const QList<FolderBrowserTree::Node> tree
        = FolderBrowserTree::build({s("a"), s("a/b"), s("a/b/c"), s("x/y/z")}, {}, nest);
    const auto visible = [&](const QSet<QString>& expanded) {
        QStringList ids;
        for (const auto& n : FolderBrowserTree::visibleNodes(tree, expanded))
            ids << n.identity;
        return ids;
    };
    EXPECT_EQ(visible({}), (QStringList {s(""), s("a"), s("x/y/z")}));
    EXPECT_EQ(visible({s("A")}), (QStringList {s(""), s("a"), s("a/b"), s("x/y/z")}));
    EXPECT_EQ(visible({s("A"), s("a/B")}), (QStringList {s(""), s("a"), s("a/b"), s("a/b/c"), s("x/y/z")}));
}

TEST(FolderBrowserCreate, ChecksTheTypedPath)
{
    using C = FolderBrowserCreate::Case;
    EXPECT_EQ(FolderBrowserCreate::plan(std::nullopt, s("x")), FolderBrowserCreate::plan(s(""), s("x")));
    EXPECT_EQ(FolderBrowserCreate::plan(s("Meetings"), s("Standup")).identity, s("meetings/Standup"));
    EXPECT_EQ(FolderBrowserCreate::plan(s("inbox"), s("x")),
        (FolderBrowserCreate {C::rejected, {}, NotebookPathRejection::parentCannotHost}));
    EXPECT_EQ(FolderBrowserCreate::plan(std::nullopt, s("ideas")).rejection, NotebookPathRejection::invalidName);
}

TEST(FolderCanvasRows, DirectChildrenWithInclusiveCounts)
{
    const QHash<QString, int> counts {{s("projects/a"), 2}, {s("Projects/A/deep"), 3}, {s("projects/b/c"), 4}};
    const QList<FolderCanvasRows::Row> rows = FolderCanvasRows::compute(
        s("Projects"), {s("projects/A"), s("Projects/b/c"), s("Projectsx/d"), s("PROJECTS/a")}, counts, false);
    EXPECT_EQ(rows, (QList<FolderCanvasRows::Row> {{s("projects/A"), s("A"), 5}}));
    EXPECT_TRUE(FolderCanvasRows::compute(s("Projects"), {s("projects/A")}, counts, true).isEmpty());

    const QList<FolderCanvasRows::Row> sorted
        = FolderCanvasRows::compute(s("f"), {s("f/c"), s("f/a"), s("f/B")}, {}, false);
    EXPECT_EQ(sorted[0].displayName, s("a"));
    EXPECT_EQ(sorted[1].displayName, s("B"));
    EXPECT_EQ(sorted[2].displayName, s("c"));
}

TEST(DiskFolderRows, DropsDeepHiddenAttachmentsAndCaseDuplicates)
{
    EXPECT_EQ(
        DiskFolderRows::visibleIdentities(
            {s("1/2/3/4/5/6/7/8/9"), s("x/.trash"), s("Attachments/2024"), s("A/b"), s("a/B"), s("ok"), s("")}, 8),
        (QStringList {s("A/b"), s("ok")}));
}

TEST(FolderRowDropPayload, ParsesTheTwoPrefixes)
{
    using C = FolderRowDropPayload::Case;
    EXPECT_EQ(FolderRowDropPayload::parse(s("note-id:/v/a.md")), (FolderRowDropPayload {C::note, s("/v/a.md")}));
    EXPECT_EQ(FolderRowDropPayload::parse(s("folder-id:a/b")), (FolderRowDropPayload {C::folder, s("a/b")}));
    EXPECT_EQ(FolderRowDropPayload::parse(s("note-id:")).kind, C::unrecognized);
    EXPECT_EQ(FolderRowDropPayload::parse(s(" note-id:x")).kind, C::unrecognized);
    EXPECT_EQ(FolderRowDropPayload::parse(s("Note-id:x")).kind, C::unrecognized);
    EXPECT_EQ(FolderRowDropPayload::parse(s("folder-id: a ")).value, s(" a "));
}
