#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "search/NoteBacklinkIndex.h"
#include "search/NotesSearchCache.h"
#include "search/SearchFold.h"
#include "search/tests/SearchedModel.h"
#include "testing/TestEnv.h"
#include "vault/NoteMatching.h"
#include "vault/VaultIndexStore.h"
#include "vault/VaultIndexWork.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/SidebarStateStore.h"
#include "vault/tests/VaultFixture.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

VaultDoc note(const QString& title, const QString& body = {}, const QStringList& tags = {}, const QString& folder = {})
{
    VaultDoc d;
    d.title = title;
    d.setBodyText(body);
    d.tags = tags;
    d.folder = folder;
    d.filenameStem = title;
    d.path = QStringLiteral("/v/") + (folder.isEmpty() ? QString() : folder + u'/') + title + QStringLiteral(".md");
    return d;
}

QStringList titles(const VaultDocs& docs)
{
    QStringList out;
    for (const VaultDoc& d : docs)
        out << d.title;
    return out;
}

// Each note of `docs` the list holds, read from the list, and as the cache tells it by position ('?' where it
// cannot).
QString heldAt(const VaultDocs& list, const VaultDocs& docs)
{
    QString out;
    for (const VaultDoc& d : docs)
        out += std::any_of(list.begin(), list.end(), [&](const VaultDoc& l) { return l.path == d.path; }) ? u'1' : u'0';
    return out;
}

QString listedAt(const NotesSearchCache& cache, const VaultDocs& docs, qint64 generation)
{
    QString out;
    for (qsizetype i = 0; i < docs.size(); ++i) {
        const std::optional<bool> listed = cache.listsNoteAt(i, generation);
        out += !listed ? u'?' : *listed ? u'1' : u'0';
    }
    return out;
}

QStringList search(const VaultDocs& docs, const QString& query, NoteSortMode mode = NoteSortMode::relevance,
    const std::optional<QString>& folder = std::nullopt)
{
    NotesSearchCache cache;
    return titles(cache.filtered(docs, query, folder, 1, mode));
}

VaultDocs gardenNotesForMemo()
{
    VaultDocs docs;
    for (int i = 0; i < 3000; ++i)
        docs << note(QStringLiteral("Note %1").arg(i), QStringLiteral("body %1 of the garden plan").arg(i));
    return docs;
}

} // namespace

TEST(SearchFold, FoldsCaseAndMarksButNotWidths)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Zürich"), QStringLiteral("zurich")}, {QStringLiteral("CAFÉ"), QStringLiteral("cafe")},
        {QStringLiteral("Cafe\u0301"), QStringLiteral("cafe")}, // decomposed accent
        {QStringLiteral("STRASSE"), QStringLiteral("strasse")},
        {QStringLiteral("ＡＢＣ"), QStringLiteral("ａｂｃ")}, // full width stays full width
        {QStringLiteral("Déjà-vu 42!"), QStringLiteral("deja-vu 42!")},
        {QStringLiteral("한국"), QStringLiteral("한국")}, // Hangul decomposes and composes back
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchFold::fold(c.in), c.out) << c.in.toStdString();
}

TEST(SearchQueryPlan, SeparatesTagFiltersFromText)
{
    const struct {
        QString query;
        QStringList tags;
        QString text;
    } cases[] = {
        {QStringLiteral("  alpha   beta "), {}, QStringLiteral("alpha beta")},
        {QStringLiteral("tag:Work plan"), {QStringLiteral("work")}, QStringLiteral("plan")},
        {QStringLiteral("TAG:work"), {QStringLiteral("work")}, {}},
        {QStringLiteral("tag: plan"), {}, QStringLiteral("plan")},
        {QStringLiteral("tag:#work"), {QStringLiteral("#work")}, {}},
        {QStringLiteral("tags:work"), {}, QStringLiteral("tags:work")},
        {QStringLiteral("tag:a tag:b tag:a"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}, {}},
        {QStringLiteral("tag:Café"), {QStringLiteral("cafe")}, {}},
        {QStringLiteral("tag:work \"quarterly  plan\" now"), {QStringLiteral("work")},
            QStringLiteral("\"quarterly plan\" now")},
    };
    for (const auto& c : cases) {
        const SearchQueryPlan plan = SearchQueryPlan::parse(c.query);
        EXPECT_EQ(plan.tags, c.tags) << c.query.toStdString();
        EXPECT_EQ(plan.text, c.text) << c.query.toStdString();
    }
}

TEST(NotesSearchIndex, FindsAccentedWordsTagsAndFolders)
{
    VaultDocs docs {note(QStringLiteral("Zürich trip"), QStringLiteral("Train at nine")),
        note(QStringLiteral("Menu"), QStringLiteral("The CAFE opens late"), {QStringLiteral("Work")}),
        note(QStringLiteral("Receipt"), QStringLiteral("Café crème"), {QStringLiteral("work"), QStringLiteral("home")}),
        note(QStringLiteral("Sub"), QStringLiteral("cafe"), {}, QStringLiteral("Projects/Deep")),
        note(QStringLiteral("Top"), QStringLiteral("cafe"), {}, QStringLiteral("Projects")),
        note(QStringLiteral("Wide"), QStringLiteral("ｃａｆｅ"))};
    const struct {
        QString query;
        std::optional<QString> folder;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("zurich"), {}, {QStringLiteral("Zürich trip")}},
        {QStringLiteral("café"), {},
            {QStringLiteral("Menu"), QStringLiteral("Receipt"), QStringLiteral("Sub"), QStringLiteral("Top")}},
        {QStringLiteral("tag:work"), {}, {QStringLiteral("Menu"), QStringLiteral("Receipt")}},
        {QStringLiteral("tag:WORK tag:home"), {}, {QStringLiteral("Receipt")}},
        {QStringLiteral("tag:wo"), {}, {}},
        {QStringLiteral("cafe"), QStringLiteral("projects"), {QStringLiteral("Top")}},
        {QStringLiteral("cafe late"), {}, {QStringLiteral("Menu")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search(docs, c.query, NoteSortMode::recency, c.folder), c.expected) << c.query.toStdString();
}

// A tag filter takes a whole tag, folded: not a piece of one, not two tags side by side, and a tag holding a space
// or folding to nothing is found as well.
TEST(NotesSearchIndex, ATagFilterMatchesWholeFoldedTags)
{
    const VaultDocs docs {note(QStringLiteral("Plain"), {}, {QStringLiteral("Work"), QStringLiteral("home")}),
        note(QStringLiteral("Homework"), {}, {QStringLiteral("homework")}),
        note(QStringLiteral("Spaced"), {}, {QStringLiteral("my tag")}),
        note(QStringLiteral("Split"), {}, {QStringLiteral("my"), QStringLiteral("tag")}),
        note(QStringLiteral("Accent"), {}, {QStringLiteral("x"), QStringLiteral("Café")}),
        note(QStringLiteral("Mark"), {}, {QStringLiteral("\u0301"), QStringLiteral("x")})};
    const struct {
        QString query;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("tag:work"), {QStringLiteral("Plain")}},
        {QStringLiteral("tag:home"), {QStringLiteral("Plain")}},
        {QStringLiteral("tag:homework"), {QStringLiteral("Homework")}},
        {QStringLiteral("tag:ork"), {}},
        {QStringLiteral("\"tag:my tag\""), {QStringLiteral("Spaced")}},
        {QStringLiteral("tag:my tag:tag"), {QStringLiteral("Split")}},
        {QStringLiteral("tag:CAFÉ"), {QStringLiteral("Accent")}},
        {QStringLiteral("tag:x"), {QStringLiteral("Accent"), QStringLiteral("Mark")}},
        {QStringLiteral("tag:\u0301"), {QStringLiteral("Mark")}},
    };
    for (const auto& c : cases) {
        QStringList found = search(docs, c.query, NoteSortMode::recency);
        found.sort();
        EXPECT_EQ(found, c.expected) << c.query.toStdString();
    }
}

