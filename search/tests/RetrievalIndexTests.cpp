#include "graph/GraphExport.h"
#include "graph/GraphIndexController.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "platform/files/AtomicFile.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "search/NoteRetrieval.h"
#include "search/RetrievalIndex.h"
#include "testing/TestEnv.h"
#include "testing/WrittenBytes.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultContainment.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cctype>
#include <malloc.h>
#include <numeric>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

VaultDoc digestNote(const QString& relPath, const QString& body)
{
    VaultDoc d;
    d.path = QStringLiteral("/V/") + relPath;
    d.title = relPath.section(u'.', 0, 0);
    d.setBodyText(body);
    return d;
}

// `notes` notes under `root`, each of `words` words no other note holds: an index of a known, large size.
VaultDocs distinctWordNotes(const QString& root, int notes, int words)
{
    VaultDocs docs;
    for (int i = 0; i < notes; ++i) {
        QString body;
        for (int w = 0; w < words; ++w)
            body += QStringLiteral("word%1x%2 ").arg(i).arg(w);
        VaultDoc d = digestNote(QStringLiteral("n%1.md").arg(i), body);
        d.path = root + QStringLiteral("/n%1.md").arg(i);
        docs << d;
    }
    return docs;
}

// A note written into the vault as another program would, and a file's bytes (none where it cannot be read).
void writeInto(const QString& root, const QString& name, const QByteArray& text)
{
    QFile f(root + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(RetrievalHash, IsFnv1a64InSixteenHexDigits)
{
    EXPECT_EQ(RetrievalHash::fnv1a64(QString()), QStringLiteral("cbf29ce484222325"));
    EXPECT_EQ(RetrievalHash::fnv1a64(QStringLiteral("abc")), QStringLiteral("e71fa2190541574b"));
    // A digest's fingerprint and size are those of the body's UTF-8 bytes, as the stored files have them.
    const QString body = QStringLiteral("Zürich \U0001F389 café");
    const auto built = RetrievalIndexBuilder::build(
        {digestNote(QStringLiteral("z.md"), body)}, QStringLiteral("/V"), 1, QStringLiteral("t"), std::nullopt);
    ASSERT_EQ(built.index.digests.size(), 1);
    EXPECT_EQ(built.index.digests[0].contentHash, QStringLiteral("b56b859fd8c19ac6"));
    EXPECT_EQ(built.index.digests[0].contentHash, RetrievalHash::fnv1a64(body));
    EXPECT_EQ(built.index.digests[0].byteCount, 18);
    EXPECT_EQ(built.index.digests[0].seedExcerpt, body);
}

// The metadata's fingerprint, made from the fields as they stand, is that of the text they join into.
TEST(RetrievalIndexBuilder, TheMetadataFingerprintIsThatOfItsText)
{
    VaultDoc plain = digestNote(QStringLiteral("a.md"), QStringLiteral("body"));
    VaultDoc full = plain;
    full.folder = QStringLiteral("Zürich/Notes");
    full.project = QStringLiteral("Ärger");
    full.created = QStringLiteral("2024-05-01");
    full.tags = {QStringLiteral("zeta"), QStringLiteral("Émile"), QStringLiteral("alpha"), QStringLiteral("\U0001F389")};
    full.people = {QStringLiteral("Bo"), QStringLiteral("Al")};
    VaultDoc emptyCreated = plain;
    emptyCreated.created = QString();
    VaultDoc loneHalves = plain;
    loneHalves.title = QStringLiteral("end ") + QChar(0xD83D);
    loneHalves.project = QChar(0xDE80) + QStringLiteral(" start");
    VaultDoc emptyParts = plain;
    emptyParts.title.clear();
    emptyParts.tags = {QString(), QString()};
    const struct {
        const char* what;
        const VaultDoc& doc;
        QString path;
    } cases[] = {{"plain", plain, QStringLiteral("a.md")}, {"every field", full, QStringLiteral("Zürich/Notes/a.md")},
        {"created empty", emptyCreated, QStringLiteral("a.md")}, {"lone surrogates", loneHalves, QStringLiteral("a.md")},
        {"empty parts", emptyParts, QString()}};
    for (const auto& c : cases) {
        EXPECT_EQ(RetrievalHash::hex(RetrievalIndexBuilder::metadataHash(c.doc, c.path)),
            RetrievalHash::fnv1a64(RetrievalIndexBuilder::metadataText(c.doc, c.path)))
            << c.what;
    }
    EXPECT_EQ(RetrievalHash::hex(0x0123456789abcdefull), QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(RetrievalHash::hex(0), QStringLiteral("0000000000000000"));
}

TEST(RetrievalIndexBuilder, TermsAreFoldedDistinctSortedWithoutStopWordsAndCapped)
{
    EXPECT_EQ(NoteRetrieval::stopwords().size(), 117);
    EXPECT_EQ(RetrievalIndexBuilder::terms(QStringLiteral("The Café, the CAFE and a 2nd-floor x!")),
        (QStringList {QStringLiteral("2nd"), QStringLiteral("cafe"), QStringLiteral("floor"), QStringLiteral("x")}));
    QStringList many;
    for (int i = 0; i < 401; ++i)
        many << QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0'));
    const QStringList capped = RetrievalIndexBuilder::terms(many.join(u' '));
    ASSERT_EQ(capped.size(), 400);
    EXPECT_EQ(capped.last(), QStringLiteral("w399"));
    // Stop words that sort first take no place of the 400.
    EXPECT_EQ(RetrievalIndexBuilder::terms(QStringLiteral("a about and ") + many.join(u' ')), capped);
    EXPECT_EQ(RetrievalIndexBuilder::seedExcerpt(QStringLiteral("\t line one\nline two  ")),
        QStringLiteral("line one line two"));
    EXPECT_EQ(RetrievalIndexBuilder::seedExcerpt(QStringLiteral("e\u0301").repeated(300)).size(), 440);
}

TEST(RetrievalIndexBuilder, ReusesRefreshesOrRebuildsByFingerprint)
{
    VaultDoc a = digestNote(QStringLiteral("a.md"), QStringLiteral("alpha body"));
    a.tags = QStringList {QStringLiteral("x"), QStringLiteral("y")};
    const VaultDoc b = digestNote(QStringLiteral("b.md"), QStringLiteral("beta body"));
    const VaultDoc c = digestNote(QStringLiteral("c.md"), QStringLiteral("gamma"));
    const auto first
        = RetrievalIndexBuilder::build({c, a, b}, QStringLiteral("/V"), 3, QStringLiteral("t"), std::nullopt);
    EXPECT_EQ(first.rebuiltCount, 3);
    ASSERT_EQ(first.index.digests.size(), 3);
    EXPECT_EQ(first.index.digests[0].path, QStringLiteral("a.md"));

    VaultDoc reordered = a;
    reordered.tags = QStringList {QStringLiteral("y"), QStringLiteral("x")}; // same set: same metadata
    VaultDoc retitled = b;
    retitled.title = QStringLiteral("Beta");
    VaultDoc rewritten = c;
    rewritten.setBodyText(QStringLiteral("delta"));
    const auto second = RetrievalIndexBuilder::build(
        {reordered, retitled, rewritten, reordered}, QStringLiteral("/V"), 4, QStringLiteral("t2"), first.index);
    EXPECT_EQ(second.reusedCount, 1);
    EXPECT_EQ(second.refreshedCount, 1);
    EXPECT_EQ(second.rebuiltCount, 1);
    EXPECT_EQ(second.index.digests[1].title, QStringLiteral("Beta"));
    EXPECT_EQ(second.index.digests[1].terms, first.index.digests[1].terms);
    EXPECT_EQ(second.index.digests[2].terms, QStringList {QStringLiteral("delta")});
}

TEST(RetrievalIndex, WritesSortedKeysAndDecodesStrictly)
{
    VaultDoc a = digestNote(QStringLiteral("a.md"), QStringLiteral("alpha"));
    a.created = QStringLiteral("2024-05-01");
    const RetrievalIndex index
        = RetrievalIndexBuilder::build({a}, QStringLiteral("/V"), 7, QStringLiteral("t"), {}).index;
    const QByteArray json = index.json();
    EXPECT_TRUE(json.startsWith(R"({"digests":[{"byte_count":5,"content_hash":")")) << json.toStdString();
    EXPECT_TRUE(json.contains(R"("created":"2024-05-01","folder":"","metadata_hash":")"));
    EXPECT_TRUE(json.endsWith(R"("generated_at":"t","schema":1,"sequence":7})"));
    EXPECT_EQ(RetrievalIndex::decode(json), index);
    EXPECT_FALSE(RetrievalIndex::decode(QByteArray(json).replace(R"("schema":1,)", "")));
    EXPECT_FALSE(RetrievalIndex::decode(QByteArray(json).replace(R"("byte_count":5)", R"("byte_count":"5")")));
}

// The file is written without a document tree; readers of it get the bytes Qt's compact writer gives.
TEST(RetrievalIndex, WritesTheBytesOfQtsCompactWriter)
{
    const QString odd = QStringLiteral("quote\" back\\ tab\t nl\n bell\x07 ü 日本 ") + QChar(0xD83D) + QChar(0xDE80)
        + QStringLiteral(" lone ") + QChar(0xDC00);
    RetrievalIndex index;
    index.sequence = 1234567890123;
    index.generatedAt = QStringLiteral("2024-05-01T09:30:00Z");
    index.digests << NoteDigest {QStringLiteral("a/b.md"), odd, QStringLiteral("a"), QStringLiteral("2024-05-01"),
        5000000000, QStringLiteral("00ff"), QStringLiteral("ee11"), {QStringLiteral("alpha"), odd}, odd};
    index.digests << NoteDigest {
        QStringLiteral("c.md"), QString(), QString(), std::nullopt, 0, QString(), QString(), {}, QString()};
    QJsonArray list;
    for (const NoteDigest& d : index.digests) {
        QJsonObject o {{QStringLiteral("path"), d.path}, {QStringLiteral("title"), d.title},
            {QStringLiteral("folder"), d.folder}, {QStringLiteral("byte_count"), d.byteCount},
            {QStringLiteral("content_hash"), d.contentHash}, {QStringLiteral("metadata_hash"), d.metadataHash},
            {QStringLiteral("terms"), QJsonArray::fromStringList(d.terms)},
            {QStringLiteral("seed_excerpt"), d.seedExcerpt}};
        if (d.created)
            o.insert(QStringLiteral("created"), *d.created);
        list.append(o);
    }
    const QJsonObject top {{QStringLiteral("schema"), index.schema}, {QStringLiteral("sequence"), index.sequence},
        {QStringLiteral("generated_at"), index.generatedAt}, {QStringLiteral("digests"), list}};
    EXPECT_EQ(index.json(), QJsonDocument(top).toJson(QJsonDocument::Compact));
    EXPECT_EQ(RetrievalIndex::decode(index.json()), index);
    EXPECT_EQ(RetrievalIndex().json(), QByteArray(R"({"digests":[],"generated_at":"","schema":1,"sequence":0})"));
}

// The index is read without a document tree; whatever a file holds, the answer is the one Qt's parser gives.
TEST(RetrievalIndex, ReadsEveryFileAsQtsParserDoes)
{
    const QString odd = QStringLiteral("q\" b\\ t\t ü 日本 ") + QChar(0xD83D) + QChar(0xDE80) + QChar(0xDC00);
    RetrievalIndex index;
    index.sequence = 9;
    index.generatedAt = QStringLiteral("g");
    index.digests << NoteDigest {QStringLiteral("a.md"), odd, QStringLiteral("f"), QStringLiteral("2024-05-01"), 12,
        QStringLiteral("h1"), QStringLiteral("m1"), {QStringLiteral("alpha"), odd}, odd};
    index.digests << NoteDigest {
        QStringLiteral("b.md"), QString(), QString(), std::nullopt, 0, QString(), QString(), {}, QString()};
    const QByteArray written = index.json();
    const QByteArray d
        = R"({"byte_count":1,"content_hash":"c","folder":"","metadata_hash":"m","path":"p","seed_excerpt":"s","terms":["x"],"title":"t"})";
    const auto file
        = [](const QByteArray& digests, const QByteArray& rest = R"("generated_at":"g","schema":1,"sequence":2)") {
              return "{\"digests\":[" + digests + "]," + rest + "}";
          };
    const QList<std::pair<const char*, QByteArray>> cases {
        {"written", written},
        {"spaced",
            "\n { \"schema\" : 1 ,\r\n\t\"sequence\":2, \"generated_at\":\"g\", \"digests\" : [ " + d + " ] } \n"},
        {"other keys kept out",
            file(QByteArray(d).replace("\"title\"", R"("extra":{"a":[1,true,null,{"b":"\u00fc"}]},"title")"),
                R"("generated_at":"g","more":[-1.5e3],"schema":1,"sequence":2)")},
        {"escapes", file(QByteArray(d).replace(R"("t")", R"("\u00fc\/\b\f\n\r\t\"\\\ud83d\ude80")"))},
        {"number forms",
            file(QByteArray(d).replace("\"byte_count\":1", "\"byte_count\":1.0e1"),
                R"("generated_at":"g","schema":1.0,"sequence":-0)")},
        {"fractional count", file(QByteArray(d).replace("\"byte_count\":1", "\"byte_count\":1.5"))},
        {"created null", file(QByteArray(d).replace("\"folder\"", "\"created\":null,\"folder\""))},
        {"term not a string", file(QByteArray(d).replace(R"(["x"])", R"(["x",3])"))},
        {"key missing", file(QByteArray(d).replace(R"("path":"p",)", ""))},
        {"key twice", file(QByteArray(d).replace(R"("path":"p",)", R"("path":"p","path":"q",)"))},
        {"bad UTF-8", file(QByteArray(d).replace(R"("t")", "\"\xC3\x28\""))},
        {"raw control", file(QByteArray(d).replace(R"("t")", "\"a\x01\""))},
        {"bad escape", file(QByteArray(d).replace(R"("t")", R"("\x")"))},
        {"leading zero", file(d, R"("generated_at":"g","schema":01,"sequence":2)")},
        {"trailing bytes", written + "x"},
        {"cut short", written.left(written.size() - 3)},
        {"not an object", "[]"},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : cases) {
        const std::optional<RetrievalIndex> qt = RetrievalIndex::decodeWithQt(bytes);
        EXPECT_EQ(RetrievalIndex::decode(bytes), qt) << name;
    }
    EXPECT_EQ(RetrievalIndex::decode(written), index);
    EXPECT_TRUE(RetrievalIndex::decode(cases[2].second)); // the cases above are not all refusals
    EXPECT_TRUE(RetrievalIndex::decode(cases[3].second));
}

// A stored file the refresher reads digest by digest, in odd but valid forms or not valid at all, next to one new
// note: a digest the file holds validly is copied as it stands, and a file its reader does not take is read as Qt's
// parser reads it and written anew. A digest taken wrongly would be copied byte for byte, a valid one not taken
// written anew.
TEST(RetrievalRefresher, TakesOverAStoredDigestAsItStandsOnlyFromAValidFile)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-odd-stored"));
    VaultDoc kept = digestNote(QStringLiteral("a.md"), QStringLiteral("alpha words"));
    kept.path = root + QStringLiteral("/a.md");
    VaultDoc added = digestNote(QStringLiteral("b.md"), QStringLiteral("beta words"));
    added.path = root + QStringLiteral("/b.md");
    const RetrievalIndex first = RetrievalIndexBuilder::build({kept}, root, 1, QStringLiteral("t"), std::nullopt).index;
    const QByteArray written = first.json();
    const QString hash = first.digests[0].contentHash;
    const QByteArray content = "\"content_hash\":\"" + hash.toLatin1() + '"';
    const QByteArray escapedHash = "\"content_hash\":\"\\u00" + QByteArray::number(hash.at(0).unicode(), 16)
        + hash.mid(1).toLatin1() + '"';
    const auto with = [&](const QByteArray& from, const QByteArray& to) { return QByteArray(written).replace(from, to); };
    const struct {
        const char* what;
        QByteArray bytes;
        bool taken; // valid: the digest is copied as it stands
    } cases[] {
        {"as written", written, true},
        {"fingerprint escaped", with(content, escapedHash), true},
        {"key escaped", with("\"title\":", "\"ti\\u0074le\":"), true},
        {"title escaped", with("\"title\":\"a\"", "\"title\":\"\\u00fc\\n\""), true},
        {"term of other bytes", with("\"alpha\"", "\"\xC3\xBC\""), true},
        {"spaced", with(",\"path\"", " ,\n \"path\" "), true},
        {"title twice", with("\"title\":", "\"title\":\"x\",\"title\":"), false},
        {"folder twice", with("\"folder\":", "\"folder\":\"x\",\"folder\":"), false},
        {"opening twice", with("\"seed_excerpt\":", "\"seed_excerpt\":\"x\",\"seed_excerpt\":"), false},
        {"created twice", with("\"folder\":", "\"created\":\"x\",\"created\":\"y\",\"folder\":"), false},
        {"terms twice", with("\"terms\":", "\"terms\":[\"x\"],\"terms\":"), false},
        {"fingerprint twice", with(content, content + ",\"content_hash\":\"0000000000000000\""), false},
        {"term of bad bytes", with("\"alpha\"", "\"\xC3\x28\""), false},
        {"opening with a raw control", with("\"seed_excerpt\":\"", "\"seed_excerpt\":\"\x01"), false},
        {"title not a string", with("\"title\":\"a\"", "\"title\":1"), false},
        {"term not a string", with("\"alpha\"", "1"), false},
    };
    const VaultLockState plain = VaultLockState::plaintext();
    for (const auto& c : cases) {
        if (std::string(c.what) != "as written") {
            ASSERT_NE(c.bytes, written) << c.what; // each case changed the file
        }
        QDir().mkpath(root + QStringLiteral("/.tollvane"));
        ASSERT_TRUE(AtomicFile::write(RetrievalPersistPolicy::path(root), c.bytes).isOk()) << c.what;
        const std::optional<RetrievalIndex> decoded = RetrievalIndex::decode(c.bytes);
        QByteArray expected
            = RetrievalIndexBuilder::build({kept, added}, root, 2, QStringLiteral("t"), decoded).index.json();
        if (c.taken) {
            ASSERT_TRUE(decoded) << c.what;
            QByteArray anew;
            RetrievalIndex::appendDigest(anew, decoded->digests[0]);
            const qsizetype from = c.bytes.indexOf('{', 1);
            const QByteArray asStored = c.bytes.mid(from, c.bytes.lastIndexOf("],\"generated_at\"") - from);
            expected.replace(anew, asStored);
        }
        RetrievalRefresher refresher;
        EXPECT_TRUE(refresher.refresh({kept, added}, root, 2, QStringLiteral("t"), plain)) << c.what;
        EXPECT_EQ(fileBytes(RetrievalPersistPolicy::path(root)), expected) << c.what;
    }
}

TEST(RetrievalPersistPolicy, KeepsDigestsAgainstAnEmptyIndexAndLeavesNoPlainCopyWhileLocked)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval"));
    const RetrievalIndex full
        = RetrievalIndexBuilder::build({digestNote(QStringLiteral("a.md"), QStringLiteral("x"))}, root, 1, {}, {})
              .index;
    EXPECT_TRUE(RetrievalPersistPolicy::persist(full, root, std::nullopt, VaultLockState::plaintext()));
    EXPECT_FALSE(RetrievalPersistPolicy::persist(RetrievalIndex {}, root, std::nullopt, VaultLockState::plaintext()));
    EXPECT_EQ(RetrievalPersistPolicy::read(root, VaultLockState::plaintext()), full);

    const VaultLockState unlocked = VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x05')));
    EXPECT_TRUE(RetrievalPersistPolicy::persist(full, root, 1, unlocked));
    EXPECT_FALSE(RetrievalPersistPolicy::read(root, VaultLockState::plaintext()));
    EXPECT_EQ(RetrievalPersistPolicy::read(root, unlocked), full);
    // A sealed file stays while locked; a plain one left from before encryption goes.
    EXPECT_FALSE(RetrievalPersistPolicy::persist(full, root, 1, VaultLockState::locked()));
    EXPECT_TRUE(QFile::exists(RetrievalPersistPolicy::path(root)));
    EXPECT_TRUE(RetrievalPersistPolicy::persist(full, root, 1, VaultLockState::plaintext()));
    EXPECT_FALSE(RetrievalPersistPolicy::persist(full, root, 1, VaultLockState::locked()));
    EXPECT_FALSE(QFile::exists(RetrievalPersistPolicy::path(root)));
}

// A refresh that read the vault as plain before encryption was turned on must not write plain digests into the
// sealed vault after it: the write is skipped and the rebuild after the conversion makes the sealed one.
TEST(RetrievalPersistPolicy, AStateFromBeforeEncryptionWasTurnedOnWritesNothing)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-stale"));
    const RetrievalIndex full
        = RetrievalIndexBuilder::build({digestNote(QStringLiteral("a.md"), QStringLiteral("x"))}, root, 1, {}, {})
              .index;
    vaultcrypto::VaultCeremonyBarrier::ceremony(root, [&] {
        QDir().mkpath(root + QStringLiteral("/.tollvane"));
        QFile key(root + QStringLiteral("/.tollvane/vault-master-key.enc"));
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(QByteArray(104, 'k'));
    });
    EXPECT_FALSE(RetrievalPersistPolicy::persist(full, root, std::nullopt, VaultLockState::plaintext()));
    EXPECT_FALSE(QFile::exists(RetrievalPersistPolicy::path(root)));
    const VaultLockState unlocked = VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x05')));
    EXPECT_TRUE(RetrievalPersistPolicy::persist(full, root, std::nullopt, unlocked));
    EXPECT_EQ(RetrievalPersistPolicy::read(root, unlocked), full);
}

TEST(RetrievalPersistPolicy, ARefreshReusesTheStoredDigestsAndReplacesAnUnreadableFile)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-refresh"));
    VaultDocs docs {digestNote(QStringLiteral("a.md"), QStringLiteral("alpha words")),
        digestNote(QStringLiteral("b.md"), QStringLiteral("beta words"))};
    for (VaultDoc& d : docs)
        d.path = root + d.path.mid(2); // "/V/a.md" under the temporary root
    QDir().mkpath(root + QStringLiteral("/.tollvane"));
    QFile junk(RetrievalPersistPolicy::path(root));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("{not json");
    junk.close();

    ASSERT_TRUE(RetrievalPersistPolicy::refresh(docs, root, 4, QStringLiteral("t1"), VaultLockState::plaintext()));
    const auto first = RetrievalPersistPolicy::read(root, VaultLockState::plaintext());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->digests.size(), 2);
    EXPECT_EQ(first->digests[0].path, QStringLiteral("a.md"));
    EXPECT_EQ(first->sequence, 4);

    // Unchanged notes: nothing is written, not even a new time.
    const QDateTime writtenAt = QFileInfo(RetrievalPersistPolicy::path(root)).lastModified();
    EXPECT_FALSE(RetrievalPersistPolicy::refresh(docs, root, 5, QStringLiteral("t2"), VaultLockState::plaintext()));
    EXPECT_EQ(RetrievalPersistPolicy::read(root, VaultLockState::plaintext()), first);
    EXPECT_EQ(QFileInfo(RetrievalPersistPolicy::path(root)).lastModified(), writtenAt);
    // One note changed: its digest alone is made again, the others are kept whole.
    docs[1].setBodyText(QStringLiteral("beta words, edited"));
    ASSERT_TRUE(RetrievalPersistPolicy::refresh(docs, root, 5, QStringLiteral("t2"), VaultLockState::plaintext()));
    const auto second = RetrievalPersistPolicy::read(root, VaultLockState::plaintext());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->digests[0], first->digests[0]);
    EXPECT_NE(second->digests[1], first->digests[1]);
    EXPECT_EQ(second->generatedAt, QStringLiteral("t2"));
    // An empty scan leaves the stored digests.
    EXPECT_FALSE(RetrievalPersistPolicy::refresh({}, root, 6, QStringLiteral("t3"), VaultLockState::plaintext()));
    EXPECT_EQ(RetrievalPersistPolicy::read(root, VaultLockState::plaintext()), second);

    // Any other change the build would make is written, once: a retitled note, a note more or fewer, a stored
    // file that repeats a path.
    VaultDoc added = digestNote(QStringLiteral("c.md"), QStringLiteral("gamma"));
    added.path = root + QStringLiteral("/c.md");
    VaultDocs retitled = docs;
    retitled[0].title = QStringLiteral("Alpha");
    qint64 sequence = 6;
    for (const VaultDocs& changed : {retitled, docs + VaultDocs {added}, VaultDocs {docs[0]}}) {
        EXPECT_TRUE(RetrievalPersistPolicy::refresh(changed, root, ++sequence, "t", VaultLockState::plaintext()))
            << changed.size();
        EXPECT_FALSE(RetrievalPersistPolicy::refresh(changed, root, ++sequence, "t", VaultLockState::plaintext()))
            << changed.size();
        EXPECT_TRUE(RetrievalPersistPolicy::refresh(docs, root, ++sequence, "t", VaultLockState::plaintext()));
    }
    RetrievalIndex repeated = *RetrievalPersistPolicy::read(root, VaultLockState::plaintext());
    repeated.digests.insert(1, repeated.digests[0]);
    ASSERT_TRUE(RetrievalPersistPolicy::persist(repeated, root, std::nullopt, VaultLockState::plaintext()));
    EXPECT_TRUE(RetrievalPersistPolicy::refresh(docs, root, ++sequence, "t", VaultLockState::plaintext()));
    EXPECT_EQ(RetrievalPersistPolicy::read(root, VaultLockState::plaintext())->digests.size(), 2);
}

// The notes the index may read: a note behind a link to a file elsewhere is left out, the others kept in order; with
// every note inside, the list handed in is the one handed back (a copy is a vault's worth of entries per change).
TEST(RetrievalPersistPolicy, KeepsTheNotesInsideTheVaultWithoutCopyingTheList)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-inside"));
    const QString elsewhere = test::makeTempDir(QStringLiteral("retrieval-elsewhere"));
    VaultDocs docs;
    for (const QString& name : {QStringLiteral("a.md"), QStringLiteral("b.md"), QStringLiteral("c.md")}) {
        VaultDoc d = digestNote(name, QStringLiteral("words"));
        d.path = root + u'/' + name;
        QFile f(d.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        docs.append(d);
    }
    const VaultDocs all = VaultContainment::keepInside(docs, root);
    EXPECT_EQ(all.constData(), docs.constData());

    QFile outside(elsewhere + QStringLiteral("/secret.md"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    QFile::remove(docs[1].path);
    ASSERT_TRUE(QFile::link(outside.fileName(), docs[1].path));
    const VaultDocs kept = VaultContainment::keepInside(docs, root);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].path, docs[0].path);
    EXPECT_EQ(kept[1].path, docs[2].path);
}

// A refresh copies the stored digests it takes over as their bytes stand and makes only the changed ones: the file
// it writes is byte for byte the one a build over the decoded index writes, whatever the change.
TEST(RetrievalPersistPolicy, ARefreshWritesWhatTheWholeBuildWrites)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-splice"));
    const auto note = [&](const QString& name, const QString& body) {
        VaultDoc d = digestNote(name, body);
        d.path = root + u'/' + name;
        return d;
    };
    VaultDocs docs {note(QStringLiteral("a.md"), QStringLiteral("alpha words \"quoted\"")),
        note(QStringLiteral("b.md"), QStringLiteral("beta words")),
        note(QStringLiteral("Zürich/c.md"), QStringLiteral("Grüße aus Zürich, tab\there"))};
    const auto stored = [&] {
        QFile f(RetrievalPersistPolicy::path(root));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(RetrievalPersistPolicy::refresh(docs, root, 1, QStringLiteral("t0"), VaultLockState::plaintext()));
    VaultDocs edited = docs;
    edited[1].setBodyText(QStringLiteral("beta words, edited"));
    VaultDocs retitled = docs;
    retitled[2].title = QStringLiteral("Grüße");
    VaultDocs added = docs;
    added.insert(0, note(QStringLiteral("0.md"), QStringLiteral("first")));
    const VaultDocs removed {docs[0], docs[2]};
    qint64 sequence = 1;
    for (const VaultDocs& changed : {edited, retitled, added, removed, docs}) {
        const auto previous = RetrievalPersistPolicy::read(root, VaultLockState::plaintext());
        ASSERT_TRUE(previous);
        ++sequence;
        const QByteArray expected
            = RetrievalIndexBuilder::build(changed, root, sequence, QStringLiteral("t"), previous).index.json();
        ASSERT_TRUE(
            RetrievalPersistPolicy::refresh(changed, root, sequence, QStringLiteral("t"), VaultLockState::plaintext()))
            << changed.size();
        EXPECT_EQ(stored(), expected) << changed.size();
    }
}

// An index of several mebibytes is written as it is made, a stored digest's bytes at a time: the file of a refresh
// that crosses many pieces is still the whole build's, and the index's own pieces join into its text.
TEST(RetrievalPersistPolicy, ALargeIndexIsWrittenInPiecesThatJoinIntoTheBuildsText)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-large"));
    VaultDocs docs = distinctWordNotes(root, 3000, 60);
    ASSERT_TRUE(RetrievalPersistPolicy::refresh(docs, root, 1, QStringLiteral("t0"), VaultLockState::plaintext()));
    const auto previous = RetrievalPersistPolicy::read(root, VaultLockState::plaintext());
    ASSERT_TRUE(previous);
    const QByteArray whole = previous->json();
    ASSERT_GT(whole.size(), 3 << 20);
    QByteArray joined;
    qsizetype largest = 0;
    ASSERT_TRUE(previous->write([&](QByteArrayView piece) {
        joined.append(piece);
        largest = std::max(largest, piece.size());
        return true;
    }));
    EXPECT_EQ(joined, whole);
    EXPECT_LE(largest, (1 << 20) + 4096);

    docs[1500].setBodyText(QStringLiteral("edited in the middle"));
    const QByteArray expected
        = RetrievalIndexBuilder::build(docs, root, 2, QStringLiteral("t1"), previous).index.json();
    ASSERT_TRUE(RetrievalPersistPolicy::refresh(docs, root, 2, QStringLiteral("t1"), VaultLockState::plaintext()));
    QFile f(RetrievalPersistPolicy::path(root));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
}

