#include "packages/TollvaneVaultCrypto/VaultCeremonyRun.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultMigration.h"
#include "packages/TollvaneVaultCrypto/VaultSidecarReconciler.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vaultcrypto;
using namespace vaultcrypto::test;
using tollvane::SecureBytes;
using State = VaultMigrationEntryState;
using Step = VaultMigrationStep;
using RunCase = VaultMigrationRunFailure::Case;
using Action = VaultSidecarReconciler::Action;

namespace {

const SecureBytes kMigKey = keyOf(9);
constexpr qint64 kMigPlenty = qint64(1) << 40;

QByteArray migSealed(const QByteArray& text, const SecureBytes& key = kMigKey)
{
    return VaultCryptoEnvelope::seal(text, key).value();
}
QByteArray migOpened(const QString& path)
{
    const auto out = VaultCryptoEnvelope::open(readFile(path), kMigKey);
    return out ? out.value() : QByteArray("<not sealed>");
}
QString migVault()
{
    return tollvane::test::makeTempDir(QStringLiteral("migration"));
}
QStringList migFiles(const QString& root)
{
    return snapshot(root).keys();
}

// Listing a chosen folder fails, as one unreadable for a moment does (root reads every folder).
class UnlistableFolder : public VaultFileSystem {
public:
    QString folder;
    QStringList enumerate(const QString& root, const std::function<bool(const TreeEntry&)>& visit) const override
    {
        QStringList failed = VaultFileSystem::enumerate(root, [&](const TreeEntry& e) {
            if (e.isFolder && e.path == folder) {
                return false;
            }
            return visit(e);
        });
        failed << folder;
        return failed;
    }
};

} // namespace

TEST(VaultMigrationPlanner, OrdersStepsCountsBytesAndRefusesBelowTheNeed)
{
    const QList<VaultMigrationEntry> entries {{QStringLiteral("c"), State::bothPresent, 500, 572},
        {QStringLiteral("a"), State::plaintextOnly, 1000, 0}, {QStringLiteral("b"), State::sealedOnly, 0, 300}};
    const QStringList temps {QStringLiteral("z.mdlock.quontmp")};
    const qint64 needed = 1072 + VaultMigrationPlanner::safetyMarginBytes;
    const auto ok = VaultMigrationPlanner::plan(VaultMigrationDirection::encrypt, entries, temps, needed);
    ASSERT_TRUE(ok.isOk());
    EXPECT_EQ(ok.plan().steps,
        (QList<Step> {Step::removeTemporaryFile(temps[0]), Step::seal(QStringLiteral("a")),
            Step::removeStrandedPlaintext(QStringLiteral("c"))}));
    EXPECT_EQ(ok.plan().alreadyDone, 1);
    EXPECT_EQ(ok.plan().bytesToWrite, 1072);
    EXPECT_EQ(ok.plan().netGrowthBytes, -428);
    EXPECT_EQ(ok.plan().pendingNoteCount(), 2);
    const auto refused = VaultMigrationPlanner::plan(VaultMigrationDirection::encrypt, entries, temps, needed - 1);
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(refused.refusal(), (VaultMigrationPreflight::InsufficientFreeSpace {needed, needed - 1}));

    // Decrypting: a sealed note shorter than the overhead writes nothing; stems differing in case stay apart.
    const auto back = VaultMigrationPlanner::plan(VaultMigrationDirection::decrypt,
        {{QStringLiteral("b"), State::sealedOnly, 0, 50}, {QStringLiteral("B"), State::bothPresent, 10, 82},
            {QStringLiteral("a"), State::plaintextOnly, 9, 0}},
        {}, kMigPlenty);
    EXPECT_EQ(back.plan().steps,
        (QList<Step> {Step::removeStrandedSealed(QStringLiteral("B")), Step::unseal(QStringLiteral("b"))}));
    EXPECT_EQ(back.plan().bytesToWrite, 0);
    EXPECT_EQ(back.plan().netGrowthBytes, -82);
    EXPECT_EQ(back.plan().alreadyDone, 1);
    const auto empty = VaultMigrationPlanner::plan(VaultMigrationDirection::encrypt, {}, {}, 0);
    EXPECT_EQ(empty.refusal().needed, VaultMigrationPlanner::safetyMarginBytes);
}