// A body kept as UTF-8 is found as its folded text: an ASCII body is searched in place with letter case ignored,
// any other through its fold. Every piece of the folded text is found where the fold has it, first occurrence.
TEST(NoteSearchEntry, FindsInAUtf8BodyWhatItsFoldedTextHolds)
{
    const QString bodies[] = {QString(), QStringLiteral("The CAFE [[Opens]] Late\tat 9, cafe again"),
        QStringLiteral("@` [{ AbcabcABCD zZ"), QStringLiteral("abcdefghijklmnopqrstuvwxyz ").repeated(5) + "END",
        QStringLiteral("Café CRÈME in Zürich"), QStringLiteral("emoji \U0001F389 and ＦＵＬＬ width"),
        QStringLiteral("\u0130stanbul \u00DF"),
        // Folds that differ from their bytes close together, at both ends, empty (a lone mark), longer (ß, ﬁ), beside
        // runs that fold to themselves (lower-case Cyrillic, CJK, a dash)
        QStringLiteral("Éa\u0301bÄcÖ\u00DFd\uFB01e ÄÄ проект 日本語 — ПРОЕКТ Straße Ü"),
        QStringLiteral("e\u0301\u0301x\u0301 CAFÉ cafe\u0301 \u0301"),
        QStringLiteral("plain words — only a dash and 日本語 that fold to themselves")};
    for (const QString& body : bodies) {
        const VaultDoc doc = note(QStringLiteral("N"), body);
        const NoteSearchEntry entry(doc);
        const QByteArray folded = SearchFold::foldedUtf8(body);
        EXPECT_EQ(entry.foldedBodyText(doc.body.utf8()), folded) << body.toStdString();
        for (qsizetype at = 0; at < folded.size(); ++at) {
            for (const qsizetype length : {1, 2, 3, 5, 8, 17}) {
                const QByteArray piece = folded.mid(at, length);
                EXPECT_EQ(entry.bodyIndexOf(doc.body.utf8(), piece), folded.indexOf(piece))
                    << body.toStdString() << " " << at;
            }
        }
        for (const char* absent : {"`", "[[opens]]x", "zz ", "endx", "ssd", "cafex", "e\xcc\x81"})
            EXPECT_EQ(entry.bodyIndexOf(doc.body.utf8(), absent), folded.indexOf(absent))
                << body.toStdString() << " " << absent;
        bool ascii = true;
        for (QChar c : body)
            ascii = ascii && c.unicode() < 0x80;
        EXPECT_EQ(entry.bodyIsPlainASCII(), ascii) << body.toStdString();
    }
    // A long body with a few such words keeps only their folds beside it, not a folded copy of itself.
    const QString longBody = QStringLiteral("Plan the launch review. ").repeated(200) + QStringLiteral("Café Zürich");
    const VaultDoc longNote = note(QStringLiteral("Long"), longBody);
    const NoteSearchEntry entry(longNote);
    EXPECT_EQ(entry.bodyPatchCount(), 2);
    EXPECT_LE(entry.bodyPatchFolds().size(), 8);
    EXPECT_EQ(entry.bodyIndexOf(longNote.body.utf8(), "cafe zurich"),
        SearchFold::foldedUtf8(longBody).indexOf("cafe zurich"));
}

// Patches count their bytes in 16 bits: a longer stretch of ASCII between two of them, or a longer run of other
// characters, is split over several and must still be found across the splits where its fold has it.
TEST(NoteSearchEntry, FindsAcrossStretchesAndRunsLongerThanAPatchCounts)
{
    QString ascii, cyrillic;
    for (int i = 0; ascii.size() < 140000; ++i)
        ascii += QString::number(i) + u' ';
    for (int i = 0; cyrillic.size() < 70000; ++i) {
        for (int digit : {i / 1024, i / 32 % 32, i % 32})
            cyrillic += QChar(0x0410 + digit); // upper case: each folds to its lower case, unlike its bytes
    }
    const QString bodies[] = {QStringLiteral("É") + ascii + QStringLiteral("Ü end"),
        QStringLiteral("a ") + cyrillic + u'z', cyrillic + ascii + cyrillic};
    for (const QString& body : bodies) {
        const VaultDoc doc = note(QStringLiteral("Long"), body);
        const NoteSearchEntry entry(doc);
        const QByteArray folded = SearchFold::foldedUtf8(body);
        ASSERT_EQ(entry.foldedBodyText(doc.body.utf8()), folded);
        for (qsizetype at = 0; at < folded.size(); at += 997) {
            for (const qsizetype length : {1, 4, 23}) {
                const QByteArray piece = folded.mid(at, length);
                ASSERT_EQ(entry.bodyIndexOf(doc.body.utf8(), piece), folded.indexOf(piece)) << at << " " << length;
            }
        }
        for (qsizetype split = 0xFFFF; split < folded.size(); split += 0xFFFF) {
            for (qsizetype at = split - 30; at < split + 30 && at < folded.size(); ++at) {
                const QByteArray piece = folded.mid(at, 40);
                ASSERT_EQ(entry.bodyIndexOf(doc.body.utf8(), piece), folded.indexOf(piece)) << at;
            }
        }
    }
}

// Title, tags and file name are folded into one buffer: each reads back as its own fold, empty ones too, and a
// word of the title is found whether its fold is its lowering or not (the Kelvin sign folds to ASCII).
TEST(NoteSearchEntry, KeepsEachFoldedFieldApartInOneBuffer)
{
    const struct {
        QString title;
        QStringList tags;
        QString stem;
    } cases[] = {
        {QStringLiteral("Plan Call 7"), {QStringLiteral("Work"), QStringLiteral("home")},
            QStringLiteral("Plan Call 7")},
        {QStringLiteral("Bare"), {}, QString()},
        {QString(), {QStringLiteral("Über")}, QStringLiteral("x")},
        {QStringLiteral("Zürich Café"), {}, QStringLiteral("zurich")},
        {QStringLiteral("\u212Aelvin"), {}, QStringLiteral("k")},
    };
    for (const auto& c : cases) {
        VaultDoc d = note(c.title, QStringLiteral("body"), c.tags);
        d.filenameStem = c.stem;
        const NoteSearchEntry e(d);
        EXPECT_EQ(e.foldedTitle(), SearchFold::foldedUtf8(c.title)) << c.title.toStdString();
        EXPECT_EQ(e.foldedTags(), SearchFold::foldedUtf8(c.tags.join(QLatin1Char(' ')))) << c.title.toStdString();
        EXPECT_EQ(e.foldedFilename(), SearchFold::foldedUtf8(c.stem)) << c.title.toStdString();
        if (c.title.isEmpty())
            continue;
        NotesSearchCache cache;
        const QString word = c.title.section(u' ', 0, 0);
        EXPECT_EQ(titles(cache.filtered({d}, word, std::nullopt, 1, NoteSortMode::relevance)), QStringList {c.title})
            << c.title.toStdString();
    }
}

