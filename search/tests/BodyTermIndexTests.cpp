#include "search/BodyTermIndex.h"
#include "search/NotesSearchIndex.h"
#include "search/SearchFold.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

VaultDoc note(int id, const QString& body, const QString& folder = QStringLiteral("Notes"))
{
    VaultDoc d;
    d.title = QStringLiteral("Note %1").arg(id);
    d.filenameStem = d.title;
    d.folder = folder;
    d.path = QStringLiteral("/v/%1/Note %2.md").arg(folder).arg(id);
    d.setBodyText(body);
    return d;
}

// Pieces whose fold differs from their bytes in the ways the fold has: case, marks dropped or composed, one
// character to several or to ASCII, lone marks, several scripts, characters outside the first plane, white space
// other than ASCII's, and punctuation glued to words.
const QStringList pieces = {QStringLiteral("Plan"), QStringLiteral("meeting"), QStringLiteral("Café"),
    QStringLiteral("CAFÉ"), QStringLiteral("cafe\u0301"), QStringLiteral("naïve"), QStringLiteral("Ärger"),
    QStringLiteral("straße"), QStringLiteral("STRASSE"), QStringLiteral("\u0130stanbul"), QStringLiteral("\u01C5x"),
    QStringLiteral("\uFB01le"), QStringLiteral("\u212Aelvin"), QStringLiteral("\u212Bngstr"), QStringLiteral("ΣΑΣ"),
    QStringLiteral("σας"), QStringLiteral("\u0345"), QStringLiteral("日本語"), QStringLiteral("проект"),
    QStringLiteral("ПРОЕКТ"), QStringLiteral("😀x"), QStringLiteral("a\u00A0b"), QStringLiteral("a\u3000b"),
    QStringLiteral("foo.bar"), QStringLiteral("c++"), QStringLiteral("[[Link 42]]"), QStringLiteral("#Tag"),
    QStringLiteral("(ÀÉÎ)"), QStringLiteral("\u01F0"), QStringLiteral("x"), QStringLiteral("42"), QStringLiteral("\t"),
    QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral(" "), QStringLiteral("  "), QStringLiteral(",")};

QString body(QRandomGenerator& rng)
{
    QString out;
    for (int k = int(rng.bounded(2, 40)); k > 0; --k) {
        out += pieces[int(rng.bounded(pieces.size()))];
        if (rng.bounded(3) == 0)
            out += u' ';
    }
    return out;
}

// Every position whose folded body holds `folded`, found by reading the bodies.
std::set<qint32> scanned(const NotesSearchIndex& index, QByteArrayView folded)
{
    std::set<qint32> out;
    QByteArray unpacked;
    for (qsizetype i = 0; i < index.entries().size(); ++i)
        if (index.entries()[i].bodyContains(index.docs()[i].body.view(unpacked), folded))
            out.insert(qint32(i));
    return out;
}

std::set<qint32> found(const std::vector<quint64>& bits)
{
    std::set<qint32> out;
    for (size_t w = 0; w < bits.size(); ++w)
        for (int b = 0; b < 64; ++b)
            if ((bits[w] >> b) & 1)
                out.insert(qint32(w * 64 + size_t(b)));
    return out;
}

// The ranking read straight from the bodies, as a note touched after the index was built is ranked.
QList<RankedNote> rankedByReading(const NotesSearchIndex& index, const QString& query)
{
    const NotesSearchIndex::RankPlan plan(query, std::nullopt, NoteSortMode::relevance);
    QList<RankedNote> out;
    QByteArray unpacked;
    for (qsizetype i = 0; i < index.entries().size(); ++i)
        if (const auto tier = plan.tier(index.entries()[i], index.docs()[i], unpacked))
            out.append(RankedNote {index.docs()[i], *tier});
    return out;
}

using Tokens = std::vector<std::pair<QByteArray, std::vector<qint32>>>;

// Every token with its positions, in the index's order.
Tokens tokens(const BodyTermIndex& terms)
{
    Tokens out;
    terms.forEach(
        [&](QByteArrayView token, const std::vector<qint32>& at) { out.emplace_back(token.toByteArray(), at); });
    return out;
}

