#include "platform/files/AtomicFile.h"
#include "testing/TestEnv.h"
#include "vault/browser/BrowserLibrary.h"
#include "window/notepage/LiveDraftAutosave.h"
#include "window/notepage/tests/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tollvane;
using Refusal = NoteSaveResultPolicy::Refusal;

namespace {

struct AutosaveFixture {
    test::VirtualClock clock;
    bool mayWrite = true;
    int refusalsCleared = 0;
    int promotions = 0;
    int saves = 0;
    LiveDraftAutosave autosave {clock,
        {[this] { return mayWrite; }, [this] { ++refusalsCleared; }, [this] { ++promotions; }, [this] { ++saves; }}};
};

} // namespace

TEST(LiveDraftAutosave, OneSaveHalfASecondAfterTheLastEdit)
{
    AutosaveFixture f;
    // Typing steadily with pauses under 0.5 s writes nothing until the first real pause.
    for (int i = 0; i < 6; ++i) {
        f.autosave.schedule();
        f.clock.advance(300);
    }
    EXPECT_EQ(f.saves, 0);
    f.clock.advance(199);
    EXPECT_EQ(f.saves, 0);
    f.clock.advance(1);
    EXPECT_EQ(f.saves, 1);
    f.clock.advance(5000);
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.refusalsCleared, 6);
    EXPECT_EQ(f.promotions, 6);
}

TEST(LiveDraftAutosave, NothingIsScheduledOrSavedWhenTheDraftMayNotBeWritten)
{
    AutosaveFixture f;
    f.mayWrite = false; // not seeded, popped out, or clean
    f.autosave.schedule();
    EXPECT_EQ(f.refusalsCleared, 1); // the refusal is cleared even so
    EXPECT_FALSE(f.autosave.pending());
    EXPECT_EQ(f.promotions, 0);
    // A draft that became unwritable while waiting (the note was popped out) is not saved either.
    f.mayWrite = true;
    f.autosave.schedule();
    f.mayWrite = false;
    f.clock.advance(500);
    EXPECT_EQ(f.saves, 0);
    // A cancelled wait (note switch, quit flush) never saves.
    f.mayWrite = true;
    f.autosave.schedule();
    f.autosave.cancel();
    f.clock.advance(1000);
    EXPECT_EQ(f.saves, 0);
}

namespace {

AutoSaveRefusalNotice::Notice notice(const char* title, Refusal refusal)
{
    return {QString::fromUtf8(title), refusal};
}

QStringList ids(const AutoSaveNoticeList& list)
{
    QStringList out;
    for (const auto& n : list.notices())
        out.append(n.noteTitle + QLatin1Char(':') + NoteSaveResultPolicy::toRaw(n.refusal));
    return out;
}

} // namespace