// A refresh is stopped when the application quits: whenever the stop comes, the stored file is the one from
// before or the whole new index, never part of the digests, and no half-written file stays beside it. Over a vault
// with no index yet (the whole build) and over a stored one (the refresh in place).
TEST(RetrievalPersistPolicy, ARefreshStoppedAtAnyPointLeavesTheStoredFileAsItWas)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-stopped"));
    VaultDocs docs = distinctWordNotes(root, 1200, 80);
    const auto stored = [&]() -> std::optional<QByteArray> {
        QFile f(RetrievalPersistPolicy::path(root));
        return f.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(f.readAll()) : std::nullopt;
    };
    const auto leftovers = [&] {
        return QDir(root + QStringLiteral("/.tollvane"))
            .entryList(QDir::Files | QDir::Hidden)
            .filter(QRegularExpression(QStringLiteral("^(?!retrieval\\.json$)")));
    };
    VaultDocs edited = docs;
    edited[600].setBodyText(QStringLiteral("edited in the middle"));
    struct Case {
        const char* name;
        bool storedFirst;
    };
    for (const Case& c : {Case {"no index yet", false}, Case {"a stored index", true}}) {
        QDir(root + QStringLiteral("/.tollvane")).removeRecursively();
        if (c.storedFirst) {
            ASSERT_TRUE(
                RetrievalPersistPolicy::refresh(docs, root, 1, QStringLiteral("t0"), VaultLockState::plaintext()));
        }
        const std::optional<QByteArray> before = stored();
        const QByteArray whole = RetrievalIndexBuilder::build(
            edited, root, 2, QStringLiteral("t1"), before ? RetrievalIndex::decode(*before) : std::nullopt)
                                     .index.json();
        // The stop answers yes from its n-th question on, for every n until the refresh ends before asking it.
        bool finished = false;
        for (int n = 0; n < 1000 && !finished; ++n) {
            int asked = 0;
            const bool written = RetrievalPersistPolicy::refresh(
                edited, root, 2, QStringLiteral("t1"), VaultLockState::plaintext(), [&] { return asked++ >= n; });
            finished = asked <= n;
            if (finished) {
                EXPECT_TRUE(written) << c.name;
                EXPECT_EQ(stored(), whole) << c.name;
            } else {
                EXPECT_FALSE(written) << c.name << ", stopped at question " << n;
                EXPECT_EQ(stored(), before) << c.name << ", stopped at question " << n;
            }
            EXPECT_EQ(leftovers(), QStringList()) << c.name << ", stopped at question " << n;
        }
        EXPECT_TRUE(finished) << c.name;
    }
}

