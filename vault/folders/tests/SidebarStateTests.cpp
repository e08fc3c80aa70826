#include "platform/settings/MemoryUserDefaults.h"
#include "vault/folders/ExpandedFolderState.h"
#include "vault/folders/FolderIconState.h"
#include "vault/folders/PinnedNotesState.h"
#include "vault/folders/SidebarStateStore.h"
#include "vault/folders/StoredDefaultsData.h"

#include "testing/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const QString kStar = QString::fromUtf8("\xE2\xAD\x90");
const QString kFolder = QString::fromUtf8("\xF0\x9F\x93\x81");

QSet<QString> set(std::initializer_list<const char*> items)
{
    QSet<QString> out;
    for (const char* i : items)
        out.insert(s(i));
    return out;
}

} // namespace

TEST(ExpandedFolderState, TogglesIgnoringCaseAndSavesEachTime)
{
    MemoryUserDefaults defaults;
    ExpandedFolderState state {set({"work", "work/sub"})};
    EXPECT_TRUE(state.isExpanded(s("WORK/Sub")));
    EXPECT_FALSE(state.toggle(s("Work"), defaults));
    EXPECT_EQ(state.identities, set({"work/sub"}));
    EXPECT_EQ(ExpandedFolderState::load(defaults), state);
    EXPECT_TRUE(state.toggle(s("Work"), defaults));
    EXPECT_EQ(ExpandedFolderState::load(defaults).identities, set({"Work", "work/sub"}));

    ExpandedFolderState order {set({"b", "A", "c"})};
    order.save(defaults);
    EXPECT_EQ(StoredDefaultsData::read(defaults, ExpandedFolderState::storageKey), QByteArray(R"(["A","b","c"])"));
}

TEST(ExpandedFolderState, RewriteAndPrune)
{
    ExpandedFolderState state {set({"Old", "old/a", "Other", "Older/x"})};
    state.rewrite(s("Old"), s("New"));
    EXPECT_EQ(state.identities, set({"New", "New/a", "Other", "Older/x"}));
    state.prune(set({"new", "OTHER"}));
    EXPECT_EQ(state.identities, set({"New", "Other"}));
    state.prune({});
    EXPECT_TRUE(state.identities.isEmpty());
}

TEST(ExpandedFolderState, ABadElementCostsOnlyItself)
{
    MemoryUserDefaults defaults;
    defaults.set(ExpandedFolderState::storageKey, QByteArray(R"(["Work", 5, null, "Home"])"));
    EXPECT_EQ(ExpandedFolderState::load(defaults).identities, set({"Work", "Home"}));
    defaults.set(ExpandedFolderState::storageKey, QByteArray("{broken"));
    ExpandedFolderState state = ExpandedFolderState::load(defaults);
    EXPECT_TRUE(state.identities.isEmpty());
    state.toggle(s("A"), defaults);
    EXPECT_EQ(StoredDefaultsData::read(defaults, StoredDefaultsData::unreadableKey(ExpandedFolderState::storageKey)),
        QByteArray("{broken"));
}

