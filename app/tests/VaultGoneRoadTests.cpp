// A vault folder that is gone: renamed between two launches, the program says where the vault was and offers
// Settings' folder choice, and makes nothing at the old place; moved back, its notes show again; renamed while the
// program runs, the same. Beside the road, every writer of the vault's files refuses to make the vault folder again.
#include "app/tests/VaultRoadFixture.h"
#include "editor/blocks/FoldMemory.h"
#include "graph/GraphExport.h"
#include "graph/GraphLayoutCache.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/paths/VaultIdentity.h"
#include "search/RetrievalIndex.h"
#include "secondbrain/SecondBrainTree.h"
#include "semantic/SemanticIndexStore.h"
#include "tasks/ManualTaskEntry.h"
#include "vault/VaultNote.h"
#include "vault/notes/VaultWriter.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using vaultcrypto::VaultLockState;

namespace {

VaultNote plannedNote(const QString& title)
{
    VaultNote note;
    note.title = title;
    note.folder = QStringLiteral("inbox");
    note.body = QStringLiteral("The harbour walk starts at the lighthouse.");
    return note;
}

// Each writer of the vault's own files, handed a vault whose folder is not there.
TEST(VaultGoneWriters, NoWriterMakesTheVaultFolderAgain)
{
    const QString parent = test::makeTempDir(QStringLiteral("vaults"));
    const QString root = parent + QStringLiteral("/Notes");
    const VaultLockState plain = VaultLockState::plaintext();
    const QString iso = QStringLiteral("2026-11-03T09:15:00Z");
    const struct {
        const char* writer;
        std::function<void()> write;
    } writers[] = {
        {"a filed dictation", [&] { VaultWriter::writeLocal(plannedNote("Harbour plan"), root, iso, {}); }},
        {"the daily note", [&] { VaultWriter::appendToDailyNote(root, "2026-11-03", "09:15", "Harbour", "A walk"); }},
        {"a manual task",
            [&] { VaultWriter::appendManualTask("- [ ] Call the pier", TaskPageKind::actionItems, root, iso); }},
        {"an attachment", [&] { VaultWriter::writeAttachment("png", "map.png", root); }},
        {"graph.json", [&] { GraphPersistPolicy::persist(VaultGraph {}, iso, root, plain); }},
        {"retrieval.json", [&] { RetrievalPersistPolicy::persist(RetrievalIndex {}, root, std::nullopt, plain); }},
        {"the semantic index", [&] { SemanticIndexStore::persist(SemanticIndex {}, root, plain); }},
        {"the graph's layout",
            [&] {
                GraphLayoutCache cache;
                cache.store({{QStringLiteral("a"), {1, 2}}}, 7, true);
                cache.persistToDisk(root, plain);
            }},
        {"fold memory",
            [&] { FoldMemoryStore(root, [] { return VaultLockState::plaintext(); }).save({"h1"}, "a.md"); }},
        {"the vault's identity", [&] { VaultIdentity::ensure(root); }},
        {"the vault's key file", [&] { vaultcrypto::VaultKeyFile::write("wrapped", root); }},
        {"the Second Brain's tree",
            [&] {
                SecondBrainScaffolder::execute({{QStringLiteral("second-brain/wiki")}, {}}, root, plain);
            }},
    };
    for (const auto& w : writers) {
        w.write();
        EXPECT_FALSE(QFileInfo::exists(root)) << w.writer << " made the vault folder again";
        QDir(root).removeRecursively();
    }
    // The same writers inside a vault that is there still make their folders.
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(VaultWriter::writeLocal(plannedNote("Harbour plan"), root, iso, {}));
    EXPECT_TRUE(GraphPersistPolicy::persist(VaultGraph {}, iso, root, plain));
    EXPECT_TRUE(QFileInfo::exists(GraphPersistPolicy::graphPath(root)));
}

class VaultGoneRoad : public VaultRoadBase<::testing::TestWithParam<const char*>> {
protected:
    void SetUp() override
    {
        startDesk();
        parent = test::makeTempDir(QStringLiteral("vaults"));
        vault = parent + QStringLiteral("/Notes");
        moved = parent + QStringLiteral("/Notes (old)");
        ASSERT_TRUE(QDir().mkpath(vault));
        ASSERT_TRUE(VaultWriter::writeLocal(
            plannedNote(QStringLiteral("Harbour plan")), vault, QStringLiteral("2026-11-03T09:15:00Z"), {}));
    }
    void launchOn() { launch(vault, "browser", {}, QJsonObject {{"appearance", QString::fromLatin1(GetParam())}}); }
    // The sidebar's All Notes, until the planted note's row shows.
    bool listsThePlantedNote()
    {
        const auto allNotes = [](const Shown& s) {
            return (s.kind == QLatin1String("item") || s.kind == QLatin1String("widget")) && s.name == "All Notes";
        };
        return test::waitFor(
            [&] {
                if (const auto entry = app->map().first(allNotes))
                    desk->click(entry->center());
                return app->waitShown(noteRow(QStringLiteral("Harbour plan")), uiBudget(3000)).has_value();
            },
            uiBudget(30000));
    }
    bool showsGonePage() { return app->waitShown(object(QStringLiteral("vaultGone")), uiBudget(20000)).has_value(); }
    // The gone page's message, once it names the vault's old place.
    std::optional<Shown> goneMessage()
    {
        return app->waitShown(
            [&](const Shown& s) {
                return object(QStringLiteral("emptyStateMessage"))(s) && s.text.contains(vault + QStringLiteral(","));
            },
            uiBudget(20000));
    }
    // Kept in TOLLVANE_ROAD_SHOTS when that names a folder, for a person to look at.
    void keepShot(const QString& name)
    {
        const QString kept = qEnvironmentVariable("TOLLVANE_ROAD_SHOTS");
        const auto window = app->mainWindow();
        if (kept.isEmpty() || !window)
            return;
        desk->shot(window->window.toUInt(nullptr, 16))
            .save(
                kept + QLatin1Char('/') + name + QLatin1Char('-') + QLatin1String(GetParam()) + QStringLiteral(".png"));
    }

