#include "graph/GraphID.h"
#include "graph/WikilinkTarget.h"
#include "graph/tests/GraphTestNotes.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace tollvane;
using test::graphNote;

namespace {

VaultDoc withAliases(VaultDoc doc, const QStringList& aliases)
{
    doc.aliases = aliases;
    return doc;
}

// A vault's notes in an order of their own (the list's, not the paths'): fillers around the notes the rules rank.
VaultDocs startingNotes()
{
    VaultDocs docs;
    for (int i = 0; i < 24; ++i)
        docs << graphNote(
            QStringLiteral("Filler/n%1.md").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Filler %1").arg(i));
    docs.insert(3, graphNote(QStringLiteral("plans.md"), QStringLiteral("Plans")));
    docs.insert(8, graphNote(QStringLiteral("b.md"), QStringLiteral("Plans")));
    docs.insert(12, graphNote(QStringLiteral("Projects/Apollo.md"), QStringLiteral("Apollo")));
    docs.insert(15, withAliases(graphNote(QStringLiteral("Work/Quarter.md"), QStringLiteral("Quarter")), {"Q3"}));
    docs.insert(20, withAliases(graphNote(QStringLiteral("Work/Z.md"), QStringLiteral("Zed")), {" q3 "}));
    docs.insert(22, graphNote(QStringLiteral("cafe.md"), QStringLiteral("Cafe\u0301")));
    return docs;
}

QString rel(const VaultDoc& doc)
{
    return WikilinkTargetIndex::relativeNotePath(doc);
}

qsizetype at(const VaultDocs& docs, const QString& relPath)
{
    const QString path = QStringLiteral("/V/") + relPath;
    const auto it = std::find_if(docs.begin(), docs.end(), [&](const VaultDoc& d) { return d.path == path; });
    return it == docs.end() ? -1 : it - docs.begin();
}

// Every name a note of the list answers to under each rule, in other cases and spacings, and one no rule takes.
QStringList namesOf(const VaultDocs& docs)
{
    QStringList out {QStringLiteral("Nowhere")};
    for (const VaultDoc& d : docs) {
        const QString rel = WikilinkTargetIndex::relativeNotePath(d);
        const QString stemPath = WikilinkTargetIndex::relativeNoteStemPath(d);
        out << d.title << d.title.toLower() << d.title + QStringLiteral("!") << rel << rel.toUpper() << stemPath
            << d.filenameStem << d.filenameStem.toUpper();
        for (const QString& alias : d.aliases)
            out << alias << alias.trimmed().toUpper();
    }
    return out;
}

} // namespace

// Each step changes the notes as a publish would and brings the index up to date from the last one: every name
// resolves as a build from scratch resolves it, and a change of a few notes builds nothing from scratch.
TEST(WikilinkTargetIndex, FollowsEachChangeAsABuildFromScratchResolves)
{
    struct Step {
        const char* what;
        // Changes the notes; the paths the change names, relative.
        std::function<QStringList(VaultDocs&)> change;
        bool known = true; // the change's paths are handed on
        bool whole = false;
        QString target = {}; // and the note it names after the step ("" for none), or the project
        QString names = {};
        bool project = false;
    };
    const Step steps[] = {
        {"a new note at the front of the list takes a title by the path sorting first",
            [](VaultDocs& d) {
                d.prepend(graphNote("a.md", "Plans"));
                return QStringList {"a.md"};
            },
            true, false, "Plans", "a.md"},
        {"the note gone hands the title on",
            [](VaultDocs& d) {
                d.removeAt(at(d, "a.md"));
                return QStringList {"a.md"};
            },
            true, false, "Plans", "b.md"},
        {"a rename in place frees the title's first rank for a note whose path sorts after",
            [](VaultDocs& d) {
                d[at(d, "b.md")] = graphNote("z.md", "Plans");
                return QStringList {"b.md", "z.md"};
            },
            true, false, "Plans", "plans.md"},
        {"the old file name no longer names the note", [](VaultDocs&) { return QStringList(); }, true, false, "b", ""},
        {"a retitle hands the title to the duplicate",
            [](VaultDocs& d) {
                d[at(d, "plans.md")].title = "Schemes";
                return QStringList {"plans.md"};
            },
            true, false, "Plans", "z.md"},
        {"a retitled note keeps its file name", [](VaultDocs&) { return QStringList(); }, true, false, "plans",
            "plans.md"},
        {"an alias given ranks among the others of the name by its path",
            [](VaultDocs& d) {
                d[at(d, "cafe.md")].aliases = {"Q3"};
                return QStringList {"cafe.md"};
            },
            true, false, "q3", "Work/Quarter.md"},
        {"a note whose path sorts first takes the alias",
            [](VaultDocs& d) {
                d.insert(10, withAliases(graphNote("Alpha/x.md", "X"), {"Q3"}));
                return QStringList {"Alpha/x.md"};
            },
            true, false, "Q3", "Alpha/x.md"},
        {"a note moved into the projects folder is a project",
            [](VaultDocs& d) {
                d[at(d, "Filler/n03.md")] = graphNote("Projects/n03.md", "Filler 3");
                return QStringList {"Filler/n03.md", "Projects/n03.md"};
            },
            true, false, "filler 3", "Projects/n03.md", true},
        {"a note moved in the list's order",
            [](VaultDocs& d) {
                d.move(2, 25);
                return QStringList {rel(d[25])};
            },
            true, false},
        {"changes at both ends of the list",
            [](VaultDocs& d) {
                const QStringList named {rel(d.last()), rel(d[5]), "Early.md"};
                d.removeLast();
                d[5].title = "Retitled";
                d.prepend(graphNote("Early.md", "Apollo"));
                return named;
            },
            true, false, "Apollo", "Early.md"},
        {"the change not known: the lists are matched by path",
            [](VaultDocs& d) {
                d.insert(7, graphNote("Apollo.md", "Apollo"));
                d.removeAt(12);
                return QStringList();
            },
            false, false, "apollo", "Apollo.md"},
        {"a change that names too little: the notes it left out are found all the same",
            [](VaultDocs& d) {
                d.prepend(graphNote("Zeta.md", "Zeta"));
                d.last().title = "Zeta";
                d[9].aliases = {"Zeta"};
                return QStringList {"Zeta.md"};
            },
            true, false},
        {"a body edited: the notes are the same",
            [](VaultDocs& d) {
                d[4].setBodyText("[[Plans]]");
                return QStringList {rel(d[4])};
            },
            true, false},
        {"the notes kept changed their order",
            [](VaultDocs& d) {
                d.swapItemsAt(3, 17);
                return QStringList();
            },
            false, true},
        {"many notes changed at once",
            [](VaultDocs& d) {
                QStringList named;
                for (VaultDoc& doc : d) {
                    doc.title += " renamed";
                    named << WikilinkTargetIndex::relativeNotePath(doc);
                }
                return named;
            },
            true, true},
        {"another vault",
            [](VaultDocs& d) {
                d.clear();
                for (int i = 0; i < 20; ++i)
                    d << graphNote(QStringLiteral("Other/o%1.md").arg(i), "Plans");
                return QStringList();
            },
            false, true, "Plans", "Other/o0.md"},
    };

    VaultDocs docs = startingNotes();
    auto built = WikilinkTargetIndex::following(docs, nullptr, nullptr);
    EXPECT_TRUE(built.whole) << "the first index is built from scratch";
    QStringList names = namesOf(docs);
    for (const Step& step : steps) {
        const std::shared_ptr<const WikilinkTargetIndex> previous = built.index;
        QSet<QString> named;
        for (const QString& path : step.change(docs))
            named.insert(QStringLiteral("/V/") + path);
        names << namesOf(docs);
        built = WikilinkTargetIndex::following(docs, previous, step.known ? &named : nullptr);
        EXPECT_EQ(built.whole, step.whole) << step.what;
        EXPECT_EQ(built.sameNotes, previous->builtOver(docs)) << step.what;
        ASSERT_EQ(built.index->docs().constData(), docs.constData()) << step.what;
        const WikilinkTargetIndex fresh(docs);
        for (const QString& name : std::as_const(names)) {
            EXPECT_EQ(built.index->resolve(name), fresh.resolve(name)) << step.what << ": " << name.toStdString();
            EXPECT_EQ(built.index->resolveProject(name), fresh.resolveProject(name))
                << step.what << ": project " << name.toStdString();
        }
        if (!step.target.isEmpty()) {
            const auto found
                = step.project ? built.index->resolveProject(step.target) : built.index->resolve(step.target);
            EXPECT_EQ(found ? rel(docs[*found]) : QString(), step.names) << step.what;
        }
    }
}

// Two records of one path (a path's docs in the list's order): the earlier in the list ranks first, whichever
// of them came last.
TEST(WikilinkTargetIndex, FollowsTwoNotesOfOnePathByTheirPlaceInTheList)
{
    VaultDocs docs = startingNotes();
    const auto first = WikilinkTargetIndex::following(docs, nullptr, nullptr);
    VaultDoc twin = docs[at(docs, QStringLiteral("b.md"))];
    twin.title = QStringLiteral("Twin");
    twin.aliases = {QStringLiteral("Plans")};
    for (const qsizetype place : {qsizetype(0), docs.size()}) {
        VaultDocs after = docs;
        after.insert(place, twin);
        const QSet<QString> named {twin.path};
        const auto next = WikilinkTargetIndex::following(after, first.index, &named);
        EXPECT_FALSE(next.whole);
        const WikilinkTargetIndex fresh(after);
        for (const QString& name : namesOf(after))
            EXPECT_EQ(next.index->resolve(name), fresh.resolve(name)) << place << ": " << name.toStdString();
        EXPECT_EQ(next.index->resolve(QStringLiteral("b")), place == 0 ? 0 : at(docs, QStringLiteral("b.md")));
    }
}

namespace {

VaultDocs manyNotes(int count)
{
    VaultDocs docs;
    for (int i = 0; i < count; ++i)
        docs << graphNote(QStringLiteral("Notes/n%1.md").arg(i), QStringLiteral("Note %1").arg(i));
    return docs;
}

} // namespace

// The window, the backlinks and the graph each keep an index, mostly over one list: a build over the notes of an
// index still held takes its tables; notes that resolve otherwise, or an index gone, make a build of their own.
TEST(WikilinkTargetIndex, BuildsOverTheNotesOfAnIndexHeldTakeItsTables)
{
    const VaultDocs docs = startingNotes();
    VaultDocs bodyEdited = docs;
    bodyEdited[4].setBodyText(QStringLiteral("[[Plans]] again"));
    VaultDocs retitled = docs;
    retitled[4].title = QStringLiteral("Renamed");
    auto held = std::make_unique<const WikilinkTargetIndex>(docs);
    struct Case {
        const char* name;
        const VaultDocs& notes;
        bool dropHeldFirst;
        int builds;
    } cases[] = {
        {"the same list", docs, false, 0},
        {"a body changed", bodyEdited, false, 0},
        {"a title changed", retitled, false, 1},
        {"the one held gone", docs, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.dropHeldFirst)
            held.reset();
        const int before = WikilinkTargetIndex::builds();
        const int beforeOnMain = WikilinkTargetIndex::mainThreadBuilds();
        const WikilinkTargetIndex index(c.notes);
        EXPECT_EQ(WikilinkTargetIndex::builds() - before, c.builds);
        EXPECT_EQ(WikilinkTargetIndex::mainThreadBuilds() - beforeOnMain, c.builds);
        EXPECT_TRUE(index.builtOver(c.notes));
        const WikilinkTargetIndex fresh
            = WikilinkTargetIndex::following(c.notes, nullptr, nullptr).index->over(c.notes);
        for (const QString& name : namesOf(c.notes))
            EXPECT_EQ(index.resolve(WikilinkTarget::target(name)), fresh.resolve(WikilinkTarget::target(name)))
                << qPrintable(name);
        EXPECT_EQ(index.resolve(QStringLiteral("Renamed")).has_value(), &c.notes == &retitled);
    }
}

// An index moved over a newer list lets the list it was built over go: the tables are shared, the notes are not.
TEST(WikilinkTargetIndex, AnIndexOverNewerNotesKeepsNoOlderList)
{
    VaultDocs old = startingNotes();
    VaultDocs newer = old;
    newer[2].setBodyText(QStringLiteral("edited"));
    std::optional<WikilinkTargetIndex> moved;
    {
        const WikilinkTargetIndex built(old);
        moved = built.over(newer);
        const WikilinkTargetIndex reused(newer, &built);
        EXPECT_FALSE(old.isDetached());
    }
    EXPECT_TRUE(old.isDetached()) << "an index over newer notes still holds the list it was built over";
    EXPECT_EQ(moved->resolve(QStringLiteral("Apollo")), at(newer, QStringLiteral("Projects/Apollo.md")));
}

// Builds over one list started at once off the main thread make one set of tables: the others wait for it.
TEST(WikilinkTargetIndex, BuildsOverOneListAtOnceBuildOnce)
{
    const VaultDocs docs = manyNotes(20000);
    constexpr int threads = 4;
    std::vector<std::optional<WikilinkTargetIndex>> built(threads);
    const int before = WikilinkTargetIndex::builds();
    std::latch start(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            start.arrive_and_wait();
            built[size_t(t)].emplace(docs);
        });
    for (std::thread& t : running)
        t.join();
    EXPECT_EQ(WikilinkTargetIndex::builds() - before, 1);
    for (const auto& index : built)
        EXPECT_EQ(index->resolve(QStringLiteral("Note 19999")), 19999);
}