// The positions of a token, none for a token not there.
std::vector<qint32> positionsOf(const Tokens& tokens, const QByteArray& token)
{
    const auto it = std::find_if(tokens.begin(), tokens.end(), [&](const auto& t) { return t.first == token; });
    return it == tokens.end() ? std::vector<qint32> {} : it->second;
}

} // namespace

// Over a generated vault, the terms answer every term as reading each folded body does: pieces of the folded
// bodies cut anywhere between characters (across what the fold changed), and words typed in other forms.
TEST(BodyTermIndex, AnswersEveryTermAsReadingTheBodiesDoes)
{
    QRandomGenerator rng(20261231);
    VaultDocs docs;
    for (int i = 0; i < 400; ++i)
        docs << note(i, body(rng));
    const NotesSearchIndex index(docs, nullptr);
    ASSERT_NE(index.terms(), nullptr);
    QStringList queries = {QStringLiteral("cafe"), QStringLiteral("CAFÉ"), QStringLiteral("strasse"),
        QStringLiteral("straße"), QStringLiteral("istanbul"), QStringLiteral("İstanbul"), QStringLiteral("kelvin"),
        QStringLiteral("\u212A"), QStringLiteral("σ"), QStringLiteral("ς"), QStringLiteral("ι"), QStringLiteral("é"),
        QStringLiteral("e"), QStringLiteral("日本"), QStringLiteral("проект"), QStringLiteral("😀"),
        QStringLiteral("++"), QStringLiteral("."), QStringLiteral("]]"), QStringLiteral("42]]"),
        QStringLiteral("[[link"), QStringLiteral("(àéî)"), QStringLiteral("aei"), QStringLiteral("ǰ"),
        QStringLiteral("j"), QStringLiteral("a\u00A0b"), QStringLiteral("\u3000"), QStringLiteral("absent"),
        QStringLiteral("fi"), QStringLiteral("ﬁ")};
    for (int k = 0; k < 300; ++k) {
        const QString folded = SearchFold::fold(docs[int(rng.bounded(docs.size()))].bodyText());
        if (folded.isEmpty())
            continue;
        qsizetype from = rng.bounded(folded.size());
        qsizetype to = std::min(folded.size(), from + 1 + qsizetype(rng.bounded(8)));
        if (folded[from].isLowSurrogate())
            --from;
        if (to < folded.size() && folded[to].isLowSurrogate())
            ++to;
        queries << folded.mid(from, to - from);
    }
    int withoutSeparator = 0;
    for (const QString& q : queries) {
        for (const QString& term : SearchFold::terms(q)) {
            const QByteArray t = term.toUtf8();
            if (t.isEmpty() || BodyTermIndex::hasSeparator(t))
                continue;
            ++withoutSeparator;
            EXPECT_EQ(found(index.terms()->holding(t, index.entries().size(), 1)), scanned(index, t)) << t.constData();
            EXPECT_EQ(found(index.terms()->holding(t, index.entries().size(), 4)), scanned(index, t)) << t.constData();
        }
        // Whole queries, phrases among them, rank as reading the bodies ranks them.
        for (const QString& query : {q, QStringLiteral("\"%1\"").arg(q), q + QStringLiteral(" plan")})
            EXPECT_EQ(index.ranked(query, std::nullopt, NoteSortMode::relevance), rankedByReading(index, query))
                << query.toStdString();
    }
    EXPECT_GT(withoutSeparator, 250);
}