// Words in double quotes are a phrase: found only side by side. The quoted query found nothing while the same
// words unquoted found the note; a quote without its partner is an ordinary character.
TEST(NotesSearchIndex, AQuotedPhraseFindsTheWordsSideBySide)
{
    VaultDocs docs {note(QStringLiteral("Review"), QStringLiteral("The quarterly plan is due")),
        note(QStringLiteral("Scattered"), QStringLiteral("plan the quarterly party")),
        note(QStringLiteral("Size"), QStringLiteral("A 5\" screen"))};
    const struct {
        QString query;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("quarterly plan"), {QStringLiteral("Review"), QStringLiteral("Scattered")}},
        {QStringLiteral("\"quarterly plan\""), {QStringLiteral("Review")}},
        {QStringLiteral("\"Quarterly   PLAN\" due"), {QStringLiteral("Review")}},
        {QStringLiteral("\"plan quarterly\""), {}},
        {QStringLiteral("5\""), {QStringLiteral("Size")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search(docs, c.query, NoteSortMode::recency), c.expected) << c.query.toStdString();
    EXPECT_EQ(VaultLibrary::queryTerms(QStringLiteral("say \"hello  world\" 5\"")),
        (QStringList {QStringLiteral("say"), QStringLiteral("hello world"), QStringLiteral("5\"")}));
}

TEST(NotesSearchIndex, RanksTitleThenTagsThenBodyThenFileName)
{
    VaultDoc byFile = note(QStringLiteral("Plain"), QStringLiteral("nothing"));
    byFile.filenameStem = QStringLiteral("alpha-file");
    VaultDocs docs {byFile, note(QStringLiteral("Body"), QStringLiteral("alpha beta")),
        note(QStringLiteral("Tagged"), QStringLiteral("beta"), {QStringLiteral("alpha")}),
        note(QStringLiteral("Alpha title"), QStringLiteral("beta"))};
    EXPECT_EQ(search(docs, QStringLiteral("alpha")),
        (QStringList {
            QStringLiteral("Alpha title"), QStringLiteral("Tagged"), QStringLiteral("Body"), QStringLiteral("Plain")}));
    // Only tag filters: every kept note is tier 3, so index order stays.
    const QList<RankedNote> tagged
        = NotesSearchIndex(docs, nullptr).ranked(QStringLiteral("tag:alpha"), std::nullopt, NoteSortMode::relevance);
    ASSERT_EQ(tagged.size(), 1);
    EXPECT_EQ(tagged[0].relevanceTier, 3);
}

TEST(NotesSearchIndex, LockedNotesAreNeverFoundByAWordButKeptByTagsAlone)
{
    VaultDoc locked = note(QStringLiteral("Secret"), {}, {QStringLiteral("x")});
    locked.isLocked = true;
    const VaultDocs docs {locked};
    EXPECT_TRUE(search(docs, QStringLiteral("secret")).isEmpty());
    EXPECT_EQ(search(docs, QStringLiteral("tag:x")), QStringList {QStringLiteral("Secret")});
    EXPECT_EQ(search(docs, QString()), QStringList {QStringLiteral("Secret")});
}

TEST(NotesSearchIndex, DictationNotesShowOnlyWithAQueryOrInTheirFolder)
{
    VaultDoc byOrigin = note(QStringLiteral("Said"), QStringLiteral("words"));
    byOrigin.origin = QStringLiteral("Dictation");
    const VaultDoc byFolder = note(QStringLiteral("Spoken"), QStringLiteral("words"), {}, QStringLiteral("Dictations"));
    const VaultDocs docs {byOrigin, byFolder, note(QStringLiteral("Written"), QStringLiteral("words"))};
    EXPECT_EQ(search(docs, QString()), QStringList {QStringLiteral("Written")});
    EXPECT_EQ(search(docs, QStringLiteral("words"), NoteSortMode::recency).size(), 3);
    EXPECT_EQ(search(docs, QString(), NoteSortMode::recency, QStringLiteral("dictations")),
        QStringList {QStringLiteral("Spoken")});
}

TEST(NotesSearchCache, ContextLinesComeFromBodyTitleTagOrFileName)
{
    VaultDoc byFile = note(QStringLiteral("Plain"), QStringLiteral("nothing"));
    byFile.filenameStem = QStringLiteral("zeta-file");
    const VaultDocs docs {note(QStringLiteral("Zürich"), QStringLiteral("We met in Zürich by the lake.")),
        note(QStringLiteral("Ascii"), QStringLiteral("a long line about the lake and the hills")),
        note(QStringLiteral("Lake notes"), QStringLiteral("nothing here")),
        note(QStringLiteral("Hike"), QStringLiteral("boots"), {QStringLiteral("Lakes")}), byFile};
    NotesSearchCache cache;
    cache.filtered(docs, QStringLiteral("x"), std::nullopt, 7, NoteSortMode::relevance);
    const struct {
        qsizetype doc;
        QString query;
        std::optional<QString> context;
        int rescans;
    } cases[] = {
        {0, QStringLiteral("zurich"), QStringLiteral("We met in Zürich by the lake."), 1},
        {1, QStringLiteral("lake"), QStringLiteral("a long line about the lake and the hills"), 0},
        {2, QStringLiteral("lake"), QStringLiteral("Match in title"), 0},
        {3, QStringLiteral("lake"), QStringLiteral("Tag: Lakes"), 0},
        {4, QStringLiteral("zeta"), QStringLiteral("Filename: zeta-file"), 0},
        {4, QStringLiteral("absent"), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const int before = cache.bodyRescanCount();
        EXPECT_EQ(cache.matchContext(docs[c.doc], c.query, 7), c.context) << c.query.toStdString();
        EXPECT_EQ(cache.bodyRescanCount() - before, c.rescans) << c.query.toStdString();
    }
}

TEST(NotesSearchCache, MemoisesResultsContextsAndInstalledIndexes)
{
    const VaultDocs docs {note(QStringLiteral("One"), QStringLiteral("alpha"))};
    NotesSearchCache cache;
    cache.filtered(docs, QStringLiteral("alpha"), std::nullopt, 1, NoteSortMode::relevance);
    cache.filtered(docs, QStringLiteral(" alpha "), std::nullopt, 1, NoteSortMode::relevance);
    EXPECT_EQ(cache.filterCount(), 1);
    EXPECT_EQ(cache.indexBuildCount(), 1);

    cache.matchContext(docs[0], QStringLiteral("absent"), 1);
    cache.matchContext(docs[0], QStringLiteral("absent"), 1);
    EXPECT_EQ(cache.contextComputeCount(), 1);

    // An index for the generation already in place is not taken, unless it holds the same notes: then the cache's
    // own is let go, and one index alone holds the folded bodies.
    cache.install(NotesSearchIndex({}, nullptr), 1);
    EXPECT_EQ(cache.index().entries().size(), 1);
    const NotesSearchIndex shared(docs, nullptr);
    ASSERT_NE(cache.index().entries().constData(), shared.entries().constData());
    cache.install(shared, 1);
    EXPECT_EQ(cache.index().entries().constData(), shared.entries().constData());
    cache.install(NotesSearchIndex({}, nullptr), 2);
    EXPECT_TRUE(cache.index().entries().isEmpty());
}

// The lookup by path over enough notes that their hashes collide: each path finds its own note, a repeated one the
// first, an unknown one none, whether the lookup was built anew, kept from an index over the same paths or made
// again for paths in another order.
TEST(NotesSearchIndex, FindsEachPathsFirstNote)
{
    VaultDocs docs;
    for (int i = 0; i < 500; ++i)
        docs << note(QStringLiteral("Note %1").arg(i));
    docs << note(QStringLiteral("Note 7"), QStringLiteral("again"));
    const NotesSearchIndex full(docs, nullptr);
    VaultDocs edited = docs;
    edited[3].setBodyText(QStringLiteral("edited"));
    const NotesSearchIndex samePaths(edited, &full);
    VaultDocs moved = docs;
    std::reverse(moved.begin(), moved.end());
    const NotesSearchIndex reordered(moved, &full);
    for (const NotesSearchIndex* index : {&full, &samePaths, &reordered}) {
        for (qsizetype i = 0; i < index->docs().size(); ++i) {
            const VaultDocs& d = index->docs();
            const QString& path = d[i].path;
            const auto first = std::find_if(d.begin(), d.end(), [&](const VaultDoc& doc) { return doc.path == path; });
            EXPECT_EQ(index->position(path), first - d.begin()) << path.toStdString();
        }
        EXPECT_EQ(index->position(QStringLiteral("/v/Note 500.md")), -1);
        EXPECT_EQ(index->entry(QStringLiteral("/v/absent.md")), nullptr);
    }
    EXPECT_EQ(reordered.docs()[reordered.position(QStringLiteral("/v/Note 7.md"))].bodyText(), QStringLiteral("again"));
    EXPECT_EQ(NotesSearchIndex().position(QStringLiteral("/v/Note 1.md")), -1);
}

TEST(NotesSearchIndex, IncrementalBuildEqualsAFullBuildOverSeededEdits)
{
    VaultDocs docs;
    for (int i = 0; i < 200; ++i)
        docs << note(QStringLiteral("Note %1").arg(i), QStringLiteral("body %1 café").arg(i * 7 % 13));
    NotesSearchIndex index(docs, nullptr);
    quint32 seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 20; ++round) {
        const int at = int(next() % quint32(docs.size()));
        switch (next() % 3) {
        case 0:
            docs[at].setBodyText(docs[at].bodyText() + QStringLiteral(" zürich %1").arg(round));
            break;
        case 1:
            docs.removeAt(at);
            break;
        default:
            docs.insert(at, note(QStringLiteral("New %1").arg(round), QStringLiteral("Ärger")));
            break;
        }
        const NotesSearchIndex incremental(docs, &index);
        const NotesSearchIndex full(docs, nullptr);
        EXPECT_LE(incremental.builtEntries(), 1);
        ASSERT_EQ(incremental.entries().size(), full.entries().size());
        for (qsizetype i = 0; i < full.entries().size(); ++i) {
            const NoteSearchEntry& a = incremental.entries()[i];
            const NoteSearchEntry& b = full.entries()[i];
            const QByteArray body = full.docs()[i].body.utf8();
            EXPECT_TRUE(incremental.docs()[i] == full.docs()[i]
                && a.foldedBodyText(incremental.docs()[i].body.utf8()) == b.foldedBodyText(body)
                && a.foldedTitle() == b.foldedTitle() && a.foldedTags() == b.foldedTags()
                && a.bodyIsPlainASCII() == b.bodyIsPlainASCII());
        }
        for (const QString& q : {QStringLiteral("zurich"), QStringLiteral("cafe body"), QStringLiteral("arger")})
            EXPECT_EQ(incremental.ranked(q, std::nullopt, NoteSortMode::relevance),
                full.ranked(q, std::nullopt, NoteSortMode::relevance));
        index = incremental;
    }
}

TEST(NotesSearchCache, ANamedChangeRefiltersOnlyTheNotesItNames)
{
    // Forty notes in two folders, a third of them with "plan" in the body, one dictation; newest first.
    VaultDocs before;
    for (int i = 0; i < 40; ++i)
        before << note(QStringLiteral("Note %1").arg(i, 2, 10, QLatin1Char('0')),
            i % 3 == 0 ? QStringLiteral("the plan") : QStringLiteral("other"), {},
            i % 2 ? QStringLiteral("work") : QStringLiteral("home"));
    before[7].origin = QStringLiteral("dictation");
    const auto edited = [&] {
        VaultDocs after = before;
        after[5].setBodyText(QStringLiteral("a plan now"));
        after.move(5, 0); // an edit makes it the newest
        return after;
    };
    const auto added = [&] {
        VaultDocs after = before;
        after.prepend(note(QStringLiteral("Plan fresh"), QStringLiteral("plan"), {}, QStringLiteral("work")));
        return after;
    };
    const auto removed = [&] {
        VaultDocs after = before;
        after.removeAt(9);
        return after;
    };
    const auto movedUntouched = [&] {
        VaultDocs after = before;
        after.move(33, 0); // in every list below, and the change names none of it: the list is made whole again
        return after;
    };
    const struct {
        const char* name;
        std::function<VaultDocs()> after;
        std::optional<qint64> refiltered; // notes run through the filters for the change; none: every note
    } changes[] = {
        {"edited", edited, 1},
        {"added", added, 1},
        {"removed", removed, 0},
        {"untouched note moved", movedUntouched, std::nullopt},
    };
    const struct {
        QString query;
        std::optional<QString> folder;
        NoteSortMode mode;
    } lists[] = {
        {QString(), std::nullopt, NoteSortMode::recency},
        {QStringLiteral("plan"), std::nullopt, NoteSortMode::relevance},
        {QStringLiteral("note"), QStringLiteral("work"), NoteSortMode::title},
    };
    for (const auto& change : changes) {
        for (const auto& [list, named] :
            {std::pair(lists[0], false), {lists[1], false}, {lists[2], false}, {lists[0], true}, {lists[1], true}}) {
            const std::string label
                = std::string(change.name) + " / " + list.query.toStdString() + (named ? " / notes named" : "");
            const VaultDocs after = change.after();
            NotesSearchCache cache;
            cache.filtered(before, list.query, list.folder, 1, list.mode);
            const qint64 ranked = cache.rankedNoteCount();
            const VaultDocsChange taken = VaultDocsChange::between(before, after);
            const VaultNamedDocs notes = VaultBrowserModel::namedDocs(before, after, taken);
            cache.docsChanged(taken, 2, named ? &notes : nullptr);
            const VaultDocs updated = cache.filtered(after, list.query, list.folder, 2, list.mode);
            NotesSearchCache fresh;
            EXPECT_EQ(titles(updated), titles(fresh.filtered(after, list.query, list.folder, 2, list.mode))) << label;
            EXPECT_EQ(cache.rankedNoteCount() - ranked, change.refiltered.value_or(after.size())) << label;
            // Where each note stands tells whether the list holds it, as the list itself does.
            EXPECT_EQ(listedAt(cache, after, 2), heldAt(updated, after)) << label;
            EXPECT_EQ(cache.listsNoteAt(0, 1), std::nullopt) << label << ": not for the generation replaced";
        }
    }

    // A change the cache did not hear of, or one after a generation it skipped, filters every note again.
    NotesSearchCache cache;
    cache.filtered(before, QString(), std::nullopt, 1, NoteSortMode::recency);
    cache.docsChanged(VaultDocsChange::between(before, edited()), 3);
    const qint64 ranked = cache.rankedNoteCount();
    EXPECT_EQ(titles(cache.filtered(edited(), QString(), std::nullopt, 3, NoteSortMode::recency)),
        titles(NotesSearchCache().filtered(edited(), QString(), std::nullopt, 3, NoteSortMode::recency)));
    EXPECT_EQ(cache.rankedNoteCount() - ranked, 40);
}

TEST(NotesSearchCache, AnEmptyQueryLeavesOutEveryDictationFolderWhereverItsNotesStand)
{
    // The folders asked once per run of notes that share their text: runs of one folder, a folder's text shared
    // between runs apart, and equal texts of their own.
    const QString dictations = QStringLiteral("dictations");
    const QString work = QStringLiteral("work");
    VaultDocs docs;
    const auto add = [&](const QString& title, const QString& folder) { docs << note(title, {}, {}, folder); };
    add("d1", dictations);
    add("d2", dictations);
    add("w1", work);
    add("d3", dictations);
    add("d4", QString(dictations.data(), dictations.size())); // equal, not shared
    add("w2", QString(work.data(), work.size()));
    add("n1", QStringLiteral("dictations/nested"));
    add("r1", QString());
    NotesSearchCache cache;
    EXPECT_EQ(titles(cache.filtered(docs, QString(), std::nullopt, 1, NoteSortMode::recency)),
        (QStringList {"w1", "w2", "r1"}));
}

TEST(NotesSearchIndex, APassWithoutTextAsksEachSharedFolderOnceHoweverItsNotesInterleave)
{
    // Notes in the order of their dates: their folders change from one to the next, each folder's text shared.
    const QStringList folders {QStringLiteral("dictations"), QStringLiteral("work"), QStringLiteral("home/2024")};
    const NotesSearchIndex::RankPlan plan(QString(), std::nullopt, NoteSortMode::recency);
    NotesSearchIndex::RankPlan::FolderMemo memo;
    int passed = 0;
    for (int i = 0; i < 3000; ++i)
        passed += plan.tierWithoutText(note(QStringLiteral("n%1").arg(i), {}, {}, folders[i % 3]), &memo).has_value();
    EXPECT_EQ(passed, 2000);
    EXPECT_EQ(memo.asked, 3);
}

TEST(NotesSearchCache, AnEmptyQueryOverTheWholeVaultSharesTheDocsAcrossChanges)
{
    // Every note passes an empty query: the list is the vault's own docs, not a copy of each note per change.
    VaultDocs docs;
    for (int i = 0; i < 30; ++i)
        docs << note(QStringLiteral("Note %1").arg(i), QStringLiteral("body %1").arg(i), {},
            i % 2 ? QStringLiteral("work") : QStringLiteral("home"));
    NotesSearchCache cache;
    EXPECT_EQ(cache.filtered(docs, QString(), std::nullopt, 1, NoteSortMode::recency).constData(), docs.constData());
    qint64 generation = 1;
    const auto publish = [&](const VaultDocs& after) {
        // As a publish names its notes: the cache finds them without a walk over the docs.
        const VaultDocsChange change = VaultDocsChange::between(docs, after);
        const VaultNamedDocs named = VaultBrowserModel::namedDocs(docs, after, change);
        cache.docsChanged(change, ++generation, &named);
        docs = after;
        const qint64 ranked = cache.rankedNoteCount();
        const VaultDocs list = cache.filtered(docs, QString(), std::nullopt, generation, NoteSortMode::recency);
        EXPECT_EQ(titles(list),
            titles(NotesSearchCache().filtered(docs, QString(), std::nullopt, generation, NoteSortMode::recency)));
        return std::pair {list, cache.rankedNoteCount() - ranked};
    };
    VaultDocs edited = docs;
    edited[4].setBodyText(QStringLiteral("changed"));
    edited.prepend(note(QStringLiteral("New"), QStringLiteral("fresh"), {}, QStringLiteral("work")));
    auto [list, refiltered] = publish(edited);
    EXPECT_EQ(list.constData(), docs.constData());
    EXPECT_EQ(refiltered, 2);
    EXPECT_EQ(cache.changeWalkCount(), 0);
    // A dictation note leaves the empty query's list: the answer is filtered again, without it.
    VaultDocs dictated = docs;
    dictated[2].origin = QStringLiteral("dictation");
    std::tie(list, refiltered) = publish(dictated);
    EXPECT_EQ(list.size(), docs.size() - 1);
    // And back: every note passes again.
    VaultDocs undictated = docs;
    undictated[2].origin.reset();
    std::tie(list, refiltered) = publish(undictated);
    EXPECT_EQ(list.size(), docs.size());

    // The generation a change replaced is let go with the change, not when the list is asked again: a list not on
    // screen is asked only once it shows.
    list = {};
    edited = dictated = undictated = {};
    VaultDocs replaced = docs;
    VaultDocs next = docs;
    next[7].setBodyText(QStringLiteral("again"));
    cache.docsChanged(VaultDocsChange::between(docs, next), ++generation);
    docs = next;
    EXPECT_TRUE(test::waitFor([&] { return replaced.isDetached(); }));
    EXPECT_EQ(titles(cache.filtered(docs, QString(), std::nullopt, generation, NoteSortMode::recency)),
        titles(NotesSearchCache().filtered(docs, QString(), std::nullopt, generation, NoteSortMode::recency)));
}

// Listing a vault without a query ranks the notes as they stand: a fresh generation's list builds no folded index
// on the caller's thread (at launch that is the main thread, over the whole vault). The first query builds it.
TEST(NotesSearchCache, AnEmptyQueryListsTheNotesWithoutBuildingTheIndex)
{
    VaultDoc dictated = note(QStringLiteral("Said"), QStringLiteral("words"));
    dictated.origin = QStringLiteral("dictation");
    const VaultDocs docs {note(QStringLiteral("A"), QStringLiteral("alpha"), {}, QStringLiteral("work")), dictated,
        note(QStringLiteral("B"), QStringLiteral("beta"), {QStringLiteral("x")})};
    NotesSearchCache cache;
    EXPECT_EQ(titles(cache.filtered(docs, QString(), std::nullopt, 1, NoteSortMode::recency)),
        (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(titles(cache.filtered(docs, QString(), QStringLiteral("Work"), 1, NoteSortMode::relevance)),
        QStringList {QStringLiteral("A")});
    const VaultDocs every {docs[0], docs[2]};
    EXPECT_EQ(cache.filtered(every, QString(), std::nullopt, 2, NoteSortMode::recency).constData(), every.constData());
    EXPECT_EQ(cache.indexBuildCount(), 0);
    EXPECT_EQ(titles(cache.filtered(every, QStringLiteral("beta"), std::nullopt, 2, NoteSortMode::relevance)),
        QStringList {QStringLiteral("B")});
    EXPECT_EQ(titles(cache.filtered(every, QStringLiteral("tag:x"), std::nullopt, 2, NoteSortMode::relevance)),
        QStringList {QStringLiteral("B")});
    EXPECT_EQ(cache.indexBuildCount(), 1);
}

// Off the main thread: a key asks for the list and returns at once with the last one, no body read; the answer
// lands later and the same call gives it. A query typed over before its answer lands is dropped, and only the last
// one's answer is taken.
TEST(NotesSearchCache, AQueryIsAnsweredOffTheMainThreadAndASupersededOneIsDropped)
{
    VaultDocs docs;
    for (int i = 0; i < 3000; ++i)
        docs << note(QStringLiteral("Note %1").arg(i),
            QStringLiteral("body %1 of the garden plan").arg(i)
                + (i == 1234 ? QStringLiteral(" harbour ledger") : QString()));
    NotesSearchCache cache;
    int ready = 0;
    cache.setResultsReady([&] { ++ready; });
    EXPECT_EQ(cache.filtered(docs, QString(), std::nullopt, 1, NoteSortMode::recency).size(), docs.size());

    const VaultDocs shown = cache.filtered(docs, QStringLiteral("harbour"), std::nullopt, 1, NoteSortMode::recency);
    EXPECT_EQ(shown.size(), docs.size()) << "the list on screen stays until the answer is in";
    EXPECT_EQ(cache.rankedNoteCount(), docs.size()) << "the key read no body on the main thread";
    EXPECT_TRUE(cache.answerPending());
    ASSERT_TRUE(test::waitFor([&] { return ready == 1; }));
    EXPECT_EQ(titles(cache.filtered(docs, QStringLiteral("harbour"), std::nullopt, 1, NoteSortMode::recency)),
        QStringList {"Note 1234"});
    EXPECT_EQ(cache.indexGeneration(), 1) << "the index made off the main thread is kept";
    EXPECT_EQ(cache.listsNoteAt(1234, 1), true);
    EXPECT_EQ(cache.listsNoteAt(1233, 1), false);
    EXPECT_EQ(cache.listsNoteAt(docs.size(), 1), false);

    // Three keys in a row: the first two are superseded, and only the last answer lands.
    for (const char* typed : {"g", "ga", "garden plan 77"})
        cache.filtered(docs, QString::fromLatin1(typed), std::nullopt, 1, NoteSortMode::recency);
    ASSERT_TRUE(test::waitFor([&] { return !cache.answerPending(); }));
    EXPECT_EQ(ready, 2);
    EXPECT_GE(cache.answersDropped(), 1);
    const VaultDocs hits
        = cache.filtered(docs, QStringLiteral("garden plan 77"), std::nullopt, 1, NoteSortMode::recency);
    EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](const VaultDoc& d) { return d.title.contains("77"); }))
        << titles(hits).join(u',').toStdString();
    EXPECT_FALSE(hits.isEmpty());
    EXPECT_EQ(listedAt(cache, docs, 1), heldAt(hits, docs));
}

