#include "vault/notes/tests/NotesFixture.h"

#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/notes/VaultSavePatch.h"

using namespace tollvane;
using namespace tollvane::test;

namespace {

VaultDoc doc(const QString& path, const QString& title, std::optional<QString> created = std::nullopt)
{
    VaultDoc d;
    d.path = path;
    d.title = title;
    d.created = std::move(created);
    return d;
}

QStringList paths(const VaultDocs& docs)
{
    QStringList out;
    for (const VaultDoc& d : docs)
        out << d.path;
    return out;
}

SourcedTask task(const QString& path, const QString& text)
{
    SourcedTask t;
    t.sourcePath = path;
    t.text = text;
    return t;
}

} // namespace

TEST(VaultSavePatch, PatchedDocsKeepScanOrder)
{
    const VaultDocs docs {
        doc("/b", "B", QString("2025-02")), doc("/a", "A", QString("2025-01")), doc("/c", "C"), doc("/e", "E")};
    VaultDoc sameKey = doc("/a", "A", QString("2025-01"));
    sameKey.setBodyText("edited");
    EXPECT_EQ(paths(*VaultSavePatch::patchedDocs(docs, sameKey)), (QStringList {"/b", "/a", "/c", "/e"}));
    EXPECT_EQ(VaultSavePatch::patchedDocs(docs, sameKey)->at(1).bodyText(), "edited");
    EXPECT_EQ(paths(*VaultSavePatch::patchedDocs(docs, doc("/c", "F"))), (QStringList {"/b", "/a", "/e", "/c"}));
    EXPECT_EQ(paths(*VaultSavePatch::patchedDocs(docs, doc("/e", "D", QString("2025-03")))),
        (QStringList {"/e", "/b", "/a", "/c"}));
    EXPECT_FALSE(VaultSavePatch::patchedDocs(docs, doc("/zzz", "Z")));
    EXPECT_FALSE(VaultSavePatch::patchedDocs({}, doc("/a", "A")));
}

TEST(VaultSavePatch, APatchMadeBesideTheReadIsTheOneTheMainThreadWouldMake)
{
    const VaultDocs shown {doc("/b", "B"), doc("/a", "A"), doc("/c", "C")};
    const struct {
        VaultDoc saved;
        qsizetype at; // -1: not patched beside
    } cases[] = {{doc("/a", "A"), 1}, {doc("/c", "Z"), 2}, {doc("/new", "N"), -1}};
    for (const auto& c : cases) {
        VaultSavePatch::Read read {c.saved.path, c.saved, {}};
        VaultSavePatch::patchBeside(read, shown);
        EXPECT_EQ(read.shownAt, c.at) << c.saved.path.toStdString();
        EXPECT_EQ(read.patched, VaultSavePatch::patchedDocs(shown, c.saved)) << c.saved.path.toStdString();
        EXPECT_EQ(read.shownBefore.isSharedWith(shown), c.at >= 0);
    }
    VaultSavePatch::Read unread {"/a", std::nullopt, {}};
    VaultSavePatch::patchBeside(unread, shown);
    EXPECT_FALSE(unread.patched);
}

TEST(VaultSavePatch, RegroupFollowsTheDocsAndDropsLeftNotes)
{
    const VaultDocs docs {doc("/a", "A"), doc("/b", "B")};
    const QList<SourcedTask> tasks {task("/b", "b1"), task("/a", "a1"), task("/gone", "g"), task("/b", "b2")};
    const auto texts = [](const QList<SourcedTask>& list) {
        QStringList out;
        for (const auto& t : list)
            out << t.text;
        return out;
    };
    EXPECT_EQ(texts(VaultSavePatch::regroup(tasks, "/a", {task("/a", "a2"), task("/a", "a3")}, docs)),
        (QStringList {"a2", "a3", "b1", "b2"}));
    EXPECT_EQ(texts(VaultSavePatch::regroup(tasks, "/b", {}, docs)), QStringList {"a1"});
}

TEST(VaultSavePatch, IndexScopeSeesTagsFoldersAndDictationMoves)
{
    VaultDoc old = doc("/n", "N");
    old.folder = "dictations/one";
    VaultDoc moved = old;
    moved.folder = "dictations/two";
    EXPECT_EQ(VaultSavePatch::indexScope(old, moved), (VaultSavePatch::IndexScope {false, true}));
    VaultDoc origin = doc("/n", "N");
    VaultDoc dictated = origin;
    dictated.origin = QString("DICTATION");
    EXPECT_EQ(VaultSavePatch::indexScope(origin, dictated), (VaultSavePatch::IndexScope {false, true}));
    VaultDoc tagged = origin;
    tagged.tags = {"x"};
    EXPECT_EQ(VaultSavePatch::indexScope(origin, tagged), (VaultSavePatch::IndexScope {true, false}));
    EXPECT_EQ(VaultSavePatch::indexScope(origin, origin), (VaultSavePatch::IndexScope {false, false}));
}

TEST(VaultSavePatch, TheReadHoldsTheNoteAndItsFoldersUpToTheRoot)
{
    NotesVault vault;
    const QString note = vault.write("a/b/Note.md", "---\ntitle: \"Note\"\n---\n\nbody\n");
    EXPECT_FALSE(VaultSavePatch::read(std::nullopt, vault.root, {}, vaultcrypto::VaultLockState::plaintext()));
    EXPECT_FALSE(VaultSavePatch::read(note, std::nullopt, {}, vaultcrypto::VaultLockState::plaintext()));
    const auto read = VaultSavePatch::read(note, vault.root, {}, vaultcrypto::VaultLockState::plaintext());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->path, note);
    ASSERT_TRUE(read->doc);
    EXPECT_EQ(read->doc->title, "Note");
    ASSERT_EQ(read->entries.size(), 3);
    EXPECT_EQ(read->entries[0].path, note);
    EXPECT_EQ(read->entries[1].path, vault.path("a/b"));
    EXPECT_EQ(read->entries[2].path, vault.path("a"));
}