TEST(VaultMigrationRunner, ScansNotesOfEveryCaseAndSkipsAttachmentsStrayCopiesAndLinks)
{
    const QString root = migVault();
    writeFile(root + QStringLiteral("/a.md"), "alpha");
    writeFile(root + QStringLiteral("/b.txt"), "not a note");
    writeFile(root + QStringLiteral("/Upper.MD"), "shouting");
    writeFile(root + QStringLiteral("/c.mdlock.quontmp"), "half");
    writeFile(root + QStringLiteral("/attachments/x.md"), "attached");
    writeFile(root + QStringLiteral("/attachments/y.mdlock"), migSealed("y"));
    writeFile(root + QStringLiteral("/attachments/z.mdlock"), migSealed("z"));
    writeFile(root + QStringLiteral("/attachments/z.md"), "z");
    writeFile(root + QStringLiteral("/.tollvane/stray-encrypted-copies/1/s.mdlock"), migSealed("s"));
    writeFile(root + QStringLiteral("/.hidden/h.md"), "hidden");
    writeFile(root + QStringLiteral("/.tollvane/AGENTS.md"), "the application's own");
    writeFile(root + QStringLiteral("/Deep/.tollvane/n.md"), "a note");
    const QString outside = migVault();
    writeFile(outside + QStringLiteral("/elsewhere.md"), "not this vault's");
    QFile::link(outside + QStringLiteral("/elsewhere.md"), root + QStringLiteral("/link.md"));
    QFile::link(outside + QStringLiteral("/elsewhere.md"), root + QStringLiteral("/a.MD")); // a's twin by name
    QFile::link(outside, root + QStringLiteral("/linked-folder"));

    const auto scan = VaultMigrationRunner::scan(root);
    EXPECT_EQ(scan.entries,
        (QList<VaultMigrationEntry> {{QStringLiteral(".hidden/h"), State::plaintextOnly, 6, 0},
            {QStringLiteral("Deep/.tollvane/n"), State::plaintextOnly, 6, 0},
            {QStringLiteral("Upper"), State::plaintextOnly, 8, 0}, {QStringLiteral("a"), State::plaintextOnly, 5, 0},
            {QStringLiteral("attachments/y"), State::sealedOnly, 0, QFileInfo(root + "/attachments/y.mdlock").size()}}));
    EXPECT_EQ(scan.temporaryFiles, QStringList {QStringLiteral("c.mdlock.quontmp")});
    EXPECT_TRUE(scan.unreadable.isEmpty());
    EXPECT_TRUE(VaultMigrationRunner::isAttachmentPayload(QStringLiteral("Attachments/p.png")));
    EXPECT_FALSE(VaultMigrationRunner::isAttachmentPayload(QStringLiteral("attachments")));

    // Sealing all of it: the upper-case note is sealed too, the linked file outside is left alone.
    const auto plan = VaultMigrationPlanner::plan(VaultMigrationDirection::encrypt, scan.entries, scan.temporaryFiles,
        kMigPlenty);
    std::vector<VaultMigrationRunner::Progress> progress;
    const auto ran = VaultMigrationRunner::run(plan.plan(), root, kMigKey, VaultFileSystem::standard(),
        [&](VaultMigrationRunner::Progress p) { progress.push_back(p); });
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran.value(), 5);
    EXPECT_EQ(progress.back(), (VaultMigrationRunner::Progress {5, 5}));
    EXPECT_EQ(migOpened(root + QStringLiteral("/Upper.mdlock")), "shouting");
    EXPECT_EQ(migOpened(root + QStringLiteral("/a.mdlock")), "alpha");
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Upper.MD")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/c.mdlock.quontmp")));
    EXPECT_EQ(readFile(outside + QStringLiteral("/elsewhere.md")), "not this vault's");
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/link.md")).isSymLink());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/a.MD")).isSymLink());
}

