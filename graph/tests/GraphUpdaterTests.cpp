#include "graph/GraphBuilder.h"
#include "graph/GraphReadKept.h"
#include "graph/GraphUpdater.h"
#include "graph/tests/GraphTestNotes.h"
#include "platform/files/AtomicFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>

using namespace tollvane;
using test::graphNote;

namespace {

const QString root = QStringLiteral("/V");

// A few thousand notes in folders, with tags, people, projects (some of them project notes), aliases, and links
// by title, path, file name and alias, some of them dangling ("Missing Plan", "Later Idea").
VaultDocs generatedVault(int count)
{
    static const QStringList folders {QStringLiteral("Inbox"), QStringLiteral("Journal"), QStringLiteral("Research"),
        QStringLiteral("Research/Deep"), QString()};
    VaultDocs docs;
    for (int i = 0; i < 8; ++i) {
        VaultDoc p = graphNote(QStringLiteral("Projects/Project %1.md").arg(i), QStringLiteral("Project %1").arg(i),
            QStringLiteral("The plan of project %1.").arg(i));
        p.tags = {QStringLiteral("project")};
        docs << p;
    }
    for (int i = 0; i < count; ++i) {
        const QString folder = folders[i % folders.size()];
        const QString name = QStringLiteral("Note %1").arg(i);
        QString body = QStringLiteral("Body of note %1 with some words.\n").arg(i);
        body += QStringLiteral("See [[Note %1]] and [[%2/Note %3|that one]].\n")
                    .arg((i * 7 + 3) % count)
                    .arg(folders[((i * 13 + 1) % count) % folders.size()])
                    .arg((i * 13 + 1) % count);
        if (i % 500 == 7)
            body += QStringLiteral("Still to write: [[Missing Plan]].\n");
        if (i % 700 == 11)
            body += QStringLiteral("Someday: [[later idea#Why]].\n");
        if (i % 50 == 5)
            body += QStringLiteral("By alias: [[alias %1]] and by file name [[note %2]].\n").arg(i / 50).arg(i / 3);
        VaultDoc d = graphNote(folder.isEmpty() ? name + QStringLiteral(".md") : folder + u'/' + name + ".md",
            QStringLiteral("Note %1").arg(i), body);
        d.tags = {QStringLiteral("topic%1").arg(i % 40)};
        if (i % 3 == 0)
            d.tags << QStringLiteral("Review");
        if (i % 9 == 0)
            d.people = {QStringLiteral("Person %1").arg(i % 17)};
        if (i % 4 == 0)
            d.project = QStringLiteral("Project %1").arg(i % 10); // 8 and 9 have no note: entities
        if (i % 50 == 0)
            d.aliases = {QStringLiteral("Alias %1").arg(i / 50)};
        d.created = QStringLiteral("2024-01-01T00:00:%1Z").arg(i % 60, 2, 10, QLatin1Char('0'));
        docs << d;
    }
    return docs;
}

qsizetype indexOfPath(const VaultDocs& docs, const QString& relPath)
{
    for (qsizetype i = 0; i < docs.size(); ++i)
        if (docs[i].path == root + u'/' + relPath)
            return i;
    ADD_FAILURE() << "no note " << relPath.toStdString();
    return -1;
}

// The first node or edge where two graphs part, for a failure that says what differs.
std::string firstDifference(const VaultGraph& got, const VaultGraph& want)
{
    const auto node = [](const GraphNode& n) {
        return (n.id + u' ' + n.label + u' ' + n.fileType.text() + u' ' + n.sourceFile.text()).toStdString();
    };
    const auto edge = [](const GraphEdge& e) {
        return (e.source + u' ' + e.relation.text() + u' ' + e.target + u' ' + e.sourceFile.text()).toStdString();
    };
    for (qsizetype i = 0; i < std::max(got.nodes.size(), want.nodes.size()); ++i) {
        if (i >= got.nodes.size() || i >= want.nodes.size() || !(got.nodes[i] == want.nodes[i]))
            return "node " + std::to_string(i) + ": got " + (i < got.nodes.size() ? node(got.nodes[i]) : "none")
                + ", want " + (i < want.nodes.size() ? node(want.nodes[i]) : "none");
    }
    for (qsizetype i = 0; i < std::max(got.edges.size(), want.edges.size()); ++i) {
        if (i >= got.edges.size() || i >= want.edges.size() || !(got.edges[i] == want.edges[i]))
            return "edge " + std::to_string(i) + ": got " + (i < got.edges.size() ? edge(got.edges[i]) : "none")
                + ", want " + (i < want.edges.size() ? edge(want.edges[i]) : "none");
    }
    return "none";
}

} // namespace

