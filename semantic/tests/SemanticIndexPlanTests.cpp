#include "graph/GraphBuilder.h"
#include "search/RetrievalIndex.h"
#include "semantic/SemanticIndexStep.h"
#include "semantic/SemanticIndexer.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>
#include <random>

using namespace tollvane;

namespace {

VaultDoc doc(const QString& rel, const QString& body, const QString& title = QStringLiteral("T"))
{
    VaultDoc d;
    d.path = QStringLiteral("/V/") + rel;
    d.title = title;
    d.setBodyText(body);
    return d;
}

const auto plain = vaultcrypto::VaultLockState::plaintext();

// The index a finished run would have written for these notes.
SemanticIndex indexed(const VaultDocs& docs, SemanticIndexHeader header = SemanticIndexStep::currentHeader())
{
    const auto job = SemanticIndexStep::plan(
        docs, QStringLiteral("/V"), plain, true, [](auto&&, auto&&) { return std::optional<SemanticIndex>(); });
    SemanticIndex index {header, {}};
    for (const SemanticEmbedItem& item : job->allItems())
        index.rows.append({item.ref.path, item.ref.chunk, item.ref.startLine, item.ref.endLine, item.ref.hash,
            std::vector<quint16>(256, quint16(item.ref.chunk))});
    return index;
}

SemanticIndexJob planned(
    const VaultDocs& docs, const std::optional<SemanticIndex>& stored, SemanticPlanMemo* memo = nullptr)
{
    return *SemanticIndexStep::plan(
        docs, QStringLiteral("/V"), plain, true, [stored](auto&&, auto&&) { return stored; }, memo);
}

QStringList embedded(const SemanticIndexJob& job)
{
    QStringList out;
    for (const SemanticEmbedItem& item : job.allItems())
        out << item.ref.path + u'#' + QString::number(item.ref.chunk) + u' ' + job.text(item);
    return out;
}

TEST(SemanticIndexStep, PlansNothingForALockedVaultOrWhenDisabledWithoutReadingTheFile)
{
    bool read = false;
    const auto loader = [&](auto&&, auto&&) {
        read = true;
        return std::optional<SemanticIndex>();
    };
    const VaultDocs docs {doc(QStringLiteral("a.md"), QStringLiteral("alpha"))};
    EXPECT_FALSE(
        SemanticIndexStep::plan(docs, QStringLiteral("/V"), vaultcrypto::VaultLockState::locked(), true, loader));
    EXPECT_FALSE(SemanticIndexStep::plan(docs, QStringLiteral("/V"), plain, false, loader));
    EXPECT_FALSE(read);
}

TEST(SemanticIndexStep, MatchesStoredRowsToChunksByFingerprintWithinEachNote)
{
    const QString p1 = QStringLiteral("first paragraph"), p2 = QStringLiteral("second paragraph");
    const QString big = QString(1000, u'x'), big2 = QString(1000, u'y');
    const VaultDocs base {
        doc(QStringLiteral("a.md"), big + QStringLiteral("\n\n") + big2), doc(QStringLiteral("b.md"), p1)};
    SemanticIndexHeader oldPrompt = SemanticIndexStep::currentHeader();
    oldPrompt.promptVersion = 2;
    const QString fresh = QString(1000, u'n');
    const auto outside = [](const QString& body) {
        VaultDoc d = doc(QStringLiteral("b.md"), body);
        d.path = QStringLiteral("/elsewhere/b.md");
        return d;
    };
    VaultDoc locked = doc(QStringLiteral("l.md"), QStringLiteral("secret"));
    locked.isLocked = true;
    const struct {
        const char* name;
        VaultDocs docs;
        std::optional<SemanticIndex> stored;
        QStringList items;
        int kept, dropped, moved;
    } cases[] = {
        {"no stored file: everything", base, std::nullopt,
            {QStringLiteral("a.md#0 ") + big, QStringLiteral("a.md#1 ") + big2, QStringLiteral("b.md#0 ") + p1}, 0, 0,
            0},
        {"an unchanged vault: nothing", base, indexed(base), {}, 3, 0, 0},
        {"another prompt version: everything again, all dropped", base, indexed(base, oldPrompt),
            {QStringLiteral("a.md#0 ") + big, QStringLiteral("a.md#1 ") + big2, QStringLiteral("b.md#0 ") + p1}, 0, 3,
            0},
        {"a new first chunk: the others move",
            {doc(QStringLiteral("a.md"), fresh + QStringLiteral("\n\n") + big + QStringLiteral("\n\n") + big2),
                base[1]},
            indexed(base), {QStringLiteral("a.md#0 ") + fresh}, 3, 0, 2},
        {"a new title alone: nothing", {base[0], doc(QStringLiteral("b.md"), p1, QStringLiteral("Renamed"))},
            indexed(base), {}, 3, 0, 0},
        {"a renamed file: dropped and embedded again", {base[0], doc(QStringLiteral("c.md"), p1)}, indexed(base),
            {QStringLiteral("c.md#0 ") + p1}, 2, 1, 0},
        {"the same path twice: the first wins", {base[1], doc(QStringLiteral("b.md"), p2)}, std::nullopt,
            {QStringLiteral("b.md#0 ") + p1}, 0, 0, 0},
        {"a note outside the vault named as one inside it, after it: the first wins", {base[1], outside(p2)},
            std::nullopt, {QStringLiteral("b.md#0 ") + p1}, 0, 0, 0},
        {"the same, before it", {outside(p2), base[1]}, std::nullopt, {QStringLiteral("b.md#0 ") + p2}, 0, 0, 0},
        {"a locked note: left out and its rows dropped", {base[0], locked},
            indexed({base[0], doc(QStringLiteral("l.md"), QStringLiteral("secret"))}), {}, 2, 1, 0},
    };
    // Each case planned alone and with a memo, which tells a path met twice by its own entry.
    for (const bool withMemo : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(withMemo ? "with a memo" : "alone");
            SemanticPlanMemo memo;
            const SemanticIndexJob job = planned(c.docs, c.stored, withMemo ? &memo : nullptr);
            EXPECT_EQ(embedded(job), c.items) << c.name;
            EXPECT_EQ(job.keptRows.size(), c.kept) << c.name;
            EXPECT_EQ(job.droppedRowCount, c.dropped) << c.name;
            EXPECT_EQ(job.movedRowCount, c.moved) << c.name;
            EXPECT_EQ(job.header, SemanticIndexStep::currentHeader()) << c.name;
        }
}

TEST(SemanticIndexPlan, ReusesEachStoredRowOnceAndRenumbersItsLines)
{
    const quint64 h = 42;
    SemanticIndex stored {SemanticIndexStep::currentHeader(), {{QStringLiteral("a.md"), 3, 9, 9, h, {1}}}};
    const SemanticIndexPlan plan = SemanticIndexPlan::make(
        stored, SemanticIndexStep::currentHeader(), {{QStringLiteral("a.md"), {{h, 1, 1}, {h, 3, 3}}}});
    ASSERT_EQ(plan.keptRows.size(), 1);
    EXPECT_EQ(plan.keptRows[0], (SemanticIndexRow {QStringLiteral("a.md"), 0, 1, 1, h, {1}}));
    EXPECT_EQ(plan.toEmbed, (QList<SemanticChunkRef> {{QStringLiteral("a.md"), 1, 3, 3, h}}));
    EXPECT_EQ(plan.movedRowCount, 1);
    EXPECT_EQ(plan.droppedRowCount, 0);
}

TEST(SemanticIndexStep, CallsAJobOfMoreThan64ItemsABackfill)
{
    for (const auto& [notes, backfill] : {std::pair {64, false}, std::pair {65, true}}) {
        VaultDocs docs;
        for (int i = 0; i < notes; ++i)
            docs << doc(QStringLiteral("n%1.md").arg(i), QStringLiteral("note %1").arg(i));
        const SemanticIndexJob job = planned(docs, std::nullopt);
        EXPECT_EQ(job.itemCount(), notes);
        EXPECT_EQ(job.isBackfill, backfill) << notes;
    }
}

TEST(SemanticIndexStep, FingerprintsTheChunkTextAsFnv1a)
{
    EXPECT_EQ(SemanticIndexStep::fingerprint(QString()), 0xcbf29ce484222325ull);
    EXPECT_EQ(SemanticIndexStep::fingerprint(QStringLiteral("a")), 0xaf63dc4c8601ec8cull);
    // The digest's own number for every width of UTF-8 and for the lone halves of a pair it replaces.
    const QString texts[] = {QStringLiteral("plain words"), QStringLiteral("caf\u00e9 \u00df"),
        QStringLiteral("\u65e5\u672c\u8a9e \u0645\u0634"), QString::fromUcs4(U"\U0001F600 face"),
        QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b"), QStringLiteral("a") + QChar(0xDE00),
        QStringLiteral("end") + QChar(0xD83D), QString(QChar(0xFFFF)) + QChar(0x07FF) + QChar(0x0800)};
    for (const QString& text : texts) {
        bool ok = false;
        EXPECT_EQ(SemanticIndexStep::fingerprint(text), RetrievalHash::fnv1a64(text).toULongLong(&ok, 16))
            << text.toStdString();
        EXPECT_TRUE(ok);
    }
}

} // namespace