// Each point where a crash can stop a conversion leaves a state the next scan and plan finish.
TEST(VaultMigrationRunner, AnInterruptedRunIsFinishedByTheNextScanAndPlan)
{
    struct Case {
        const char* name;
        bool afterTemporary;
        QStringList leftBehind;
    };
    for (const Case& c : {Case {"after the temporary write", true, {"a.md", "a.mdlock.quontmp", "b.md"}},
             Case {"before the original goes", false, {"a.md", "a.mdlock", "b.md"}}}) {
        SCOPED_TRACE(c.name);
        const QString root = migVault();
        writeFile(root + QStringLiteral("/a.md"), "first");
        writeFile(root + QStringLiteral("/b.md"), "second");
        const auto hook = [](const QString& stem) { return stem == QLatin1String("a"); };
        if (c.afterTemporary)
            VaultMigrationRunner::setInterruptAfterTemporaryWrite(hook);
        else
            VaultMigrationRunner::setInterruptBeforeOriginalRemoval(hook);
        const auto first = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::encrypt, root, kMigKey, kMigPlenty);
        VaultMigrationRunner::clearInterruptionHooks();
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error().run, (VaultMigrationRunFailure {RunCase::interrupted, QStringLiteral("a")}));
        EXPECT_EQ(migFiles(root), c.leftBehind);

        const auto again = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::encrypt, root, kMigKey, kMigPlenty);
        ASSERT_TRUE(again) << again.error().describe().toStdString();
        EXPECT_EQ(migFiles(root), (QStringList {"a.mdlock", "b.mdlock"}));
        EXPECT_EQ(migOpened(root + QStringLiteral("/a.mdlock")), "first");
    }
}

TEST(VaultMigrationRunner, TheWritersLeftoverTemporariesGoAndConvertedNotesKeepTheirTimes)
{
    const QString root = migVault();
    writeFile(root + QStringLiteral("/a.md"), "first");
    writeFile(root + QStringLiteral("/Deep/b.md"), "second");
    // A save cut short by a kill: sealed bytes in the writer's own temporary, at the top and in a folder.
    const QStringList leftovers {QStringLiteral(".tollvane-save-0B6E0D3C-8A61-4D56-9D5F-3F6A7F0E2A11.tmp"),
        QStringLiteral("Deep/.tollvane-save-9E885D95-2AD3-62CA-EB4E-FE34A8E91BD2.tmp")};
    for (const QString& name : leftovers)
        writeFile(root + QLatin1Char('/') + name, migSealed("first"));
    // Not the writer's: kept.
    writeFile(root + QStringLiteral("/.tollvane-save-notes.tmp"), "mine");
    const QDateTime written = QDateTime::currentDateTimeUtc().addDays(-3);
    for (const char* name : {"/a.md", "/Deep/b.md"}) {
        QFile f(root + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    const auto timeOf = [&](const QString& name) {
        return QFileInfo(root + QLatin1Char('/') + name).lastModified().toUTC().toSecsSinceEpoch();
    };

    const auto on = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::encrypt, root, kMigKey, kMigPlenty);
    ASSERT_TRUE(on) << on.error().describe().toStdString();
    EXPECT_EQ(migFiles(root), (QStringList {".tollvane-save-notes.tmp", "Deep/b.mdlock", "a.mdlock"}));
    EXPECT_EQ(timeOf(QStringLiteral("a.mdlock")), written.toSecsSinceEpoch());
    EXPECT_EQ(timeOf(QStringLiteral("Deep/b.mdlock")), written.toSecsSinceEpoch());

    writeFile(root + QLatin1Char('/') + leftovers.first(), migSealed("first"));
    const auto off = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::decrypt, root, kMigKey, kMigPlenty);
    ASSERT_TRUE(off) << off.error().describe().toStdString();
    EXPECT_EQ(migFiles(root), (QStringList {".tollvane-save-notes.tmp", "Deep/b.md", "a.md"}));
    EXPECT_EQ(timeOf(QStringLiteral("a.md")), written.toSecsSinceEpoch());
    EXPECT_EQ(readFile(root + QStringLiteral("/a.md")), "first");
}