// Clearing a search brings back the list it replaced: ranking the vault again without a query held the main thread
// for a walk over every note (a third of a second at a million). Over a change while the search showed, a list
// every note passed is brought up to date by the notes the change named; one that left notes out is ranked anew.
TEST(NotesSearchCache, AClearedSearchTakesBackTheListItReplaced)
{
    for (const bool dictated : {false, true}) {
        SCOPED_TRACE(dictated ? "a dictation note left out" : "every note listed");
        VaultDocs docs;
        for (int i = 0; i < 3000; ++i)
            docs << note(QStringLiteral("Note %1").arg(i),
                QStringLiteral("body %1 of the garden plan").arg(i) + (i % 500 == 7 ? QStringLiteral(" harbour") : ""),
                {}, i % 2 ? QStringLiteral("work") : QStringLiteral("home"));
        if (dictated)
            docs[11].origin = QStringLiteral("dictation");
        NotesSearchCache cache;
        int ready = 0;
        cache.setResultsReady([&] { ++ready; });
        const auto fresh = [](const VaultDocs& d, qint64 generation) {
            return titles(NotesSearchCache().filtered(d, QString(), std::nullopt, generation, NoteSortMode::recency));
        };
        const auto searchFor = [&](qint64 generation) {
            const int before = ready;
            cache.filtered(docs, QStringLiteral("harbour"), std::nullopt, generation, NoteSortMode::recency);
            EXPECT_TRUE(test::waitFor([&] { return ready == before + 1; }));
            EXPECT_EQ(
                cache.filtered(docs, QStringLiteral("harbour"), std::nullopt, generation, NoteSortMode::recency).size(),
                6);
        };
        const VaultDocs every = cache.filtered(docs, QString(), std::nullopt, 1, NoteSortMode::recency);
        searchFor(1);
        qint64 ranked = cache.rankedNoteCount();
        EXPECT_EQ(titles(cache.filtered(docs, QString(), std::nullopt, 1, NoteSortMode::recency)), titles(every));
        EXPECT_EQ(cache.rankedNoteCount() - ranked, 0);
        EXPECT_EQ(cache.keptListsTaken(), 1);
        EXPECT_EQ(cache.listsNoteAt(11, 1), !dictated);

        // A note edited and one added while the search shows.
        searchFor(1);
        VaultDocs edited = docs;
        edited[40].setBodyText(QStringLiteral("rewritten"));
        edited.prepend(note(QStringLiteral("New"), QStringLiteral("fresh"), {}, QStringLiteral("work")));
        const VaultDocsChange change = VaultDocsChange::between(docs, edited);
        const VaultNamedDocs named = VaultBrowserModel::namedDocs(docs, edited, change);
        cache.docsChanged(change, 2, &named);
        docs = edited;
        ranked = cache.rankedNoteCount();
        EXPECT_EQ(titles(cache.filtered(docs, QString(), std::nullopt, 2, NoteSortMode::recency)), fresh(docs, 2));
        EXPECT_EQ(cache.rankedNoteCount() - ranked, dictated ? docs.size() : 2);
        EXPECT_EQ(cache.keptListsTaken(), dictated ? 1 : 2);
        // Put aside for one page and order: another page asks for its own list, and leaves it there.
        searchFor(2);
        EXPECT_EQ(titles(cache.filtered(docs, QString(), QStringLiteral("work"), 2, NoteSortMode::recency)),
            titles(NotesSearchCache().filtered(docs, QString(), QStringLiteral("work"), 2, NoteSortMode::recency)));
        EXPECT_EQ(cache.keptListsTaken(), dictated ? 1 : 2);
        EXPECT_EQ(titles(cache.filtered(docs, QString(), std::nullopt, 2, NoteSortMode::recency)), fresh(docs, 2));
        EXPECT_EQ(cache.keptListsTaken(), dictated ? 2 : 3);
    }
}