// A backfill of a large vault runs for hours: its job holds the bodies of the notes it embeds from, shared with the
// scan, and cuts a chunk's text only when its batch is embedded, rather than a copy of every chunk of the vault.
TEST(SemanticIndexStep, APlannedJobHoldsTheNotesNotACopyOfEveryChunksText)
{
    const QString longBody = QStringLiteral("First paragraph of words.\n\n").repeated(200);
    const VaultDocs docs {doc(QStringLiteral("a.md"), longBody, QStringLiteral("A")),
        doc(QStringLiteral("b.md"), QStringLiteral("short"), QStringLiteral("B"))};
    const SemanticIndexJob job = planned(docs, std::nullopt);
    ASSERT_GT(job.itemCount(), 2);
    for (const SemanticEmbedItem& item : job.allItems())
        EXPECT_TRUE(item.text.isEmpty()) << item.ref.path.toStdString() << ' ' << item.ref.chunk;
    ASSERT_EQ(job.sources.size(), docs.size());
    for (qsizetype i = 0; i < docs.size(); ++i) {
        EXPECT_TRUE(job.sources[i].body.sharesBuffer(docs[i].body));
        EXPECT_EQ(job.sources[i].path, docs[i].path);
    }
    const QList<SemanticEmbedItem> filled = job.withTexts(job.allItems());
    for (const SemanticEmbedItem& item : filled) {
        const QList<SemanticChunk> cut = SemanticIndexStep::chunks(docs[item.ref.path == u"a.md" ? 0 : 1]);
        ASSERT_LT(item.ref.chunk, cut.size());
        EXPECT_EQ(item.text, cut[item.ref.chunk].text);
        EXPECT_EQ(item.title, item.ref.path == u"a.md" ? QStringLiteral("A") : QStringLiteral("B"));
        EXPECT_EQ(SemanticIndexStep::fingerprint(item.text), item.ref.hash);
    }
}