// The refresher's kept digests against a full pass over the same stored file, change after change: the same file
// each time, with only the bodies not seen before fingerprinted. A full pass again after a lock or a file written
// by anything else.
TEST(RetrievalRefresher, EachChangeWritesWhatAFullPassWritesAndFingerprintsOnlyNewBodies)
{
    const QString keptRoot = test::makeTempDir(QStringLiteral("retrieval-kept"));
    const QString freshRoot = test::makeTempDir(QStringLiteral("retrieval-fresh"));
    const auto under = [](const QString& root, VaultDocs docs) {
        for (VaultDoc& d : docs)
            d.path = root + d.path.mid(2); // "/V/a.md" under the root; the bodies stay shared
        return docs;
    };
    const auto stored = [](const QString& root) -> std::optional<QByteArray> {
        QFile f(RetrievalPersistPolicy::path(root));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    };
    const VaultDocs base {digestNote(QStringLiteral("a.md"), QStringLiteral("alpha words \"quoted\"")),
        digestNote(QStringLiteral("b.md"), QStringLiteral("beta words")),
        digestNote(QStringLiteral("Zürich/c.md"), QStringLiteral("Grüße aus Zürich, tab\there"))};
    VaultDocs edited = base;
    edited[1].setBodyText(QStringLiteral("beta words, edited"));
    VaultDocs retitled = edited;
    retitled[2].title = QStringLiteral("Grüße");
    retitled[0].tags = {QStringLiteral("new")};
    VaultDocs added = retitled;
    added.insert(0, digestNote(QStringLiteral("0.md"), QStringLiteral("first")));
    VaultDocs renamed = added;
    renamed[3].path = QStringLiteral("/V/Zürich/d.md");
    VaultDocs removed = renamed;
    removed.removeAt(2);
    VaultDocs reread = removed; // the same text read again into a body of its own
    reread[1].setBodyText(reread[1].bodyText());
    VaultDocs emptied = reread;
    emptied[0].setBodyText(QString());
    // Paths that differ only in letter case or in how a letter is composed name other notes.
    VaultDocs caseRenamed = emptied;
    caseRenamed[2].path = QStringLiteral("/V/Zürich/D.md");
    VaultDocs recomposed = caseRenamed;
    recomposed[2].path = QStringLiteral("/V/Zu\u0308rich/D.md");
    VaultDocs backToBase = base;

    const VaultLockState plain = VaultLockState::plaintext(), locked = VaultLockState::locked();
    const struct {
        const char* what;
        const VaultDocs& docs;
        const VaultLockState& state;
        bool kept;
        qsizetype fingerprinted;
    } steps[] = {
        {"first", base, plain, false, 3},
        {"unchanged", base, plain, true, 0},
        {"body edited", edited, plain, true, 1},
        {"title and tags", retitled, plain, true, 0},
        {"added", added, plain, true, 1},
        {"renamed", renamed, plain, true, 1},
        {"removed", removed, plain, true, 0},
        {"same text, new body", reread, plain, true, 1},
        {"emptied", emptied, plain, true, 1},
        {"renamed by letter case", caseRenamed, plain, true, 1},
        {"renamed to another composition", recomposed, plain, true, 1},
        {"locked", emptied, locked, false, 0},
        {"unlocked again", backToBase, plain, false, 3},
        {"after the lock", backToBase, plain, true, 0},
    };
    RetrievalRefresher refresher;
    qint64 sequence = 0;
    for (const auto& step : steps) {
        // The full pass starts from the file the refresher left.
        QFile::remove(RetrievalPersistPolicy::path(freshRoot));
        if (const auto before = stored(keptRoot)) {
            QDir().mkpath(freshRoot + QStringLiteral("/.tollvane"));
            QFile f(RetrievalPersistPolicy::path(freshRoot));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*before);
        }
        ++sequence;
        const bool fresh = RetrievalPersistPolicy::refresh(
            under(freshRoot, step.docs), freshRoot, sequence, QStringLiteral("t"), step.state);
        const bool kept
            = refresher.refresh(under(keptRoot, step.docs), keptRoot, sequence, QStringLiteral("t"), step.state);
        EXPECT_EQ(kept, fresh) << step.what;
        EXPECT_EQ(stored(keptRoot), stored(freshRoot)) << step.what;
        EXPECT_EQ(refresher.lastWasKept(), step.kept) << step.what;
        if (step.state.kind() != VaultLockState::Case::locked) {
            EXPECT_EQ(refresher.lastBodiesFingerprinted(), step.fingerprinted) << step.what;
        }
    }

    // A file written by anything else, or another vault, is read again whole.
    const VaultDocs other = under(keptRoot, edited);
    ASSERT_TRUE(RetrievalPersistPolicy::refresh(other, keptRoot, ++sequence, QStringLiteral("t"), plain));
    const auto outside = stored(keptRoot);
    EXPECT_FALSE(refresher.refresh(other, keptRoot, ++sequence, QStringLiteral("t"), plain));
    EXPECT_FALSE(refresher.lastWasKept());
    EXPECT_EQ(stored(keptRoot), outside);
    EXPECT_TRUE(refresher.refresh(under(freshRoot, added), freshRoot, ++sequence, QStringLiteral("t"), plain));
    EXPECT_FALSE(refresher.lastWasKept());
    EXPECT_EQ(refresher.lastBodiesFingerprinted(), 4);
}