// A query typed on asks its earlier words again: their lookups over every token are taken from the last ones, and
// the answer is the one a fresh ranking gives. A lookup cut short by a newer query is not kept.
TEST(NotesSearchIndex, WordsLookedUpBeforeAreTakenFromTheMemoWithTheSameAnswer)
{
    VaultDocs docs = gardenNotesForMemo();
    const NotesSearchIndex index(docs, nullptr);
    NotesSearchIndex::TermMemo memo;
    const auto positions = [](const NotesSearchIndex::Passing& p) { return p.at; };
    const NotesSearchIndex::Passing plain
        = index.passing(QStringLiteral("garden 77"), std::nullopt, NoteSortMode::relevance);
    ASSERT_FALSE(plain.at.empty());
    index.passing(
        QStringLiteral("garden"), std::nullopt, NoteSortMode::relevance, [] { return true; }, &memo);
    EXPECT_EQ(positions(index.passing(QStringLiteral("garden"), std::nullopt, NoteSortMode::relevance, {}, &memo)),
        positions(index.passing(QStringLiteral("garden"), std::nullopt, NoteSortMode::relevance)));
    EXPECT_EQ(memo.reused(), 0) << "the lookup cut short was kept";
    const NotesSearchIndex::Passing typedOn
        = index.passing(QStringLiteral("garden 77"), std::nullopt, NoteSortMode::relevance, {}, &memo);
    EXPECT_EQ(memo.reused(), 2) << "the body's and the short fields' lookups of the first word";
    EXPECT_EQ(typedOn.at, plain.at);
    EXPECT_EQ(typedOn.tiers, plain.tiers);

    // Another index's terms are looked up afresh.
    docs[77].setBodyText(QStringLiteral("no such words"));
    const NotesSearchIndex changed(docs, &index);
    const NotesSearchIndex::Passing after
        = changed.passing(QStringLiteral("garden 77"), std::nullopt, NoteSortMode::relevance, {}, &memo);
    EXPECT_EQ(after.at, changed.passing(QStringLiteral("garden 77"), std::nullopt, NoteSortMode::relevance).at);
    EXPECT_EQ(std::count(after.at.begin(), after.at.end(), 77), 0);
}

