#include "vault/browser/VaultBrowserModel.h"

#include "diagnostics/MarrowbeckLog.h"
#include "foundation/MainThread.h"
#include "foundation/NotificationCenter.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "tasks/TaskViews.h"
#include "vault/ActionItemsAggregation.h"
#include "vault/TagVocabulary.h"
#include "vault/VaultChangeJournal.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultRescanCoordinator.h"
#include "vault/VaultScanCache.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/FolderNoteCounts.h"
#include "vault/notes/tests/NotesFixture.h"

#include "vault/browser/BrowserWork.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace tollvane {

using test::waitFor;

namespace {

// Failure reports of any area, as the error reporter logs them ("[<area>.<code>] <message>").
class Reports {
public:
    Reports()
    {
        MarrowbeckLog::setSystemLogEcho([this](const QString& line) {
            static const QRegularExpression pattern(QStringLiteral("^\\[([a-z]+)\\.([a-z0-9_]+)\\] "));
            const auto match = pattern.match(line);
            if (!match.hasMatch())
                return;
            std::lock_guard lock(m_mutex);
            m_codes.append(match.captured(1) + u'.' + match.captured(2));
        });
    }
    ~Reports() { MarrowbeckLog::setSystemLogEcho({}); }
    QStringList codes()
    {
        MarrowbeckLog::flush();
        std::lock_guard lock(m_mutex);
        return m_codes;
    }

private:
    std::mutex m_mutex;
    QStringList m_codes;
};

// A latch the test opens from the main thread while a worker waits on it.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_wake.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

class BrowserModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* key :
            {"sidebarPinnedNotes", "sidebarFolderIcons", "customNotebooks", "notesSortMode", "noteSizeLimitMiB"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    }
    void TearDown() override
    {
        VaultBrowserModel::waitForFileWork();
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    }

    // Waits for the reloads in flight and the body load that ends them.
    static bool settled(VaultBrowserModel& model)
    {
        return waitFor([&] {
            if (model.reloadsInFlight() != 0)
                return false;
            return !model.bodyLoadPending();
        });
    }
    static bool loaded(VaultBrowserModel& model)
    {
        model.reload();
        return waitFor([&] { return model.lastScanCompleted().has_value(); }) && settled(model);
    }
    // The vault's own scan, the first call held until `gate` opens; `calls` counts them.
    static VaultBrowserModel::Scanner firstScanHeldBy(
        std::shared_ptr<Gate> gate, std::shared_ptr<std::atomic<int>> calls)
    {
        return [gate, calls](const QString& root, const QSet<QString>& notebooks,
                   const vaultcrypto::VaultLockState& state, qint64 sequence, std::optional<VaultScanMemo> memo) {
            if ((*calls)++ == 0)
                gate->wait();
            return VaultLibrary::scan(root, notebooks, state, sequence, std::move(memo));
        };
    }
    // Loaded with `note` open in it.
    static bool openedAt(VaultBrowserModel& model, const QString& note)
    {
        if (!loaded(model))
            return false;
        model.setSelectedID(note);
        model.loadBody();
        return settled(model);
    }
    // The scan's memo and the shared cache hold the list shown, not a vault-sized list of their own beside it.
    void expectOneListOfTheNotes(const VaultBrowserModel& model)
    {
        ASSERT_TRUE(model.reloadGate().scanMemo());
        EXPECT_EQ(model.reloadGate().scanMemo()->docs.constData(), model.docs().constData());
        const std::optional<VaultDocs> cached = VaultScanCache::shared().cachedDocs(vault.root, 0);
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->constData(), model.docs().constData());
    }
    static std::optional<VaultDoc> docAt(const VaultBrowserModel& model, const QString& path)
    {
        for (const VaultDoc& doc : model.docs())
            if (doc.path == path)
                return doc;
        return std::nullopt;
    }

    test::NotesVault vault;
};

TEST_F(BrowserModelTest, APinInOneWindowReachesTheOtherAndNeitherErasesTheOther)
{
    const QString a = vault.write(QStringLiteral("A.md"), "# A\n");
    const QString b = vault.write(QStringLiteral("B.md"), "# B\n");
    VaultBrowserModel main;
    VaultBrowserModel popout;
    ASSERT_TRUE(loaded(main));
    ASSERT_TRUE(loaded(popout));

    EXPECT_EQ(main.togglePin(a), PinnedNotesState::ToggleResult::added);
    ASSERT_TRUE(waitFor([&] { return popout.pinnedNotes().paths == QStringList {QStringLiteral("A.md")}; }));
    EXPECT_EQ(popout.pinMenuItem(a), PinnedNotesState::MenuItem::unpin);

    // The other window pins from its own copy: the first pin must survive.
    EXPECT_EQ(popout.togglePin(b), PinnedNotesState::ToggleResult::added);
    const QStringList both {QStringLiteral("A.md"), QStringLiteral("B.md")};
    ASSERT_TRUE(waitFor([&] { return main.pinnedNotes().paths == both; }));
    EXPECT_EQ(popout.pinnedNotes().paths, both);

    main.commitFolderIcons(main.folderIcons().setting(QStringLiteral("📁"), QStringLiteral("Work")));
    EXPECT_TRUE(waitFor([&] { return popout.folderIcons().icon(QStringLiteral("work")) == QStringLiteral("📁"); }));
}

TEST_F(BrowserModelTest, AnOutsideEditReachesBothWindowsOnceWithOneScan)
{
    const QString note = vault.write(QStringLiteral("Plan.md"), "---\ntitle: Plan\n---\nold\n");
    VaultBrowserModel main;
    VaultBrowserModel popout;
    ASSERT_TRUE(loaded(main));
    ASSERT_TRUE(loaded(popout));
    int mainReloads = 0;
    int popoutReloads = 0;
    QObject::connect(
        &main, &VaultBrowserModel::reloadFinished, [&](qint64, bool published) { mainReloads += published; });
    QObject::connect(
        &popout, &VaultBrowserModel::reloadFinished, [&](qint64, bool published) { popoutReloads += published; });
    const int scansBefore = VaultScanCache::shared().scanCount();

    vault.write(QStringLiteral("Plan.md"), "---\ntitle: Plan\n---\nedited outside\n");
    VaultChangeSequence::announce(); // what the folder watcher does for an outside edit

    const auto edited = [&](VaultBrowserModel& m) {
        const auto doc = docAt(m, note);
        return doc && doc->bodyText().contains(QLatin1String("edited outside"));
    };
    ASSERT_TRUE(waitFor([&] { return edited(main) && edited(popout); }));
    ASSERT_TRUE(settled(main) && settled(popout));
    test::waitFor([] { return false; }, 800); // longer than the debounce: no second round may follow
    EXPECT_EQ(mainReloads, 1);
    EXPECT_EQ(popoutReloads, 1);
    // Usually the second window joins the first one's scan. When that scan ends before the second window's
    // debounce fires and before the first has published, the cache holds neither a scan in flight nor docs for
    // the change, so the second window scans on its own: never more than one scan a window.
    const int scans = VaultScanCache::shared().scanCount() - scansBefore;
    EXPECT_GE(scans, 1);
    EXPECT_LE(scans, 2);
    EXPECT_TRUE(main.noteBody().text.contains(QLatin1String("edited outside")));
}

// A rescan after a save of the window's own (its echo came too late to be known as one) finds the notes as shown:
// the scan's memo and the shared cache take the list shown, not a second list of equal docs.
TEST_F(BrowserModelTest, ARescanThatFindsTheNotesAsShownKeepsOneListOfThem)
{
    const QString note = vault.write(QStringLiteral("Plan.md"), "---\ntitle: Plan\n---\nfirst\n");
    vault.write(QStringLiteral("Other.md"), "# Other\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    model.setSelectedID(note);
    model.loadBody();
    ASSERT_TRUE(settled(model));
    std::optional<NoteSaveResultPolicy::Presentation> result;
    model.saveEdit(QStringLiteral("first and more"), QStringLiteral("Plan"), {}, note,
        model.externalEditBaseline().lastSeenBody, [&](NoteSaveResultPolicy::Presentation p) { result = p; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->saved);
    ASSERT_TRUE(settled(model));
    const qint64 generation = model.docsGeneration();

    const int scans = model.scansPerformed();
    model.reload();
    ASSERT_TRUE(waitFor([&] { return model.scansPerformed() > scans; }));
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.docsGeneration(), generation);
    expectOneListOfTheNotes(model);
}

// Two reloads out at once both read an outside edit; the later one finds the notes as the earlier published them. At
// a large vault's size its list is compared off the main thread, and what it keeps is the list shown: the memo and
// the shared cache holding the scan's own equal list kept a second vault-sized list beside it.
TEST_F(BrowserModelTest, ALaterOverlappingReloadThatFindsTheNotesAsShownKeepsOneListOfThem)
{
    for (int i = 0; i < 2100; ++i)
        vault.write(QStringLiteral("F%1/Note %2.md").arg(i % 7).arg(i), QStringLiteral("# Note %1\n").arg(i).toUtf8());
    const QString edited = vault.root + QStringLiteral("/F0/Note 0.md");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    auto gates = std::make_shared<std::array<Gate, 2>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    model.setScanner([gates, calls](const QString& root, const QSet<QString>& notebooks,
                         const vaultcrypto::VaultLockState& state, qint64 sequence, std::optional<VaultScanMemo> memo) {
        const int call = (*calls)++;
        VaultScanPass pass = VaultLibrary::scan(root, notebooks, state, sequence, std::move(memo));
        (*gates)[call].wait();
        return pass;
    });
    vault.write(QStringLiteral("F0/Note 0.md"), "# Note 0\nedited outside\n");
    model.reload();
    ASSERT_TRUE(waitFor([&] { return calls->load() == 1; }));
    model.reload();
    ASSERT_TRUE(waitFor([&] { return calls->load() == 2; }));
    (*gates)[0].open();
    ASSERT_TRUE(waitFor([&] { return model.reloadsInFlight() == 1; }));
    ASSERT_TRUE(docAt(model, edited)->bodyText().contains(QLatin1String("edited outside")));
    const qint64 generation = model.docsGeneration();
    (*gates)[1].open();
    ASSERT_TRUE(settled(model));

    EXPECT_EQ(model.docsGeneration(), generation);
    expectOneListOfTheNotes(model);
}

// A rescan after a save of the window's own reads the saved note again, finds it as shown and keeps the shown copy,
// while another note changed outside: the unchanged note is taken over in the scan's own list. Taken over in a copy
// of that list, every record of the vault was held twice for one change.
TEST_F(BrowserModelTest, ARescanThatTakesOverANoteReadAgainKeepsItsOwnListOfTheNotes)
{
    const QString saved = vault.write(QStringLiteral("Plan.md"), "---\ntitle: Plan\n---\nfirst\n");
    const QString edited = vault.write(QStringLiteral("Edited.md"), "---\ntitle: Edited\n---\nold\n");
    vault.write(QStringLiteral("Other.md"), "# Other\n");
    VaultBrowserModel model;
    ASSERT_TRUE(openedAt(model, saved));
    std::optional<NoteSaveResultPolicy::Presentation> result;
    model.saveEdit(QStringLiteral("first and more"), QStringLiteral("Plan"), {}, saved,
        model.externalEditBaseline().lastSeenBody, [&](NoteSaveResultPolicy::Presentation p) { result = p; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->saved);
    ASSERT_TRUE(settled(model));
    const std::optional<VaultDoc> shownSaved = docAt(model, saved);
    ASSERT_TRUE(shownSaved);
    auto scanned = std::make_shared<std::atomic<const VaultDoc*>>(nullptr);
    auto reads = std::make_shared<std::atomic<int>>(0);
    model.setScanner([scanned, reads](const QString& root, const QSet<QString>& notebooks,
                         const vaultcrypto::VaultLockState& state, qint64 sequence, std::optional<VaultScanMemo> memo) {
        VaultScanPass pass = VaultLibrary::scan(root, notebooks, state, sequence, std::move(memo));
        *scanned = pass.docs.constData();
        *reads = pass.reads;
        return pass;
    });

    vault.write(QStringLiteral("Edited.md"), "---\ntitle: Edited\n---\nedited outside\n");
    model.reload();
    ASSERT_TRUE(waitFor([&] {
        const std::optional<VaultDoc> doc = docAt(model, edited);
        return doc && doc->bodyText().contains(QLatin1String("edited outside"));
    }));
    ASSERT_TRUE(settled(model));

    ASSERT_EQ(reads->load(), 2); // the saved note and the edited one
    EXPECT_EQ(model.docs().constData(), scanned->load());
    const std::optional<VaultDoc> nowSaved = docAt(model, saved);
    ASSERT_TRUE(nowSaved);
    EXPECT_TRUE(nowSaved->body.sharesBuffer(shownSaved->body));
    expectOneListOfTheNotes(model);
}

// At a large vault's size a save's work after its write (the shown list patched beside it) outlasts the quiet
// period after the change it announced. The rescan that period asks for waits for the save: it lands patched in
// place, with no scan beside it (at a million notes two scans at once, each with its own list of every note).
TEST_F(BrowserModelTest, ASaveThatOutlastsTheQuietPeriodAfterItsWriteLandsWithoutARescan)
{
    const QString note = vault.write(QStringLiteral("Plan.md"), "---\ntitle: Plan\n---\nfirst\n");
    VaultBrowserModel model;
    ASSERT_TRUE(openedAt(model, note));
    // The save's thread is held just after its write announced the change.
    auto held = std::make_shared<Gate>();
    auto holding = std::make_shared<std::atomic<bool>>(false);
    NotificationObservation hold(VaultChangeSequence::notificationName, [held, holding](const Notification&) {
        if (!MainThread::isMain() && !holding->exchange(true))
            held->wait();
    });
    const int scans = model.scansPerformed();
    std::optional<NoteSaveResultPolicy::Presentation> result;
    model.saveEdit(QStringLiteral("first and more"), QStringLiteral("Plan"), {}, note,
        model.externalEditBaseline().lastSeenBody, [&](NoteSaveResultPolicy::Presentation p) { result = p; });
    ASSERT_TRUE(waitFor([&] { return holding->load() && model.rescanCoordinator().isTimerPending(); }));
    ASSERT_TRUE(waitFor([&] { return !model.rescanCoordinator().isTimerPending(); }));
    held->open();
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->saved);
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.scansPerformed(), scans);
    EXPECT_TRUE(docAt(model, note)->bodyText().contains(QLatin1String("first and more")));
    EXPECT_FALSE(model.rescanCoordinator().isTimerPending());
}