TEST(FolderIconState, LoadsAtMostFiveHundredValidIcons)
{
    MemoryUserDefaults defaults;
    QJsonObject stored;
    for (int i = 0; i < 600; ++i)
        stored.insert(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')), kStar);
    stored.insert(s(""), kStar);
    stored.insert(s("a-bad"), s("ab"));
    stored.insert(s("a-number"), 5);
    defaults.set(FolderIconState::storageKey, QJsonDocument(stored).toJson());
    const FolderIconState state = FolderIconState::load(defaults);
    EXPECT_EQ(state.icons.size(), 500);
    EXPECT_TRUE(state.icons.contains(s("f000")));
    EXPECT_TRUE(state.icons.contains(s("f499")));
    EXPECT_FALSE(state.icons.contains(s("f500")));
    EXPECT_FALSE(state.icons.contains(s("a-bad")));

    FolderIconState round {{{s("Work"), kStar}}};
    round.save(defaults);
    EXPECT_EQ(FolderIconState::load(defaults), round);
    // The table that did not load whole was kept aside before it was replaced.
    EXPECT_TRUE(defaults.contains(StoredDefaultsData::unreadableKey(FolderIconState::storageKey)));
}

TEST(FolderIconState, SettingClearingRemovingAndRewriting)
{
    const FolderIconState base {{{s("a"), kStar}, {s("A"), kFolder}, {s("a/b"), kStar}, {s("projects"), kFolder}}};
    EXPECT_EQ(base.setting(std::nullopt, s("a")).icons.keys().size(), 2);
    EXPECT_TRUE(base.setting(s("not an emoji"), s("a")).icons.contains(s("a/b")));
    EXPECT_EQ(base.removing(s("a")).icons.keys(), QStringList {s("projects")});
    EXPECT_EQ(base.icon(s("Projects")), kFolder);
    EXPECT_EQ(base.setting(kStar, s("")), base);
    const FolderIconState moved = base.setting(kFolder, s("A/B"));
    EXPECT_EQ(moved.icons.value(s("A/B")), kFolder);
    EXPECT_FALSE(moved.icons.contains(s("a/b")));
    EXPECT_EQ(base.lowercasedTable().size(), 3);
    EXPECT_EQ(base.pruned({}), base);
    EXPECT_EQ(base.pruned(set({"PROJECTS"})).icons.keys(), QStringList {s("projects")});

    FolderIconState moving {{{s("A"), kStar}, {s("B"), kFolder}, {s("a/sub"), kFolder}}};
    moving.rewrite(s("A"), s("B"));
    EXPECT_EQ(moving.icons, (QHash<QString, QString> {{s("B"), kStar}, {s("B/sub"), kFolder}}));
}

TEST(FolderIconState, TheCapRefusesOnlyNewFolders)
{
    FolderIconState full;
    for (int i = 0; i < 500; ++i)
        full.icons.insert(QStringLiteral("f%1").arg(i), kStar);
    EXPECT_EQ(full.setting(kFolder, s("new")), full);
    const FolderIconState changed = full.setting(kFolder, s("F7"));
    EXPECT_EQ(changed.icons.value(s("F7")), kFolder);
    EXPECT_FALSE(changed.icons.contains(s("f7")));
    EXPECT_EQ(changed.icons.size(), 500);
}

TEST(PinnedNotesState, LoadCleansAndToggleKeepsTheCap)
{
    MemoryUserDefaults defaults;
    defaults.set(PinnedNotesState::storageKey, QByteArray(R"(["a.md","a.md","/abs.md","","b.md"])"));
    EXPECT_EQ(PinnedNotesState::load(defaults).paths, (QStringList {s("a.md"), s("b.md")}));
    QStringList many;
    for (int i = 0; i < 25; ++i)
        many << QStringLiteral("n%1.md").arg(i);
    defaults.set(PinnedNotesState::storageKey, QJsonDocument(QJsonArray::fromStringList(many)).toJson());
    PinnedNotesState state = PinnedNotesState::load(defaults);
    EXPECT_EQ(state.paths.size(), 20);
    defaults.set(PinnedNotesState::storageKey, QByteArray(R"({"not":"an array"})"));
    EXPECT_TRUE(PinnedNotesState::load(defaults).paths.isEmpty());

    MemoryUserDefaults fresh;
    EXPECT_EQ(state.toggle(s("new.md"), fresh), PinnedNotesState::ToggleResult::refused);
    EXPECT_FALSE(fresh.contains(PinnedNotesState::storageKey));
    EXPECT_EQ(state.toggle(s("n3.md"), fresh), PinnedNotesState::ToggleResult::removed);
    EXPECT_EQ(PinnedNotesState::load(fresh).paths.size(), 19);
    EXPECT_EQ(state.toggle(s(""), fresh), PinnedNotesState::ToggleResult::refused);
    EXPECT_EQ(state.toggle(s("new.md"), fresh), PinnedNotesState::ToggleResult::added);
}

TEST(PinnedNotesState, FollowsMovesAndRemovals)
{
    const PinnedNotesState state {{s("a.md"), s("b.md"), s("Work/"), s("Work/Plan.md"), s("Workshop/x.md")}};
    EXPECT_EQ(state.moved(s("a.md"), s("b.md")).paths,
        (QStringList {s("b.md"), s("Work/"), s("Work/Plan.md"), s("Workshop/x.md")}));
    EXPECT_EQ(state.moved(s("zz.md"), s("y.md")), state);
    EXPECT_EQ(state.moved(s("a.md"), s("c.md")).paths.first(), s("c.md"));
    EXPECT_EQ(state.movedFolder(s("Work"), s("Jobs")).paths,
        (QStringList {s("a.md"), s("b.md"), s("Jobs/"), s("Jobs/Plan.md"), s("Workshop/x.md")}));
    const PinnedNotesState clash {{s("Jobs/Plan.md"), s("Work/Plan.md")}};
    EXPECT_EQ(clash.movedFolder(s("Work"), s("Jobs")).paths, QStringList {s("Jobs/Plan.md")});
    EXPECT_EQ(state.removedFolder(s("Work")).paths, (QStringList {s("a.md"), s("b.md"), s("Workshop/x.md")}));
    EXPECT_EQ(state.removed(s("a.md")).paths.size(), 4);

    EXPECT_EQ(state.pruned({}, {}), state);
    EXPECT_EQ(state.pruned(set({"a.md"}), {}).paths, (QStringList {s("a.md"), s("Work/")}));
    EXPECT_EQ(state.pruned(set({"a.md"}), set({"Other"})).paths, QStringList {s("a.md")});
}

TEST(SidebarStateStore, TwoWindowsNeverUndoEachOthersPinsOrIcons)
{
    MemoryUserDefaults defaults;
    SidebarStateStore store(defaults);
    int iconNotices = 0;
    FolderIconState lastSeen;
    const NotificationObservation watch = store.observeFolderIcons([&](const FolderIconState& icons) {
        ++iconNotices;
        lastSeen = icons;
    });

    // Each window holds the table it loaded; both change it from that stale copy.
    const FolderIconState windowA = store.folderIcons();
    const FolderIconState windowB = store.folderIcons();
    (void)windowA;
    (void)windowB;
    store.updateFolderIcons([&](const FolderIconState& stored) { return stored.setting(kStar, s("Work")); });
    store.updateFolderIcons([&](const FolderIconState& stored) { return stored.setting(kFolder, s("Home")); });
    EXPECT_EQ(store.folderIcons().icons, (QHash<QString, QString> {{s("Work"), kStar}, {s("Home"), kFolder}}));
    EXPECT_EQ(iconNotices, 2);
    EXPECT_EQ(lastSeen, store.folderIcons());
    store.updateFolderIcons([](const FolderIconState& stored) { return stored; });
    EXPECT_EQ(iconNotices, 2);

    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 5; ++i)
                store.togglePin(QStringLiteral("w%1-%2.md").arg(w).arg(i));
        });
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(store.pins().paths.size(), 20);
    EXPECT_EQ(store.togglePin(s("one-more.md")).first, PinnedNotesState::ToggleResult::refused);
    EXPECT_EQ(store.updatePins([](const PinnedNotesState& p) { return p.removed(s("w0-0.md")); }).paths.size(), 19);
}