    QString parent, vault, moved;
};

TEST_P(VaultGoneRoad, AVaultRenamedAwayIsSaidToBeGoneAndTakenUpAgainWhenBack)
{
    launchOn();
    ASSERT_TRUE(listsThePlantedNote()) << app->dump();
    // The first launch keeps its derived files beside the notes: the next one would write them again.
    ASSERT_TRUE(
        test::waitFor([&] { return QFileInfo::exists(GraphPersistPolicy::graphPath(vault)); }, uiBudget(30000)));
    ASSERT_TRUE(app->quit());

    // Renamed between two launches: the window says where the vault was and makes nothing there.
    ASSERT_TRUE(QDir().rename(vault, moved));
    launchOn();
    // The launch's jobs have had their turn once the graph index has tried the files beside the notes.
    EXPECT_TRUE(test::waitFor(
        [&] {
            return QFileInfo::exists(vault)
                || launchLog().contains(QStringLiteral("graph index: the vault folder %1 is not there").arg(vault));
        },
        uiBudget(60000)));
    EXPECT_FALSE(QFileInfo::exists(vault)) << "the vault folder was made again";
    ASSERT_TRUE(showsGonePage()) << app->dump();
    ASSERT_TRUE(goneMessage()) << app->dump();
    EXPECT_TRUE(shows("browser"));
    keepShot(QStringLiteral("vault-gone"));

    // Moved back: the notes show again.
    ASSERT_TRUE(QDir().rename(moved, vault));
    ASSERT_TRUE(listsThePlantedNote()) << app->dump();
    EXPECT_TRUE(app->waitGone(object(QStringLiteral("vaultGone")), uiBudget(5000)));

    // Renamed while the program runs: gone again, and its action opens the folder choice of Settings.
    ASSERT_TRUE(QDir().rename(vault, moved));
    ASSERT_TRUE(showsGonePage()) << app->dump();
    clickOn(widgetWithText(QStringLiteral("Open Settings")), "Open Settings");
    const auto field = app->waitShown(object(QStringLiteral("vaultFolderField")), uiBudget(20000));
    ASSERT_TRUE(field) << app->dump();
    EXPECT_EQ(field->text, vault);
    EXPECT_TRUE(app->map().first(widgetWithText(QStringLiteral("Choose…"))));
    EXPECT_FALSE(QFileInfo::exists(vault)) << "the vault folder was made again";
}

INSTANTIATE_TEST_SUITE_P(Appearance, VaultGoneRoad, ::testing::Values("light", "dark"));

} // namespace