// The chunks kept from the last plan give the plan a fresh one gives, change after change, with only the notes
// whose body was not planned before cut again and the stored index read once; another vault or lock state cuts every
// note and reads the index again.
TEST(SemanticPlanMemo, EachChangePlansWhatAFreshPlanDoesCuttingOnlyNewBodies)
{
    const QString longBody = QString(QStringLiteral("A sentence that fills the chunk. ")).repeated(120);
    const VaultDocs base {doc(QStringLiteral("a.md"), QStringLiteral("alpha\n\nsecond paragraph")),
        doc(QStringLiteral("b.md"), longBody), doc(QStringLiteral("c.md"), QStringLiteral("gamma"))};
    const SemanticIndex stored = indexed(base);
    VaultDocs edited = base;
    edited[1].setBodyText(longBody + QStringLiteral("\n\nA new ending."));
    VaultDocs retitled = edited;
    retitled[0].title = QStringLiteral("Other");
    VaultDocs added = retitled;
    added.insert(1, doc(QStringLiteral("0.md"), QStringLiteral("new note")));
    VaultDocs renamed = added;
    renamed[3].path = QStringLiteral("/V/d.md");
    VaultDocs removed = renamed;
    removed.removeAt(0);
    VaultDocs reread = removed;
    reread[0].setBodyText(reread[0].bodyText());
    const VaultDocs reversed(reread.crbegin(), reread.crend());
    const auto locked = vaultcrypto::VaultLockState::locked();
    const struct {
        const char* what;
        const VaultDocs& docs;
        QString root;
        qsizetype cut;
        qsizetype reads;
    } steps[] = {
        {"first", base, QStringLiteral("/V"), 3, 1},
        {"unchanged", base, QStringLiteral("/V"), 0, 1},
        {"body edited", edited, QStringLiteral("/V"), 1, 1},
        {"retitled", retitled, QStringLiteral("/V"), 0, 1},
        {"added", added, QStringLiteral("/V"), 1, 1},
        {"renamed", renamed, QStringLiteral("/V"), 1, 1},
        {"removed", removed, QStringLiteral("/V"), 0, 1},
        {"back after it went", renamed, QStringLiteral("/V"), 1, 1},
        {"removed again", removed, QStringLiteral("/V"), 0, 1},
        {"same text, new body", reread, QStringLiteral("/V"), 1, 1},
        {"reversed", reversed, QStringLiteral("/V"), 0, 1},
        {"in order again", reread, QStringLiteral("/V"), 0, 1},
        {"another vault", reread, QStringLiteral("/W"), 3, 2},
        {"back", reread, QStringLiteral("/V"), 3, 3},
    };
    SemanticPlanMemo memo;
    const auto load = [&stored](auto&&, auto&&) { return std::optional<SemanticIndex>(stored); };
    for (const auto& step : steps) {
        const auto fresh = SemanticIndexStep::plan(step.docs, step.root, plain, true, load);
        const auto kept = SemanticIndexStep::plan(step.docs, step.root, plain, true, load, &memo);
        ASSERT_TRUE(fresh && kept) << step.what;
        EXPECT_EQ(kept->keptRows, fresh->keptRows) << step.what;
        EXPECT_EQ(kept->allItems(), fresh->allItems()) << step.what;
        EXPECT_EQ(kept->droppedRowCount, fresh->droppedRowCount) << step.what;
        EXPECT_EQ(kept->movedRowCount, fresh->movedRowCount) << step.what;
        EXPECT_EQ(kept->isBackfill, fresh->isBackfill) << step.what;
        EXPECT_EQ(memo.lastNotesCut(), step.cut) << step.what;
        EXPECT_EQ(memo.storedReads(), step.reads) << step.what;
    }
    // A lock plans nothing; the unlock after it cuts every note again.
    EXPECT_FALSE(SemanticIndexStep::plan(reread, QStringLiteral("/V"), locked, true, load, &memo));
    ASSERT_TRUE(SemanticIndexStep::plan(reread, QStringLiteral("/V"), plain, true, load, &memo));
    EXPECT_EQ(memo.lastNotesCut(), reread.size());
    EXPECT_EQ(memo.storedReads(), 4);

    // The index the indexer writes next is the one the next plan matches, with no read of the file (here still the
    // old one): the edited chunks it holds are not embedded again.
    memo.stored(std::make_shared<const SemanticIndex>(indexed(edited)), QStringLiteral("/V"), plain.kind());
    const auto afterWrite = SemanticIndexStep::plan(edited, QStringLiteral("/V"), plain, true, load, &memo);
    ASSERT_TRUE(afterWrite);
    EXPECT_EQ(afterWrite->itemCount(), 0);
    EXPECT_EQ(afterWrite->keptRows.size(), indexed(edited).rows.size());
    EXPECT_EQ(memo.storedReads(), 4);
    EXPECT_GT(SemanticIndexStep::plan(edited, QStringLiteral("/V"), plain, true, load)->itemCount(), 0);
}

