#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/VaultFingerprint.h"
#include "vault/VaultIncrementalScan.h"
#include "vault/VaultReloadGate.h"
#include "vault/VaultScan.h"
#include "vault/tests/VaultFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

// Sets a file's modification time exactly, so tests do not depend on the clock's granularity.
void setModified(const QString& path, qint64 seconds, long nanoseconds = 0)
{
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Counts the reads a pass makes, reading through the default record builder.
struct CountingRead {
    QStringList paths;
    VaultLibrary::ReadHook hook()
    {
        return [this](const QString& path, const QString& root, const QSet<QString>& notebooks,
                   const VaultLockState& state) {
            paths << QFileInfo(path).fileName();
            return VaultLibrary::doc(path, root, notebooks, state);
        };
    }
};

QStringList stems(const VaultDocs& docs)
{
    QStringList out;
    for (const auto& d : docs)
        out << d.filenameStem;
    return out;
}

struct IncrementalScan : ::testing::Test {
    test::FixtureVault v;
    CountingRead reads;

    void SetUp() override
    {
        v.write(QStringLiteral("a.md"), "---\ntitle: Alpha\ncreated: 2024-01-03\n---\n");
        v.write(QStringLiteral("sub/b.md"), "---\ntitle: Beta\ncreated: 2024-01-02\n---\n");
        v.write(QStringLiteral("sub/c.md"), "---\ntitle: Gamma\ncreated: 2024-01-01\n---\n");
        v.write(QStringLiteral("sub/pic.png"), "png");
        v.write(QStringLiteral(".tollvane/index.md"), "hidden");
        for (const char* p : {"a.md", "sub/b.md", "sub/c.md"})
            setModified(v.path(QString::fromUtf8(p)), 1700000000);
    }

    VaultScanPass pass(const std::optional<VaultScanMemo>& memo,
        const VaultLockState& state = VaultLockState::plaintext(), const QSet<QString>& notebooks = {})
    {
        return VaultLibrary::scan(v.root, notebooks, state, 7, memo, reads.hook());
    }
};

} // namespace

TEST_F(IncrementalScan, FirstPassEqualsTheFullScanAndBuildsTheFingerprint)
{
    const VaultScanPass first = pass(std::nullopt);
    EXPECT_EQ(first.docs, VaultLibrary::scan(v.root, {}, VaultLockState::plaintext()));
    EXPECT_EQ(stems(first.docs), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(first.reads, 3);
    EXPECT_EQ(first.folders, QStringList({QStringLiteral("sub")}));
    ASSERT_EQ(first.fingerprint.entries.size(), 4); // a.md, sub, sub/b.md, sub/c.md; no png, nothing hidden
    EXPECT_EQ(first.fingerprint.entries[1].path, v.path(QStringLiteral("sub")));
    EXPECT_TRUE(first.fingerprint.entries[1].isDirectory);
    EXPECT_EQ(first.memo.noteRowCount(), 3);
    EXPECT_EQ(first.memo.walkPaths().size(), 4);
    EXPECT_EQ(first.fingerprint, VaultFingerprint::capture(v.root, {}, QStringLiteral("plaintext"), 7));
}

TEST_F(IncrementalScan, UnchangedVaultReadsNothing)
{
    const VaultScanPass first = pass(std::nullopt);
    reads.paths.clear();
    const VaultScanPass second = pass(first.memo);
    EXPECT_TRUE(reads.paths.isEmpty());
    EXPECT_EQ(second.docs, first.docs);
    EXPECT_EQ(second.memo, first.memo);
}

TEST_F(IncrementalScan, RereadsOnlyWhatChangedAndMergesItByScanOrder)
{
    const VaultScanPass first = pass(std::nullopt);
    reads.paths.clear();
    v.write(QStringLiteral("sub/c.md"), "---\ntitle: Gamma\ncreated: 2024-01-05\n---\nnow newest");
    const VaultScanPass second = pass(first.memo);
    EXPECT_EQ(reads.paths, QStringList({QStringLiteral("c.md")}));
    EXPECT_EQ(stems(second.docs), QStringList({QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(second.docs, VaultLibrary::scan(v.root, {}, VaultLockState::plaintext()));
}

TEST_F(IncrementalScan, ANewInodeOrANewTimeCountsAsAChange)
{
    const VaultScanPass first = pass(std::nullopt);
    // Same bytes, same time, but a new file put in place.
    const QString b = v.path(QStringLiteral("sub/b.md"));
    QFile::copy(b, b + QStringLiteral(".tmp"));
    setModified(b + QStringLiteral(".tmp"), 1700000000);
    ASSERT_EQ(::rename(QFile::encodeName(b + QStringLiteral(".tmp")).constData(), QFile::encodeName(b).constData()), 0);
    setModified(v.path(QStringLiteral("a.md")), 1700000001); // touched only
    reads.paths.clear();
    pass(first.memo);
    EXPECT_EQ(reads.paths, QStringList({QStringLiteral("a.md"), QStringLiteral("b.md")}));
}

TEST_F(IncrementalScan, AnotherLockStateOrNotebookSetOrRootReadsEverything)
{
    const VaultScanPass first = pass(std::nullopt);
    reads.paths.clear();
    pass(first.memo, VaultLockState::locked());
    EXPECT_EQ(reads.paths.size(), 3);
    reads.paths.clear();
    pass(first.memo, VaultLockState::plaintext(), {QStringLiteral("sub")});
    EXPECT_EQ(reads.paths.size(), 3);
    reads.paths.clear();
    VaultScanMemo moved = first.memo;
    moved.rootPath += QStringLiteral("/elsewhere");
    pass(moved);
    EXPECT_EQ(reads.paths.size(), 3);
}

TEST_F(IncrementalScan, RenamedFolderRereadsItsNotesAndSortsThePathOrderAgain)
{
    const VaultScanPass first = pass(std::nullopt);
    ASSERT_TRUE(QDir(v.root).rename(QStringLiteral("sub"), QStringLiteral("moved")));
    reads.paths.clear();
    const VaultScanPass second = pass(first.memo);
    EXPECT_EQ(reads.paths, QStringList({QStringLiteral("b.md"), QStringLiteral("c.md")}));
    EXPECT_NE(second.memo.walkPaths(), first.memo.walkPaths());
    EXPECT_EQ(second.folders, QStringList({QStringLiteral("moved")}));
    QStringList paths;
    for (const auto& e : second.fingerprint.entries)
        paths << e.path;
    QStringList sorted = paths;
    sorted.sort();
    EXPECT_EQ(paths, sorted);
    EXPECT_EQ(second.docs[1].folder, QStringLiteral("moved"));
}

TEST_F(IncrementalScan, ANoteThatGaveNoRecordIsReadAgain)
{
    int calls = 0;
    const VaultLibrary::ReadHook nothing
        = [&](const QString&, const QString&, const QSet<QString>&, const VaultLockState&) -> std::optional<VaultDoc> {
        ++calls;
        return std::nullopt;
    };
    const VaultScanPass first = VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), 1, std::nullopt, nothing);
    EXPECT_TRUE(first.docs.isEmpty());
    EXPECT_EQ(first.memo.noteRowCount(), 3);
    VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), 1, first.memo, nothing);
    EXPECT_EQ(calls, 6);
}