namespace {

// A window's search as the application wires it: the store builds the index of each generation the docs move to and
// installs it into the cache, which the model tells of each change first.
struct SearchBuiltAhead {
    VaultIndexStore<NotesSearchIndex, NoteBacklinkIndex> store;
    NotesSearchCache cache;
    qint64 generation = 0;
    int ready = 0;
    SearchBuiltAhead()
    {
        cache.setResultsReady([this] { ++ready; });
        cache.setIndexBuiltAhead(true);
    }
    QFuture<bool> publish(const VaultDocs& before, const VaultDocs& after)
    {
        cache.docsChanged(VaultDocsChange::between(before, after), ++generation);
        return store.installWhenBuilt(
            after, generation - 1, [this] { return generation; }, cache);
    }
    VaultDocs list(const VaultDocs& docs, const QString& query)
    {
        return cache.filtered(docs, query, std::nullopt, generation, NoteSortMode::recency);
    }
};

VaultDocs gardenNotes(int count)
{
    VaultDocs docs;
    for (int i = 0; i < count; ++i)
        docs << note(QStringLiteral("Note %1").arg(i),
            QStringLiteral("body %1 of the garden plan").arg(i)
                + (i == 1234 ? QStringLiteral(" harbour ledger") : QString()));
    return docs;
}

qint64 searchEntriesBuilt()
{
    return VaultIndexWork::totals().searchEntries;
}

} // namespace

// A query typed before the index built after the publish is in waits for it: nothing is started for a query typed
// over meanwhile, and the notes are folded once, by the build, not a second time for the query.
TEST(NotesSearchBuiltAhead, AQueryBeforeTheIndexWaitsForItAndTheNotesAreFoldedOnce)
{
    const VaultDocs docs = gardenNotes(3000);
    SearchBuiltAhead search;
    const qint64 before = searchEntriesBuilt();
    search.publish({}, docs);

    for (const char* typed : {"harb", "harbour led"})
        EXPECT_TRUE(search.list(docs, QString::fromLatin1(typed)).isEmpty()) << "nothing was drawn before";
    EXPECT_TRUE(search.cache.waitingForIndex());
    ASSERT_TRUE(test::waitFor([&] { return search.ready == 1; }));
    EXPECT_EQ(titles(search.list(docs, QStringLiteral("harbour led"))), QStringList {"Note 1234"});
    EXPECT_EQ(search.cache.answersTaken(), 1);
    EXPECT_EQ(search.cache.answersDropped(), 0) << "the query typed over never started";
    EXPECT_EQ(searchEntriesBuilt() - before, docs.size()) << "one pass over the notes";
    EXPECT_EQ(search.cache.indexGeneration(), search.generation);

    // The next query is ranked on the installed index at once, with no build.
    search.list(docs, QStringLiteral("ledger"));
    EXPECT_FALSE(search.cache.waitingForIndex());
    ASSERT_TRUE(test::waitFor([&] { return search.ready == 2; }));
    EXPECT_EQ(titles(search.list(docs, QStringLiteral("ledger"))), QStringList {"Note 1234"});
    EXPECT_EQ(searchEntriesBuilt() - before, docs.size());
}