// Each change of the table is applied on top of the ones before it; after each, the kept graph updated for it equals
// the whole graph built over the same notes, and reads the bodies of the changed notes and of the notes whose links
// or project name another note now, no others.
TEST(GraphUpdater, UpdatesAfterEachChangeEqualAWholeBuildAndReadOnlyTheNotesConcerned)
{
    VaultDocs docs = generatedVault(3000);
    GraphUpdater updater;
    ASSERT_EQ(updater.update(docs, root), GraphBuilder::build(docs, root));
    ASSERT_TRUE(updater.lastWasWhole());

    const struct {
        const char* what;
        std::function<void(VaultDocs&)> change;
        bool whole;
        qsizetype mostRead; // bodies read for links: the changed notes' and those of the notes naming them
    } changes[] = {
        {"an edit of a body's words",
            [](VaultDocs& d) {
                VaultDoc& n = d[indexOfPath(d, "Journal/Note 1.md")];
                n.setBodyText(n.bodyText() + "abc");
            },
            false, 1},
        {"a link to another note and a dangling one added",
            [](VaultDocs& d) {
                VaultDoc& n = d[indexOfPath(d, "Research/Note 2.md")];
                n.setBodyText(n.bodyText() + "\nAlso [[Note 17]] and [[Nowhere Yet]].");
            },
            false, 1},
        {"a note losing its last link",
            [](VaultDocs& d) { d[indexOfPath(d, "Note 4.md")].setBodyText("No links left."); }, false, 1},
        {"a tag only this note held, dropped, and a new one; the first note of a tag spelling it otherwise",
            [](VaultDocs& d) {
                d[indexOfPath(d, "Journal/Note 6.md")].tags = {QStringLiteral("solitary")};
                d[indexOfPath(d, "Inbox/Note 0.md")].tags
                    = {QStringLiteral("Topic0"), QStringLiteral("REVIEW"), QStringLiteral("New Tag")};
                d[indexOfPath(d, "Inbox/Note 0.md")].people = {};
            },
            false, 2},
        {"a new note a dangling link names, placed mid-list",
            [](VaultDocs& d) { d.insert(1500, graphNote("Inbox/Missing Plan.md", "Missing Plan", "Now written.")); },
            false, 1 + 6}, // the six notes linking to it
        {"a new note of a title taken, its path sorting first: the title's links are its now",
            [](VaultDocs& d) { d.insert(10, graphNote("Archive/Note 17.md", "Note 17", "Same title.")); }, false, 3},
        {"a new note of a title taken, its path sorting last: the links stay",
            [](VaultDocs& d) { d.insert(20, graphNote("Zeta/Note 18.md", "Note 18", "Same title.")); }, false, 3},
        {"a note others link to deleted, the first of its folder's notebook",
            [](VaultDocs& d) { d.removeAt(indexOfPath(d, "Research/Deep/Note 3.md")); }, false,
            3}, // one note links to it by title, one by path
        {"a note renamed, links to its old title left dangling",
            [](VaultDocs& d) {
                VaultDoc& n = d[indexOfPath(d, "Research/Note 12.md")];
                n.path = root + QStringLiteral("/Research/Renamed Twelve.md");
                n.filenameStem = QStringLiteral("Renamed Twelve");
                n.title = QStringLiteral("Renamed Twelve");
            },
            false, 3}, // itself, one note linking by title, one by path
        {"a project note retitled: notes of that project name the entity",
            [](VaultDocs& d) { d[indexOfPath(d, "Projects/Project 2.md")].title = QStringLiteral("Project Two"); },
            false, 1 + 150}, // every twentieth note is of project 2
        {"an alias others link to given to another note",
            [](VaultDocs& d) { d[indexOfPath(d, "Note 9.md")].aliases = {QStringLiteral("Later Idea")}; }, false,
            1 + 5}, // five notes link to "later idea"
        {"a note moved in the list by its creation",
            [](VaultDocs& d) {
                VaultDoc n = d.takeAt(indexOfPath(d, "Journal/Note 21.md"));
                n.created = QStringLiteral("2023-01-01T00:00:00Z");
                n.setBodyText(n.bodyText() + "moved");
                d.prepend(n);
            },
            false, 1},
        {"a note taking an entity's id", [](VaultDocs& d) { d << graphNote("Tag Review.md", "Tag Review"); }, true, 0},
        {"a field the graph does not read changed",
            [](VaultDocs& d) { d[indexOfPath(d, "Journal/Note 26.md")].icon = QStringLiteral("star"); }, false, 0},
        {"the same notes read again", [](VaultDocs& d) { d = VaultDocs(d.begin(), d.end()); }, false, 0},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.change(docs);
        const VaultGraph updated = updater.update(docs, root);
        const VaultGraph built = GraphBuilder::build(docs, root);
        EXPECT_TRUE(updated == built) << firstDifference(updated, built);
        EXPECT_EQ(updater.lastWasWhole(), c.whole);
        EXPECT_LE(updater.lastNotesRead(), c.whole ? docs.size() : c.mostRead);
    }
}