TEST_F(IncrementalScan, TiesKeepWalkOrder)
{
    test::FixtureVault tie;
    tie.write(QStringLiteral("x1.md"), "---\ntitle: Same\n---\n");
    tie.write(QStringLiteral("x2.md"), "---\ntitle: Same\n---\n");
    const VaultScanPass first = VaultLibrary::scan(tie.root, {}, VaultLockState::plaintext(), 0, std::nullopt);
    EXPECT_EQ(stems(first.docs), QStringList({QStringLiteral("x1"), QStringLiteral("x2")}));
    tie.write(QStringLiteral("x2.md"), "---\ntitle: Same\n---\nchanged");
    const VaultScanPass second = VaultLibrary::scan(tie.root, {}, VaultLockState::plaintext(), 0, first.memo);
    EXPECT_EQ(stems(second.docs), QStringList({QStringLiteral("x1"), QStringLiteral("x2")}));
}

TEST_F(IncrementalScan, EmptyOrVanishingVaultGivesWhatWasRead)
{
    test::FixtureVault empty;
    const VaultScanPass none = VaultLibrary::scan(empty.root, {}, VaultLockState::plaintext(), 0, std::nullopt);
    EXPECT_TRUE(none.docs.isEmpty());
    EXPECT_TRUE(none.folders.isEmpty());
    EXPECT_TRUE(none.fingerprint.entries.isEmpty());

    // The whole vault disappears while the pass reads its first note.
    bool removed = false;
    const VaultLibrary::ReadHook vanish
        = [&](const QString& path, const QString& root, const QSet<QString>& nb, const VaultLockState& state) {
              auto d = VaultLibrary::doc(path, root, nb, state);
              if (!removed)
                  removed = QDir(v.root).removeRecursively();
              return d;
          };
    const VaultScanPass gone = VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), 0, std::nullopt, vanish);
    EXPECT_TRUE(removed);
    EXPECT_EQ(stems(gone.docs), QStringList({QStringLiteral("a")}));
    const VaultScanPass after = VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), 0, gone.memo);
    EXPECT_TRUE(after.docs.isEmpty());
    EXPECT_TRUE(after.memo.rows.isEmpty());
    EXPECT_TRUE(after.memo.walkPaths().isEmpty());
}