// The memo's plan leaves out a note behind a link to a file elsewhere, the one linked at first and the one whose file
// is replaced by a link and read again, as a fresh plan over the notes inside does.
TEST(SemanticPlanMemo, LeavesOutANoteBehindALinkToAFileElsewhereChangeAfterChange)
{
    QTemporaryDir vault, elsewhere;
    const QString root = vault.path();
    const auto file = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(file(elsewhere.filePath(QStringLiteral("secret.md"))));
    VaultDocs docs;
    for (const QString& name : {QStringLiteral("a.md"), QStringLiteral("b.md"), QStringLiteral("c.md")}) {
        VaultDoc d = doc(name, QStringLiteral("words of ") + name);
        d.path = root + u'/' + name;
        if (name != u"c.md") {
            ASSERT_TRUE(file(d.path));
        }
        docs.append(d);
    }
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("secret.md")), docs[2].path));
    const auto planned = [](const std::optional<SemanticIndexJob>& job) {
        QSet<QString> out;
        for (const SemanticEmbedItem& item : job->allItems())
            out.insert(item.ref.path);
        return out;
    };
    SemanticPlanMemo memo;
    const SemanticIndexRequest first {docs, root, plain};
    EXPECT_EQ(planned(SemanticIndexer::memoPlan(first, memo)), (QSet<QString> {"a.md", "b.md"}));
    QFile::remove(docs[1].path);
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("secret.md")), docs[1].path));
    docs[1].setBodyText(docs[1].bodyText()); // read again
    docs[0].setBodyText(QStringLiteral("edited"));
    const SemanticIndexRequest second {docs, root, plain};
    EXPECT_EQ(planned(SemanticIndexer::memoPlan(second, memo)), (QSet<QString> {"a.md"}));
    EXPECT_EQ(planned(SemanticIndexer::memoPlan(second, memo)), planned(SemanticIndexer::defaultPlan(second)));
}