// Paced, quick changes leave the file as the last write made it (or as the first refresh found it) until the wait
// ends, each refresh only handing its notes on; then one layout against the kept digests and one write bring the
// newest, byte for byte what a full pass over the same notes writes.
// Relocked, or written by anything else, before the wait ends, the held write writes nothing and the next refresh is
// a full pass.
TEST(RetrievalRefresher, ChangesWithinThePacingsWaitAreWrittenOnceWithTheNewestDigests)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-paced"));
    const QString freshRoot = test::makeTempDir(QStringLiteral("retrieval-paced-fresh"));
    const auto under = [](const QString& at, VaultDocs docs) {
        for (VaultDoc& d : docs)
            d.path = at + d.path.mid(2);
        return docs;
    };
    const auto stored = [](const QString& at) -> std::optional<QByteArray> {
        QFile f(RetrievalPersistPolicy::path(at));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    };
    const VaultDocs base {digestNote(QStringLiteral("a.md"), QStringLiteral("alpha words")),
        digestNote(QStringLiteral("b.md"), QStringLiteral("beta words")),
        digestNote(QStringLiteral("c.md"), QStringLiteral("gamma words"))};
    VaultDocs edited = base;
    edited[1].setBodyText(QStringLiteral("beta words, edited"));
    VaultDocs retitled = edited;
    retitled[2].title = QStringLiteral("Gamma");
    VaultDocs added = retitled;
    added.append(digestNote(QStringLiteral("d.md"), QStringLiteral("delta")));
    VaultDocs removed = added;
    removed.removeAt(0);
    VaultDocs editedAgain = removed;
    editedAgain[0].setBodyText(QStringLiteral("beta words, edited twice"));

    const auto never = [] { return false; };
    const VaultLockState plain = VaultLockState::plaintext();
    auto pacing = std::make_shared<SidecarWritePacing>(1); // a byte a second: every wait outlasts the test
    RetrievalRefresher refresher;
    refresher.setPacing(pacing);
    qint64 sequence = 0;
    ASSERT_TRUE(RetrievalPersistPolicy::refresh(under(root, base), root, ++sequence, QStringLiteral("t"), plain));
    EXPECT_FALSE(refresher.refresh(under(root, base), root, ++sequence, QStringLiteral("t"), plain));
    const auto first = stored(root);
    ASSERT_TRUE(first);
    const struct {
        const char* what;
        const VaultDocs& docs;
    } changes[] = {{"body edited", edited}, {"title", retitled}, {"added", added}, {"removed", removed},
        {"edited again", editedAgain}};
    for (const auto& change : changes) {
        EXPECT_FALSE(refresher.refresh(under(root, change.docs), root, ++sequence, QStringLiteral("t"), plain))
            << change.what;
        EXPECT_EQ(stored(root), first) << change.what;
        EXPECT_TRUE(refresher.lastWasKept()) << change.what;
        // The notes wait with the write, laid out once when it is due: no body is read for a change meanwhile.
        EXPECT_EQ(refresher.lastBodiesFingerprinted(), 0) << change.what;
        EXPECT_TRUE(refresher.holdsBack()) << change.what;
    }
    pacing->setRate(qint64(1) << 50);
    EXPECT_EQ(pacing->writeDue(never), 0);
    EXPECT_FALSE(refresher.holdsBack());
    ASSERT_TRUE(RetrievalPersistPolicy::refresh(
        under(freshRoot, editedAgain), freshRoot, sequence, QStringLiteral("t"), plain));
    EXPECT_EQ(stored(root), stored(freshRoot));
    // Going on from the file it wrote.
    EXPECT_FALSE(refresher.refresh(under(root, editedAgain), root, ++sequence, QStringLiteral("t"), plain));
    EXPECT_TRUE(refresher.lastWasKept());

    // Each time a change is held back first, then the wait ends after something else happened.
    const struct {
        const char* what;
        std::function<void()> meanwhile;
    } interrupted[] = {
        {"relocked", [] { vaultcrypto::VaultCryptoSession::setCurrent(VaultLockState::locked()); }},
        {"written by another",
            [&] {
                ASSERT_TRUE(
                    RetrievalPersistPolicy::refresh(under(root, base), root, ++sequence, QStringLiteral("x"), plain));
            }},
    };
    for (const auto& step : interrupted) {
        pacing->setRate(1);
        ASSERT_TRUE(refresher.refresh(under(root, edited), root, ++sequence, QStringLiteral("t"), plain)
            || refresher.holdsBack())
            << step.what;
        EXPECT_FALSE(refresher.refresh(under(root, added), root, ++sequence, QStringLiteral("t"), plain)) << step.what;
        ASSERT_TRUE(refresher.holdsBack()) << step.what;
        step.meanwhile();
        const auto before = stored(root);
        pacing->setRate(qint64(1) << 50);
        EXPECT_EQ(pacing->writeDue(never), 0) << step.what;
        EXPECT_EQ(stored(root), before) << step.what;
        vaultcrypto::VaultCryptoSession::reset();
        refresher.refresh(under(root, added), root, ++sequence, QStringLiteral("t"), plain);
        EXPECT_FALSE(refresher.lastWasKept()) << step.what;
    }
}