TEST(VaultIncrementalOrder, MergesFreshDocsIntoTheKeptOrderOrSortsAgain)
{
    const auto make = [](const char* title, const char* created) {
        VaultDoc d;
        d.path = QStringLiteral("/v/") + QString::fromUtf8(title) + QStringLiteral(".md");
        d.title = QString::fromUtf8(title);
        if (created)
            d.created = QString::fromUtf8(created);
        return d;
    };
    const VaultDoc a = make("A", "2024-03"), b = make("B", "2024-02"), c = make("C", "2024-01"),
                   n = make("N", "2024-02-15");
    const VaultDocs previous = {a, b, c};
    const QSet<QString> kept = {a.path, c.path};
    EXPECT_EQ(VaultLibrary::incrementalOrder({a, n, c}, {n}, kept, previous, false), VaultDocs({a, n, c}));
    EXPECT_EQ(VaultLibrary::incrementalOrder({a, b, c}, {}, {a.path, b.path, c.path}, previous, true), previous);
    EXPECT_EQ(VaultLibrary::incrementalOrder({c, b, a}, {}, {}, std::nullopt, false), VaultDocs({a, b, c}));
    // A tie in the merged list falls back to sorting all docs in walk order.
    const VaultDoc twin = make("A", "2024-03");
    VaultDoc twin2 = twin;
    twin2.path = QStringLiteral("/v/A2.md");
    EXPECT_EQ(VaultLibrary::incrementalOrder({twin2, twin}, {twin2}, {twin.path}, VaultDocs({twin}), false),
        VaultDocs({twin2, twin}));

    // A note read again takes its place when its order stays strictly between its neighbours'; tied with one, or
    // with its stamp moved, it goes where the merge or the sort put it.
    const auto readAgain = [](VaultDoc d, const char* created) {
        d.setBodyText(QStringLiteral("edited"));
        if (created)
            d.created = QString::fromUtf8(created);
        return d;
    };
    const QSet<QString> others = {a.path, c.path};
    const VaultDoc edited = readAgain(b, nullptr);
    EXPECT_EQ(
        VaultLibrary::incrementalOrder({a, edited, c}, {edited}, others, previous, false), VaultDocs({a, edited, c}));
    VaultDoc tied = readAgain(b, "2024-01");
    tied.title = c.title;
    EXPECT_EQ(VaultLibrary::incrementalOrder({a, c, tied}, {tied}, others, previous, false), VaultDocs({a, c, tied}));
    const VaultDoc moved = readAgain(b, "2025-01");
    EXPECT_EQ(
        VaultLibrary::incrementalOrder({a, moved, c}, {moved}, others, previous, false), VaultDocs({moved, a, c}));
    const VaultDoc first = readAgain(a, nullptr), last = readAgain(c, nullptr);
    EXPECT_EQ(VaultLibrary::incrementalOrder({first, b, last}, {last, first}, {b.path}, previous, false),
        VaultDocs({first, b, last}));
    // New notes only: each in its place, or, tied with a note or with another new one, where the sort puts it.
    const VaultDoc newest = make("Z", "2025-01"), oldest = make("O", nullptr);
    const QSet<QString> all = {a.path, b.path, c.path};
    EXPECT_EQ(VaultLibrary::incrementalOrder({newest, a, n, b, c, oldest}, {oldest, n, newest}, all, previous, false),
        VaultDocs({newest, a, n, b, c, oldest}));
    VaultDoc twinOfB = make("B", "2024-02");
    twinOfB.path = QStringLiteral("/v/B2.md");
    EXPECT_EQ(VaultLibrary::incrementalOrder({a, twinOfB, b, c}, {twinOfB}, all, previous, false),
        VaultDocs({a, twinOfB, b, c}));
    VaultDoc nextToN = make("N2", "2024-02-15");
    EXPECT_EQ(VaultLibrary::incrementalOrder({a, nextToN, n, b, c}, {nextToN, n}, all, previous, false),
        VaultDocs({a, n, nextToN, b, c}));
    // Notes gone, none read: the others keep their order.
    EXPECT_EQ(VaultLibrary::incrementalOrder({c}, {}, {c.path}, previous, false), VaultDocs({c}));
    EXPECT_EQ(VaultLibrary::incrementalOrder({a, c}, {}, {a.path, c.path}, previous, false), VaultDocs({a, c}));
}