// Kept current over edits, moves, removals, notes added and a path repeated, the terms are those a build from
// nothing makes, and no body taken over is read again.
TEST(BodyTermIndex, AnIndexKeptCurrentHoldsTheTermsOfOneBuiltAfresh)
{
    QRandomGenerator rng(7);
    VaultDocs docs;
    for (int i = 0; i < 300; ++i)
        docs << note(i, body(rng));
    NotesSearchIndex index(docs, nullptr);
    for (int round = 0; round < 40; ++round) {
        const int at = int(rng.bounded(docs.size()));
        switch (rng.bounded(6)) {
        case 0:
            docs[at].setBodyText(body(rng));
            break;
        case 1:
            docs.removeAt(at);
            break;
        case 2:
            docs.insert(at, note(1000 + round, body(rng)));
            break;
        case 3:
            std::reverse(docs.begin(), docs.end());
            break;
        case 4: {
            VaultDoc twin = note(2000 + round, body(rng)); // a second note of a path already there
            twin.path = docs[at].path;
            docs.insert(at + 1, twin);
            break;
        }
        default:
            break; // the same docs again
        }
        const NotesSearchIndex kept(docs, &index);
        const NotesSearchIndex fresh(docs, nullptr);
        ASSERT_NE(kept.terms(), nullptr);
        EXPECT_EQ(tokens(*kept.terms()), tokens(*fresh.terms())) << "round " << round;
        // A repeated path's later notes may be built again: the lookup gives its first note only.
        QSet<QString> paths;
        int repeats = 0;
        for (const VaultDoc& d : docs)
            repeats += paths.contains(d.path) ? 1 : (paths.insert(d.path), 0);
        EXPECT_LE(kept.builtEntries(), 1 + 2 * repeats);
        for (const QString& q : {QStringLiteral("cafe"), QStringLiteral("istanbul plan"), QStringLiteral("\"c++ 42\"")})
            EXPECT_EQ(kept.ranked(q, std::nullopt, NoteSortMode::relevance),
                fresh.ranked(q, std::nullopt, NoteSortMode::relevance));
        index = kept;
    }
}

// Large enough that a build gathers on several threads and a merge and a lookup split the tokens in parts: what
// the parts make together is what one pass makes.
TEST(BodyTermIndex, PartsMergeIntoWhatOnePassGathers)
{
    const auto bodyOf = [](int i) {
        QByteArray b;
        for (int k = 0; k < 12; ++k)
            b += "tok" + QByteArray::number(i * 12 + k).rightJustified(7, '0') + (k % 3 ? " " : "\t");
        return b + (i % 2 ? "shared" : "odd\nshared");
    };
    constexpr int notes = 30000;
    BodyTermIndex::Gatherer whole, first, second;
    for (int i = 0; i < notes; ++i) {
        whole.add(i, bodyOf(i));
        (i < notes / 3 ? first : second).add(i, bodyOf(i));
    }
    const BodyTermIndex one = whole.take();
    const BodyTermIndex merged = BodyTermIndex::merged(first.take(), nullptr, second.take(), 4);
    EXPECT_EQ(one.tokenCount(), notes * 12 + 2);
    EXPECT_EQ(tokens(merged), tokens(one));
    // Every note moved back one place, the first gone, and one new note at the end.
    std::vector<qint32> moved(notes);
    for (int i = 0; i < notes; ++i)
        moved[size_t(i)] = i - 1;
    BodyTermIndex::Gatherer added;
    added.add(notes - 1, "tok0000005 new");
    const auto after = tokens(BodyTermIndex::merged(one, &moved, added.take(), 4));
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
    EXPECT_EQ(after.size(), size_t(notes * 12 + 2 - 12 + 2));
    EXPECT_EQ(positionsOf(after, "tok0000000"), std::vector<qint32> {});
    EXPECT_EQ(positionsOf(after, "tok0000005"), (std::vector<qint32> {notes - 1}));
    EXPECT_EQ(positionsOf(after, "tok0000013"), (std::vector<qint32> {0}));
    EXPECT_EQ(positionsOf(after, "new"), (std::vector<qint32> {notes - 1}));
    EXPECT_EQ(positionsOf(after, "shared").size(), size_t(notes - 1));
    std::vector<qint32> odd;
    for (int i = 2; i < notes; i += 2)
        odd.push_back(i - 1);
    EXPECT_EQ(positionsOf(after, "odd"), odd);
    // Into an index with no notes yet, or out of one, either side as it is.
    EXPECT_EQ(tokens(BodyTermIndex::merged(BodyTermIndex(), nullptr, one, 4)), tokens(one));
    EXPECT_EQ(tokens(BodyTermIndex::merged(one, nullptr, BodyTermIndex(), 4)), tokens(one));
    for (const int threads : {1, 4}) {
        EXPECT_EQ(found(one.holding("0012345", notes, threads)), (std::set<qint32> {12345 / 12}));
        EXPECT_EQ(found(one.holding("dd", notes, threads)).size(), size_t(notes / 2));
        EXPECT_EQ(found(one.holding("tok00000", notes, threads)).size(), 9u);
    }
}