// From the kept digests too, a note behind a link to a file elsewhere gets no digest: the note linked at first, and
// the one whose file is replaced by a link and read again; the notes read as before are not looked up again.
TEST(RetrievalRefresher, LeavesOutANoteBehindALinkToAFileElsewhereChangeAfterChange)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-kept-inside"));
    const QString elsewhere = test::makeTempDir(QStringLiteral("retrieval-kept-elsewhere"));
    const auto file = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(file(elsewhere + QStringLiteral("/secret.md")));
    VaultDocs docs;
    for (const QString& name : {QStringLiteral("a.md"), QStringLiteral("b.md"), QStringLiteral("c.md")}) {
        VaultDoc d = digestNote(name, QStringLiteral("words of ") + name);
        d.path = root + u'/' + name;
        if (name != u"c.md") {
            ASSERT_TRUE(file(d.path));
        }
        docs.append(d);
    }
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/secret.md"), docs[2].path));
    const auto paths = [&] {
        QStringList out;
        const std::optional<RetrievalIndex> index = RetrievalPersistPolicy::read(root, VaultLockState::plaintext());
        for (const NoteDigest& d : index ? index->digests : QList<NoteDigest>())
            out << d.path;
        return out;
    };
    RetrievalRefresher refresher;
    qint64 sequence = 0;
    ASSERT_TRUE(refresher.refresh(docs, root, ++sequence, QStringLiteral("t"), VaultLockState::plaintext()));
    EXPECT_EQ(paths(), (QStringList {"a.md", "b.md"}));
    docs[0].setBodyText(QStringLiteral("edited"));
    ASSERT_TRUE(refresher.refresh(docs, root, ++sequence, QStringLiteral("t"), VaultLockState::plaintext()));
    EXPECT_TRUE(refresher.lastWasKept());
    EXPECT_EQ(paths(), (QStringList {"a.md", "b.md"}));
    QFile::remove(docs[1].path);
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/secret.md"), docs[1].path));
    docs[1].setBodyText(docs[1].bodyText()); // read again
    ASSERT_TRUE(refresher.refresh(docs, root, ++sequence, QStringLiteral("t"), VaultLockState::plaintext()));
    EXPECT_TRUE(refresher.lastWasKept());
    EXPECT_EQ(paths(), (QStringList {"a.md"}));
}