// A vault-sized list is made in stretches, one a thread: notes come, change or go at its ends and beside where the
// stretches meet, and the list is the one made note by note.
TEST(VaultIncrementalOrder, ALongListMadeInStretchesHoldsEveryNoteInItsPlace)
{
    constexpr int n = 100000;
    // Newest first: a higher rank sorts earlier.
    const auto make = [](int rank, const QString& name) {
        VaultDoc d;
        d.path = QStringLiteral("/v/") + name + QStringLiteral(".md");
        d.title = name;
        d.created = QStringLiteral("%1").arg(rank, 9, 10, QLatin1Char('0'));
        d.setBodyText(name);
        return d;
    };
    VaultDocs previous;
    QSet<QString> every;
    for (int i = 0; i < n; ++i) {
        previous << make(2 * (n - i), QStringLiteral("n%1").arg(i));
        every.insert(previous.last().path);
    }
    const std::vector<int> places = {0, 1, n / 4, n / 3, n / 2, 2 * n / 3, 3 * n / 4, n - 2, n - 1};
    const auto same = [](const VaultDocs& a, const VaultDocs& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i]))
                return (ADD_FAILURE() << "first difference at " << i << ": " << a[i].path.toStdString()), false;
        return true;
    };

    VaultDocs added, withAdded;
    for (int i = 0, p = 0; i <= n; ++i) {
        if (p < int(places.size()) && places[size_t(p)] == i) {
            added << make(2 * (n - i) + 1, QStringLiteral("new%1").arg(i));
            withAdded << added.last();
            ++p;
        }
        if (i < n)
            withAdded << previous[i];
    }
    EXPECT_TRUE(same(VaultLibrary::incrementalOrder(withAdded, added, every, previous, false), withAdded));

    VaultDocs edited, withEdited = previous;
    QSet<QString> notEdited = every;
    for (const int i : places) {
        if (i == 1 || i == n - 2)
            continue; // beside another: that one is merged, not placed
        VaultDoc d = previous[i];
        d.setBodyText(QStringLiteral("edited"));
        edited << d;
        withEdited[i] = d;
        notEdited.remove(d.path);
    }
    EXPECT_TRUE(same(VaultLibrary::incrementalOrder(withEdited, edited, notEdited, previous, false), withEdited));

    VaultDocs withRemoved;
    QSet<QString> notRemoved = every;
    for (const int i : places)
        notRemoved.remove(previous[i].path);
    for (const VaultDoc& d : previous)
        if (notRemoved.contains(d.path))
            withRemoved << d;
    EXPECT_TRUE(same(VaultLibrary::incrementalOrder(withRemoved, {}, notRemoved, previous, false), withRemoved));
}

TEST(VaultFingerprint, SeesNotesAndFoldersOnly)
{
    test::FixtureVault v;
    v.write(QStringLiteral("a.md"), "a");
    v.write(QStringLiteral("sub/b.md"), "b");
    setModified(v.path(QStringLiteral("sub")), 1700000000);
    const auto capture = [&] { return VaultFingerprint::capture(v.root, {}, QStringLiteral("plaintext"), 1); };
    const VaultFingerprint base = capture();

    v.write(QStringLiteral("top.txt"), "not a note at the top");
    v.write(QStringLiteral(".hidden.md"), "hidden");
    EXPECT_EQ(capture(), base);

    v.write(QStringLiteral("sub/pic.png"), "in a subfolder: its time moves");
    setModified(v.path(QStringLiteral("sub")), 1700000005);
    EXPECT_NE(capture(), base);

    const VaultFingerprint before = capture();
    v.mkdir(QStringLiteral("empty"));
    EXPECT_NE(capture(), before);

    // The summary a check takes without keeping the entries tells the same: alike where the walk is alike, apart
    // after a note edited to the same size, renamed, or gone.
    const auto summary = [&] { return VaultFingerprint::captureSummary(v.root, {}, QStringLiteral("plaintext"), 1); };
    EXPECT_EQ(summary(), capture().summary());
    EXPECT_NE(summary(), before.summary());
    for (const auto& change : std::vector<std::function<void()>> {[&] {
                                                                      v.write(QStringLiteral("a.md"), "b");
                                                                      setModified(
                                                                          v.path(QStringLiteral("a.md")), 1700000100);
                                                                  },
             [&] { QFile::rename(v.path(QStringLiteral("a.md")), v.path(QStringLiteral("c.md"))); },
             [&] { QFile::remove(v.path(QStringLiteral("c.md"))); }}) {
        const VaultFingerprint::Summary was = summary();
        change();
        EXPECT_NE(summary(), was);
        EXPECT_EQ(summary(), capture().summary());
    }

    EXPECT_EQ(VaultFingerprint::lockTokenFor(VaultLockState::plaintext()), QStringLiteral("plaintext"));
    EXPECT_EQ(VaultFingerprint::lockTokenFor(VaultLockState::locked()), QStringLiteral("locked"));
    EXPECT_EQ(VaultFingerprint::lockTokenFor(VaultLockState::unlocked(test::testKey())), QStringLiteral("unlocked"));
    EXPECT_EQ(VaultFingerprint::entry(v.path(QStringLiteral("top.txt"))), std::nullopt);
    const auto missing = VaultFingerprint::entry(v.path(QStringLiteral("missing.md")));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->size, -1);
    EXPECT_EQ(missing->modified, 0);
    EXPECT_EQ(missing->inode, 0u);
    EXPECT_TRUE(VaultFingerprint::capture(v.root + QStringLiteral("/none"), {}, QString(), 0).entries.isEmpty());
}