// A note edited while the first build runs is in the answer to a query typed then, and the build for the edit
// reuses the first one's entries rather than folding every note again: whether the edit is announced before the
// first build starts, or as it ends on its thread while the main thread has not heard of it yet.
TEST(NotesSearchBuiltAhead, AChangeAnnouncedDuringTheBuildIsInTheAnswer)
{
    const VaultDocs docs = gardenNotes(3000);
    VaultDocs edited = docs;
    edited[7] = note(QStringLiteral("Note 7"), QStringLiteral("news from the harbour"));
    for (const bool firstBuildEnded : {false, true}) {
        SCOPED_TRACE(firstBuildEnded ? "announced as the first build ends" : "announced before it starts");
        SearchBuiltAhead search;
        const qint64 before = searchEntriesBuilt();
        const QFuture<bool> first = search.publish({}, docs);
        if (firstBuildEnded) {
            // Not through the event loop, which would install the first index before the edit is announced.
            const QDeadlineTimer deadline(test::scaledMs(20000));
            while (searchEntriesBuilt() - before < docs.size() && !deadline.hasExpired())
                QThread::yieldCurrentThread();
        }
        EXPECT_EQ(search.list(docs, QString()).size(), docs.size());
        search.publish(docs, edited);

        EXPECT_EQ(search.list(edited, QStringLiteral("harbour")).size(), edited.size())
            << "every note stays listed until the answer is in";
        ASSERT_TRUE(test::waitFor([&] { return search.ready == 1 && search.store.installedGeneration() == 2; }));
        EXPECT_EQ(titles(search.list(edited, QStringLiteral("harbour"))), QStringList({"Note 7", "Note 1234"}));
        EXPECT_LE(searchEntriesBuilt() - before, docs.size() + 1) << "the notes were folded once, the edited one again";
        EXPECT_TRUE(first.isFinished() && (first.isCanceled() || !first.result()))
            << "the first generation's index is not installed over the edit";
    }
}