// A change announced while the window's own scan still reads the vault is scanned once that scan is over, not
// beside it: at a million notes each scan out holds a list of every note, and a stream of outside changes piled
// them up.
TEST_F(BrowserModelTest, AChangeAnnouncedWhileAScanReadsIsScannedAfterIt)
{
    vault.write(QStringLiteral("A.md"), "a\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    auto gate = std::make_shared<Gate>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    model.setScanner(firstScanHeldBy(gate, calls));
    model.reload();
    ASSERT_TRUE(waitFor([&] { return calls->load() == 1; }));
    const QString added = vault.write(QStringLiteral("B.md"), "b\n");
    VaultChangeSequence::announce();
    ASSERT_TRUE(waitFor([&] { return model.rescanCoordinator().isTimerPending(); }));
    ASSERT_TRUE(waitFor([&] { return !model.rescanCoordinator().isTimerPending(); }));
    EXPECT_EQ(calls->load(), 1);
    gate->open();
    ASSERT_TRUE(waitFor([&] { return calls->load() == 2; }));
    ASSERT_TRUE(settled(model));
    EXPECT_TRUE(docAt(model, added).has_value());
    EXPECT_EQ(calls->load(), 2);
}

TEST_F(BrowserModelTest, ASaveInOneWindowPatchesItAndTheOtherWithoutARescan)
{
    const QString note = vault.write(QStringLiteral("meetings/Sync.md"), "---\ntitle: Sync\n---\n- [ ] old task\n");
    vault.write(QStringLiteral("Other.md"), "# Other\n");
    VaultBrowserModel main;
    VaultBrowserModel popout;
    ASSERT_TRUE(loaded(main));
    ASSERT_TRUE(loaded(popout));
    main.setSelectedID(note);
    main.loadBody();
    ASSERT_TRUE(settled(main));
    ASSERT_EQ(main.openTasks().size(), 1);
    const int scansBefore = VaultScanCache::shared().scanCount();
    const qint64 generation = main.docsGeneration();

    std::optional<NoteSaveResultPolicy::Presentation> result;
    main.saveEdit(QStringLiteral("- [ ] new task\n- [ ] second task"), QStringLiteral("Sync"), {}, note,
        main.externalEditBaseline().lastSeenBody, [&](NoteSaveResultPolicy::Presentation p) { result = p; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->saved);
    EXPECT_EQ(main.docsGeneration(), generation + 1);
    ASSERT_EQ(main.openTasks().size(), 2);
    EXPECT_TRUE(main.openTasks().first().rawLine.contains(QLatin1String("new task")));
    EXPECT_EQ(main.externalEditBaseline().lastSeenBody, QStringLiteral("- [ ] new task\n- [ ] second task"));
    // The scan's memo follows the patched list rather than keeping the generation before the save alive.
    ASSERT_TRUE(main.reloadGate().scanMemo());
    EXPECT_EQ(main.reloadGate().scanMemo()->docs.constData(), main.docs().constData());

    ASSERT_TRUE(waitFor([&] {
        const auto doc = docAt(popout, note);
        return doc && doc->bodyText().contains(QLatin1String("second task")) && popout.openTasks().size() == 2;
    }));
    ASSERT_TRUE(settled(popout));
    EXPECT_EQ(VaultScanCache::shared().scanCount(), scansBefore);
    EXPECT_EQ(main.reloadSequence().issued, 1); // the saving window patched itself

    // The next pass over the memo, after a change from outside, still has the saved text and the outside one.
    vault.write(QStringLiteral("Other.md"), "# Other, changed outside\n");
    main.reload();
    ASSERT_TRUE(waitFor([&] {
        const auto other = docAt(main, vault.root + QStringLiteral("/Other.md"));
        return other && other->bodyText().contains(QLatin1String("changed outside"));
    }));
    ASSERT_TRUE(settled(main));
    EXPECT_TRUE(docAt(main, note)->bodyText().contains(QLatin1String("second task")));
}

TEST_F(BrowserModelTest, OverlappingReloadsPublishInOrder)
{
    auto gates = std::make_shared<std::array<Gate, 2>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    VaultBrowserModel model;
    model.setScanner([gates, calls, root = vault.root](const QString&, const QSet<QString>&,
                         const vaultcrypto::VaultLockState&, qint64, std::optional<VaultScanMemo>) {
        const int call = (*calls)++;
        (*gates)[call].wait();
        VaultScanPass pass;
        VaultDoc doc;
        doc.path = root + (call == 0 ? QStringLiteral("/older.md") : QStringLiteral("/newer.md"));
        doc.title = call == 0 ? QStringLiteral("older") : QStringLiteral("newer");
        pass.docs = {doc};
        return pass;
    });
    QList<std::pair<qint64, bool>> finished;
    QObject::connect(&model, &VaultBrowserModel::reloadFinished, [&](qint64 ticket, bool published) {
        finished.append({ticket, published});
    });

    model.reload();
    ASSERT_TRUE(waitFor([&] { return calls->load() == 1; })); // the first scan is running
    VaultChangeSequence::announce(); // a change after the first scan began: the second cannot join it
    model.reload();
    ASSERT_TRUE(waitFor([&] { return calls->load() == 2; }));
    EXPECT_EQ(model.reloadsInFlight(), 2);

    (*gates)[1].open();
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    (*gates)[0].open();
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }));
    ASSERT_TRUE(settled(model));

    EXPECT_EQ(finished[0], std::make_pair(qint64(2), true));
    EXPECT_EQ(finished[1], std::make_pair(qint64(1), false));
    ASSERT_EQ(model.docs().size(), 1);
    EXPECT_EQ(model.docs().first().title, QStringLiteral("newer"));
    EXPECT_EQ(model.reloadSequence().published, 2);
    EXPECT_EQ(model.reloadsInFlight(), 0);
}

TEST_F(BrowserModelTest, AScanOlderThanTheChosenNoteLeavesTheChoiceToTheNewerReload)
{
    vault.write(QStringLiteral("A.md"), "a\n");
    auto gates = std::make_shared<std::array<Gate, 2>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto read = std::make_shared<std::atomic<bool>>(false);
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    model.setScanner([gates, calls, read](const QString& root, const QSet<QString>& notebooks,
                         const vaultcrypto::VaultLockState& state, qint64 sequence, std::optional<VaultScanMemo> memo) {
        const int call = (*calls)++;
        if (call == 1)
            (*gates)[1].wait(); // the newer reload reads the folder only once the older has published
        VaultScanPass pass = VaultLibrary::scan(root, notebooks, state, sequence, std::move(memo));
        if (call == 0) {
            *read = true;
            (*gates)[0].wait(); // the folder is read: the note written now this scan misses
        }
        return pass;
    });
    model.reload();
    ASSERT_TRUE(waitFor([&] { return read->load(); }));
    // A new note is written and chosen, as the composer's save does, while that scan is still out.
    const QString fresh = vault.write(QStringLiteral("Fresh.md"), "just saved\n");
    VaultChangeSequence::announce();
    model.setSelectedID(fresh);
    model.reload();
    ASSERT_TRUE(waitFor([&] { return calls->load() == 2; }));

    (*gates)[0].open();
    ASSERT_TRUE(waitFor([&] { return model.reloadsInFlight() == 1; }));
    EXPECT_EQ(model.docs().size(), 1); // the older scan's publish, without the new note
    EXPECT_EQ(model.selectedID(), fresh);

    (*gates)[1].open();
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.docs().size(), 2);
    EXPECT_EQ(model.selectedID(), fresh);
}