TEST(VaultReloadGate, ReloadsOnlyWhenTheCaptureDiffers)
{
    VaultReloadGate gate;
    int captures = 0, reloads = 0;
    VaultFingerprint f;
    f.rootPath = QStringLiteral("/v");
    f.changeSequence = 3;
    const auto capture = [&](VaultFingerprint answer) {
        return [&captures, answer]() -> std::optional<VaultFingerprint::Summary> {
            ++captures;
            return answer.summary();
        };
    };
    auto first = gate.reloadIfChanged(capture(f), [&] { ++reloads; });
    ASSERT_TRUE(test::waitFor([&] { return first.isFinished(); }));
    EXPECT_TRUE(first.result());
    EXPECT_EQ(captures, 0); // nothing stored: changed without looking
    EXPECT_EQ(reloads, 1);

    gate.setLast(f);
    auto same = gate.reloadIfChanged(capture(f), [&] { ++reloads; });
    ASSERT_TRUE(test::waitFor([&] { return same.isFinished(); }));
    EXPECT_FALSE(same.result());
    EXPECT_EQ(reloads, 1);

    VaultFingerprint announced = f;
    announced.changeSequence = 4;
    auto newer = gate.reloadIfChanged(capture(announced), [&] { ++reloads; });
    ASSERT_TRUE(test::waitFor([&] { return newer.isFinished(); }));
    EXPECT_TRUE(newer.result());
    EXPECT_EQ(reloads, 2);

    auto failed = gate.reloadIfChanged([] { return std::optional<VaultFingerprint::Summary>(); }, [&] { ++reloads; });
    ASSERT_TRUE(test::waitFor([&] { return failed.isFinished(); }));
    EXPECT_TRUE(failed.result());
}

TEST(VaultReloadGate, PatchReplacesInsertsAndMovesTheSequence)
{
    VaultReloadGate gate;
    const auto entry = [](const char* path, qint64 size) {
        return VaultFingerprint::Entry {QString::fromUtf8(path), false, size, 1.0, 1};
    };
    gate.patch({entry("/v/a.md", 1)}, 9);
    EXPECT_FALSE(gate.last().has_value());

    VaultFingerprint f;
    f.entries = {entry("/v/a.md", 1), entry("/v/c.md", 3)};
    gate.setLast(f);
    gate.patch({entry("/v/c.md", 30), entry("/v/b.md", 2), entry("/v/b.md", 20)}, 5);
    ASSERT_TRUE(gate.last().has_value());
    EXPECT_EQ(gate.last()->changeSequence, 5);
    EXPECT_EQ(gate.last()->entries,
        QList<VaultFingerprint::Entry>({entry("/v/a.md", 1), entry("/v/b.md", 20), entry("/v/c.md", 30)}));
    gate.patch({}, 6);
    EXPECT_EQ(gate.last()->changeSequence, 6);
    EXPECT_EQ(gate.last()->entries.size(), 3);
}

// A save patches the fingerprint in place of a rescan: the scan's memo, which held the same entries, takes the
// patched list rather than keeping a second one, and the next pass still reads the written note again.
TEST_F(IncrementalScan, ASavePatchedIntoTheFingerprintLeavesOneListOfEntries)
{
    const VaultScanPass first = pass(std::nullopt);
    VaultReloadGate gate;
    gate.setLast(first.fingerprint);
    gate.setScanMemo(first.memo);
    ASSERT_TRUE(gate.scanMemo()->sortedEntries.isSharedWith(gate.last()->entries));

    v.write(QStringLiteral("sub/b.md"), "---\ntitle: Beta\ncreated: 2024-01-02\n---\nsaved");
    const auto written = VaultFingerprint::entry(v.path(QStringLiteral("sub/b.md")));
    const auto folder = VaultFingerprint::entry(v.path(QStringLiteral("sub")));
    ASSERT_TRUE(written && folder);
    gate.patch({*written, *folder}, 8);
    EXPECT_TRUE(gate.scanMemo()->sortedEntries.isSharedWith(gate.last()->entries));
    EXPECT_EQ(gate.last()->entries, VaultFingerprint::capture(v.root, {}, QStringLiteral("plaintext"), 8).entries);

    reads.paths.clear();
    const VaultScanPass next = pass(gate.scanMemo());
    EXPECT_EQ(reads.paths, QStringList({QStringLiteral("b.md")}));
    const VaultScanPass fresh = pass(std::nullopt);
    EXPECT_EQ(next.docs, fresh.docs);
    EXPECT_EQ(next.memo, fresh.memo);
    EXPECT_EQ(next.fingerprint, fresh.fingerprint);

    // A file the entries lack changes their paths: the memo keeps its own list, as its rows are.
    gate.setLast(next.fingerprint);
    gate.setScanMemo(next.memo);
    v.write(QStringLiteral("sub/e.md"), "---\ntitle: Epsilon\n---\n");
    gate.patch({*VaultFingerprint::entry(v.path(QStringLiteral("sub/e.md")))}, 9);
    EXPECT_EQ(gate.last()->entries.size(), next.fingerprint.entries.size() + 1);
    EXPECT_EQ(gate.scanMemo()->sortedEntries, next.memo.sortedEntries);
}

TEST(VaultReloadSequence, DropsAResultOlderThanOneAlreadyShown)
{
    VaultReloadSequence sequence;
    const qint64 first = sequence.issue();
    const qint64 second = sequence.issue();
    EXPECT_TRUE(sequence.claim(second));
    EXPECT_FALSE(sequence.claim(first));
    EXPECT_EQ(sequence.published, second);
}