// The stored file cut short or written into by something else while a refresh copies digests out of it, the full
// pass's and the kept digests' alike: none of its bytes go to a new file (and the pages gone from under the copy do
// not bring the process down); the file stays as the change left it, and the next refresh writes what a full pass
// from it writes.
TEST(RetrievalRefresher, AStoredFileChangedUnderTheCopyIsNotWrittenFrom)
{
    const VaultLockState plain = VaultLockState::plaintext();
    const auto stored = [](const QString& root) {
        QFile f(RetrievalPersistPolicy::path(root));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const struct {
        const char* what;
        void (*change)(const QString& path);
    } changes[] = {
        {"cut short",
            [](const QString& path) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                ASSERT_TRUE(f.resize(64));
            }},
        {"written over in place",
            [](const QString& path) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                ASSERT_TRUE(f.seek(f.size() - (1 << 20)));
                ASSERT_EQ(f.write(QByteArray(64, 'x')), 64);
            }},
    };
    for (const auto& c : changes) {
        for (const bool kept : {false, true}) {
            const std::string what = std::string(c.what) + (kept ? ", kept digests" : ", full pass");
            const QString root = test::makeTempDir(QStringLiteral("retrieval-changed-under"));
            const QString freshRoot = test::makeTempDir(QStringLiteral("retrieval-changed-under-fresh"));
            const VaultDocs base = distinctWordNotes(root, 3000, 60); // pieces of the write past the first
            ASSERT_TRUE(RetrievalPersistPolicy::refresh(base, root, 1, QStringLiteral("t"), plain));
            ASSERT_GT(stored(root).size(), 3 << 20);
            VaultDocs edited = base;
            edited[0].setBodyText(QStringLiteral("edited at the start"));
            RetrievalRefresher refresher;
            if (kept) {
                ASSERT_FALSE(refresher.refresh(base, root, 2, QStringLiteral("t"), plain));
            }
            // Changed once the new file is being made beside it, between two of its pieces.
            const QString path = RetrievalPersistPolicy::path(root);
            bool changed = false;
            const auto changeWhileWriting = [&] {
                if (!changed
                    && !QDir(QFileInfo(path).absolutePath())
                            .entryList({"*.tmp"}, QDir::Files | QDir::Hidden)
                            .isEmpty()) {
                    changed = true;
                    c.change(path);
                }
                return false;
            };
            const bool wrote = kept
                ? refresher.refresh(edited, root, 3, QStringLiteral("t"), plain, changeWhileWriting)
                : RetrievalPersistPolicy::refresh(edited, root, 3, QStringLiteral("t"), plain, changeWhileWriting);
            ASSERT_TRUE(changed) << what;
            EXPECT_FALSE(wrote) << what;
            const QByteArray left = stored(root);
            if (std::string(c.what) == "cut short") {
                EXPECT_EQ(left.size(), 64) << what;
            } else {
                EXPECT_TRUE(left.contains(QByteArray(64, 'x'))) << what;
            }

            // The full pass starts from the file as the change left it.
            QDir().mkpath(freshRoot + QStringLiteral("/.tollvane"));
            ASSERT_TRUE(QFile::copy(path, RetrievalPersistPolicy::path(freshRoot)));
            VaultDocs moved = edited;
            for (VaultDoc& d : moved)
                d.path = freshRoot + d.path.mid(root.size());
            ASSERT_TRUE(RetrievalPersistPolicy::refresh(moved, freshRoot, 4, QStringLiteral("t"), plain));
            EXPECT_TRUE(kept ? refresher.refresh(edited, root, 4, QStringLiteral("t"), plain)
                             : RetrievalPersistPolicy::refresh(edited, root, 4, QStringLiteral("t"), plain))
                << what;
            EXPECT_EQ(stored(root), stored(freshRoot)) << what;
        }
    }
}

// A change held back by the files' pace is written at quit, both files, and the launch after it finds them current
// and writes neither: left out at quit, the next launch over a large vault wrote both whole with nothing changed.
TEST(RetrievalRefresher, AQuitWritesWhatThePaceHeldBackAndTheNextLaunchWritesNothing)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-quit"));
    const auto write = [&](const QString& name, const QByteArray& text) { writeInto(root, name, text); };
    const auto bytes = fileBytes;
    const QString graph = GraphPersistPolicy::graphPath(root);
    const QString digests = RetrievalPersistPolicy::path(root);
    const auto launch = [&](GraphIndexController& controller) {
        auto refresher = std::make_shared<RetrievalRefresher>();
        refresher->setPacing(controller.sidecarPacing());
        controller.setAfterRebuild([refresher](const VaultDocs& docs, const QString& at, qint64 sequence,
                                       const QString& generatedAt, const VaultLockState& state,
                                       const std::function<bool()>& cancelled) {
            refresher->refresh(docs, at, sequence, generatedAt, state, cancelled);
        });
        controller.start();
    };
    write("Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    write("Notes.md", "---\ntitle: Notes\n---\nNothing linked yet\n");
    {
        GraphIndexController controller([root] { return std::optional<QString>(root); });
        launch(controller);
        ASSERT_TRUE(test::waitFor([&] { return QFile::exists(graph) && QFile::exists(digests); }));
        controller.setGraphWriteRate(1); // a byte a second: every wait outlasts the test
        write("Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]], zebra\n");
        VaultChangeSequence::announce();
        ASSERT_TRUE(test::waitFor([&] { return controller.graphGeneration() == 2; }));
        ASSERT_FALSE(bytes(graph).contains("\"relation\":\"references\""));
        ASSERT_FALSE(bytes(digests).contains("\"zebra\""));
        controller.stop();
        EXPECT_TRUE(bytes(graph).contains("\"relation\":\"references\""));
        EXPECT_TRUE(bytes(digests).contains("\"zebra\""));
    }
    const auto stamp = [](const QString& path) { return QFileInfo(path).fileTime(QFileDevice::FileModificationTime); };
    const QDateTime graphWritten = stamp(graph), digestsWritten = stamp(digests);
    test::waitFor([] { return false; }, 20); // past the file system's time resolution
    GraphIndexController next([root] { return std::optional<QString>(root); });
    launch(next);
    ASSERT_TRUE(test::waitFor([&] { return next.graphGeneration() == 1; }));
    next.stop();
    EXPECT_EQ(stamp(graph), graphWritten);
    EXPECT_EQ(stamp(digests), digestsWritten);
}

