#include "vault/browser/ActionItemsModel.h"
#include "vault/browser/TaskNoteWrite.h"
#include "vault/browser/VaultBrowserModel.h"

#include "tasks/tests/SourcedTaskFixture.h"

#include "platform/settings/UserDefaults.h"
#include "vault/VaultTaskFold.h"
#include "vault/folders/SidebarStateStore.h"
#include "vault/notes/tests/NotesFixture.h"

#include <gtest/gtest.h>

namespace tollvane {

namespace {

const QTimeZone kModelZone("Europe/Berlin");
const QDateTime kModelNoon(QDate(2025, 3, 5), QTime(12, 0), kModelZone);

SourcedTask openTask(const QString& id, std::optional<QDateTime> due = std::nullopt, const QString& folder = "meetings")
{
    return test::sourcedTask(id, due, folder);
}

} // namespace

TEST(ActionItemsModel, TheVisibleTasksListSettlingTicksOnceAndDatedBeforeUndated)
{
    ActionItemsModel model;
    int generations = 0;
    QObject::connect(&model, &ActionItemsModel::generationChanged, [&] { ++generations; });
    const SourcedTask ticked = openTask("a#1", kModelNoon.addDays(1));
    const SourcedTask leaving = openTask("b#1");
    const SourcedTask gone = openTask("c#1");
    model.sync(
        {openTask("u#1"), ticked, openTask("d#1", kModelNoon)}, {ticked, leaving, gone}, {ticked.id, leaving.id}, {});
    EXPECT_EQ(generations, 1);
    EXPECT_EQ(test::taskIDs(model.visibleTasks()), (QStringList {"d#1", "a#1", "b#1", "u#1"}));
    model.visibleTasks();
    EXPECT_EQ(model.foldCount(), 1) << "folded once per generation";

    const auto& page = model.page(ActionItemViewFilter::View::open, {}, {}, kModelNoon, kModelZone);
    EXPECT_EQ(page.openCount, 2) << "ticked tasks leave the summary count, whether listed or not";
    EXPECT_EQ(page.groupOpenCounts.value("due.thisWeek"), 0);
    EXPECT_EQ(page.groupOpenCounts.value("due.today"), 1);
}

TEST(ActionItemsModel, APageIsKeptUntilAnInputChangesAndCountsDoNotDependOnTheView)
{
    ActionItemsModel model;
    SourcedTask done = openTask("x#1");
    done.doneOn = "2025-03-01";
    model.sync(
        {openTask("a#1", kModelNoon.addDays(-1)), openTask("a#2"), openTask("b#1", kModelNoon.addDays(3), "manual")},
        {}, {}, {done});
    using V = ActionItemViewFilter::View;
    const qint64 first = model.page(V::open, {}, {}, kModelNoon, kModelZone).serial;
    EXPECT_EQ(model.page(V::open, {}, {}, kModelNoon, kModelZone).serial, first);
    EXPECT_EQ(model.page(V::open, {}, {}, kModelNoon.addSecs(3600), kModelZone).serial, first) << "same day";

    ActionItemDisplayOptions byPriority;
    byPriority.groupBy = ActionItemDisplayOptions::GroupBy::priority;
    const struct {
        const char* what;
        std::function<qint64()> serial;
    } changes[] = {
        {"another day", [&] { return model.page(V::open, {}, {}, kModelNoon.addDays(1), kModelZone).serial; }},
        {"another zone", [&] { return model.page(V::open, {}, {}, kModelNoon, QTimeZone("Asia/Tokyo")).serial; }},
        {"an option", [&] { return model.page(V::open, byPriority, {}, kModelNoon, kModelZone).serial; }},
        {"a hidden id", [&] { return model.page(V::open, {}, {"a#2"}, kModelNoon, kModelZone).serial; }},
    };
    qint64 last = first;
    for (const auto& c : changes) {
        const qint64 serial = c.serial();
        EXPECT_GT(serial, last) << c.what;
        last = serial;
    }

    for (V view : ActionItemViewFilter::allViews()) {
        const auto& page = model.page(view, {}, {}, kModelNoon, kModelZone);
        EXPECT_EQ(page.openCount, 3);
        EXPECT_EQ(page.noteCount, 2);
        EXPECT_EQ(page.groups.isEmpty(), view == V::done);
        EXPECT_FALSE(page.hasNoRows);
    }
    EXPECT_EQ(test::taskIDs(model.page(V::done, {}, {}, kModelNoon, kModelZone).doneRows), QStringList {"x#1"});
    EXPECT_TRUE(model.page(V::done, {}, {"x#1"}, kModelNoon, kModelZone).hasNoRows);

    const auto& page = model.page(V::open, {}, {}, kModelNoon, kModelZone);
    const QStringList& order = model.visibleOrder(
        page, ActionItemDisplayOptions::defaultCollapsed(), ActionItemDisplayOptions::Layout::list);
    EXPECT_EQ(order, (QStringList {"a#1", "b#1"})) << "the undated group starts collapsed";
    EXPECT_EQ(
        &model.visibleOrder(page, ActionItemDisplayOptions::defaultCollapsed(), ActionItemDisplayOptions::Layout::list),
        &order);

    model.sync({}, {}, {}, {});
    EXPECT_TRUE(model.page(V::open, {}, {}, kModelNoon, kModelZone).hasNoRows);
}

TEST(ActionItemsModel, OwnersLineCountsAndTheAgentIndex)
{
    ActionItemsModel model;
    SourcedTask me = openTask("a#1");
    me.owner = "me";
    SourcedTask capital = openTask("a#2");
    capital.owner = "Me";
    SourcedTask spaced = openTask("a#3");
    spaced.owner = " me";
    spaced.rawLine = "\t- [ ] a#1";
    SourcedTask done = openTask("b#1");
    done.owner = "ann";
    done.rawLine = "  - [ ] a#1  ";
    model.sync({me, capital, spaced}, {}, {}, {done});
    EXPECT_EQ(model.assigneeSuggestions(), (QStringList {"me", " me", "Me", "ann"}));
    EXPECT_EQ(model.taskLineCounts().value("- [ ] a#1"), 3);
    EXPECT_EQ(test::taskIDs(model.grouped().first), (QStringList {"a#1", "a#2", "a#3"}));

    ActionItemsModel empty;
    EXPECT_EQ(empty.assigneeSuggestions(), QStringList {"me"});

    int runs = 0;
    model.setAgentIndexer([&](const VaultDocs& docs) {
        ++runs;
        QHash<QString, QString> index;
        for (const VaultDoc& doc : docs)
            if (doc.createdBy)
                index.insert(doc.path, *doc.createdBy);
        return index;
    });
    VaultDoc written;
    written.path = "/v/meetings/m.md";
    written.createdBy = "agent";
    model.setDocs({written});
    EXPECT_EQ(model.agentBySourcePath().value(written.path), "agent");
    model.agentBySourcePath();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(model.agentIndexBuildCount(), 1);
}

// An outside change handed over with the notes it names: the agents' map follows those notes instead of indexing
// every note again, and reads as a map made afresh; a hand-over that names nothing makes it again on the next read.
TEST(ActionItemsModel, TheAgentsMapFollowsTheNotesAChangeNamesWithoutReadingEveryNote)
{
    VaultDocs docs;
    for (int i = 0; i < 3000; ++i) {
        VaultDoc doc;
        doc.path = QStringLiteral("/v/n%1.md").arg(i);
        if (i % 3 == 0)
            doc.createdBy = i % 2 ? QStringLiteral("codex") : QStringLiteral("claude");
        docs.append(doc);
    }
    qsizetype read = 0;
    const auto indexer = [&](const VaultDocs& some) {
        read += some.size();
        QHash<QString, QString> index;
        for (const VaultDoc& doc : some)
            if (doc.createdBy)
                index.insert(doc.path, *doc.createdBy);
        return index;
    };
    ActionItemsModel model;
    model.setAgentIndexer(indexer);
    model.setDocs(docs);
    EXPECT_EQ(model.agentBySourcePath().size(), 1000);
    EXPECT_EQ(read, 3000);

    // One note written by an agent now, one no longer, one gone and one new.
    VaultDocs next = docs;
    const VaultDoc oldFirst = next[1], oldSecond = next[3], gone = next[6];
    next[1].createdBy = QStringLiteral("gemini");
    next[3].createdBy.reset();
    next.removeAt(6);
    VaultDoc added;
    added.path = QStringLiteral("/v/new.md");
    added.createdBy = QStringLiteral("cursor");
    next.append(added);
    model.setDocs(next, std::pair {VaultDocs {oldFirst, oldSecond, gone}, VaultDocs {next[1], next[3], added}});
    const QHash<QString, QString> followed = model.agentBySourcePath();
    EXPECT_EQ(read, 3003) << "the change's three notes now, not every note";
    EXPECT_EQ(model.agentIndexBuildCount(), 1);
    EXPECT_EQ(followed, indexer(next));
    EXPECT_EQ(followed.value("/v/n1.md"), "gemini");
    EXPECT_FALSE(followed.contains("/v/n3.md") || followed.contains("/v/n6.md"));

    read = 0;
    model.setDocs(docs);
    EXPECT_EQ(model.agentBySourcePath(), indexer(docs));
    EXPECT_EQ(read, 6000);
    EXPECT_EQ(model.agentIndexBuildCount(), 2);
}

// A note written from outside reaches the window's agents' map with the rescan's own notes only.
TEST(ActionItemsModel, AnOutsideChangeReachesTheAgentsMapThroughItsNotesAlone)
{
    test::NotesVault vault;
    for (int i = 0; i < 300; ++i)
        vault.write(QStringLiteral("Area/Note %1.md").arg(i), i % 10 ? "x\n" : "---\ncreated_by: claude\n---\nx\n");
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    qsizetype read = 0;
    model.actionItems().setAgentIndexer([&](const VaultDocs& docs) {
        read += docs.size();
        QHash<QString, QString> index;
        for (const VaultDoc& doc : docs)
            if (doc.createdBy)
                index.insert(doc.path, *doc.createdBy);
        return index;
    });
    const auto loaded = [&](qsizetype notes) {
        model.reload();
        return test::waitFor([&] { return model.docs().size() == notes && model.reloadsInFlight() == 0; });
    };
    ASSERT_TRUE(loaded(300));
    EXPECT_EQ(model.actionItems().agentBySourcePath().size(), 30);
    read = 0;
    const QString written = vault.write("Area/Outside.md", "---\ncreated_by: codex\n---\nx\n");
    ASSERT_TRUE(loaded(301));
    EXPECT_EQ(model.actionItems().agentBySourcePath().value(written), "codex");
    EXPECT_LT(read, 10) << "the change indexed every note again";
    EXPECT_EQ(model.actionItems().agentIndexBuildCount(), 1);
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
}

// A check-off reads the note, then writes it whole: whatever landed on disk in between must survive.
TEST(TaskNoteWrite, ANoteEditedBetweenReadAndWriteIsPlannedAgainNeverOverwritten)
{
    test::NotesVault vault;
    const QString path = vault.write("meetings/Sync.md", QString("- [ ] one\n- [ ] two\n"));
    const VaultLibrary::BulkCheckboxPlan plan = VaultLibrary::BulkCheckboxPlan::make({[&] {
        SourcedTask t = openTask("one");
        t.sourcePath = path;
        t.checkboxOrdinal = 0;
        t.rawLine = "- [ ] one";
        return t;
    }()});
    const auto tick = [&](const QString& raw) -> std::optional<QString> {
        const auto applied = VaultLibrary::BulkCheckboxPlan::apply(plan.files[0], raw, QString("2025-03-05"));
        return applied ? std::optional<QString>(applied->text) : std::nullopt;
    };

    const auto outcome = TaskNoteWrite::edit(path, tick, [&](int attempt) {
        if (attempt == 0)
            vault.write("meetings/Sync.md", QString("- [ ] zero\n- [ ] one\n- [ ] two\n"));
    });
    EXPECT_EQ(outcome, TaskNoteWrite::Outcome::written);
    EXPECT_TRUE(vault.text("meetings/Sync.md").contains("- [ ] zero\n- [x] one ✅ 2025-03-05\n- [ ] two"))
        << vault.text("meetings/Sync.md").toStdString();

    vault.write("meetings/Sync.md", QString("- [ ] one\n"));
    int edits = 0;
    const auto busy = TaskNoteWrite::edit(path, tick,
        [&](int attempt) { vault.write("meetings/Sync.md", QString("- [ ] one\nedit %1\n").arg(++edits)); });
    EXPECT_EQ(busy, TaskNoteWrite::Outcome::changedOnDisk) << "planned once more, then given up";
    EXPECT_EQ(vault.text("meetings/Sync.md"), "- [ ] one\nedit 2\n");

    vault.write("meetings/Sync.md", QString("- [x] one\n"));
    EXPECT_EQ(TaskNoteWrite::edit(path, tick), TaskNoteWrite::Outcome::nothingToChange);
    EXPECT_EQ(TaskNoteWrite::edit(vault.path("meetings/Gone.md"), tick), TaskNoteWrite::Outcome::failed);
}

} // namespace tollvane