// A query typed while the index of changed docs is still being built is answered from the index installed before,
// the changed notes ranked as they are now: no wait for the new index, and no note folded again for it. Where the
// notes left alone did not keep their order, the answer is the same, from an index made for the new docs.
TEST(NotesSearchBuiltAhead, AQueryDuringTheBuildAfterAChangeIsAnsweredFromTheInstalledIndex)
{
    const VaultDocs docs = gardenNotes(3000);
    // Most recent first: an edit moves its note to the top, a new note comes in among the others.
    VaultDocs kept;
    kept << note(QStringLiteral("Note 7"), QStringLiteral("news from the harbour"));
    for (qsizetype i = 0; i < docs.size(); ++i) {
        if (i == 1500)
            kept << note(QStringLiteral("Arrival"), QStringLiteral("a ferry in the harbour"));
        if (i != 7 && i != 2999)
            kept << docs[i];
    }
    kept[kept.size() - 1] = note(QStringLiteral("Note 2998"), QStringLiteral("the harbour master"));
    VaultDocs reordered = kept;
    std::reverse(reordered.begin(), reordered.end());
    const struct {
        const char* name;
        VaultDocs edited;
        bool carried;
    } cases[] = {{"the others keep their order", kept, true}, {"the others moved", reordered, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList expected = search(c.edited, QStringLiteral("harbour"), NoteSortMode::recency);
        SearchBuiltAhead search;
        search.publish({}, docs);
        ASSERT_TRUE(test::waitFor([&] { return search.cache.indexGeneration() == 1; }));
        EXPECT_EQ(search.list(docs, QString()).size(), docs.size());
        // The edit is announced, and its index is not in before the answer is checked.
        const qint64 before = searchEntriesBuilt();
        search.cache.docsChanged(VaultDocsChange::between(docs, c.edited), ++search.generation);

        search.list(c.edited, QStringLiteral("harbour"));
        EXPECT_EQ(search.cache.waitingForIndex(), false);
        ASSERT_TRUE(test::waitFor([&] { return search.ready == 1; }));
        const VaultDocs hits = search.list(c.edited, QStringLiteral("harbour"));
        EXPECT_EQ(titles(hits), expected);
        EXPECT_EQ(listedAt(search.cache, c.edited, 2), heldAt(hits, c.edited));
        EXPECT_EQ(search.cache.indexGeneration(), c.carried ? 1 : 2);
        EXPECT_EQ(searchEntriesBuilt() - before, c.carried ? 0 : 3) << "only the changed notes are folded again";
        // The new index, once in, leaves the list as it is.
        search.cache.install(NotesSearchIndex(c.edited, &search.cache.index()), 2);
        EXPECT_EQ(titles(search.list(c.edited, QStringLiteral("harbour"))), expected);
    }
}

// At quit a build running stops part way and installs nothing.
TEST(NotesSearchBuiltAhead, AStoppedBuildEndsPartWayAndInstallsNothing)
{
    VaultDocs docs;
    for (int i = 0; i < 40000; ++i)
        docs << note(QStringLiteral("Note %1").arg(i), QStringLiteral("a body long enough to fold, number %1").arg(i));
    SearchBuiltAhead search;
    const qint64 before = searchEntriesBuilt();
    const QFuture<bool> build = search.publish({}, docs);
    search.store.stop();
    EXPECT_LT(searchEntriesBuilt() - before, docs.size());
    ASSERT_TRUE(test::waitFor([&] { return build.isFinished(); }));
    EXPECT_TRUE(build.isCanceled());
    EXPECT_EQ(search.cache.indexGeneration(), std::nullopt);
    EXPECT_EQ(search.store.installedGeneration(), std::nullopt);
}

// The body's terms never miss a body that holds the term, folded as the search folds it, and among many bodies
// that do not they find none, without a body being unpacked; they take far less room than the bodies.
TEST(NotesSearchIndex, TheBodyTermsFindEveryHoldingBodyAndNoOther)
{
    const QString filler
        = QStringLiteral(" A long enough paragraph about the garden plan for the quarter, with a café. ");
    const struct {
        const char* body;
        const char* term;
    } holding[] = {
        {"Lunch in Zürich on Friday", "zurich"},
        {"LOUD HARBOUR LEDGER", "\"harbour ledger\""},
        {"ends in naïve", "naive"},
        {"Straße und Ärger", "und arger"},
        {"проект на неделю", "проект"},
    };
    VaultDocs docs;
    for (int i = 0; i < 2000; ++i)
        docs << note(QStringLiteral("Note %1").arg(i), QString(filler).repeated(1 + i % 20) + QString::number(i));
    for (const auto& c : holding)
        docs << note(QStringLiteral("Holder %1").arg(&c - holding), filler + QString::fromUtf8(c.body) + filler);
    const NotesSearchIndex index(docs, nullptr);
    for (const auto& c : holding) {
        const QList<RankedNote> found = index.ranked(QString::fromUtf8(c.term), std::nullopt, NoteSortMode::relevance);
        ASSERT_EQ(found.size(), 1) << c.term;
        EXPECT_EQ(found[0].doc.title, QStringLiteral("Holder %1").arg(&c - holding));
        EXPECT_EQ(found[0].relevanceTier, 2) << "found in the body";
    }
    qint64 bodyBytes = 0;
    for (const VaultDoc& doc : docs)
        bodyBytes += doc.body.size();
    ASSERT_NE(index.terms(), nullptr);
    EXPECT_LE(index.terms()->bytes(), bodyBytes / 4);
    ::testing::Test::RecordProperty(
        "termBytesPerBodyByte", QString::number(double(index.terms()->bytes()) / bodyBytes).toStdString());
}

// A term most notes hold passes most of a vault: each hit was copied into the answer's list, a dozen references on
// cold memory a note, for a second at a million notes before the list showed. The answer names the notes where they
// stand in the docs, and lists them in the order and number the ranking gives.
TEST(NotesSearchBroadAnswer, NamesTheDocsOwnNotesInTheRankingsOrder)
{
    VaultDocs docs;
    for (int i = 0; i < 3000; ++i)
        docs << note(i % 7 == 0 ? QStringLiteral("Plan %1").arg(i) : QStringLiteral("Note %1").arg(i),
            i % 10 == 0 ? QStringLiteral("body %1 of the garden").arg(i)
                        : QStringLiteral("body %1 of the garden plan").arg(i));
    const NotesSearchIndex reference(docs, nullptr);
    for (const NoteSortMode mode : {NoteSortMode::recency, NoteSortMode::relevance}) {
        SCOPED_TRACE(int(mode));
        QList<RankedNote> ranked = reference.ranked(QStringLiteral("plan"), std::nullopt, mode);
        if (mode == NoteSortMode::relevance)
            std::stable_sort(ranked.begin(), ranked.end(),
                [](const RankedNote& a, const RankedNote& b) { return a.relevanceTier < b.relevanceTier; });
        QStringList expected;
        for (const RankedNote& r : ranked)
            expected << r.doc.path;
        ASSERT_GT(expected.size(), 2000);
        ASSERT_LT(expected.size(), docs.size());

        NotesSearchCache cache;
        bool ready = false;
        cache.setResultsReady([&] { ready = true; });
        cache.hits(docs, QStringLiteral("plan"), std::nullopt, 1, mode);
        ASSERT_TRUE(test::waitFor([&] { return ready; }));
        const VaultDocsView hits = cache.hits(docs, QStringLiteral("plan"), std::nullopt, 1, mode);
        QStringList listed;
        qsizetype copied = 0;
        for (const VaultDoc& doc : hits) {
            listed << doc.path;
            copied += &doc < docs.constData() || &doc >= docs.constData() + docs.size();
        }
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(copied, 0) << "notes copied into the answer";
        EXPECT_EQ(cache.filtered(docs, QStringLiteral("plan"), std::nullopt, 1, mode).size(), expected.size());
        // The list's rows are picked out by the answer's positions: the path table tells each note's own, and
        // none for a list it does not index.
        const auto positionOf = cache.positionsIn(hits.base());
        ASSERT_TRUE(positionOf);
        qsizetype misplaced = 0;
        for (qsizetype i = 0; i < hits.size(); ++i)
            misplaced += positionOf(hits[i].path) != hits.position(i);
        EXPECT_EQ(misplaced, 0);
        EXPECT_EQ(positionOf(QStringLiteral("/nowhere.md")), -1);
        EXPECT_FALSE(cache.positionsIn(VaultDocs(docs.mid(1))));
    }
}

// The answer to a narrow query stays shown while the next generation's is worked out. Named in the replaced docs,
// its one hit kept every note of that generation alive; it holds a list of its own once the docs move on.
TEST(NotesSearchBroadAnswer, AFewHitsShownOverAChangeHoldNoneOfTheReplacedDocs)
{
    const VaultDocs docs = gardenNotes(3000);
    NotesSearchCache cache;
    bool ready = false;
    cache.setResultsReady([&] { ready = true; });
    cache.hits(docs, QStringLiteral("harbour"), std::nullopt, 1, NoteSortMode::recency);
    ASSERT_TRUE(test::waitFor([&] { return ready; }));
    ASSERT_EQ(cache.hits(docs, QStringLiteral("harbour"), std::nullopt, 1, NoteSortMode::recency).size(), 1);

    VaultDocs next = docs;
    next[7].setBodyText(QStringLiteral("rewritten"));
    // A generation skipped: every note is ranked again, off the main thread.
    cache.docsChanged(VaultDocsChange::between(docs, next), 3);
    ready = false;
    const VaultDocsView shown = cache.hits(next, QStringLiteral("harbour"), std::nullopt, 3, NoteSortMode::recency);
    ASSERT_TRUE(cache.answerPending());
    ASSERT_EQ(shown.size(), 1);
    const VaultDoc* hit = &shown.first();
    EXPECT_FALSE(hit >= docs.constData() && hit < docs.constData() + docs.size());
    ASSERT_TRUE(test::waitFor([&] { return ready; }));
}

// At a million notes every key stopped the window for half a second: the selection was checked against the list still
// shown, every note of it read, and at each answer again. Now where the selected note stands in the docs tells it,
// whether the list is every note, one the search answered off the main thread, or none.
TEST(NotesSearchInTheModel, EachKeyKeepsOrMovesTheSelectionWithoutReadingTheList)
{
    test::SearchedModel searched(gardenNotes(4000));
    VaultBrowserModel& model = searched.model;
    NotesSearchCache& cache = *searched.cache;
    ASSERT_TRUE(searched.scanned());
    const QString harbour = model.docs().at(1234).path;
    model.setSelectedID(harbour);
    EXPECT_EQ(model.filtered().size(), 4000); // the list drawn before the first key

    const auto answered = [&](const QString& query) {
        return test::waitFor([&] { return model.answeredSearch() == query && !cache.answerPending(); });
    };
    ASSERT_TRUE(model.selected()); // found once, by a walk
    const int walks = model.generationCache().idWalkCount();
    const struct {
        const char* typed;
        bool keeps; // the selected note is among the hits
    } keys[] = {
        {"h", true},
        {"ha", true},
        {"harbour", true},
        {"harbour l", true},
        {"garden", true},
        {"garden 77", false},
        {"nothing holds this", false},
        {"", true},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.typed);
        const QString query = QString::fromLatin1(key.typed);
        model.setSearch(query);
        ASSERT_TRUE(answered(query));
        const VaultDocs& list = model.filtered();
        const std::optional<QString> expected = key.keeps ? std::optional<QString>(harbour)
            : list.isEmpty()                              ? std::nullopt
                                                          : std::optional<QString>(list.first().path);
        EXPECT_EQ(model.selectedID(), expected);
        model.setSelectedID(harbour);
    }
    EXPECT_GE(cache.answersTaken(), 5) << "the answers came off the main thread";
    EXPECT_EQ(model.searchListWalks(), 0);
    EXPECT_EQ(model.generationCache().idWalkCount(), walks)
        << "the hit the selection moved to was looked for note by note";
}

// The index the first scan makes on its thread is taken only for the very docs it was made of: one of a scan
// overtaken by another is let go, and once an index is installed no scan makes one again.
TEST(NotesSearchBuiltAhead, TheFirstScansIndexIsTakenOnlyForItsOwnDocsAndOnlyOnce)
{
    const VaultDocs first = gardenNotes(300);
    const VaultDocs second = gardenNotes(301);
    {
        NotesSearchCache cache;
        cache.scanWork()(first);
        EXPECT_FALSE(cache.takeScanIndex(second)) << "made of the overtaken scan's docs";
        EXPECT_FALSE(cache.takeScanIndex(first)) << "let go, not kept for later";
        cache.scanWork()(second);
        EXPECT_FALSE(cache.takeScanIndex(second)) << "only the first scan indexes its notes";
    }
    {
        NotesSearchCache cache;
        cache.scanWork()(first);
        const std::optional<NotesSearchIndex> made = cache.takeScanIndex(first);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->docs().size(), first.size());
        EXPECT_EQ(made->entries().size(), first.size());
    }
    {
        NotesSearchCache cache;
        cache.install(NotesSearchIndex(first, nullptr), 1);
        cache.scanWork()(second);
        EXPECT_FALSE(cache.takeScanIndex(second)) << "an index was in already";
    }
}