// What the updater keeps for the next change is made to size by a whole build: the first link a change added
// doubled the tables of every link's keys, room kept for the rest of the process.
TEST(GraphUpdater, ALinkAddedKeepsWhatTheUpdaterHoldsNearItsSize)
{
    const VaultDocs docs = generatedVault(20000);
    VaultDocs edited = docs;
    edited[20].setBodyText(edited[20].bodyText() + QStringLiteral("Also [[Note 9]] and [[Note 11]].\n"));
    const auto inUse = [] {
        const struct mallinfo2 m = ::mallinfo2();
        return qint64(m.uordblks + m.hblkhd);
    };
    GraphUpdater updater;
    updater.update(docs, root);
    const qint64 before = inUse();
    updater.update(edited, root);
    ASSERT_FALSE(updater.lastWasWhole());
    // Each table of the link keys holds some forty thousand entries of eight bytes.
    EXPECT_LT(inUse() - before, 256 << 10);
}

namespace {

// The generated notes below a real folder, each with its file's time as a scan gives it.
VaultDocs generatedVaultAt(const QString& folder, int count)
{
    VaultDocs docs = generatedVault(count);
    for (qsizetype i = 0; i < docs.size(); ++i) {
        docs[i].path = folder + docs[i].path.mid(root.size());
        docs[i].modified = QDateTime::fromMSecsSinceEpoch(1700000000000 + i, Qt::UTC);
    }
    return docs;
}

} // namespace

// A whole build cut short (a quit) keeps what it read beside the notes, and the next launch's build of the same notes
// reads only the rest, then none at all, and still equals a build from nothing; any other notes, or a kept file
// torn or damaged, are read again in full. The cut comes where the build next asks, at 4096 notes read.
TEST(GraphUpdater, AWholeBuildCutShortKeepsWhatItReadForTheNextLaunch)
{
    constexpr int count = 10000;
    const qsizetype notes = count + 8;
    const struct {
        const char* what;
        std::function<void(VaultDocs&, const QString& root)> between;
        qsizetype secondReads;
    } cases[] = {
        {"the same notes", [](VaultDocs&, const QString&) {}, notes - 4096},
        {"a body changed", [](VaultDocs& d, const QString&) { d[20].setBodyText(d[20].bodyText() + "[[Note 9]]"); },
            notes},
        {"a note gone", [](VaultDocs& d, const QString&) { d.removeAt(4000); }, notes - 1},
        {"the kept file's end torn off",
            [](VaultDocs&, const QString& root) {
                QFile part(AtomicFile::partPath(GraphReadKept::path(root)));
                ASSERT_TRUE(part.resize(part.size() - 100));
            },
            notes},
        {"a byte of it changed",
            [](VaultDocs&, const QString& root) {
                QFile part(AtomicFile::partPath(GraphReadKept::path(root)));
                ASSERT_TRUE(part.open(QIODevice::ReadWrite));
                part.seek(part.size() / 2);
                const char c = part.peek(1).at(0);
                part.write(QByteArray(1, char(c ^ 0x20)));
            },
            notes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString at = dir.path();
        VaultDocs docs = generatedVaultAt(at, count);
        {
            GraphUpdater first;
            first.setKeepsReading(true);
            EXPECT_EQ(first.update(docs, at, [&first] { return first.lastNotesRead() > 0; }), VaultGraph());
            EXPECT_EQ(first.lastNotesRead(), 4096);
        }
        EXPECT_TRUE(QFile::exists(AtomicFile::partPath(GraphReadKept::path(at))));
        c.between(docs, at);
        const VaultGraph want = GraphBuilder::build(docs, at);
        GraphUpdater second;
        second.setKeepsReading(true);
        const VaultGraph got = second.update(docs, at);
        EXPECT_EQ(got, want) << firstDifference(got, want);
        EXPECT_EQ(second.lastNotesRead(), c.secondReads);
        // Whole now: a third launch reads nothing, and a change after it is built right.
        EXPECT_TRUE(QFile::exists(GraphReadKept::path(at)));
        EXPECT_FALSE(QFile::exists(AtomicFile::partPath(GraphReadKept::path(at))));
        GraphUpdater third;
        third.setKeepsReading(true);
        const VaultGraph again = third.update(docs, at);
        EXPECT_EQ(again, want) << firstDifference(again, want);
        EXPECT_EQ(third.lastNotesRead(), 0);
        docs[30].setBodyText(docs[30].bodyText() + "[[Note 31]]");
        EXPECT_EQ(third.update(docs, at), GraphBuilder::build(docs, at));
    }
    // Where nothing can be kept (".tollvane" a file, not a folder) the build reads every note all the same.
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/.tollvane");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const VaultDocs docs = generatedVaultAt(dir.path(), 2000);
    GraphUpdater unkept;
    unkept.setKeepsReading(true);
    EXPECT_EQ(unkept.update(docs, dir.path()), GraphBuilder::build(docs, dir.path()));
    EXPECT_EQ(unkept.lastNotesRead(), 2008);
}