TEST_F(IncrementalScan, AddedRemovedAndChangedNotesGiveWhatAFreshPassGives)
{
    v.write(QStringLiteral("sub/d.md"), "---\ntitle: Delta\n---\n");
    const VaultScanPass first = pass(std::nullopt);
    v.write(QStringLiteral("sub/ba.md"), "---\ntitle: New between\ncreated: 2024-01-04\n---\n"); // walks before c.md
    ASSERT_TRUE(QFile::remove(v.path(QStringLiteral("a.md"))));
    v.write(QStringLiteral("sub/d.md"), "---\ntitle: Delta changed\n---\n");
    reads.paths.clear();
    const VaultScanPass second = pass(first.memo);
    EXPECT_EQ(reads.paths, QStringList({QStringLiteral("ba.md"), QStringLiteral("d.md")}));
    const VaultScanPass fresh = pass(std::nullopt);
    EXPECT_EQ(second.docs, fresh.docs);
    EXPECT_EQ(second.memo, fresh.memo);
    EXPECT_EQ(second.fingerprint, fresh.fingerprint);
    // And back to an unchanged vault: nothing read, the memo stays as it was.
    reads.paths.clear();
    EXPECT_EQ(pass(second.memo).memo, second.memo);
    EXPECT_TRUE(reads.paths.isEmpty());
}

// Every kind of entry named like a note, each in a vault of its own: the full scan, a first incremental pass and a
// rescan with that pass's memo give the same records.
TEST(ScanAgreement, FullAndIncrementalScansAgreeOnEveryKindOfEntry)
{
    struct Case {
        const char* kind;
        std::function<void(const test::FixtureVault&)> make;
        QStringList stems; // in scan order
        QStringList damaged;
    };
    const auto link = [](const test::FixtureVault& v, const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, v.path(name)));
    };
    const std::vector<Case> cases = {
        {"a note", [](const test::FixtureVault& v) { v.write(QStringLiteral("x.md"), "text"); }, {"x"}, {}},
        {"a folder named like a note, with a note inside",
            [](const test::FixtureVault& v) { v.write(QStringLiteral("x.md/inner.md"), "inside"); }, {"inner", "x"},
            {"x"}},
        {"a symbolic link to nothing",
            [&](const test::FixtureVault& v) { link(v, v.path(QStringLiteral("missing.md")), QStringLiteral("x.md")); },
            {}, {}},
        {"a symbolic link into a folder that is gone",
            [&](const test::FixtureVault& v) {
                link(v, v.path(QStringLiteral("gone/missing.md")), QStringLiteral("x.md"));
            },
            {}, {}},
        {"a symbolic link to a note",
            [&](const test::FixtureVault& v) {
                v.write(QStringLiteral("target.txt"), "through a link");
                link(v, v.path(QStringLiteral("target.txt")), QStringLiteral("x.md"));
            },
            {"x"}, {}},
        {"a symbolic link to a folder",
            [&](const test::FixtureVault& v) {
                link(v, v.mkdir(QStringLiteral(".elsewhere")), QStringLiteral("x.md"));
            },
            {"x"}, {"x"}},
        {"a symbolic link to itself",
            [&](const test::FixtureVault& v) { link(v, v.path(QStringLiteral("x.md")), QStringLiteral("x.md")); },
            {"x"}, {"x"}},
        {"a pipe",
            [](const test::FixtureVault& v) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(v.path(QStringLiteral("x.md"))).constData(), 0600), 0);
            },
            {"x"}, {"x"}},
        {"bytes that are not UTF-8",
            [](const test::FixtureVault& v) { v.write(QStringLiteral("x.md"), QByteArray("caf\xe9")); }, {"x"}, {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        test::FixtureVault v;
        c.make(v);
        const VaultDocs full = VaultLibrary::scan(v.root, {}, VaultLockState::plaintext());
        QStringList damaged;
        for (const VaultDoc& d : full) {
            if (d.isDamaged)
                damaged << d.filenameStem;
        }
        EXPECT_EQ(stems(full), c.stems);
        EXPECT_EQ(damaged, c.damaged);
        const VaultScanPass first = VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), 1, std::nullopt);
        EXPECT_EQ(first.docs, full);
        const VaultScanPass again = VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), 1, first.memo);
        EXPECT_EQ(again.docs, full);
    }
}