// At a million notes rebuilding the graph and comparing it with its file took longer than a short launch lasts, and
// the copilot's digests came after it: a note stayed out of them through every launch quit that soon, each quit with
// no time for the files. Here a launch lasts as long as one file's work: the step (the digests) waits for the quit
// once the launch has opened the graph's file, to compare or to write it. Launch after launch the files catch up,
// whether the note was written with the program closed or the pace still held its writes at a quit.
TEST(RetrievalRefresher, ARowOfLaunchesTooShortForBothFilesEndsWithBothHoldingTheNote)
{
    struct Case {
        const char* what;
        bool whileOpen; // written during a launch, whose quit finds the pace holding both writes
    };
    const Case cases[] = {{"written with the program closed", false}, {"written while open, held at the quit", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString root = test::makeTempDir(QStringLiteral("retrieval-short-launches"));
        const auto write = [&](const QString& name, const QByteArray& text) { writeInto(root, name, text); };
        const auto bytes = fileBytes;
        const QString graph = GraphPersistPolicy::graphPath(root);
        const QString digests = RetrievalPersistPolicy::path(root);
        const auto refreshing = [](GraphIndexController& controller, std::function<bool()> spent) {
            auto refresher = std::make_shared<RetrievalRefresher>();
            refresher->setPacing(controller.sidecarPacing());
            auto waiting = std::make_shared<std::atomic<bool>>(false);
            controller.setAfterRebuild(
                [refresher, spent, waiting](const VaultDocs& docs, const QString& at, qint64 sequence,
                    const QString& generatedAt, const VaultLockState& state, const std::function<bool()>& cancelled) {
                    if (spent && spent()) {
                        *waiting = true;
                        QDeadlineTimer deadline(test::scaledMs(20000)); // bounded, so a fault fails the test
                        while (!cancelled() && !deadline.hasExpired())
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        return;
                    }
                    refresher->refresh(docs, at, sequence, generatedAt, state, cancelled);
                },
                QStringLiteral("retrieval.json"));
            return waiting;
        };
        write("Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
        write("Notes.md", "---\ntitle: Notes\n---\nNothing linked yet\n");
        const QByteArray note
            = "---\ntitle: Outside\n---\nSee [[Plan]], the note the files must catch up with: quokka\n";
        {
            GraphIndexController first([root] { return std::optional<QString>(root); });
            refreshing(first, {});
            first.start();
            ASSERT_TRUE(test::waitFor([&] { return first.graphGeneration() == 1 && QFile::exists(digests); }));
            if (c.whileOpen) {
                first.setGraphWriteRate(1); // a byte a second: both writes are held past the quit
                write("Outside.md", note);
                VaultChangeSequence::announce();
                ASSERT_TRUE(test::waitFor([&] { return first.graphGeneration() == 2; }));
                ASSERT_TRUE(first.sidecarPacing()->holds(QStringLiteral("graph.json")));
                first.setQuitBudget(0);
            }
            first.stop();
        }
        if (!c.whileOpen)
            write("Outside.md", note);
        ASSERT_FALSE(bytes(graph).contains("Outside.md"));
        ASSERT_FALSE(bytes(digests).contains("quokka"));

        for (int run = 0; run < 4; ++run) {
            SCOPED_TRACE(run);
            const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            const QByteArray hidden = QFile::encodeName(root + "/.tollvane");
            ASSERT_GE(::inotify_add_watch(watch, hidden.constData(), IN_OPEN | IN_MOVED_TO), 0);
            // Whether the graph's file was opened or replaced since the launch began.
            auto opened = std::make_shared<std::atomic<bool>>(false);
            const auto graphOpened = [watch, opened] {
                alignas(inotify_event) char buffer[4096];
                for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
                    for (char* at = buffer; at < buffer + n;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(at);
                        if (event->len && qstrcmp(event->name, "graph.json") == 0)
                            *opened = true;
                        at += sizeof(inotify_event) + event->len;
                    }
                return opened->load();
            };
            GraphIndexController controller([root] { return std::optional<QString>(root); });
            const auto waiting = refreshing(controller, graphOpened);
            controller.setQuitBudget(0);
            controller.start();
            // The quit comes once the launch's time is spent (the step waits for it), or once its rebuild is done.
            ASSERT_TRUE(test::waitFor([&] { return *waiting || controller.graphGeneration() == 1; }));
            controller.stop();
            ::close(watch);
        }
        EXPECT_TRUE(bytes(graph).contains("Outside.md"));
        EXPECT_TRUE(bytes(digests).contains("quokka"));

        // Caught up, a launch with all the time it needs writes neither file again.
        const auto stamp = [](const QString& path) {
            return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
        };
        const QDateTime graphWritten = stamp(graph), digestsWritten = stamp(digests);
        test::waitFor([] { return false; }, 20); // past the file system's time resolution
        GraphIndexController last([root] { return std::optional<QString>(root); });
        refreshing(last, {});
        last.start();
        ASSERT_TRUE(test::waitFor([&] { return last.graphGeneration() == 1; }));
        last.stop();
        EXPECT_EQ(stamp(graph), graphWritten);
        EXPECT_EQ(stamp(digests), digestsWritten);
    }
}

// A first pass cut short by a quit, then a pass of a new refresher (the next launch) over the notes: it goes on
// from the progress kept beside the file when that and the notes are as recorded, fingerprinting only the rest, and
// starts over otherwise; either way the file is the one a whole refresh writes (a resumed one with the time stamp and
// sequence of the pass it goes on from). Gone on with, the part the cut kept becomes the file itself: the two passes
// write it about once.
TEST(RetrievalRefresher, APassCutShortByAQuitIsGoneOnWithByTheNextOne)
{
    const VaultLockState plain = VaultLockState::plaintext();
    const QString part = QStringLiteral("/.tollvane/.tollvane-part-retrieval.json");
    const QString record = QStringLiteral("/.tollvane/retrieval-kept.json");
    const auto append = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bytes);
    };
    // The bytes this thread wrote, to any file.
    const auto written = [] { return test::writtenBytes(test::WrittenBy::thread); };
    const auto inode = [](const QString& path) {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const struct {
        const char* what;
        bool stored; // an older file of the notes is there (else the vault's first)
        std::function<void(const QString& root, VaultDocs& docs)> meanwhile;
        bool resumed;
        // Notes, in the file's order, the older file holds as they are now, and the time the quit comes when
        // asked (every 256 notes and at each piece the new file copies of the older one): it comes within the
        // write, within its copy, as it begins or before it.
        int unchangedFirst = 0;
        int quitAt = 3;
        bool partKept = true; // the cut leaves a part to go on with
    } cases[] = {
        {"as left, first file", false, {}, true},
        {"as left, over an older file", true, {}, true},
        {"as left, the older file's start kept in the new one", true, {}, true, 100},
        {"as left, cut within the copy of the older file's start", true, {}, true, 500, 4},
        {"as left, cut as the write begins", true, {}, true, 400, 3, false},
        {"as left, cut before the write begins", true, {}, true, 550, 3, false},
        {"a note changed before the point reached", true,
            [](const QString&, VaultDocs& docs) { docs[1].setBodyText(QStringLiteral("changed meanwhile")); }, false},
        {"a note added before the point reached", true,
            [](const QString& root, VaultDocs& docs) {
                VaultDoc d = digestNote(QStringLiteral("a.md"), QStringLiteral("new"));
                d.path = root + QStringLiteral("/a.md");
                docs.append(d);
            },
            false},
        {"the part longer than its record", true,
            [&](const QString& root, VaultDocs&) { append(root + part, QByteArray(5000, 'x')); }, true},
        {"the part shorter than its record", true,
            [&](const QString& root, VaultDocs&) {
                QFile f(root + part);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                ASSERT_TRUE(f.resize(f.size() / 2));
            },
            false},
        {"no record", true, [&](const QString& root, VaultDocs&) { QFile::remove(root + record); }, false},
        {"a garbage record", true,
            [&](const QString& root, VaultDocs&) { ASSERT_TRUE(AtomicFile::write(root + record, "{\"x\":").isOk()); },
            false},
        {"the file written by another meanwhile", true,
            [](const QString& root, VaultDocs& docs) {
                VaultDocs other = docs.mid(0, 3);
                ASSERT_TRUE(RetrievalPersistPolicy::refresh(other, root, 9, QStringLiteral("other"), VaultLockState::plaintext()));
            },
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString root = test::makeTempDir(QStringLiteral("retrieval-resume"));
        const QString freshRoot = test::makeTempDir(QStringLiteral("retrieval-resume-fresh"));
        VaultDocs docs = distinctWordNotes(root, 600, 40);
        if (c.stored) {
            // An older file: every third note since edited, so the new file leaves the old one's bytes there.
            std::vector<qsizetype> byPath(size_t(docs.size()));
            std::iota(byPath.begin(), byPath.end(), 0);
            std::sort(byPath.begin(), byPath.end(),
                [&](qsizetype a, qsizetype b) { return docs[a].path.toUtf8() < docs[b].path.toUtf8(); });
            VaultDocs older = docs;
            for (size_t i = size_t(c.unchangedFirst); i < byPath.size(); i += 3)
                older[byPath[i]].setBodyText(QStringLiteral("before ") + older[byPath[i]].bodyText());
            ASSERT_TRUE(RetrievalPersistPolicy::refresh(older, root, 1, QStringLiteral("t0"), plain));
        }
        int asked = 0;
        RetrievalRefresher first;
        first.setProgressStride(8 << 10);
        const qint64 writtenBefore = written();
        EXPECT_FALSE(first.refresh(docs, root, 2, QStringLiteral("t"), plain, [&] { return ++asked >= c.quitAt; }));
        qint64 passesWrote = written() - writtenBefore;
        ASSERT_EQ(asked, c.quitAt);
        ASSERT_TRUE(QFile::exists(root + record));
        EXPECT_EQ(QFileInfo(root + part).size() > 0, c.partKept);
        const ino_t keptInode = inode(root + part);
        if (c.meanwhile)
            c.meanwhile(root, docs);
        QDir().mkpath(freshRoot + QStringLiteral("/.tollvane"));
        ASSERT_TRUE(QFile::copy(RetrievalPersistPolicy::path(root), RetrievalPersistPolicy::path(freshRoot))
            || !QFile::exists(RetrievalPersistPolicy::path(root)));

        RetrievalRefresher next;
        next.setProgressStride(8 << 10);
        const qint64 nextBefore = written();
        EXPECT_TRUE(next.refresh(docs, root, 3, QStringLiteral("t2"), plain));
        passesWrote += written() - nextBefore;
        EXPECT_EQ(next.lastResumed(), c.resumed);
        if (c.resumed) {
            // Those past the quit and those since the last record.
            EXPECT_GT(next.lastBodiesFingerprinted(), 0);
            EXPECT_LT(next.lastBodiesFingerprinted(), 600 - first.lastBodiesFingerprinted() + 40);
            const qint64 size = QFileInfo(RetrievalPersistPolicy::path(root)).size();
            EXPECT_LT(passesWrote, size + size / 4) << "the new file written more than once";
            if (c.partKept) {
                EXPECT_EQ(inode(RetrievalPersistPolicy::path(root)), keptInode);
            }
        } else {
            EXPECT_GE(next.lastBodiesFingerprinted(), 600);
        }
        VaultDocs moved = docs;
        for (VaultDoc& d : moved)
            d.path = freshRoot + d.path.mid(root.size());
        ASSERT_TRUE(RetrievalPersistPolicy::refresh(moved, freshRoot, c.resumed ? 2 : 3,
            c.resumed ? QStringLiteral("t") : QStringLiteral("t2"), plain));
        EXPECT_EQ(fileBytes(RetrievalPersistPolicy::path(root)), fileBytes(RetrievalPersistPolicy::path(freshRoot)));
        EXPECT_FALSE(QFile::exists(root + part));
        EXPECT_FALSE(QFile::exists(root + record));
        // Gone on from the file it wrote, the refresher after it finds it current.
        EXPECT_FALSE(RetrievalRefresher().refresh(docs, root, 4, QStringLiteral("t3"), plain));
    }

    // Sealed or locked by the next launch, the vault keeps no plain progress of its notes.
    for (const VaultLockState& state :
        {VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x05'))), VaultLockState::locked()}) {
        const QString root = test::makeTempDir(QStringLiteral("retrieval-resume-sealed"));
        const VaultDocs docs = distinctWordNotes(root, 600, 40);
        int asked = 0;
        RetrievalRefresher first;
        first.setProgressStride(8 << 10);
        EXPECT_FALSE(first.refresh(docs, root, 1, QStringLiteral("t"), plain, [&] { return ++asked >= 3; }));
        ASSERT_TRUE(QFile::exists(root + part));
        RetrievalRefresher().refresh(docs, root, 2, QStringLiteral("t"), state);
        EXPECT_FALSE(QFile::exists(root + part));
        EXPECT_FALSE(QFile::exists(root + record));
    }
}

// A cold start makes every note's digest: each is made as the file is written, so the heap holds a piece of the
// file at a time, not every digest's bytes until the write (a large vault's peak at launch).
TEST(RetrievalRefresher, AColdRefreshHoldsAPieceOfTheNewFileAtATime)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-cold-heap"));
    const VaultDocs docs = distinctWordNotes(root, 4000, 300);
    const auto inUse = [] {
        const struct mallinfo2 m = ::mallinfo2();
        return qint64(m.uordblks + m.hblkhd);
    };
    RetrievalRefresher refresher;
    const qint64 before = inUse();
    qint64 peak = before;
    ASSERT_TRUE(refresher.refresh(docs, root, 1, QStringLiteral("t"), VaultLockState::plaintext(), [&] {
        peak = std::max(peak, inUse()); // asked at every piece the write takes
        return false;
    }));
    const qint64 fileBytes = QFileInfo(RetrievalPersistPolicy::path(root)).size();
    ASSERT_GT(fileBytes, 16 << 20);
    EXPECT_LT(peak - before, fileBytes / 4);
    EXPECT_EQ(RetrievalPersistPolicy::read(root, VaultLockState::plaintext())->digests.size(), 4000);
}

// A launch over an unchanged vault reads the stored file twice, its digests and then each in place: the second
// pass let no page go, so at a million notes the whole file stayed in memory beside the notes until it ended.
TEST(RetrievalRefresher, ARefreshOverACurrentFileHoldsAStretchOfItAtATime)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-current-mapped"));
    const VaultDocs docs = distinctWordNotes(root, 10000, 300);
    ASSERT_TRUE(RetrievalRefresher().refresh(docs, root, 1, QStringLiteral("t"), VaultLockState::plaintext()));
    const QString path = RetrievalPersistPolicy::path(root);
    const qint64 fileBytes = QFileInfo(path).size();
    ASSERT_GT(fileBytes, 40 << 20);
    // The pages of the file this process holds, over all its mappings of it.
    const auto resident = [&] {
        QFile maps(QStringLiteral("/proc/self/smaps"));
        if (!maps.open(QIODevice::ReadOnly))
            return qint64(-1);
        qint64 kB = 0;
        bool inFile = false;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            if (!line.isEmpty() && std::isxdigit(uchar(line[0])) && line.contains('-'))
                inFile = line.endsWith(path.toUtf8());
            else if (inFile && line.startsWith("Rss:"))
                kB += line.mid(4).trimmed().split(' ').first().toLongLong();
        }
        return kB * 1024;
    };
    qint64 peak = 0;
    int asked = 0;
    EXPECT_FALSE(RetrievalRefresher().refresh(docs, root, 2, QStringLiteral("t2"), VaultLockState::plaintext(), [&] {
        ++asked;
        peak = std::max(peak, resident());
        return false;
    }));
    ASSERT_GT(asked, 20);
    EXPECT_LT(peak, fileBytes / 2);
    EXPECT_EQ(RetrievalPersistPolicy::read(root, VaultLockState::plaintext())->generatedAt, QStringLiteral("t"));
}