// A vault of a few thousand notes whose titles, tags, file names and folders vary: a query of words is answered
// from the terms of each field, the notes read one by one only for a folder or tag filter and only where the words
// are, and what passes with which tier is what reading every note gives; also after titles and tags change.
TEST(NotesSearchIndex, AQueryOfWordsReadsOnlyTheNotesItsTermsPass)
{
    const QStringList words = {QStringLiteral("plan"), QStringLiteral("Invoice"), QStringLiteral("café"),
        QStringLiteral("review"), QStringLiteral("garden"), QStringLiteral("ledger")};
    const QStringList folders
        = {QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Work/Deep"), QStringLiteral("dictations")};
    QRandomGenerator rng(4321);
    const auto word = [&] { return words[int(rng.bounded(words.size()))]; };
    const auto make = [&](int i) {
        VaultDoc d = note(i, body(rng) + u' ' + word(), folders[int(rng.bounded(folders.size()))]);
        d.title = word() + QStringLiteral(" %1").arg(i);
        d.filenameStem = rng.bounded(4) == 0 ? QStringLiteral("file-") + word() : d.title;
        d.tags = {word().toLower()};
        if (rng.bounded(3) == 0)
            d.tags << QStringLiteral("Ledger");
        d.isLocked = rng.bounded(50) == 0;
        if (rng.bounded(40) == 0)
            d.origin = QStringLiteral("dictation");
        return d;
    };
    VaultDocs docs;
    for (int i = 0; i < 3000; ++i)
        docs << make(i);
    const struct {
        QString query;
        std::optional<QString> folder;
    } queries[] = {
        {QStringLiteral("plan"), std::nullopt}, {QStringLiteral("CAFE 42"), std::nullopt},
        {QStringLiteral("invoice 1234"), std::nullopt},
        {QStringLiteral("file-garden"), std::nullopt}, // only in file names
        {QStringLiteral("ledger review"), std::nullopt}, {QStringLiteral("absent"), std::nullopt},
        {QStringLiteral("garden 7"), QStringLiteral("work")}, {QStringLiteral("plan tag:ledger"), std::nullopt},
        {QStringLiteral("tag:plan"), std::nullopt}, // no words: every note is read for its tags
    };
    const auto check = [&](const NotesSearchIndex& index, const std::string& when) {
        for (const auto& q : queries) {
            for (const NoteSortMode mode : {NoteSortMode::relevance, NoteSortMode::title}) {
                const std::string label = when + " / " + q.query.toStdString() + " / " + std::to_string(int(mode));
                const NotesSearchIndex::RankPlan plan(q.query, q.folder, mode);
                NotesSearchIndex::Passing read;
                QByteArray unpacked;
                for (qsizetype i = 0; i < index.entries().size(); ++i) {
                    if (const auto tier = plan.tier(index.entries()[i], index.docs()[i], unpacked)) {
                        read.at.push_back(qint32(i));
                        read.tiers.push_back(*tier);
                    }
                }
                const NotesSearchIndex::Passing passed = index.passing(q.query, q.folder, mode);
                EXPECT_EQ(passed.at, read.at) << label;
                EXPECT_EQ(passed.tiers, read.tiers) << label;
                if (plan.terms.isEmpty())
                    continue;
                // Without a folder or tag filter no note is read; with one, only those holding every word.
                QStringList terms;
                for (const QByteArray& t : plan.terms)
                    terms << QString::fromUtf8(t);
                const NotesSearchIndex::Passing unscoped = index.passing(terms.join(u' '), std::nullopt, mode);
                EXPECT_EQ(passed.read, q.folder || !plan.tags.isEmpty() ? qint64(unscoped.at.size()) : 0) << label;
            }
        }
    };
    NotesSearchIndex index(docs, nullptr);
    check(index, "built");
    // Titles, tags and file names changed in place, a note added and one removed: the kept terms answer the same.
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 20; ++k) {
            VaultDoc& d = docs[int(rng.bounded(docs.size()))];
            d.title = word() + QStringLiteral(" retitled");
            d.tags = {word().toLower()};
            d.filenameStem = QStringLiteral("file-") + word();
        }
        if (round == 1) {
            docs.removeAt(5);
            docs.insert(100, make(5000));
        }
        const NotesSearchIndex kept(docs, &index);
        const NotesSearchIndex fresh(docs, nullptr);
        EXPECT_EQ(tokens(*kept.shortTerms()), tokens(*fresh.shortTerms())) << "round " << round;
        check(kept, "round " + std::to_string(round));
        index = kept;
    }
}