TEST(VaultMigrationRunner, DifferingTwinsStopTheRunAndBothStay)
{
    const QString root = migVault();
    writeFile(root + QStringLiteral("/n.md"), "plain words");
    writeFile(root + QStringLiteral("/n.mdlock"), migSealed("other words"));
    const auto before = snapshot(root);
    const auto ran = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::encrypt, root, kMigKey, kMigPlenty);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().run, (VaultMigrationRunFailure {RunCase::conflictingTwins, QStringLiteral("n")}));
    EXPECT_EQ(ran.error().kind(), VaultMigrationFailureKind::conflictingTwins);
    EXPECT_EQ(snapshot(root), before);
}

// Both directions over a vault with an upper-case note and sidecars; turning off leaves no sealed file behind,
// whatever the case of its extension.
TEST(VaultCeremonyRun, EncryptsAndDecryptsEveryNoteAndSidecarByteForByte)
{
    const QString root = migVault();
    writeFile(root + QStringLiteral("/One.md"), "one");
    writeFile(root + QStringLiteral("/Deep/Two.MD"), "two");
    writeFile(root + QStringLiteral("/.tollvane/graph.json"), "{\"nodes\":[]}");
    writeFile(root + QStringLiteral("/.tollvane/retrieval.json"), "QUON short"); // magic but under 28 bytes
    std::optional<VaultMigrationPlan> planned;
    const auto on = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::encrypt, root, kMigKey, kMigPlenty,
        VaultFileSystem::standard(), [&](const VaultMigrationPlan& p) { planned = p; });
    ASSERT_TRUE(on) << on.error().describe().toStdString();
    EXPECT_EQ(on.value(), 2);
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->pendingNoteCount(), 2);
    EXPECT_EQ(migOpened(root + QStringLiteral("/Deep/Two.mdlock")), "two");
    EXPECT_EQ(migOpened(root + QStringLiteral("/.tollvane/retrieval.json")), "QUON short");
    for (const auto& [path, bytes] : snapshot(root).asKeyValueRange())
        EXPECT_FALSE(bytes.contains("two") || bytes.contains("nodes")) << path.toStdString();

    // A sealed file with an upper-case extension is a note too: it is opened before the key may go.
    writeFile(root + QStringLiteral("/Three.MDLOCK"), migSealed("three"));
    const auto off = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::decrypt, root, kMigKey, kMigPlenty);
    ASSERT_TRUE(off) << off.error().describe().toStdString();
    EXPECT_EQ(readFile(root + QStringLiteral("/Three.md")), "three");
    EXPECT_EQ(readFile(root + QStringLiteral("/Deep/Two.md")), "two");
    EXPECT_EQ(readFile(root + QStringLiteral("/.tollvane/graph.json")), "{\"nodes\":[]}");
    EXPECT_EQ(migFiles(root),
        (QStringList {".tollvane/graph.json", ".tollvane/retrieval.json", "Deep/Two.md", "One.md", "Three.md"}));

    // Nothing left to do: the sidecars are still checked and the run reports no step.
    const auto idle = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::decrypt, root, kMigKey, kMigPlenty);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle.value(), 0);
}