// Digests laid out and held back by the pace, still to be made, then a note retitled before the wait ends: the
// write brings what a full pass over the newest notes writes.
TEST(RetrievalRefresher, ANoteRetitledWhileItsDigestWaitsToBeMadeIsWrittenAsAFullPassWritesIt)
{
    const QString root = test::makeTempDir(QStringLiteral("retrieval-held-made"));
    const QString freshRoot = test::makeTempDir(QStringLiteral("retrieval-held-made-fresh"));
    const auto under = [](const QString& at, VaultDocs docs) {
        for (VaultDoc& d : docs)
            d.path = at + d.path.mid(2);
        return docs;
    };
    const auto stored = [](const QString& at) -> std::optional<QByteArray> {
        QFile f(RetrievalPersistPolicy::path(at));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    };
    const VaultDocs base {digestNote(QStringLiteral("a.md"), QStringLiteral("alpha words \"quoted\"")),
        digestNote(QStringLiteral("Zürich/b.md"), QStringLiteral("Grüße aus Zürich, tab\there"))};
    VaultDocs retitled = base;
    retitled[1].title = QStringLiteral("Grüße");
    retitled[0].created = QStringLiteral("2024-05-01");
    const VaultLockState plain = VaultLockState::plaintext();
    auto pacing = std::make_shared<SidecarWritePacing>(1); // a byte a second: every wait outlasts the test
    pacing->holdsNewest(QStringLiteral("retrieval.json"), 1000);
    RetrievalRefresher refresher;
    refresher.setPacing(pacing);
    EXPECT_FALSE(refresher.refresh(under(root, base), root, 1, QStringLiteral("t"), plain));
    ASSERT_TRUE(refresher.holdsBack());
    EXPECT_EQ(refresher.lastBodiesFingerprinted(), 2);
    EXPECT_FALSE(refresher.refresh(under(root, retitled), root, 2, QStringLiteral("t"), plain));
    EXPECT_FALSE(stored(root));
    pacing->setRate(qint64(1) << 50);
    EXPECT_EQ(pacing->writeDue([] { return false; }), 0);
    ASSERT_TRUE(RetrievalPersistPolicy::refresh(under(freshRoot, retitled), freshRoot, 2, QStringLiteral("t"), plain));
    ASSERT_TRUE(stored(root));
    EXPECT_EQ(stored(root), stored(freshRoot));
}