// A memo kept over many changes, whose notes' old chunks are let go along the way, goes on planning what a fresh
// plan does.
TEST(SemanticPlanMemo, PlansAsAFreshPlanDoesOverManyChanges)
{
    const auto body = [](int note, int version) {
        QString out;
        for (int p = 0; p < 24; ++p)
            out += QStringLiteral("Note %1, version %2, paragraph %3. ").arg(note).arg(version).arg(p).repeated(30)
                + QStringLiteral("\n\n");
        return out;
    };
    VaultDocs docs;
    for (int i = 0; i < 10; ++i)
        docs << doc(QStringLiteral("n%1.md").arg(i), body(i, 0));
    const SemanticIndex stored = indexed(docs);
    const auto load = [&stored](auto&&, auto&&) { return std::optional<SemanticIndex>(stored); };
    SemanticPlanMemo memo;
    ASSERT_TRUE(SemanticIndexStep::plan(docs, QStringLiteral("/V"), plain, true, load, &memo));
    for (int change = 1; change <= 300; ++change) {
        docs[change % docs.size()].setBodyText(body(change % 10, change));
        if (change % 50 == 0)
            docs.removeAt(0);
        if (change % 50 == 25)
            docs << doc(QStringLiteral("added%1.md").arg(change), body(99, change));
        const auto fresh = SemanticIndexStep::plan(docs, QStringLiteral("/V"), plain, true, load);
        const auto kept = SemanticIndexStep::plan(docs, QStringLiteral("/V"), plain, true, load, &memo);
        ASSERT_TRUE(fresh && kept);
        ASSERT_EQ(kept->allItems(), fresh->allItems()) << change;
        ASSERT_EQ(kept->keptRows, fresh->keptRows) << change;
        EXPECT_LE(memo.lastNotesCut(), 2) << change;
    }
}