// A link to a note of the vault is the same note under another name: after sealing it is renamed to its sealed
// name and points at its target's sealed name (relative kept relative), so it opens as the note does; turning off
// brings it back. The target is sealed once, and a link leading out of the vault, or whose other name is taken,
// stays as it was.
TEST(VaultCeremonyRun, ALinkToANoteOfTheVaultFollowsItsTargetBothWays)
{
    const QString root = migVault();
    const QString outside = migVault();
    writeFile(root + QStringLiteral("/Travel.md"), "coast road");
    writeFile(root + QStringLiteral("/Deep/Plan.md"), "plan");
    writeFile(root + QStringLiteral("/Taken.md"), "a note of its own");
    writeFile(outside + QStringLiteral("/elsewhere.md"), "not this vault's");
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QMap<QString, QString> links {{"inside-link.md", "Travel.md"}, {"Deep/up.md", "../Travel.md"},
        {"absolute.md", canonicalRoot + "/Deep/Plan.md"}, {"chain.md", "inside-link.md"}};
    for (const auto& [link, text] : links.asKeyValueRange())
        ASSERT_TRUE(QFile::link(text, root + QLatin1Char('/') + link)) << link.toStdString();
    QFile::link(outside + QStringLiteral("/elsewhere.md"), root + QStringLiteral("/escape.md"));
    QFile::link(QStringLiteral("Travel.md"), root + QStringLiteral("/Taken.MD")); // Taken's twin by name
    // A turn-on cut between the two steps of a rename: the new link is there, the old one too.
    QFile::link(QStringLiteral("Travel.mdlock"), root + QStringLiteral("/inside-link.mdlock"));

    const auto opens = [&](const QString& relative) {
        return VaultFileIO::readNoteString(root + QLatin1Char('/') + relative, VaultLockState::unlocked(kMigKey))
            .value_or(QStringLiteral("<none>"));
    };
    std::optional<VaultMigrationPlan> planned;
    const auto on = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::encrypt, root, kMigKey, kMigPlenty,
        VaultFileSystem::standard(), [&](const VaultMigrationPlan& p) { planned = p; });
    ASSERT_TRUE(on) << on.error().describe().toStdString();
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->steps.mid(3),
        (QList<Step> {Step::relink("Deep/up.md"), Step::relink("absolute.md"), Step::relink("chain.md"),
            Step::relink("inside-link.md")}));
    EXPECT_EQ(migOpened(root + QStringLiteral("/Travel.mdlock")), "coast road");
    // Each opens, by its plain name as the vault asks for a note, to its target's words; the old link is gone.
    for (const QString& link : links.keys()) {
        EXPECT_FALSE(QFileInfo(root + QLatin1Char('/') + link).isSymLink()) << link.toStdString();
        EXPECT_EQ(opens(link), link == QLatin1String("absolute.md") ? "plan" : "coast road") << link.toStdString();
    }
    const auto written = [&](const QString& relative) {
        QByteArray buffer(4096, 0);
        const auto n = ::readlink(QFile::encodeName(root + QLatin1Char('/') + relative).constData(), buffer.data(), 4096);
        return n > 0 ? QString::fromUtf8(buffer.left(n)) : QStringLiteral("<no link>");
    };
    EXPECT_EQ(written(QStringLiteral("inside-link.mdlock")), QStringLiteral("Travel.mdlock"));
    EXPECT_EQ(written(QStringLiteral("Deep/up.mdlock")), QStringLiteral("../Travel.mdlock"));
    EXPECT_EQ(written(QStringLiteral("absolute.mdlock")), canonicalRoot + QStringLiteral("/Deep/Plan.mdlock"));
    EXPECT_EQ(written(QStringLiteral("chain.mdlock")), QStringLiteral("inside-link.mdlock"));
    EXPECT_EQ(written(QStringLiteral("escape.md")), outside + QStringLiteral("/elsewhere.md"));
    EXPECT_EQ(written(QStringLiteral("Taken.MD")), QStringLiteral("Travel.md"));
    EXPECT_EQ(readFile(outside + QStringLiteral("/elsewhere.md")), "not this vault's");

    const auto off = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::decrypt, root, kMigKey, kMigPlenty);
    ASSERT_TRUE(off) << off.error().describe().toStdString();
    for (const auto& [link, text] : links.asKeyValueRange())
        EXPECT_EQ(written(link), text) << link.toStdString();
    EXPECT_EQ(readFile(root + QStringLiteral("/inside-link.md")), "coast road");
    EXPECT_EQ(readFile(root + QStringLiteral("/Travel.md")), "coast road");
    EXPECT_FALSE(QFileInfo(root + QStringLiteral("/inside-link.mdlock")).isSymLink());
}