// A note that could not be read shows as soon as it can be, though its size, time and inode stay the same. As root
// the permission case cannot show: VaultPermissions runs it again as an ordinary user.
TEST_F(IncrementalScan, ADamagedNoteHealsAtTheNextRescan)
{
    const QString bad = v.write(QStringLiteral("bad.md"), QByteArray("caf\xe9"));
    setModified(bad, 1700000000);
    const QString shut = v.write(QStringLiteral("shut.md"), "---\ntitle: Shut\n---\nbehind a lock");
    setModified(shut, 1700000000);
    const bool permissions = !test::runningAsRoot();
    if (permissions) {
        ASSERT_EQ(::chmod(QFile::encodeName(shut).constData(), 0), 0);
    }
    const VaultScanPass first = pass(std::nullopt);
    const auto find = [](const VaultDocs& docs, const char* stem) -> const VaultDoc* {
        for (const VaultDoc& d : docs) {
            if (d.filenameStem == QLatin1String(stem))
                return &d;
        }
        return nullptr;
    };
    ASSERT_TRUE(find(first.docs, "bad"));
    EXPECT_TRUE(find(first.docs, "bad")->isDamaged);
    if (permissions) {
        EXPECT_TRUE(find(first.docs, "shut")->isDamaged);
    }

    // The bytes put right in place, with the old time; the rights given back.
    const int fd = ::open(QFile::encodeName(bad).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "cafe", 4, 0), 4);
    ::close(fd);
    setModified(bad, 1700000000);
    if (permissions) {
        ASSERT_EQ(::chmod(QFile::encodeName(shut).constData(), 0644), 0);
    }
    reads.paths.clear();
    const VaultScanPass second = pass(first.memo);
    EXPECT_EQ(
        reads.paths, QStringList({QStringLiteral("bad.md"), QStringLiteral("shut.md")}).mid(0, permissions ? 2 : 1));
    ASSERT_TRUE(find(second.docs, "bad"));
    EXPECT_FALSE(find(second.docs, "bad")->isDamaged);
    EXPECT_EQ(find(second.docs, "bad")->bodyText(), QStringLiteral("cafe"));
    ASSERT_TRUE(find(second.docs, "shut"));
    EXPECT_FALSE(find(second.docs, "shut")->isDamaged);
    EXPECT_EQ(find(second.docs, "shut")->title, QStringLiteral("Shut"));
    EXPECT_EQ(second.docs, VaultLibrary::scan(v.root, {}, VaultLockState::plaintext()));
    // Once healed, nothing is read again.
    reads.paths.clear();
    pass(second.memo);
    EXPECT_TRUE(reads.paths.isEmpty());
}

// A locked placeholder is not a damaged one: the lock token already makes every note read again when it changes.
TEST(IncrementalScanLocked, ALockedPlaceholderIsNotReadAgain)
{
    test::FixtureVault v;
    v.seal(QStringLiteral("secret.md"), QStringLiteral("sealed"), test::testKey());
    int calls = 0;
    const VaultLibrary::ReadHook counting
        = [&](const QString& path, const QString& root, const QSet<QString>& nb, const VaultLockState& state) {
              ++calls;
              return VaultLibrary::doc(path, root, nb, state);
          };
    const VaultScanPass first = VaultLibrary::scan(v.root, {}, VaultLockState::locked(), 1, std::nullopt, counting);
    ASSERT_EQ(first.docs.size(), 1);
    EXPECT_TRUE(first.docs[0].isLocked);
    VaultLibrary::scan(v.root, {}, VaultLockState::locked(), 1, first.memo, counting);
    EXPECT_EQ(calls, 1);
}

TEST(VaultPermissions, HoldForAnOrdinaryUserToo)
{
    if (!test::runningAsRoot())
        GTEST_SKIP() << "the permission tests ran directly";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv is missing";
    const QString filter = QStringLiteral("--gtest_filter=IncrementalScan.ADamagedNoteHealsAtTheNextRescan:"
                                          "VaultScan.UnreadableFileIsDamaged");
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv,
        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QCoreApplication::applicationFilePath(), filter});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    if (output.contains(QLatin1String("cannot create a temporary home folder")) || child.exitCode() == 127)
        GTEST_SKIP() << "an ordinary user cannot run the suite here";
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 2 tests."))) << qPrintable(output);
    EXPECT_FALSE(output.contains(QLatin1String("SKIPPED"))) << qPrintable(output);
}