// The memo is kept for the life of the process over every note of the vault: its own tables must stay a few tens of
// bytes a note beside the chunks (a hash table of the paths took some forty bytes a note more, and lists grown by
// doubling up to twice what they hold). Its lookups by path still find every note whatever order the notes come in,
// as notes leave and come back.
TEST(SemanticPlanMemo, HoldsLittleBesideTheChunksAndFindsNotesInAnyOrder)
{
    constexpr int count = 33000; // past a power of two of notes and chunks
    VaultDocs docs;
    docs.reserve(count + 1);
    for (int i = 0; i < count; ++i)
        docs << doc(QStringLiteral("f%1/n%2.md").arg(i % 97).arg(i), QStringLiteral("Body of note %1.").arg(i));
    const auto none = [](auto&&, auto&&) { return std::optional<SemanticIndex>(); };
    const auto inUse = [] {
        const struct mallinfo2 m = ::mallinfo2();
        return qint64(m.uordblks + m.hblkhd);
    };
    const qint64 before = inUse();
    auto memo = std::make_unique<SemanticPlanMemo>();
    ASSERT_TRUE(SemanticIndexStep::plan(docs, QStringLiteral("/V"), plain, true, none, memo.get()));
    // One chunk a note (16 bytes), its slot (56) and its place in the order, with a quarter to spare; and as much
    // once a note came.
    EXPECT_LT((inUse() - before) / count, 120);
    docs << doc(QStringLiteral("came.md"), QStringLiteral("A note that came."));
    ASSERT_TRUE(SemanticIndexStep::plan(docs, QStringLiteral("/V"), plain, true, none, memo.get()));
    EXPECT_LT((inUse() - before) / count, 120);
    docs.removeLast();

    VaultDocs shuffled = docs;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    const VaultDocs left = shuffled.mid(0, count * 2 / 3);
    const auto same = [&](const VaultDocs& now, qsizetype cut) {
        const auto kept = SemanticIndexStep::plan(now, QStringLiteral("/V"), plain, true, none, memo.get());
        const auto fresh = SemanticIndexStep::plan(now, QStringLiteral("/V"), plain, true, none);
        ASSERT_TRUE(kept && fresh);
        EXPECT_EQ(memo->lastNotesCut(), cut);
        EXPECT_EQ(kept->allItems(), fresh->allItems());
    };
    same(left, 0);
    same(shuffled, count - left.size()); // those gone were let go, and are cut again
    same(docs, 0);
}

// With nothing to embed with (no model yet) and no row stored, a plan can only end in nothing to write: it cuts no
// note and the memo keeps none, where it held every note's chunks for the life of the process. Once the engine can
// embed, the plan cuts them all; and with rows stored it plans as ever, so the rows of a note gone are dropped.
TEST(SemanticPlanMemo, WithNothingToEmbedWithAndNoRowStoredCutsAndKeepsNothing)
{
    QTemporaryDir vault;
    const QString root = vault.path();
    VaultDocs docs;
    for (const QString& name : {QStringLiteral("a.md"), QStringLiteral("b.md"), QStringLiteral("c.md")}) {
        VaultDoc d = doc(name, QStringLiteral("words of ") + name);
        d.path = root + u'/' + name;
        QFile f(d.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        docs.append(d);
    }
    SemanticPlanMemo memo;
    SemanticIndexRequest request {docs, root, plain};
    request.embeddable = false;
    std::optional<SemanticIndexJob> job = SemanticIndexer::memoPlan(request, memo);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->itemCount(), 0);
    EXPECT_TRUE(job->keptRows.isEmpty());
    EXPECT_EQ(memo.lastNotesCut(), 0);

    request.embeddable = true;
    job = SemanticIndexer::memoPlan(request, memo);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->itemCount(), 3);
    EXPECT_EQ(memo.lastNotesCut(), 3);

    // The rows of a finished run stored: without the engine, the note gone still loses its row.
    SemanticIndex stored {job->header, {}};
    for (const SemanticEmbedItem& item : job->allItems())
        stored.rows.append({item.ref.path, item.ref.chunk, item.ref.startLine, item.ref.endLine, item.ref.hash,
            std::vector<quint16>(256, quint16(1))});
    memo.stored(std::make_shared<const SemanticIndex>(stored), root, plain.kind());
    request.docs.removeLast();
    request.embeddable = false;
    job = SemanticIndexer::memoPlan(request, memo);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->keptRows.size(), 2);
    EXPECT_EQ(job->droppedRowCount, 1);
}