TEST(VaultCeremonyRun, RefusesBeforeTouchingAnythingAndFailsOnAFolderItCannotList)
{
    const QString root = migVault();
    writeFile(root + QStringLiteral("/a.md"), "a");
    writeFile(root + QStringLiteral("/Shut/b.mdlock"), migSealed("b"));
    const auto before = snapshot(root);
    bool planned = false;
    const auto refused = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::encrypt, root, kMigKey, 10,
        VaultFileSystem::standard(), [&](const VaultMigrationPlan&) { planned = true; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, VaultCeremonyFailure::Case::insufficientFreeSpace);
    EXPECT_EQ(refused.error().available, 10);
    EXPECT_FALSE(planned);
    EXPECT_EQ(snapshot(root), before);

    // The folder hiding b.mdlock cannot be listed: turning off must not report success (and the key would go).
    UnlistableFolder shut;
    shut.folder = root + QStringLiteral("/Shut");
    const auto off = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::decrypt, root, kMigKey, kMigPlenty, shut);
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().run, (VaultMigrationRunFailure {RunCase::enumerationFailed, QStringLiteral("Shut")}));
    EXPECT_EQ(snapshot(root), before);
    EXPECT_EQ(VaultCeremonyVerification::leftovers(VaultMigrationDirection::decrypt, root, shut),
        QStringList {QStringLiteral("Shut/")});
}

TEST(VaultCeremonyVerification, ListsLeftoversOfEveryKindInOneSortedList)
{
    const QString root = migVault();
    writeFile(root + QStringLiteral("/a.md"), "a");
    writeFile(root + QStringLiteral("/notes/b.md.quontmp"), "b");
    writeFile(root + QStringLiteral("/notes/c.mdlock"), migSealed("c"));
    writeFile(root + QStringLiteral("/.tollvane/embeddings.bin"), "vectors");
    EXPECT_EQ(VaultCeremonyVerification::leftovers(VaultMigrationDirection::encrypt, root),
        (QStringList {".tollvane/embeddings.bin", "a.md", "notes/b.md.quontmp"}));
    EXPECT_EQ(VaultCeremonyVerification::leftovers(VaultMigrationDirection::decrypt, root),
        (QStringList {"notes/b.md.quontmp", "notes/c.mdlock"}));
    const auto failed = VaultCeremonyVerification::verify(VaultMigrationDirection::decrypt, root);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().leftovers, (QStringList {"notes/b.md.quontmp", "notes/c.mdlock"}));
}

TEST(VaultSidecarReconciler, SealsUnsealsAndDeletesWhatCannotBeConverted)
{
    const QString root = migVault();
    const QStringList paths = VaultSidecarReconciler::sidecarRelativePaths();
    QMap<QString, Action> absent;
    for (const QString& path : paths)
        absent.insert(path, Action::absent);
    EXPECT_EQ(VaultSidecarReconciler::sealOnDisk(root, kMigKey, paths), absent);
    writeFile(root + "/" + paths[0], "0123456789");
    writeFile(root + "/" + paths[1], migSealed("graph"));
    writeFile(root + "/" + paths[2], migSealed("old key", keyOf(70)));
    auto sealedRun = VaultSidecarReconciler::sealOnDisk(root, kMigKey, paths);
    EXPECT_EQ(sealedRun[paths[0]], Action::rewritten);
    EXPECT_EQ(sealedRun[paths[1]], Action::unchanged);
    EXPECT_TRUE(VaultSidecarReconciler::isSealed(readFile(root + "/" + paths[0])));
    auto unsealedRun = VaultSidecarReconciler::unsealOnDisk(root, kMigKey, paths);
    EXPECT_EQ(unsealedRun[paths[0]], Action::rewritten);
    EXPECT_EQ(readFile(root + "/" + paths[0]), "0123456789");
    EXPECT_EQ(unsealedRun[paths[2]], Action::deleted);
    EXPECT_FALSE(QFileInfo::exists(root + "/" + paths[2]));
    EXPECT_EQ(VaultSidecarReconciler::unsealOnDisk(root, kMigKey, {paths[0]})[paths[0]], Action::unchanged);

    // Neither writable nor removable: reported, and the file stays as it was.
    const auto failing = VaultSidecarReconciler::reconcile(
        {QStringLiteral("x")}, [](const QString&) { return std::optional<QByteArray>("plain"); },
        [](const QByteArray&) { return true; }, [](const QByteArray& b) { return std::optional(b); },
        [](const QString&, const QByteArray&) { return false; }, [](const QString&) { return false; });
    EXPECT_EQ(failing.value(QStringLiteral("x")), Action::deleteFailed);
}