// A pass that looks again only at the paths the watcher reported gives what a walk of the whole vault gives, and
// reads only the notes among them.
TEST_F(IncrementalScan, APathRescanGivesWhatTheWalkGivesAndReadsOnlyThePathsNamed)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        QStringList reported; // below the root
        QStringList reads;
    };
    const auto rel = [](std::initializer_list<const char*> names) {
        QStringList out;
        for (const char* n : names)
            out << QString::fromUtf8(n);
        return out;
    };
    const Case cases[] = {
        {"one note changed", [&] { v.write(QStringLiteral("sub/b.md"), "---\ntitle: Beta two\n---\n"); },
            rel({"sub/b.md"}), rel({"b.md"})},
        {"a note in a new folder",
            [&] { v.write(QStringLiteral("Inbox/Outside change.md"), "---\ntitle: Outside\n---\nWritten outside.\n"); },
            rel({"Inbox", "Inbox/Outside change.md"}), rel({"Outside change.md"})},
        {"a new folder reported alone is walked", [&] { v.write(QStringLiteral("new/deep/e.md"), "# E\n"); },
            rel({"new"}), rel({"e.md"})},
        {"a note removed", [&] { QFile::remove(v.path(QStringLiteral("sub/c.md"))); }, rel({"sub/c.md"}), {}},
        {"a folder renamed",
            [&] { QDir(v.root).rename(QStringLiteral("sub"), QStringLiteral("moved")); }, rel({"sub", "moved"}),
            rel({"b.md", "c.md"})},
        {"a folder removed", [&] { QDir(v.path(QStringLiteral("sub"))).removeRecursively(); }, rel({"sub"}), {}},
        {"only an attachment and a hidden file",
            [&] {
                v.write(QStringLiteral("sub/pic.png"), "png2");
                v.write(QStringLiteral(".tollvane/index.md"), "hidden2");
            },
            rel({"sub/pic.png", ".tollvane/index.md"}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(v.root).removeRecursively();
        SetUp();
        const VaultScanPass before = pass(std::nullopt);
        c.change();
        QSet<QString> paths;
        for (const QString& r : c.reported)
            paths.insert(v.path(r));
        reads.paths.clear();
        const std::optional<VaultScanPass> after
            = VaultLibrary::rescanPaths(v.root, {}, VaultLockState::plaintext(), 8, before.memo, paths, reads.hook());
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(reads.paths, c.reads);
        const VaultScanPass walked = VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), 8, std::nullopt);
        EXPECT_EQ(after->docs, walked.docs);
        EXPECT_EQ(after->fingerprint, walked.fingerprint);
        QStringList folders = after->folders;
        QStringList walkedFolders = walked.folders;
        folders.sort();
        walkedFolders.sort();
        EXPECT_EQ(folders, walkedFolders);
        EXPECT_EQ(after->memo.sequence, 8);
        // The memo it leaves is one a later walk builds on as well as on its own.
        EXPECT_EQ(VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), 9, after->memo).docs, walked.docs);
    }
}

// A vault large enough for a rescan's lists to be made in stretches: each change read by its path gives what a walk
// gives, and leaves a memo the next change builds on.
TEST(LargeVaultPathRescan, GivesWhatTheWalkGivesChangeAfterChange)
{
    test::FixtureVault v;
    for (int i = 0; i < 9000; ++i)
        v.write(QStringLiteral("f%1/n%2.md").arg(i % 20).arg(i),
            QStringLiteral("---\ntitle: Note %1\ncreated: 2024-%2-%3\n---\nBody %1\n")
                .arg(i)
                .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                .toUtf8());
    struct Case {
        const char* name;
        std::function<QStringList()> change; // the paths reported, below the root
    };
    const Case cases[] = {
        {"a note in a new folder",
            [&] {
                v.write(QStringLiteral("Inbox/Outside.md"), "---\ntitle: Outside\n---\nWritten outside.\n");
                return QStringList {QStringLiteral("Inbox"), QStringLiteral("Inbox/Outside.md")};
            }},
        {"one note changed",
            [&] {
                v.write(QStringLiteral("f3/n4503.md"), "---\ntitle: Note 4503\ncreated: 2024-04-08\n---\nEdited\n");
                return QStringList {QStringLiteral("f3/n4503.md")};
            }},
        {"a note removed",
            [&] {
                EXPECT_TRUE(QFile::remove(v.path(QStringLiteral("f7/n2007.md"))));
                return QStringList {QStringLiteral("f7/n2007.md")};
            }},
    };
    VaultScanPass before = VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), 1, std::nullopt);
    qint64 sequence = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSet<QString> paths;
        for (const QString& r : c.change())
            paths.insert(v.path(r));
        ++sequence;
        std::optional<VaultScanPass> after
            = VaultLibrary::rescanPaths(v.root, {}, VaultLockState::plaintext(), sequence, before.memo, paths);
        ASSERT_TRUE(after.has_value());
        const VaultScanPass walked
            = VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), sequence, std::nullopt);
        EXPECT_TRUE(after->docs == walked.docs);
        EXPECT_TRUE(after->fingerprint == walked.fingerprint);
        EXPECT_TRUE(after->memo.sortedEntries == walked.memo.sortedEntries);
        EXPECT_EQ(after->memo.rows.size(), walked.memo.rows.size());
        before = std::move(*after);
    }
}

TEST_F(IncrementalScan, APathRescanRefusesWhatItCannotPlace)
{
    const VaultScanPass before = pass(std::nullopt);
    // A note reached through a link to a folder, which the walk does not enter: only the walk can tell.
    ASSERT_TRUE(QFile::link(v.path(QStringLiteral("sub")), v.path(QStringLiteral("linked"))));
    EXPECT_FALSE(VaultLibrary::rescanPaths(v.root, {}, VaultLockState::plaintext(), 8, before.memo,
        {v.path(QStringLiteral("linked/b.md"))})
                     .has_value());
    // The root itself, or a memo of another root.
    EXPECT_FALSE(
        VaultLibrary::rescanPaths(v.root, {}, VaultLockState::plaintext(), 8, before.memo, {v.root}).has_value());
    VaultScanMemo other = before.memo;
    other.rootPath += QStringLiteral("x");
    EXPECT_FALSE(VaultLibrary::rescanPaths(v.root, {}, VaultLockState::plaintext(), 8, other, {}).has_value());
}