// Two windows' models over one process-wide store: what one changes, the other hears, with the value stored.
TEST(SidebarStateStore, EveryWindowHearsEachChangeWithTheStoredValue)
{
    MemoryUserDefaults defaults;
    SidebarStateStore store(defaults);
    QList<PinnedNotesState> windowA;
    QList<ExpandedFolderState> windowB;
    QList<FolderIconState> icons;
    QObject a;
    QObject b;
    QObject::connect(&store, &SidebarStateStore::pinsChanged, &a, [&](const PinnedNotesState& p) { windowA << p; });
    QObject::connect(
        &store, &SidebarStateStore::expandedFoldersChanged, &b, [&](const ExpandedFolderState& e) { windowB << e; });
    QObject::connect(&store, &SidebarStateStore::folderIconsChanged, &b, [&](const FolderIconState& i) { icons << i; });

    EXPECT_EQ(store.togglePin(s("Work/Plan.md")).first, PinnedNotesState::ToggleResult::added);
    ASSERT_EQ(windowA.size(), 1);
    EXPECT_EQ(windowA.last().paths, QStringList {s("Work/Plan.md")});

    // A write that does not go through the store is announced as well.
    PinnedNotesState direct = PinnedNotesState::load(defaults);
    direct.toggle(s("Home.md"), defaults);
    ASSERT_EQ(windowA.size(), 2);
    EXPECT_EQ(windowA.last().paths, (QStringList {s("Work/Plan.md"), s("Home.md")}));

    EXPECT_EQ(store.toggleExpanded(s("Work")), std::make_pair(true, ExpandedFolderState {set({"Work"})}));
    EXPECT_EQ(store.toggleExpanded(s("WORK")).first, false);
    EXPECT_EQ(windowB.size(), 2);
    EXPECT_TRUE(windowB.last().identities.isEmpty());
    store.toggleExpanded(s("Old"));
    store.toggleExpanded(s("old/sub"));
    EXPECT_EQ(store
                  .updateExpandedFolders([](ExpandedFolderState e) {
                      e.rewrite(s("Old"), s("New"));
                      return e;
                  })
                  .identities,
        set({"New", "New/sub"}));
    EXPECT_EQ(windowB.size(), 5);
    // Pruning to what is already stored changes nothing and announces nothing.
    store.updateExpandedFolders([](ExpandedFolderState e) {
        e.prune(set({"new", "new/sub"}));
        return e;
    });
    EXPECT_EQ(windowB.size(), 5);
    EXPECT_EQ(store.expandedFolders().identities, set({"New", "New/sub"}));

    // A second store over the same domain (another window made its own) sees and announces the same values.
    SidebarStateStore other(defaults);
    int otherHeard = 0;
    QObject::connect(&other, &SidebarStateStore::folderIconsChanged, &a, [&](const FolderIconState&) { ++otherHeard; });
    store.updateFolderIcons([](const FolderIconState& i) { return i.setting(kStar, s("Work")); });
    EXPECT_EQ(otherHeard, 1);
    ASSERT_EQ(icons.size(), 1);
    EXPECT_EQ(other.folderIcons(), icons.last());
    EXPECT_EQ(other.pins().paths.size(), 2);
}

TEST(SidebarStateStore, AChangeMadeOffTheMainThreadReachesTheWindowOnTheMainThread)
{
    MemoryUserDefaults defaults;
    SidebarStateStore store(defaults);
    QObject window;
    std::optional<FolderIconState> heard;
    bool onMainThread = false;
    QObject::connect(&store, &SidebarStateStore::folderIconsChanged, &window, [&](const FolderIconState& icons) {
        heard = icons;
        onMainThread = QThread::currentThread() == window.thread();
    });
    std::thread worker(
        [&] { store.updateFolderIcons([](const FolderIconState& i) { return i.setting(kFolder, s("A")); }); });
    worker.join();
    EXPECT_FALSE(heard); // queued for the window's thread, not called on the worker
    ASSERT_TRUE(test::waitFor([&] { return heard.has_value(); }));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(heard->icons, (QHash<QString, QString> {{s("A"), kFolder}}));
}