// The version copies in the hidden folder are the notes' text: a turn-on seals them with the notes (and the graph
// layout, which names them), a turn-off opens every one, the ones sealed since included; the agents' guide and the
// stray copies stay as they are.
TEST(VaultCeremonyRun, VersionCopiesAndTheGraphLayoutGoWithTheNotes)
{
    const QString root = migVault();
    writeFile(root + QStringLiteral("/projects/Budget 2027.md"), "budget now");
    writeFile(root + QStringLiteral("/.tollvane/versions/projects/Budget 2027.20240501-134502.md"), "budget then");
    writeFile(root + QStringLiteral("/.tollvane/versions/Office Move.20240502-080000.md"), "office then");
    writeFile(root + QStringLiteral("/.tollvane/graph-layout.json"), "{\"projects/Budget 2027.md\":[1,2]}");
    writeFile(root + QStringLiteral("/.tollvane/AGENTS.md"), "the program's guide");
    const QByteArray stray = migSealed("a stray copy", keyOf(71));
    writeFile(root + QStringLiteral("/.tollvane/stray-encrypted-copies/1/s.mdlock"), stray);

    const auto on = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::encrypt, root, kMigKey, kMigPlenty);
    ASSERT_TRUE(on) << on.error().describe().toStdString();
    EXPECT_EQ(on.value(), 3);
    for (const auto& [path, bytes] : snapshot(root).asKeyValueRange())
        EXPECT_FALSE(bytes.contains("budget") || bytes.contains("office") || bytes.contains("Budget"))
            << path.toStdString();
    EXPECT_EQ(migOpened(root + QStringLiteral("/.tollvane/versions/projects/Budget 2027.20240501-134502.mdlock")),
        "budget then");
    EXPECT_EQ(migOpened(root + QStringLiteral("/.tollvane/graph-layout.json")), "{\"projects/Budget 2027.md\":[1,2]}");
    EXPECT_EQ(readFile(root + QStringLiteral("/.tollvane/AGENTS.md")), "the program's guide");

    // A version taken while sealed, then the turn-off: every copy opens again.
    writeFile(root + QStringLiteral("/.tollvane/versions/Office Move.20240601-090000.mdlock"), migSealed("office later"));
    const auto off = VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection::decrypt, root, kMigKey, kMigPlenty);
    ASSERT_TRUE(off) << off.error().describe().toStdString();
    EXPECT_EQ(readFile(root + QStringLiteral("/.tollvane/versions/Office Move.20240601-090000.md")), "office later");
    EXPECT_EQ(readFile(root + QStringLiteral("/.tollvane/versions/Office Move.20240502-080000.md")), "office then");
    EXPECT_EQ(readFile(root + QStringLiteral("/.tollvane/graph-layout.json")), "{\"projects/Budget 2027.md\":[1,2]}");
    EXPECT_EQ(readFile(root + QStringLiteral("/.tollvane/stray-encrypted-copies/1/s.mdlock")), stray);
    for (const QString& path : migFiles(root))
        EXPECT_TRUE(!path.endsWith(QLatin1String(".mdlock")) || path.startsWith(QLatin1String(".tollvane/stray")))
            << path.toStdString();
}