TEST_F(BrowserModelTest, AnOlderBodyLoadThatFinishesLastIsDropped)
{
    const QString a = vault.write(QStringLiteral("A.md"), "text of A\n");
    const QString b = vault.write(QStringLiteral("B.md"), "text of B\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    auto slowA = std::make_shared<Gate>();
    model.setProvenanceLoader([slowA, a](const QString& path) {
        if (path == a)
            slowA->wait();
        return NoteProvenance {};
    });
    model.setSelectedID(a);
    model.loadBody();
    model.setSelectedID(b);
    model.loadBody();
    ASSERT_TRUE(waitFor([&] { return model.noteBody().origin == b; }));
    slowA->open();
    VaultBrowserModel::waitForFileWork();
    waitFor([] { return false; }, 100);
    EXPECT_EQ(model.noteBody().origin, b);
    EXPECT_EQ(model.noteBody().text, QStringLiteral("text of B\n"));
}

TEST_F(BrowserModelTest, ABodyReadOvertakenByASaveIsReadAgainNotShownOld)
{
    const QString note = vault.write(QStringLiteral("Plan.md"), "first\n");
    VaultBrowserModel model;
    ASSERT_TRUE(openedAt(model, note));
    const auto save = [&](const QString& body) {
        std::optional<NoteSaveResultPolicy::Presentation> result;
        model.saveEdit(body, QStringLiteral("Plan"), {}, note, model.externalEditBaseline().lastSeenBody,
            [&](NoteSaveResultPolicy::Presentation p) { result = p; });
        return waitFor([&] { return result.has_value(); }) && result->saved;
    };
    // A scan is out, so saves are not patched in at once but wait for the next scan: the body shown stays "first".
    auto scanHeld = std::make_shared<Gate>();
    model.setScanner([scanHeld](const QString& root, const QSet<QString>& notebooks,
                         const vaultcrypto::VaultLockState& state, qint64 sequence, std::optional<VaultScanMemo> memo) {
        scanHeld->wait();
        return VaultLibrary::scan(root, notebooks, state, sequence, std::move(memo));
    });
    model.reload();
    ASSERT_TRUE(save(QStringLiteral("second")));
    // A read that has the second text in hand is held there while the third save lands.
    auto readHeld = std::make_shared<Gate>();
    auto reads = std::make_shared<std::atomic<int>>(0);
    model.setProvenanceLoader([readHeld, reads](const QString&) {
        ++*reads;
        readHeld->wait();
        return NoteProvenance {};
    });
    model.loadBody();
    ASSERT_TRUE(waitFor([&] { return reads->load() == 1; }));
    ASSERT_TRUE(save(QStringLiteral("third")));
    // Shown once after that save, an open draft would follow it back (a later read putting it right is too late).
    QStringList shown;
    QObject::connect(&model, &VaultBrowserModel::noteBodyChanged, &model, [&] { shown << model.noteBody().text; });
    readHeld->open();
    waitFor([&] { return !model.bodyLoadPending(); });
    scanHeld->open();
    ASSERT_TRUE(settled(model));
    EXPECT_FALSE(shown.join(u'|').contains(QStringLiteral("second"))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(model.noteBody().text.contains(QStringLiteral("third"))) << model.noteBody().text.toStdString();
}

TEST_F(BrowserModelTest, AnUnreadableNoteShowsAsUnreadableAndItsEmptyBufferIsNeverSaved)
{
    Reports reports;
    const QString bad = vault.write(QStringLiteral("Bad.md"), QByteArray("caf\xc3(", 5));
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    model.setSelectedID(bad);
    model.loadBody();
    ASSERT_TRUE(settled(model));
    EXPECT_TRUE(model.noteBodyUnreadable());
    EXPECT_EQ(model.noteBody().text, QString());
    EXPECT_TRUE(reports.codes().contains(QStringLiteral("notes.note_read_failed")));

    // The file is fixed outside while the placeholder is open; the empty buffer still must not replace it.
    vault.write(QStringLiteral("Bad.md"), "a short note\n");
    std::optional<NoteSaveResultPolicy::Presentation> result;
    model.saveEdit(QString(), QStringLiteral("Bad"), {}, bad, std::nullopt,
        [&](NoteSaveResultPolicy::Presentation p) { result = p; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(result->saved);
    EXPECT_EQ(result->refusal, NoteSaveResultPolicy::Refusal::unreadable);
    EXPECT_EQ(vault.text(QStringLiteral("Bad.md")), QStringLiteral("a short note\n"));
    EXPECT_TRUE(waitFor([&] { return !model.noteBodyUnreadable(); })); // the reload read it back
    EXPECT_EQ(model.noteBody().text, QStringLiteral("a short note\n"));
}

TEST_F(BrowserModelTest, ANoteAboveTheSizeLimitOpensAsUnreadableAndIsNeverReplaced)
{
    UserDefaults::standard().set(QStringLiteral("noteSizeLimitMiB"), 1);
    const QByteArray text = "---\ntitle: Big\n---\n" + QByteArray(1024 * 1024, 'x');
    const QString big = vault.write(QStringLiteral("Big.md"), text);
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    const std::optional<VaultDoc> doc = docAt(model, big);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->isDamaged);
    EXPECT_TRUE(doc->bodyText().startsWith(QLatin1String("This note is too large to open")));
    model.setSelectedID(big);
    model.loadBody();
    ASSERT_TRUE(settled(model));
    EXPECT_TRUE(model.noteBodyUnreadable());
    EXPECT_EQ(model.noteBody().text, QString());

    std::optional<NoteSaveResultPolicy::Presentation> result;
    model.saveEdit(QString(), QStringLiteral("Big"), {}, big, std::nullopt,
        [&](NoteSaveResultPolicy::Presentation p) { result = p; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->refusal, NoteSaveResultPolicy::Refusal::unreadable);
    EXPECT_EQ(vault.text(QStringLiteral("Big.md")).toUtf8(), text);
    UserDefaults::standard().remove(QStringLiteral("noteSizeLimitMiB"));
}

TEST_F(BrowserModelTest, GuardedSaveRefusalsReachTheCaller)
{
    const QString a = vault.write(QStringLiteral("A.md"), "---\ntitle: A\n---\nbody of A\n");
    const QString b = vault.write(QStringLiteral("B.md"), "---\ntitle: B\n---\nbody of B\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    const auto save
        = [&](const QString& body, const std::optional<QString>& origin, const std::optional<QString>& lastSeen) {
              std::optional<NoteSaveResultPolicy::Presentation> result;
              model.saveEdit(body, QStringLiteral("B"), {}, origin, lastSeen,
                  [&](NoteSaveResultPolicy::Presentation p) { result = p; });
              EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
              settled(model);
              return result.value_or(NoteSaveResultPolicy::Presentation {});
          };

    model.setSelectedID(std::nullopt);
    EXPECT_EQ(save(QStringLiteral("x"), b, std::nullopt).refusal, NoteSaveResultPolicy::Refusal::noNoteOpen);

    model.setSelectedID(b);
    model.loadBody();
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(save(QStringLiteral("from A"), a, std::nullopt).refusal, NoteSaveResultPolicy::Refusal::wrongNote);
    EXPECT_EQ(vault.text(QStringLiteral("B.md")), QStringLiteral("---\ntitle: B\n---\nbody of B\n"));

    vault.write(QStringLiteral("B.md"), "---\ntitle: B\n---\nchanged elsewhere\n");
    EXPECT_EQ(save(QStringLiteral("mine"), b, QStringLiteral("body of B")).refusal,
        NoteSaveResultPolicy::Refusal::externalConflict);
    EXPECT_TRUE(save(QStringLiteral("mine"), b, std::nullopt).saved);
    EXPECT_TRUE(vault.text(QStringLiteral("B.md")).contains(QLatin1String("mine")));
}

TEST_F(BrowserModelTest, AWriteWithAnotherWriterInBetweenRescansInsteadOfPatching)
{
    const QString note = vault.write(QStringLiteral("Note.md"), "---\ntitle: Note\n---\nbody\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    const qint64 issued = model.reloadSequence().issued;
    const qint64 before = VaultChangeSequence::current();
    VaultChangeSequence::announce();
    const qint64 after = VaultChangeSequence::announce();
    VaultSavePatch::Read read {note, docAt(model, note), {}};
    model.applyOwnWrite(read, before, after, 1);
    EXPECT_EQ(model.reloadSequence().issued, issued + 1);
    ASSERT_TRUE(settled(model));
}

// A save patches the list beside its read, off the main thread: the window takes that list while it still shows the
// one it was made from (at a million notes a copy there held the window for over half a second), and patches its
// own when its list changed since.
TEST_F(BrowserModelTest, AnOwnWriteTakesTheListPatchedBesideItsReadWhileTheShownListStands)
{
    const QString note = vault.write(QStringLiteral("Note.md"), "---\ntitle: Note\n---\nbody\n");
    vault.write(QStringLiteral("Other.md"), "---\ntitle: Other\n---\nother\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    model.setSelectedID(note);
    ASSERT_TRUE(settled(model));
    for (const bool listChangedSince : {false, true}) {
        VaultDoc edited = *docAt(model, note);
        edited.setBodyText(listChangedSince ? QStringLiteral("second") : QStringLiteral("first"));
        VaultSavePatch::Read read {note, edited, {}};
        VaultSavePatch::patchBeside(read, model.docs());
        ASSERT_TRUE(read.patched);
        if (listChangedSince)
            read.shownBefore.detach(); // the same notes, but not the list the window shows
        const qint64 before = VaultChangeSequence::current();
        const qint64 after = VaultChangeSequence::announce();
        const qint64 issued = model.reloadSequence().issued;
        model.applyOwnWrite(read, before, after, 1);
        EXPECT_EQ(model.reloadSequence().issued, issued) << listChangedSince;
        EXPECT_EQ(model.docs().isSharedWith(*read.patched), !listChangedSince);
        EXPECT_EQ(docAt(model, note)->bodyText(), edited.bodyText());
        EXPECT_EQ(model.docs(), *read.patched);
        ASSERT_TRUE(settled(model));
    }
}

TEST_F(BrowserModelTest, TaskTogglesWithoutAVaultAreRefused)
{
    const QString note = vault.write(QStringLiteral("manual/Tasks.md"), "- [ ] call Ann\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), QString());
    std::optional<bool> written;
    model.toggleTask(
        note, 0, QStringLiteral("- [ ] call Ann"), QStringLiteral("2026-01-02"), [&](bool w) { written = w; });
    ASSERT_TRUE(waitFor([&] { return written.has_value(); }));
    EXPECT_FALSE(*written);
    EXPECT_EQ(vault.text(QStringLiteral("manual/Tasks.md")), QStringLiteral("- [ ] call Ann\n"));
}

TEST_F(BrowserModelTest, CompletingATaskTicksItOnDiskAndAFailedTickRollsBack)
{
    vault.write(QStringLiteral("manual/Tasks.md"), "- [ ] call Ann\n- [ ] write report\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    ASSERT_EQ(model.openTasks().size(), 2);
    const SourcedTask first = model.openTasks().first();

    model.completeTask(first);
    model.completeTask(first); // a second tick while the first is pending is ignored
    EXPECT_EQ(model.completedTasks().size(), 1);
    EXPECT_TRUE(model.settlingTaskIDs().contains(first.id));
    ASSERT_TRUE(
        waitFor([&] { return vault.text(QStringLiteral("manual/Tasks.md")).contains(QLatin1String("[x] call Ann")); }));
    ASSERT_TRUE(waitFor([&] { return model.settlingTaskIDs().isEmpty(); }));
    EXPECT_TRUE(vault.text(QStringLiteral("manual/Tasks.md")).contains(QStringLiteral("✅")));

    SourcedTask gone = model.openTasks().first();
    gone.id = QStringLiteral("gone");
    gone.rawLine = QStringLiteral("- [ ] a line that is not there");
    model.completeTask(gone);
    ASSERT_TRUE(waitFor([&] { return model.completedTasks().size() == 1; }));
    EXPECT_FALSE(model.completedTickTimes().contains(QStringLiteral("gone")));
    EXPECT_FALSE(model.settlingTaskIDs().contains(QStringLiteral("gone")));
    ASSERT_TRUE(settled(model));
}

TEST_F(BrowserModelTest, TheOpenTaskCountHashesTheTasksOnlyWhileOneSettles)
{
    // The sidebar asks for the count on every scan: with nothing settling it is the open tasks' size, and a vault's
    // hundreds of thousands of tasks are not hashed on the main thread for it.
    vault.write(QStringLiteral("manual/Tasks.md"), "- [ ] call Ann\n- [ ] write report\n- [ ] pay\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    ASSERT_EQ(model.openTaskCount(), 3);
    EXPECT_EQ(model.openTaskCountHashed(), 0);
    const SourcedTask first = model.openTasks().first();
    model.completeTask(first);
    ASSERT_FALSE(model.settlingTaskIDs().isEmpty());
    EXPECT_EQ(model.openTaskCount(), 3); // the settling one still shows
    EXPECT_GT(model.openTaskCountHashed(), 0);
    ASSERT_TRUE(waitFor([&] { return model.settlingTaskIDs().isEmpty(); }));
    EXPECT_EQ(model.openTaskCount(), 2);
    ASSERT_TRUE(settled(model));
}

TEST_F(BrowserModelTest, EditsOfTwoTasksOfOneNoteInARowBothLand)
{
    // A tick, a rewrite and an append, sent without waiting: each reads the note afresh on the one write queue, so
    // none drops the change before it.
    vault.write(QStringLiteral("manual/Manual action items.md"), "- [ ] call Ann\n- [ ] write report\n- [ ] pay\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    ASSERT_EQ(model.openTasks().size(), 3);
    const SourcedTask first = model.openTasks()[0];
    const SourcedTask second = model.openTasks()[1];
    model.completeTask(first);
    model.rewriteTask(second, [](const QString& line) { return line + QStringLiteral(" @bo"); });
    std::optional<bool> appended;
    model.appendActionItemLines({QStringLiteral("- [ ] new one")}, [&](bool ok) { appended = ok; });
    ASSERT_TRUE(waitFor([&] { return appended.has_value(); }));
    EXPECT_TRUE(*appended);
    VaultBrowserModel::waitForFileWork();
    ASSERT_TRUE(waitFor([&] { return model.settlingTaskIDs().isEmpty(); }));
    const QString text = vault.text(QStringLiteral("manual/Manual action items.md"));
    EXPECT_TRUE(text.contains(QLatin1String("- [x] call Ann"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("- [ ] write report @bo"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("- [ ] pay\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("- [ ] new one"))) << text.toStdString();
    ASSERT_TRUE(settled(model));
}

TEST_F(BrowserModelTest, PinsRespectTheLimitTheVaultAndOutsideDeletions)
{
    QStringList paths;
    for (int i = 0; i < 21; ++i)
        paths << vault.write(QStringLiteral("N%1.md").arg(i, 2, 10, QLatin1Char('0')), "x\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.pinMenuItem(vault.root), PinnedNotesState::MenuItem::full);
    EXPECT_EQ(model.pinMenuItem(QStringLiteral("/elsewhere/x.md")), PinnedNotesState::MenuItem::full);
    EXPECT_EQ(model.togglePin(QStringLiteral("/elsewhere/x.md")), PinnedNotesState::ToggleResult::refused);
    for (int i = 0; i < 19; ++i)
        ASSERT_EQ(model.togglePin(paths[i]), PinnedNotesState::ToggleResult::added);
    EXPECT_EQ(model.toggleFolderPin(QStringLiteral("Work")), PinnedNotesState::ToggleResult::added);
    EXPECT_EQ(model.pinMenuItem(paths[20]), PinnedNotesState::MenuItem::full);
    EXPECT_EQ(model.togglePin(paths[20]), PinnedNotesState::ToggleResult::refused);
    EXPECT_EQ(model.pinMenuItem(paths[0]), PinnedNotesState::MenuItem::unpin);

    QFile::remove(paths[0]);
    ASSERT_TRUE(loaded(model));
    EXPECT_FALSE(model.pinnedNotes().paths.contains(QStringLiteral("N00.md")));
    EXPECT_TRUE(model.pinnedNotes().paths.contains(QStringLiteral("N01.md")));
}

TEST_F(BrowserModelTest, RemovingTheVaultEmptiesTheViewButKeepsDoneTasks)
{
    vault.write(QStringLiteral("manual/Tasks.md"), "- [ ] open one\n- [x] done one\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    ASSERT_FALSE(model.openTasks().isEmpty());
    ASSERT_FALSE(model.doneTasks().isEmpty());
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), QStringLiteral("  "));
    model.reload();
    EXPECT_TRUE(model.docs().isEmpty());
    EXPECT_TRUE(model.openTasks().isEmpty());
    EXPECT_FALSE(model.doneTasks().isEmpty());
    EXPECT_TRUE(model.noteBody().text.isEmpty());
}

TEST_F(BrowserModelTest, SearchKeepsAVisibleSelectionAndRefinesWithoutReloadingTheBody)
{
    const QString alpha = vault.write(QStringLiteral("Alpha.md"), "apples and pears\n");
    vault.write(QStringLiteral("Beta.md"), "only pears\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    model.setSelectedID(alpha);
    model.loadBody();
    ASSERT_TRUE(settled(model));
    model.setSearch(QStringLiteral("pears"));
    EXPECT_EQ(model.selectedID(), alpha);
    EXPECT_EQ(model.searchRefineToken(), 1);
    model.setSearch(QStringLiteral("nothing matches"));
    EXPECT_EQ(model.selectedID(), std::nullopt);
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.noteBody(), NoteBody::empty());
    model.setSearch(QStringLiteral("   "));
    EXPECT_EQ(model.filtered().size(), 2);
    EXPECT_EQ(model.searchContext(model.filtered().first()), std::nullopt);
}

TEST_F(BrowserModelTest, SearchAndSortModeAnnounceOnlyRealChanges)
{
    const QString alpha = vault.write(QStringLiteral("Alpha.md"), "apples and pears\n");
    VaultBrowserModel model;
    ASSERT_TRUE(openedAt(model, alpha));
    int searches = 0, refinements = 0, sorts = 0;
    QObject::connect(&model, &VaultBrowserModel::searchChanged, [&] { ++searches; });
    QObject::connect(&model, &VaultBrowserModel::searchRefined, [&] { ++refinements; });
    QObject::connect(&model, &VaultBrowserModel::sortModeChanged, [&] { ++sorts; });

    model.setSearch(QStringLiteral("pears"));
    model.setSearch(QStringLiteral("pears"));
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(refinements, 1);
    EXPECT_EQ(model.searchRefineToken(), 1);
    model.setSearch(QStringLiteral("pear"));
    EXPECT_EQ(searches, 2);

    const QString key = QStringLiteral("notesSortMode");
    const NoteSortMode first = model.sortMode();
    const NoteSortMode other = first == NoteSortMode::title ? NoteSortMode::recency : NoteSortMode::title;
    model.setSortMode(first);
    EXPECT_EQ(sorts, 0);
    model.setSortMode(other);
    model.setSortMode(other);
    EXPECT_EQ(sorts, 1);
    // Another window stored its own mode meanwhile: this window's unchanged choice is still stored.
    UserDefaults::standard().set(key, toRaw(first));
    model.setSortMode(other);
    EXPECT_EQ(sorts, 1);
    EXPECT_EQ(UserDefaults::standard().string(key), toRaw(other));
}

TEST_F(BrowserModelTest, StatusEditsWriteOnlyRealChanges)
{
    const QString note = vault.write(QStringLiteral("S.md"), "---\ntitle: S\nstatus: Draft\n---\nbody\n");
    vault.write(QStringLiteral("T.md"), "---\ntitle: T\nstatus: Draft \n---\nbody\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    std::optional<bool> changed;
    model.setNoteStatus(note, QStringLiteral("Draft"), [&](bool c) { changed = c; });
    ASSERT_TRUE(waitFor([&] { return changed.has_value(); }));
    EXPECT_FALSE(*changed);

    std::optional<NoteStatusRewrite::Outcome> outcome;
    model.rewriteNoteStatus(QStringLiteral("draft"), QStringLiteral("Review"), [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->changed, 2);
    EXPECT_TRUE(vault.text(QStringLiteral("T.md")).contains(QLatin1String("status: Review")));
    ASSERT_TRUE(settled(model));

    vault.lock();
    outcome.reset();
    model.rewriteNoteStatus(QStringLiteral("review"), std::nullopt, [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, (NoteStatusRewrite::Outcome {0, 2}));
}

TEST_F(BrowserModelTest, MovingANoteRenamesItForItsTitleAndKeepsItsPin)
{
    CustomNotebookStore::shared().add(QStringLiteral("Work"), QString());
    const QString note = vault.write(QStringLiteral("draft.md"), "---\ntitle: \"a/b: c?\"\ntype: note\n---\nbody\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    model.togglePin(note);
    std::optional<bool> moved;
    model.moveNote(note, model.docs().first().folder, [&](bool m) { moved = m; });
    ASSERT_TRUE(waitFor([&] { return moved.has_value(); }));
    EXPECT_FALSE(*moved); // to the folder it is in: nothing

    moved.reset();
    model.moveNote(note, QStringLiteral("Work"), [&](bool m) { moved = m; });
    ASSERT_TRUE(waitFor([&] { return moved.has_value(); }));
    ASSERT_TRUE(*moved);
    EXPECT_FALSE(vault.exists(QStringLiteral("draft.md")));
    EXPECT_TRUE(vault.exists(QStringLiteral("Work/a b c.md")));
    EXPECT_EQ(model.pinnedNotes().paths, QStringList {QStringLiteral("Work/a b c.md")});
    EXPECT_EQ(model.selectedID(), vault.path(QStringLiteral("Work/a b c.md")));
    ASSERT_TRUE(settled(model));
}

TEST_F(BrowserModelTest, ADroppedNoteGoesIntoAnyFolderOfTheLibraryOrIsRefusedWithAReason)
{
    const QString note = vault.write(QStringLiteral("meetings/standup.md"), "---\ntitle: Standup\n---\nbody\n");
    const QString hub = vault.write(QStringLiteral("projects/Alpha.md"), "---\ntitle: Alpha\n---\nhub\n");
    ASSERT_TRUE(QDir(vault.root).mkpath(QStringLiteral("Work/Clients"))); // on disk only, never registered
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    using R = VaultBrowserModel::NoteMoveRefusal;
    const auto drop = [&](const QString& id, const QString& folder) {
        std::optional<std::optional<R>> result;
        model.moveNoteOrRefuse(id, folder, [&](std::optional<R> r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_TRUE(settled(model));
        return result.value_or(R::failed);
    };

    // Another case than on disk: the note joins the folder that exists, no twin folder appears.
    EXPECT_EQ(drop(note, QStringLiteral("work/clients")), std::nullopt);
    EXPECT_TRUE(vault.exists(QStringLiteral("Work/Clients/Standup.md")));
    EXPECT_FALSE(vault.exists(QStringLiteral("meetings/standup.md")));
    EXPECT_FALSE(vault.exists(QStringLiteral("work")));
    const QString moved = vault.path(QStringLiteral("Work/Clients/Standup.md"));
    EXPECT_EQ(model.selectedID(), moved);

    EXPECT_EQ(drop(moved, QStringLiteral("Work/Clients")), std::nullopt); // where it is: nothing to do
    EXPECT_EQ(drop(hub, QStringLiteral("Work/Clients")), R::projectNote);
    EXPECT_EQ(drop(moved, QStringLiteral("projects")), R::projectNote);
    EXPECT_EQ(drop(moved, QStringLiteral("Nowhere")), R::unknownFolder);
    EXPECT_EQ(drop(vault.path(QStringLiteral("gone.md")), QStringLiteral("Work")), R::failed);
    EXPECT_TRUE(vault.exists(QStringLiteral("projects/Alpha.md")));
    EXPECT_TRUE(vault.exists(QStringLiteral("Work/Clients/Standup.md")));
    EXPECT_FALSE(vault.exists(QStringLiteral("Nowhere")));
}

TEST_F(BrowserModelTest, ANoteMovesBesideANoteWhoseNameDiffersOnlyInCase)
{
    CustomNotebookStore::shared().add(QStringLiteral("Work"), QString());
    vault.write(QStringLiteral("Work/standup.md"), "---\ntitle: standup\n---\nthere first\n");
    const QString note = vault.write(QStringLiteral("meetings/s.md"), "---\ntitle: Standup\n---\nmoving\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    std::optional<bool> moved;
    model.moveNote(note, QStringLiteral("Work"), [&](bool m) { moved = m; });
    ASSERT_TRUE(waitFor([&] { return moved.has_value(); }));
    EXPECT_TRUE(*moved);
    EXPECT_FALSE(vault.exists(QStringLiteral("meetings/s.md")));
    EXPECT_TRUE(vault.text(QStringLiteral("Work/standup.md")).contains(QLatin1String("there first")));
    EXPECT_EQ(QDir(vault.path(QStringLiteral("Work"))).entryList({QStringLiteral("*.md")}, QDir::Files).size(), 2);
    ASSERT_TRUE(settled(model));
}

TEST_F(BrowserModelTest, DeletingANotebookMovesItsNotesAndNeverDeletesWhatItCannotMove)
{
    CustomNotebookStore::shared().add(QStringLiteral("Trip"), QString());
    CustomNotebookStore::shared().add(QStringLiteral("Photos"), QString());
    vault.write(QStringLiteral("Trip/one.md"), "---\ntitle: Plan\n---\nfirst\n");
    vault.write(QStringLiteral("Trip/two.md"), "---\ntitle: Plan\n---\nsecond\n");
    vault.write(QStringLiteral("Trip/.tool-settings"), "keep me\n");
    vault.write(QStringLiteral("Photos/note.md"), "# note\n");
    vault.write(QStringLiteral("Photos/beach.png"), "png");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    model.toggleFolderPin(QStringLiteral("Trip"));
    const auto remove = [&](const QString& folder) {
        std::optional<std::optional<VaultBrowserModel::NotebookDeleteOutcome>> outcome;
        model.deleteNotebook(folder, [&](auto o) { outcome = o; });
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
        settled(model);
        return outcome.value_or(std::nullopt);
    };

    const auto trip = remove(QStringLiteral("Trip"));
    ASSERT_TRUE(trip);
    EXPECT_EQ(trip->kind, VaultBrowserModel::NotebookDeleteOutcome::Case::deleted);
    EXPECT_EQ(trip->moved, 2);
    EXPECT_TRUE(trip->trashed); // its hidden file went to the trash with it, not deleted
    EXPECT_FALSE(vault.exists(QStringLiteral("Trip")));
    EXPECT_TRUE(vault.exists(QStringLiteral("inbox/Plan.md")));
    const QStringList inbox = QDir(vault.path(QStringLiteral("inbox"))).entryList(QDir::Files);
    EXPECT_EQ(inbox.size(), 2);
    EXPECT_TRUE(inbox.filter(QRegularExpression(QStringLiteral("^Plan \\d{6}\\.md$"))).size() == 1)
        << inbox.join(u',').toStdString();
    bool inTrash = false;
    QDirIterator it(test::testHome() + QStringLiteral("/.local/share/Trash/files"), QDir::Files | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        inTrash |= it.next().endsWith(QLatin1String("/.tool-settings"));
    EXPECT_TRUE(inTrash);
    EXPECT_FALSE(model.customNotebookNames().contains(QStringLiteral("Trip")));
    EXPECT_FALSE(model.pinnedNotes().paths.contains(QStringLiteral("Trip/")));

    const auto photos = remove(QStringLiteral("Photos"));
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->kind, VaultBrowserModel::NotebookDeleteOutcome::Case::kept);
    EXPECT_EQ(photos->remaining, QStringList {QStringLiteral("beach.png")});
    EXPECT_TRUE(vault.exists(QStringLiteral("Photos/beach.png")));

    EXPECT_EQ(remove(QStringLiteral("Inbox")), std::nullopt);
    EXPECT_EQ(remove(QStringLiteral("MEETINGS")), std::nullopt);
}

TEST_F(BrowserModelTest, DeletingTheSelectedNoteSelectsItsNeighbour)
{
    vault.write(QStringLiteral("A.md"), "---\ntitle: A\n---\na\n");
    const QString b = vault.write(QStringLiteral("B.md"), "---\ntitle: B\n---\nb\n");
    const QString c = vault.write(QStringLiteral("C.md"), "---\ntitle: C\n---\nc\n");
    VaultBrowserModel model;
    model.setSortMode(NoteSortMode::title);
    ASSERT_TRUE(loaded(model));
    model.setSelectedID(b);
    std::optional<bool> trashed;
    model.deleteSelected([&](bool t) { trashed = t; });
    ASSERT_TRUE(waitFor([&] { return trashed.has_value(); }));
    EXPECT_TRUE(*trashed);
    EXPECT_EQ(model.selectedID(), c);
    EXPECT_FALSE(vault.exists(QStringLiteral("B.md")));
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("notesSortMode")), QStringLiteral("title"));
}

TEST_F(BrowserModelTest, TheFirstScanClearsTemporaryFilesAKilledRunLeftButNotFreshOnes)
{
    vault.write(QStringLiteral("A.md"), "a\n");
    const QString stale = vault.root + QStringLiteral("/.tollvane-save-0A1B2C3D-0000-4000-8000-00000000000A.tmp");
    const QString fresh = vault.root + QStringLiteral("/.tollvane-save-0A1B2C3D-0000-4000-8000-00000000000B.tmp");
    for (const QString& path : {stale, fresh}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a note");
    }
    {
        QFile file(stale);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-7200), QFileDevice::FileModificationTime));
    }
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    ASSERT_EQ(model.docs().size(), 1);
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(stale); }));
    EXPECT_TRUE(QFileInfo::exists(fresh));
}

TEST_F(BrowserModelTest, ActivationReloadsOnlyWhenTheVaultLooksChanged)
{
    vault.write(QStringLiteral("A.md"), "a\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    const qint64 issued = model.reloadSequence().issued;
    model.reloadOnActivation();
    waitFor([] { return false; }, 300);
    EXPECT_EQ(model.reloadSequence().issued, issued);

    vault.write(QStringLiteral("B.md"), "b\n"); // not announced: only the fingerprint tells
    model.reloadOnActivation();
    ASSERT_TRUE(waitFor([&] { return model.docs().size() == 2; }));
    EXPECT_EQ(model.reloadSequence().issued, issued + 1);
    ASSERT_TRUE(settled(model));
}

// The window's first activation comes while the launch scan is still reading: with no fingerprint yet it counted as
// a change and a second scan of the whole vault ran beside the first, every note's text held twice. The check waits
// for the scan in flight and compares against what that scan saw.
TEST_F(BrowserModelTest, ActivationDuringAScanChecksAfterItInsteadOfScanningBesideIt)
{
    const QString a = vault.write(QStringLiteral("A.md"), "a\n");
    auto gate = std::make_shared<Gate>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    VaultBrowserModel model;
    model.setScanner(firstScanHeldBy(gate, calls));
    model.reload();
    ASSERT_TRUE(waitFor([&] { return calls->load() == 1; }));
    model.reloadOnActivation();
    waitFor([] { return false; }, 300);
    EXPECT_EQ(calls->load(), 1);
    gate->open();
    ASSERT_TRUE(waitFor([&] { return model.docs().size() == 1; }));
    waitFor([] { return false; }, 300);
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(calls->load(), 1); // nothing changed since the scan read the folder

    // A change made while that scan ran is still found: the check runs once the scan has ended.
    auto second = std::make_shared<Gate>();
    model.setScanner([second, calls](const QString& root, const QSet<QString>& notebooks,
                         const vaultcrypto::VaultLockState& state, qint64 sequence, std::optional<VaultScanMemo> memo) {
        VaultScanPass pass = VaultLibrary::scan(root, notebooks, state, sequence, std::move(memo));
        if ((*calls)++ == 1)
            second->wait(); // the folder is read; what comes now this scan misses
        return pass;
    });
    model.reload();
    ASSERT_TRUE(waitFor([&] { return calls->load() == 2; }));
    vault.write(QStringLiteral("B.md"), "b\n"); // not announced: only the fingerprint tells
    model.reloadOnActivation();
    second->open();
    ASSERT_TRUE(waitFor([&] { return model.docs().size() == 2; }));
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(calls->load(), 3);
    Q_UNUSED(a);
}

// At launch the window's activation comes while the first scan reads, and the watcher comes to follow the vault
// meanwhile: the walk its follow asks for once that scan ends answers the activation as well. A look at every note
// beside that walk took a core for seconds at a million notes, as the notes came in; the walk itself runs below the
// main thread, and so below a search typed then.
TEST_F(BrowserModelTest, AnActivationDuringTheFirstScanIsAnsweredByTheWalkTheWatcherAsksFor)
{
    vault.write(QStringLiteral("A.md"), "a\n");
    auto gate = std::make_shared<Gate>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto niceness = std::make_shared<std::array<std::atomic<int>, 2>>();
    VaultBrowserModel model;
    const VaultBrowserModel::Scanner scanner = VaultBrowserModel::defaultScanner();
    model.setScanner([gate, calls, niceness, scanner](const QString& root, const QSet<QString>& notebooks,
                         const vaultcrypto::VaultLockState& state, qint64 sequence, std::optional<VaultScanMemo> memo) {
        VaultScanPass pass = scanner(root, notebooks, state, sequence, std::move(memo));
        const int call = (*calls)++;
        if (call < 2)
            (*niceness)[size_t(call)] = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
        if (call == 0)
            gate->wait(); // the folder is read, before the watcher follows
        return pass;
    });
    model.reload();
    ASSERT_TRUE(waitFor([&] { return calls->load() == 1; }));
    const int follower = 0;
    VaultChangeJournal::shared().follow(vault.root, &follower);
    model.reloadOnActivation();
    const QString b = vault.write(QStringLiteral("B.md"), "b\n"); // after the first walk, not announced
    gate->open();
    ASSERT_TRUE(waitFor([&] { return docAt(model, b).has_value(); }));
    ASSERT_TRUE(settled(model));
    waitFor([] { return false; }, 300);
    EXPECT_EQ(calls->load(), 2);
    EXPECT_EQ(model.activationChecks(), 0);
    EXPECT_GT((*niceness)[1].load(), (*niceness)[0].load());

    // The watcher stopped following: an activation looks at the vault, and finds what changed unannounced.
    VaultChangeJournal::shared().unfollow(vault.root, &follower);
    vault.write(QStringLiteral("C.md"), "c\n");
    model.reloadOnActivation();
    ASSERT_TRUE(waitFor([&] { return model.docs().size() == 3; }));
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.activationChecks(), 1);
}

// Notes read before the watcher followed the vault are walked again once it does: seconds at a million notes, below
// the launch's other work. A note written outside before that walk begins or while it reads was held until the walk
// ended (or set off a walk of its own). It is read at once by its path; what changed before the follow still comes
// with the walk, and the changes after build on the walk's memo.
class OutsideNoteBesideTheWalk : public BrowserModelTest, public ::testing::WithParamInterface<bool> { };

TEST_P(OutsideNoteBesideTheWalk, IsListedBeforeTheWalkEnds)
{
    const bool duringTheFirstScan = GetParam();
    vault.write(QStringLiteral("A.md"), "a\n");
    auto first = std::make_shared<Gate>();
    auto walk = std::make_shared<Gate>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    VaultBrowserModel model;
    const VaultBrowserModel::Scanner scanner = VaultBrowserModel::defaultScanner();
    model.setScanner([first, walk, calls, scanner, duringTheFirstScan](const QString& root,
                         const QSet<QString>& notebooks, const vaultcrypto::VaultLockState& state, qint64 sequence,
                         std::optional<VaultScanMemo> memo) {
        VaultScanPass pass = scanner(root, notebooks, state, sequence, std::move(memo));
        // Each has read the folder, and is slow to hand it back.
        const int call = (*calls)++;
        if (call == 0 && duringTheFirstScan)
            first->wait();
        if (call == 1)
            walk->wait();
        return pass;
    });
    if (duringTheFirstScan) {
        model.reload();
        ASSERT_TRUE(waitFor([&] { return calls->load() == 1; }));
    } else {
        ASSERT_TRUE(loaded(model));
    }
    const QString before = vault.write(QStringLiteral("Before the follow.md"), "b\n"); // seen by no watcher
    const int follower = 0;
    VaultChangeJournal::shared().follow(vault.root, &follower);
    if (!duringTheFirstScan) {
        ASSERT_TRUE(waitFor([&] { return calls->load() == 2; }));
    }

    const QString outside = vault.write(QStringLiteral("Inbox/Outside.md"), "c\n");
    VaultChangeJournal::shared().announce(vault.root, {QFileInfo(outside).path(), outside});
    first->open();
    EXPECT_TRUE(waitFor([&] { return docAt(model, outside).has_value(); }));
    EXPECT_FALSE(docAt(model, before).has_value()); // the walk's to find
    EXPECT_EQ(calls->load(), 2);

    walk->open();
    ASSERT_TRUE(waitFor([&] { return docAt(model, before).has_value(); }));
    ASSERT_TRUE(settled(model));
    EXPECT_TRUE(docAt(model, outside).has_value());
    ASSERT_TRUE(model.reloadGate().scanMemo().has_value());
    EXPECT_EQ(model.reloadGate().scanMemo()->watchEpoch, VaultChangeJournal::shared().epoch(vault.root));

    const QString later = vault.write(QStringLiteral("Later.md"), "d\n");
    VaultChangeJournal::shared().announce(vault.root, {later});
    EXPECT_TRUE(waitFor([&] { return docAt(model, later).has_value(); }));
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.docs().size(), 4);
    VaultChangeJournal::shared().unfollow(vault.root, &follower);
}

INSTANTIATE_TEST_SUITE_P(WhenTheNoteComes, OutsideNoteBesideTheWalk, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) {
        return std::string(info.param ? "WhileTheFirstScanReads" : "WhileTheWalkReads");
    });

TEST_F(BrowserModelTest, BulkCheckOffSkipsAnUnreadableNoteAndListsTheOthersOnce)
{
    vault.write(QStringLiteral("manual/One.md"), "- [ ] first\n");
    vault.write(QStringLiteral("manual/Two.md"), "- [ ] second\n");
    vault.write(QStringLiteral("manual/Three.md"), "- [ ] third\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    QList<SourcedTask> tasks = model.openTasks();
    ASSERT_EQ(tasks.size(), 3);
    QFile::remove(vault.path(QStringLiteral("manual/Two.md")));
    tasks.append(tasks.first());
    std::optional<QStringList> completed;
    model.completeTasksInBulk(tasks, [&](QStringList ids) { completed = ids; });
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }));
    QStringList expected;
    for (const SourcedTask& t : model.completedTasks())
        expected << t.id;
    EXPECT_EQ(completed->size(), 2);
    EXPECT_EQ(*completed, expected);
    EXPECT_TRUE(vault.text(QStringLiteral("manual/One.md")).contains(QLatin1String("- [x] first")));
    EXPECT_TRUE(vault.text(QStringLiteral("manual/Three.md")).contains(QLatin1String("- [x] third")));
    ASSERT_TRUE(settled(model));
}

TEST_F(BrowserModelTest, TodosListNormalPriorityBeforeLow)
{
    vault.write(
        QStringLiteral("manual/Tasks.md"), "- [ ] low one \U0001F53D\n- [ ] plain one\n- [ ] high one \u23EB\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    QStringList order;
    for (const SourcedTask& t : model.todos())
        order << t.rawLine.section(u' ', 3, 3);
    EXPECT_EQ(order, (QStringList {QStringLiteral("high"), QStringLiteral("plain"), QStringLiteral("low")}));
    EXPECT_TRUE(model.reminders().isEmpty());
}

TEST_F(BrowserModelTest, MovingAFolderCarriesItsIconsAndPins)
{
    vault.write(QStringLiteral("Clients/Acme/Kickoff.md"), "# k\n");
    vault.write(QStringLiteral("Work/Plan.md"), "# p\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    model.commitFolderIcons(model.folderIcons().setting(QStringLiteral("🏢"), QStringLiteral("Clients/Acme")));
    model.toggleFolderPin(QStringLiteral("Clients/Acme"));
    std::optional<std::optional<VaultBrowserModel::FolderMoveRefusal>> result;
    const auto move = [&](const QString& source, const std::optional<QString>& parent) {
        result.reset();
        model.reparentFolder(source, parent, [&](auto r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        settled(model);
        return result.value_or(std::nullopt);
    };
    EXPECT_EQ(
        move(QStringLiteral("Clients"), QStringLiteral("Clients/Acme")), VaultBrowserModel::FolderMoveRefusal::cycle);
    EXPECT_EQ(move(QStringLiteral("Clients/Acme"), QStringLiteral("Clients")), std::nullopt); // already there
    EXPECT_EQ(move(QStringLiteral("Clients/Acme"), QStringLiteral("Work")), std::nullopt);
    EXPECT_TRUE(vault.exists(QStringLiteral("Work/Acme/Kickoff.md")));
    EXPECT_EQ(model.folderIcons().icon(QStringLiteral("Work/Acme")), QStringLiteral("🏢"));
    EXPECT_TRUE(model.pinnedNotes().paths.contains(QStringLiteral("Work/Acme/")));
    vault.lock();
    EXPECT_EQ(move(QStringLiteral("Work/Acme"), std::nullopt), VaultBrowserModel::FolderMoveRefusal::locked);
}

TEST_F(BrowserModelTest, APageIconIsWrittenIntoTheFrontmatter)
{
    const QString note = vault.write(QStringLiteral("Icon.md"), "---\ntitle: Icon\n---\nbody\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    std::optional<bool> changed;
    model.setPageIcon(note, QStringLiteral("🌱"), [&](bool c) { changed = c; });
    ASSERT_TRUE(waitFor([&] { return changed.has_value(); }));
    EXPECT_TRUE(*changed);
    EXPECT_TRUE(vault.text(QStringLiteral("Icon.md")).contains(QStringLiteral("🌱")));
    ASSERT_TRUE(waitFor([&] { return docAt(model, note) && docAt(model, note)->icon == QStringLiteral("🌱"); }));
    changed.reset();
    model.setPageIcon(vault.path(QStringLiteral("Missing.md")), QStringLiteral("🌱"), [&](bool c) { changed = c; });
    ASSERT_TRUE(waitFor([&] { return changed.has_value(); }));
    EXPECT_FALSE(*changed);
    ASSERT_TRUE(settled(model));
}

TEST_F(BrowserModelTest, ASelectedNoteDeletedOutsideGivesWayToTheFirstNote)
{
    const QString first = vault.write(QStringLiteral("A.md"), "---\ntitle: A\ncreated: 2026-01-03\n---\na\n");
    const QString second = vault.write(QStringLiteral("B.md"), "---\ntitle: B\ncreated: 2026-01-02\n---\nb\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.selectedID(), first);
    model.setSelectedID(second);
    model.clearAutoSelectedID();
    QFile::remove(second);
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.selectedID(), first);
    EXPECT_EQ(model.autoSelectedID(), first);
    EXPECT_EQ(model.noteBody().origin, first);
}

TEST_F(BrowserModelTest, AnOwnWriteDuringAReloadReloadsInsteadOfPatching)
{
    const QString note = vault.write(QStringLiteral("Note.md"), "---\ntitle: Note\n---\nbody\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    const qint64 issued = model.reloadSequence().issued;
    model.reload();
    ASSERT_EQ(model.reloadsInFlight(), 1);
    const qint64 sequence = VaultChangeSequence::current();
    model.applyOwnWrite(VaultSavePatch::Read {note, docAt(model, note), {}}, sequence, sequence + 1, 1);
    EXPECT_EQ(model.reloadSequence().issued, issued + 2);
    ASSERT_TRUE(settled(model));
}

TEST_F(BrowserModelTest, EachPublishAnnouncesOnlyTheNotesThatChanged)
{
    const QString sync = vault.write(QStringLiteral("meetings/Sync.md"), "---\ntitle: Sync\n---\nold\n");
    const QString gone = vault.write(QStringLiteral("Gone.md"), "# Gone\n");
    const QString edited = vault.write(QStringLiteral("Work/Edited.md"), "# Edited\nbefore\n");
    for (int i = 0; i < 20; ++i)
        vault.write(QStringLiteral("Bulk/Note %1.md").arg(i), "# Bulk\n");
    VaultBrowserModel main;
    VaultBrowserModel popout;
    ASSERT_TRUE(loaded(main));
    ASSERT_TRUE(loaded(popout));
    QList<VaultDocsChange> mainSaw;
    QList<VaultDocsChange> popoutSaw;
    QObject::connect(&main, &VaultBrowserModel::docsChanged, [&](const VaultDocsChange& c) { mainSaw << c; });
    QObject::connect(&popout, &VaultBrowserModel::docsChanged, [&](const VaultDocsChange& c) { popoutSaw << c; });

    // A save: the saving window and the one that takes its docs over each name the saved note alone.
    main.setSelectedID(sync);
    main.loadBody();
    ASSERT_TRUE(settled(main));
    std::optional<NoteSaveResultPolicy::Presentation> result;
    main.saveEdit(QStringLiteral("new"), QStringLiteral("Sync"), {}, sync, main.externalEditBaseline().lastSeenBody,
        [&](NoteSaveResultPolicy::Presentation p) { result = p; });
    ASSERT_TRUE(waitFor([&] { return result.has_value() && !popoutSaw.isEmpty(); }));
    ASSERT_TRUE(settled(main) && settled(popout));
    const VaultDocsChange saved {{}, {}, {sync}};
    EXPECT_EQ(mainSaw, QList<VaultDocsChange> {saved});
    EXPECT_EQ(popoutSaw, QList<VaultDocsChange> {saved});

    // Outside: one note added, one removed, one edited, in one rescan.
    mainSaw.clear();
    const QString added = vault.write(QStringLiteral("Added.md"), "# Added\n");
    QFile::remove(gone);
    vault.write(QStringLiteral("Work/Edited.md"), "# Edited\nafter, and longer\n");
    ASSERT_TRUE(loaded(main));
    ASSERT_EQ(mainSaw.size(), 1);
    EXPECT_EQ(mainSaw.first(), (VaultDocsChange {{added}, {gone}, {edited}}));

    // A rescan that finds nothing new announces nothing.
    mainSaw.clear();
    ASSERT_TRUE(loaded(main));
    EXPECT_TRUE(mainSaw.isEmpty());

    // Another size limit reads every note again: nothing is announced, and the notes keep the copy shown before, in
    // this publish and in the next one the memo gives (else every body stays twice in memory while indexes hold either).
    const auto bodies = [](const VaultDocs& docs) {
        QHash<QString, const char*> out;
        for (const VaultDoc& doc : docs)
            out.insert(doc.path, doc.body.stored().constData());
        return out;
    };
    const QHash<QString, const char*> shown = bodies(main.docs());
    UserDefaults::standard().set(QStringLiteral("noteSizeLimitMiB"), 7);
    ASSERT_TRUE(loaded(main));
    EXPECT_TRUE(mainSaw.isEmpty());
    EXPECT_EQ(bodies(main.docs()), shown);
    const QString later = vault.write(QStringLiteral("Added later.md"), "# Added later\n");
    ASSERT_TRUE(loaded(main));
    QHash<QString, const char*> after = bodies(main.docs());
    EXPECT_TRUE(after.remove(later));
    EXPECT_EQ(after, shown);
}

TEST_F(BrowserModelTest, TheFolderCountsFollowEachChangeAsACountOfTheWholeVaultWould)
{
    vault.write(QStringLiteral("Work/A.md"), "# A\n");
    const QString lone = vault.write(QStringLiteral("Solo/Lone.md"), "# Lone\n");
    vault.write(QStringLiteral("Dictations/Said.md"), "---\norigin: dictation\n---\nsaid\n");
    vault.write(QStringLiteral("Work/Told.md"), "---\norigin: dictation\n---\ntold\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"a note added to a folder", [&] { vault.write(QStringLiteral("Work/B.md"), "# B\n"); }},
        {"a folder's last note removed", [&] { QFile::remove(lone); }},
        {"a note in a new folder", [&] { vault.write(QStringLiteral("Fresh/C.md"), "# C\n"); }},
        {"a dictation added", [&] { vault.write(QStringLiteral("Work/Again.md"), "---\norigin: dictation\n---\nx\n"); }},
        {"a note made a dictation",
            [&] { vault.write(QStringLiteral("Work/A.md"), "---\norigin: dictation\n---\nA\n"); }},
    };
    for (const auto& c : changes) {
        c.change();
        ASSERT_TRUE(loaded(model)) << c.name;
        EXPECT_EQ(model.folderNoteCounts(), FolderNoteCounts::compute(model.docs())) << c.name;
        EXPECT_EQ(model.allNotesCount(), FolderNoteCounts::allNotesCount(model.docs())) << c.name;
    }
}

// The rows in view are looked up again after every publish (a search's list draws each): the id table follows the
// publish's change instead of being made again over the whole vault, and answers as a fresh lookup would.
TEST_F(BrowserModelTest, ThePublishedIDTableFollowsEachChangeOfTheNotes)
{
    QStringList ids;
    for (int i = 0; i < 30; ++i)
        ids << vault.write(QStringLiteral("Work/Note %1.md").arg(i), QStringLiteral("# Note %1\n").arg(i).toUtf8());
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    const auto askAll = [&](const QString& when) {
        for (const QString& id : ids) {
            const VaultDocs& docs = model.docs();
            const auto first = std::find_if(docs.begin(), docs.end(), [&](const VaultDoc& d) { return d.path == id; });
            const VaultDoc* found = model.generationCache().selected(id, model.docsGeneration(), docs);
            EXPECT_EQ(found, first == docs.end() ? nullptr : &*first) << qPrintable(when + u' ' + id);
        }
    };
    askAll(QStringLiteral("launch"));
    const int builds = model.generationCache().indexBuildCount();
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"a note added", [&] { ids << vault.write(QStringLiteral("Work/Added.md"), "# Added\n"); }},
        {"a note removed", [&] { QFile::remove(ids.at(3)); }},
        {"a note edited", [&] { vault.write(QStringLiteral("Work/Note 7.md"), "# Note 7\nlonger now\n"); }},
    };
    for (const auto& c : changes) {
        c.change();
        ASSERT_TRUE(loaded(model)) << c.name;
        askAll(QString::fromUtf8(c.name));
        EXPECT_EQ(model.generationCache().indexBuildCount(), builds) << c.name;
    }
}

// A note written from outside publishes a generation whose rows in view are all looked up again (a million notes
// froze the window for a second as the main thread walked the docs for each row, then made a table of every id).
// The table is made off the main thread with no lookup asking for it, and after the change only the note that came
// is looked for.
TEST_F(BrowserModelTest, AfterAnOutsideNoteOnlyThatNoteIsLookedForAmongEveryNote)
{
    QStringList ids;
    for (int i = 0; i < 30; ++i)
        ids << vault.write(QStringLiteral("Work/Note %1.md").arg(i), QStringLiteral("# Note %1\n").arg(i).toUtf8());
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    ASSERT_TRUE(waitFor([&] { return model.generationCache().indexBuildCount() == 1; }));
    ids << vault.write(QStringLiteral("Inbox/Outside.md"), "# Outside\n");
    ASSERT_TRUE(loaded(model));
    ASSERT_EQ(model.docs().size(), ids.size());
    const int walks = model.generationCache().idWalkCount();
    for (int round = 0; round < 2; ++round)
        for (const QString& id : ids) {
            const VaultDocs& docs = model.docs();
            const auto first = std::find_if(docs.begin(), docs.end(), [&](const VaultDoc& d) { return d.path == id; });
            ASSERT_NE(first, docs.end()) << qPrintable(id);
            EXPECT_EQ(model.generationCache().selected(id, model.docsGeneration(), docs), &*first) << qPrintable(id);
        }
    EXPECT_EQ(model.generationCache().idWalkCount() - walks, 1);
    EXPECT_EQ(model.generationCache().indexBuildCount(), 1);
}

// A first scan of more notes than a change is counted by (a large vault's launch) has its counts worked out off the
// main thread: they, the tag vocabulary, and the counts after a small change that follows, are the whole vault's.
TEST_F(BrowserModelTest, ALaunchScanOfManyNotesCountsTheWholeVault)
{
    for (int i = 0; i < 2100; ++i) {
        vault.write(QStringLiteral("F%1/Note %2.md").arg(i % 7).arg(i),
            QStringLiteral("---\ntags: [t%1, shared]\n%2---\nbody\n")
                .arg(i % 13)
                .arg(i % 50 == 0 ? QStringLiteral("origin: dictation\n") : QString())
                .toUtf8());
    }
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    ASSERT_EQ(model.docs().size(), 2100);
    const auto wholeVocabulary = [&] {
        TagVocabulary::Counted counted;
        counted.reset(model.docs());
        return counted.vocabulary();
    };
    EXPECT_EQ(model.tagVocabulary().size(), 14); // t0 to t12 and "shared"
    for (const char* step : {"launch", "one note added"}) {
        EXPECT_EQ(model.folderNoteCounts(), FolderNoteCounts::compute(model.docs())) << step;
        EXPECT_EQ(model.allNotesCount(), FolderNoteCounts::allNotesCount(model.docs())) << step;
        EXPECT_EQ(model.tagVocabulary(), wholeVocabulary()) << step;
        if (model.docs().size() == 2100) {
            vault.write(QStringLiteral("F9/New.md"), "---\ntags: [fresh]\n---\nnew\n");
            ASSERT_TRUE(loaded(model));
        }
    }
    EXPECT_TRUE(model.tagVocabulary().contains(QStringLiteral("fresh")));
}

} // namespace

// The same launch works out the library's folders beside the counts, and places the disk's first listing in them
// beside the tasks: neither walks every note or every folder on the main thread, and they are what a split made
// afresh of the notes and the disk gives, at the launch and after a change that brings a folder.
TEST_F(BrowserModelTest, ALaunchScanOfManyNotesWorksOutTheLibraryFoldersOffTheMainThread)
{
    for (int i = 0; i < 2100; ++i)
        vault.write(QStringLiteral("F%1/Part %2/Note %3.md").arg(i % 7).arg(i % 5).arg(i), "body\n");
    ASSERT_TRUE(QDir().mkpath(vault.path("Empty/On Disk")));
    VaultBrowserModel model;
    model.libraryFolders(); // as the window's sidebar reads them before the scan
    const auto afresh = [&] {
        SidebarGrouping::KeptSplit split;
        split.resetNotes(model.docs());
        split.setDisk(model.diskFolderIdentities());
        split.setCustomNotebooks(model.customNotebookNames());
        split.setSaveToVault(Prefs::saveToVault());
        return split.value();
    };
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.folderWalksOnMain(), 0);
    EXPECT_TRUE(model.diskFolderIdentities().contains(QStringLiteral("Empty/On Disk")));
    EXPECT_EQ(model.libraryFolders(), afresh());
    vault.write(QStringLiteral("New/Note.md"), "new\n");
    ASSERT_TRUE(loaded(model));
    EXPECT_TRUE(model.libraryFolders().contains(QStringLiteral("New")));
    EXPECT_EQ(model.libraryFolders(), afresh());
    EXPECT_EQ(model.folderWalksOnMain(), 0);
}

TEST_F(BrowserModelTest, TheTaskModelIsFedAtEveryScanWithTheListedNotesOnly)
{
    vault.write(QStringLiteral("meetings/Sync.md"), "- [ ] from the meeting\n- [x] done already\n");
    vault.write(QStringLiteral("manual/Manual action items.md"), "- [ ] by hand\n");
    vault.write(QStringLiteral("Projects/Plan.md"), "- [ ] not listed\n");
    VaultBrowserModel model;
    ActionItemsModel& items = model.actionItems();
    ASSERT_TRUE(loaded(model));
    EXPECT_GT(items.generation(), 0);
    EXPECT_EQ(items.docs().size(), 3);
    EXPECT_EQ(items.visibleTasks().size(), 2);
    EXPECT_EQ(items.done().size(), 1);

    const qint64 generation = items.generation();
    vault.write(QStringLiteral("meetings/Sync.md"), "- [ ] from the meeting\n- [ ] another\n");
    ASSERT_TRUE(loaded(model));
    EXPECT_GT(items.generation(), generation);
    EXPECT_EQ(items.visibleTasks().size(), 3);
}

// Each outside change of a note or two moves only their tasks: the open and done tasks are those a fold of every
// listed note gives, and no publish folds every listed note again (which read every body and copied each record for
// a change of one note).
TEST_F(BrowserModelTest, TheTasksFollowAChangeNoteByNoteAsAFoldOfEveryNoteWould)
{
    vault.write(QStringLiteral("meetings/A.md"), "---\ntitle: A\n---\n- [ ] a one\n- [x] a done\n");
    vault.write(QStringLiteral("meetings/B.md"), "---\ntitle: B\n---\n- [ ] b one\n");
    vault.write(QStringLiteral("manual/Manual action items.md"), "- [ ] by hand\n");
    vault.write(QStringLiteral("Projects/Plan.md"), "- [ ] not listed\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"a note's tasks edited", [&] { vault.write(QStringLiteral("meetings/B.md"), "- [x] b one\n- [ ] b two\n"); }},
        {"a note with a task added",
            [&] { vault.write(QStringLiteral("meetings/C.md"), "---\ntitle: C\n---\n- [ ] c one\n"); }},
        {"a note with tasks removed", [&] { QFile::remove(vault.path(QStringLiteral("meetings/A.md"))); }},
        {"a note renamed into a listed folder's first place",
            [&] {
                vault.write(QStringLiteral("meetings/0 First.md"), "---\ntitle: 0 First\n---\n- [ ] first one\n");
                QFile::remove(vault.path(QStringLiteral("meetings/C.md")));
            }},
        {"an unlisted note given a task",
            [&] { vault.write(QStringLiteral("Projects/Plan.md"), "- [ ] still not\n"); }},
        {"the manual note edited",
            [&] { vault.write(QStringLiteral("manual/Manual action items.md"), "- [ ] by hand\n- [x] ticked\n"); }},
    };
    for (const auto& c : changes) {
        const qint64 folds = ActionItemsAggregationCache::foldCount();
        c.change();
        ASSERT_TRUE(loaded(model)) << c.name;
        EXPECT_EQ(ActionItemsAggregationCache::foldCount(), folds) << c.name << ": every listed note folded again";
        const VaultLibrary::FoldedTasks whole = ActionItemsAggregationCache::fold(
            [&] {
                VaultDocs listed;
                for (const VaultDoc& doc : model.docs())
                    if (TaskSource::isListed(doc.folder))
                        listed.append(doc);
                return listed;
            }(),
            1);
        EXPECT_EQ(model.openTasks(), whole.open) << c.name;
        EXPECT_EQ(model.doneTasks(), whole.done) << c.name;
    }
    EXPECT_EQ(model.openTasks().size(), 3); // b two, first one, by hand
}

// A task edit and a quick add of the manual note, sent together, both land: neither write reads the note the
// other is about to replace, and the appends keep their order.
TEST_F(BrowserModelTest, QuickAddsAndTaskEditsOfTheManualNoteNeverInterleave)
{
    const QString manual = QStringLiteral("manual/Manual action items.md");
    vault.write(manual, "- [ ] first\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    ASSERT_EQ(model.openTasks().size(), 1);
    model.completeTask(model.openTasks().first());
    for (const char* text : {"@ann second !tomorrow", "third", "fourth"}) {
        model.setManualTaskDraft(TaskPageKind::actionItems, QString::fromUtf8(text));
        model.addManualTask(TaskPageKind::actionItems);
    }
    ASSERT_TRUE(waitFor([&] { return vault.text(manual).contains(QLatin1String("fourth")); }));
    VaultBrowserModel::waitForFileWork();
    const QString text = vault.text(manual);
    EXPECT_TRUE(text.contains(QLatin1String("- [x] first"))) << text.toStdString();
    const qsizetype second = text.indexOf(QLatin1String("- [ ] second"));
    EXPECT_GE(second, 0) << text.toStdString();
    EXPECT_TRUE(text.mid(second).section(u'\n', 0, 0).contains(QLatin1String("@ann")));
    EXPECT_LT(second, text.indexOf(QLatin1String("- [ ] third")));
    EXPECT_LT(text.indexOf(QLatin1String("- [ ] third")), text.indexOf(QLatin1String("- [ ] fourth")));
    ASSERT_TRUE(settled(model));
}

// The ticks of a bulk check-off reach the model, and the open page, as the window's own write: the note is patched
// in place, not rescanned, and a later save of the page starts from the ticked text.
TEST_F(BrowserModelTest, BulkCheckOffHandsTheOpenNoteItsTicksAsAnOwnWrite)
{
    const QString note = vault.write(QStringLiteral("meetings/Sync.md"), "- [ ] one\n- [ ] two\n- [ ] three\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    model.setSelectedID(note);
    model.loadBody();
    ASSERT_TRUE(settled(model));
    const int scansBefore = VaultScanCache::shared().scanCount();
    QList<SourcedTask> tasks = model.openTasks();
    ASSERT_EQ(tasks.size(), 3);
    tasks.removeLast();
    std::optional<QStringList> completed;
    model.completeTasksInBulk(tasks, [&](QStringList ids) { completed = ids; });
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }));
    EXPECT_EQ(completed->size(), 2);
    ASSERT_TRUE(settled(model));
    EXPECT_TRUE(model.noteBody().text.contains(QLatin1String("- [x] two")));
    EXPECT_EQ(model.openTasks().size(), 1);
    EXPECT_EQ(VaultScanCache::shared().scanCount(), scansBefore);
}

TEST_F(BrowserModelTest, TheCreateFlowWritesIntoTheManualNoteAndIsAddingUntilTheScanHoldsTheLine)
{
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    ActionItemCreateModel& create = model.actionCreate();
    EXPECT_EQ(&create, &model.actionCreate());
    EXPECT_EQ(&model.actionReview(), &model.actionReview());
    ActionItemDraft draft;
    draft.title = QStringLiteral("Ship the importer");
    draft.description = QStringLiteral("- after the review");
    create.setDraft(draft);
    ASSERT_TRUE(create.submit(model.actionItems().taskLineCounts()));
    ASSERT_EQ(create.pending().size(), 1);
    const QString manual = QStringLiteral("manual/Manual action items.md");
    ASSERT_TRUE(waitFor([&] { return vault.text(manual).contains(QLatin1String("- [ ] Ship the importer @me\n")); }));
    EXPECT_TRUE(vault.text(manual).contains(QLatin1String("  \\- after the review\n")));
    ASSERT_TRUE(waitFor([&] {
        create.reconcile(model.actionItems().taskLineCounts());
        return create.pending().isEmpty();
    }));
    ASSERT_TRUE(settled(model));
}

// The sidebar's folder rows follow the notes that come and go; only a new vault or a bulk change splits them whole.
TEST_F(BrowserModelTest, TheFolderRowsAreNeverSplitAgainForAChangeOfNotes)
{
    vault.write(QStringLiteral("Work/A.md"), "a\n");
    vault.write(QStringLiteral("Home/B.md"), "b\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    const QStringList first = model.libraryFolders();
    const int builds = model.libraryFoldersBuildCount();

    vault.write(QStringLiteral("Work/C.md"), "c\n");
    ASSERT_TRUE(loaded(model));
    ASSERT_EQ(model.docs().size(), 3);
    EXPECT_EQ(model.libraryFolders(), first);
    EXPECT_EQ(model.libraryFoldersBuildCount(), builds);

    // A folder that comes or goes is placed into the kept split, not split again with the others.
    vault.write(QStringLiteral("Trips/D.md"), "d\n");
    ASSERT_TRUE(loaded(model));
    EXPECT_TRUE(model.libraryFolders().contains(QStringLiteral("Trips")));
    ASSERT_TRUE(QFile::remove(vault.path(QStringLiteral("Trips/D.md"))) && QDir().rmdir(vault.path(QStringLiteral("Trips"))));
    ASSERT_TRUE(loaded(model));
    EXPECT_FALSE(model.libraryFolders().contains(QStringLiteral("Trips")));
    EXPECT_EQ(model.libraryFoldersBuildCount(), builds);
}

// The move menu's Phone Notes folder where only the notes hold it (the disk's listing lacks it, as it does a folder
// filed into since the last listing): it follows the notes that come and go, spelled as they spell it, and a note
// in a folder below it does not make it.
TEST_F(BrowserModelTest, ThePhoneNotesFolderHeldOnlyByNotesFollowsThemAsTheyComeAndGo)
{
    vault.write(QStringLiteral("Work/A.md"), "a\n");
    VaultBrowserModel model;
    model.setScanner([](const QString& root, const QSet<QString>& notebooks, const vaultcrypto::VaultLockState& state,
                         qint64 sequence, std::optional<VaultScanMemo> memo) {
        VaultScanPass pass = VaultLibrary::scan(root, notebooks, state, sequence, std::move(memo));
        pass.folders.removeIf(
            [](const QString& folder) { return folder.startsWith(QLatin1String("phone notes"), Qt::CaseInsensitive); });
        return pass;
    });
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.phoneNotesFolderOnDisk(), std::nullopt);

    const QString below = vault.write(QStringLiteral("Phone notes/Trips/B.md"), "b\n");
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.phoneNotesFolderOnDisk(), std::nullopt) << "only a note directly in the folder holds it";

    const QString in = vault.write(QStringLiteral("Phone notes/C.md"), "c\n");
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.phoneNotesFolderOnDisk(), QStringLiteral("Phone notes"));

    ASSERT_TRUE(QFile::remove(in));
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.phoneNotesFolderOnDisk(), std::nullopt);

    ASSERT_TRUE(QFile::remove(below));
    vault.write(QStringLiteral("Work/D.md"), "d\n");
    vault.write(QStringLiteral("Phone notes/E.md"), "e\n");
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.phoneNotesFolderOnDisk(), QStringLiteral("Phone notes"));
    ASSERT_EQ(model.docs().size(), 3);
}

} // namespace tollvane

namespace tollvane {

TEST(BrowserWork, AReleasedValueIsDroppedOffTheMainThread)
{
    // The last reference to a whole generation of notes frees every string of it: the main thread hands it over.
    struct Probe {
        std::atomic<QThread*>* droppedOn;
        ~Probe() { droppedOn->store(QThread::currentThread()); }
    };
    std::atomic<QThread*> droppedOn {nullptr};
    BrowserWork::release(std::shared_ptr<Probe>(new Probe {&droppedOn}));
    BrowserWork::waitForIdle();
    ASSERT_TRUE(droppedOn.load());
    EXPECT_NE(droppedOn.load(), QThread::currentThread());
}

TEST(BrowserWork, TheOpenNotesReadRunsWhileEveryReaderIsBusy)
{
    // After a large rescan the readers are still at its tail work; the note the user opened must not wait for them.
    std::mutex lock;
    std::condition_variable wake;
    bool released = false;
    std::atomic<int> busy {0};
    for (int i = 0; i < 8; ++i)
        BrowserWork::start([&] {
            ++busy;
            std::unique_lock<std::mutex> held(lock);
            wake.wait(held, [&] { return released; });
        });
    ASSERT_TRUE(waitFor([&] { return busy.load() >= 1; }, 10000));
    std::atomic<bool> read {false};
    BrowserWork::startFirst([&] { read = true; });
    const bool ranBeside = waitFor([&] { return read.load(); }, 5000);
    {
        std::lock_guard<std::mutex> held(lock);
        released = true;
    }
    wake.notify_all();
    BrowserWork::waitForIdle();
    EXPECT_TRUE(ranBeside);
}

} // namespace tollvane

namespace tollvane {

// While the watcher follows the whole vault, an outside change of one note rereads that note alone and announces
// only it; once the watcher no longer covers every folder, the next change walks the vault again and finds what no
// report named.
TEST_F(BrowserModelTest, AWatchedChangeRereadsOnlyItsPathsAndAnUnwatchedOneWalksTheVault)
{
    vault.write(QStringLiteral("A.md"), "---\ntitle: A\n---\n");
    const QString b = vault.write(QStringLiteral("sub/B.md"), "---\ntitle: B\n---\n");
    VaultBrowserModel model;
    ASSERT_TRUE(loaded(model));
    QList<VaultDocsChange> changes;
    QObject::connect(&model, &VaultBrowserModel::docsChanged, &model,
        [&](const VaultDocsChange& change) { changes.append(change); });
    const auto title = [&](const QString& path) {
        const std::optional<VaultDoc> doc = docAt(model, path);
        return doc ? doc->title : QString();
    };

    // The walk the watcher's follow sets off, which later rescans build on.
    const int follower = 0;
    const int scans = model.scansPerformed();
    VaultChangeJournal::shared().follow(vault.root, &follower);
    ASSERT_TRUE(waitFor([&] { return model.scansPerformed() > scans; }));
    ASSERT_TRUE(settled(model));
    EXPECT_TRUE(changes.isEmpty());

    // C lands unreported: a pass over the reported paths alone does not see it.
    const QString c = vault.write(QStringLiteral("C.md"), "---\ntitle: C\n---\n");
    vault.write(QStringLiteral("sub/B.md"), "---\ntitle: B two\n---\n");
    changes.clear();
    VaultChangeJournal::shared().announce(vault.root, {b});
    ASSERT_TRUE(waitFor([&] { return title(b) == QStringLiteral("B two"); }));
    ASSERT_TRUE(settled(model));
    EXPECT_FALSE(docAt(model, c).has_value());
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first(), (VaultDocsChange {{}, {}, {b}}));

    // The watcher met a folder it could not watch: the next change, reported or not, walks the vault.
    VaultChangeJournal::shared().unfollow(vault.root, &follower);
    vault.write(QStringLiteral("sub/B.md"), "---\ntitle: B three\n---\n");
    VaultChangeJournal::shared().announce(vault.root, {b});
    ASSERT_TRUE(waitFor([&] { return title(b) == QStringLiteral("B three"); }));
    ASSERT_TRUE(settled(model));
    EXPECT_TRUE(docAt(model, c).has_value());
}

} // namespace tollvane