TEST(AutoSaveNoticeList, CardsExpireAfterEightSecondsOneTimerPerCard)
{
    test::VirtualClock clock;
    AutoSaveNoticeList list(clock);
    int changes = 0;
    list.onChange = [&] { ++changes; };
    list.present(std::nullopt);
    EXPECT_TRUE(list.notices().isEmpty());
    list.present(notice("Plan", Refusal::writeFailed));
    list.present(notice("Plan", Refusal::externalConflict));
    list.present(notice("Plan", Refusal::writeFailed)); // the same card again: nothing new
    EXPECT_EQ(ids(list), (QStringList {"Plan:writeFailed", "Plan:externalConflict"}));
    clock.advance(7999);
    EXPECT_EQ(list.notices().size(), 2);
    clock.advance(1);
    EXPECT_TRUE(list.notices().isEmpty());

    // Four distinct refusals keep the three newest; the dropped card's timer goes with it.
    list.present(notice("A", Refusal::writeFailed));
    list.present(notice("B", Refusal::writeFailed));
    list.present(notice("C", Refusal::writeFailed));
    list.present(notice("D", Refusal::writeFailed));
    EXPECT_EQ(ids(list), (QStringList {"B:writeFailed", "C:writeFailed", "D:writeFailed"}));
    EXPECT_EQ(clock.pending(), 3u);
    clock.advance(8000);
    EXPECT_TRUE(list.notices().isEmpty());
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(AutoSaveNoticeList, ADismissedCardsTimerDoesNotRemoveItsSuccessor)
{
    test::VirtualClock clock;
    AutoSaveNoticeList list(clock);
    const auto first = notice("Plan \"Q3\"", Refusal::tooMuchRemoved);
    list.present(first);
    clock.advance(5000);
    list.dismiss(first.id());
    EXPECT_TRUE(list.notices().isEmpty());
    list.present(first); // the same refusal again, 5 s into the first card's life
    clock.advance(3000); // the first card's 8 s have passed
    ASSERT_EQ(list.notices().size(), 1);
    EXPECT_EQ(list.notices().first().noteTitle, "Plan \"Q3\"");
    clock.advance(5000);
    EXPECT_TRUE(list.notices().isEmpty());
}

TEST(UnsavedDraftStore, KeepsDraftsUntilReleasedOwnerOnlyAndSealed)
{
    const QString dir = test::makeTempDir("unsaved") + "/live-draft";
    const auto sealedWrite
        = [](const QString& path, const QByteArray& b) { return AtomicFile::writePrivately(path, "S" + b).isOk(); };
    const auto open = [](const QByteArray& b) -> std::optional<QByteArray> {
        if (!b.startsWith('S'))
            return std::nullopt;
        return b.mid(1);
    };
    {
        UnsavedDraftStore store(dir, sealedWrite, open);
        ASSERT_TRUE(store.load());
        store.keep({"/v/Plan.md", "Plan", {"work"}, "typed text", Refusal::writeFailed});
        store.keep({"/v/Notes.md", "Notes", {}, "other", Refusal::tooMuchRemoved});
        store.keep({"/v/Plan.md", "Plan", {"work"}, "typed more", Refusal::externalConflict, "base"}); // replaces
        EXPECT_EQ(store.drafts().size(), 2);
    }
    const QFileInfo file(dir + "/" + UnsavedDraftStore::fileName);
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    QFile raw(file.filePath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().startsWith('S'));
    raw.close();

    UnsavedDraftStore again(dir, sealedWrite, open);
    ASSERT_TRUE(again.load());
    ASSERT_TRUE(again.find("/v/Plan.md"));
    EXPECT_EQ(again.find("/v/Plan.md")->body, "typed more");
    EXPECT_EQ(again.find("/v/Plan.md")->refusal, Refusal::externalConflict);
    EXPECT_EQ(again.find("/v/Plan.md")->baseBody, "base");
    EXPECT_FALSE(again.find("/v/Notes.md")->baseBody);
    again.release("/v/Plan.md");
    again.release("/v/Notes.md");
    EXPECT_FALSE(QFileInfo::exists(file.filePath()));

    // When sealing is required and fails, nothing reaches the disk; the draft is still held.
    UnsavedDraftStore locked(
        dir, [](const QString&, const QByteArray&) { return false; }, open);
    locked.keep({"/v/Plan.md", "Plan", {}, "secret", Refusal::writeFailed});
    EXPECT_TRUE(locked.find("/v/Plan.md"));
    EXPECT_FALSE(QFileInfo::exists(file.filePath()));
    // A file that cannot be opened is not read as empty.
    QFile bad(file.filePath());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not sealed");
    bad.close();
    UnsavedDraftStore reader(dir, sealedWrite, open);
    EXPECT_FALSE(reader.load());
}

namespace {

VaultDoc doc(const char* path, const char* title, const char* folder, std::optional<QString> icon = std::nullopt)
{
    VaultDoc d;
    d.path = QString::fromUtf8(path);
    d.title = QString::fromUtf8(title);
    d.folder = QString::fromUtf8(folder);
    d.icon = icon;
    return d;
}

} // namespace

TEST(LibraryGenerationCache, AnswersPerGenerationAndTheFirstOfTwoEqualPathsWins)
{
    LibraryGenerationCache cache;
    VaultDocs docs {doc("/v/a.md", "First", "Beta", QString("🌱")), doc("/v/b.md", "Bee", ""),
        doc("/v/a.md", "Second", "alpha", QString("🔥"))};
    ASSERT_TRUE(cache.selected(QString("/v/a.md"), 1, docs));
    EXPECT_EQ(cache.selected(QString("/v/a.md"), 1, docs)->title, "First");
    EXPECT_EQ(cache.selected(QString("/v/a.md"), 1, docs)->icon, QString("🌱"));
    EXPECT_EQ(cache.selected(QString("/v/b.md"), 1, docs)->icon, std::nullopt);
    EXPECT_EQ(cache.folders(1, docs), (QStringList {"alpha", "Beta"})); // no empty folder
    EXPECT_FALSE(cache.selected(std::nullopt, 1, docs));
    EXPECT_FALSE(cache.selected(QString("/v/none.md"), 1, docs));
    // The same generation answers from the tables even when the list changed under it.
    const VaultDocs shorter {doc("/v/b.md", "Bee", "")};
    cache.folders(1, shorter);
    EXPECT_FALSE(cache.selected(QString("/v/a.md"), 1, shorter)); // its position lies beyond the shorter list
    EXPECT_EQ(cache.idWalkCount(), 3); // a.md, b.md and none.md, each once
    EXPECT_EQ(cache.folderBuildCount(), 1);
    // Any other generation rebuilds, an older one too.
    EXPECT_EQ(cache.folders(0, shorter).size(), 0);
    EXPECT_EQ(cache.selected(QString("/v/b.md"), 0, shorter)->title, "Bee");
    EXPECT_EQ(cache.folderBuildCount(), 2);
    EXPECT_EQ(cache.idWalkCount(), 4);
}

TEST(LibraryGenerationCache, ANewGenerationFindsAFewNotesWithoutATableOfEveryID)
{
    // A change publishes a new generation: the selection is looked up many times per redraw, and a table of every
    // id, made again at each change, would cost a pass over the whole vault.
    VaultDocs docs;
    for (int i = 0; i < 40; ++i) {
        docs << doc("", "", "f");
        docs.last().path = QStringLiteral("/v/n%1.md").arg(i);
        docs.last().title = QStringLiteral("N%1").arg(i);
    }
    docs << doc("/v/n3.md", "Second of its path", "f");
    LibraryGenerationCache cache;
    for (qint64 generation = 1; generation <= 3; ++generation)
        for (int redraw = 0; redraw < 5; ++redraw)
            EXPECT_EQ(cache.selected(QString("/v/n3.md"), generation, docs)->title, "N3");
    EXPECT_EQ(cache.indexBuildCount(), 0);
    EXPECT_EQ(cache.idWalkCount(), 3);
    // Many ids in one generation are each walked for: the main thread never makes the table itself.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(cache.selected(QStringLiteral("/v/n%1.md").arg(i), 4, docs)->title, QStringLiteral("N%1").arg(i));
    EXPECT_EQ(cache.indexBuildCount(), 0);
    // A table made elsewhere answers every id of its generation without a walk, one it does not hold too.
    ASSERT_TRUE(cache.wantsTable(5));
    cache.tableAsked(5);
    EXPECT_FALSE(cache.wantsTable(5));
    cache.adopt(LibraryGenerationCache::tableOf(docs), 5);
    EXPECT_EQ(cache.indexBuildCount(), 1);
    const int walks = cache.idWalkCount();
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(cache.selected(QStringLiteral("/v/n%1.md").arg(i), 5, docs)->title, QStringLiteral("N%1").arg(i));
    EXPECT_EQ(cache.selected(QString("/v/n3.md"), 5, docs)->title, "N3");
    EXPECT_FALSE(cache.selected(QString("/v/gone.md"), 5, docs));
    EXPECT_EQ(cache.idWalkCount(), walks);
}

TEST(LibraryGenerationCache, AFollowedChangeKeepsTheTableAndAnswersAsAFreshLookupWould)
{
    // Under a search every publish asks for the rows in view again: the table moves with each change instead of being
    // made anew over the whole vault, and every answer is the note a fresh lookup finds.
    const auto note = [](int i) {
        VaultDoc d = doc("", "", "f");
        d.path = QStringLiteral("/v/n%1.md").arg(i);
        d.title = QStringLiteral("N%1").arg(i);
        return d;
    };
    VaultDocs docs;
    for (int i = 0; i < 200; ++i)
        docs << note(i);
    LibraryGenerationCache cache;
    qint64 generation = 1;
    const auto askAll = [&](const VaultDocs& now) {
        for (int i = 0; i < 210; ++i) {
            const QString id = QStringLiteral("/v/n%1.md").arg(i);
            const auto first = std::find_if(now.begin(), now.end(), [&](const VaultDoc& d) { return d.path == id; });
            const VaultDoc* found = cache.selected(id, generation, now);
            if (first == now.end())
                EXPECT_FALSE(found) << qPrintable(id);
            else
                EXPECT_EQ(found, &*first) << qPrintable(id);
        }
    };
    cache.tableAsked(generation);
    cache.adopt(LibraryGenerationCache::tableOf(docs), generation);
    askAll(docs);
    ASSERT_EQ(cache.indexBuildCount(), 1);
    ASSERT_EQ(cache.idWalkCount(), 0);

    struct Step {
        const char* what;
        std::function<void(VaultDocs&)> edit;
        int walked; // the notes the change brought or moved out of their place: only they have to be looked for
    };
    const std::vector<Step> steps {
        {"a note comes near the top", [&](VaultDocs& d) { d.insert(3, note(200)); }, 1},
        {"two come at the end", [&](VaultDocs& d) { d << note(201) << note(202); }, 2},
        {"a note goes", [&](VaultDocs& d) { d.removeAt(10); }, 0},
        {"a note changes in place", [&](VaultDocs& d) { d[50].title = QStringLiteral("Renamed"); }, 0},
        {"a changed note moves to the end",
            [&](VaultDocs& d) {
                VaultDoc moved = d.takeAt(20);
                moved.title = QStringLiteral("Moved");
                d << moved;
            },
            1},
        {"a note comes, another goes, a third moves to the top",
            [&](VaultDocs& d) {
                d.insert(100, note(203));
                d.removeAt(150);
                VaultDoc moved = d.takeAt(180);
                moved.title = QStringLiteral("Top");
                d.prepend(moved);
            },
            2},
        {"nothing changes", [](VaultDocs&) {}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        VaultDocs next = docs;
        step.edit(next);
        const VaultDocsChange change = VaultDocsChange::between(docs, next);
        cache.follow(change, generation, generation + 1);
        ++generation;
        docs = next;
        const int walks = cache.idWalkCount();
        askAll(docs);
        EXPECT_EQ(cache.indexBuildCount(), 1);
        EXPECT_EQ(cache.idWalkCount() - walks, step.walked);
    }

    // A change from a generation the table is not of drops it; a table asked for before it is not taken.
    VaultDocs reversed(docs.rbegin(), docs.rend());
    for (VaultDoc& d : reversed)
        d.title += u'!';
    cache.tableAsked(generation);
    cache.follow(VaultDocsChange::between(docs, reversed), generation - 1, generation + 1);
    ++generation;
    EXPECT_TRUE(cache.wantsTable(generation));
    EXPECT_EQ(cache.selected(reversed.first().path, generation, reversed), &reversed.first());
    cache.adopt(LibraryGenerationCache::tableOf(docs), generation - 1);
    EXPECT_EQ(cache.indexBuildCount(), 1);
    cache.tableAsked(generation);
    cache.adopt(LibraryGenerationCache::tableOf(reversed), generation);
    askAll(reversed);
    EXPECT_EQ(cache.indexBuildCount(), 2);
    // A table asked for and made while changes came is taken once it lands, and follows them.
    VaultDocs next = reversed;
    next.insert(5, note(300));
    cache.tableAsked(generation);
    const auto made = LibraryGenerationCache::tableOf(reversed);
    cache.follow(VaultDocsChange::between(reversed, next), generation, generation + 1);
    ++generation;
    cache.adopt(made, generation - 1);
    EXPECT_EQ(cache.indexBuildCount(), 3);
    askAll(next);
}
