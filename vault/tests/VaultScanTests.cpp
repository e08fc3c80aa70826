#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "platform/settings/UserDefaults.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultIncrementalScan.h"
#include "vault/VaultLocation.h"
#include "vault/VaultScan.h"
#include "vault/VaultWalk.h"
#include "vault/tests/VaultFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tollvane;
using namespace tollvane::VaultLibrary;
using vaultcrypto::VaultLockState;

namespace {

QStringList titles(const VaultDocs& docs)
{
    QStringList out;
    for (const auto& d : docs)
        out << d.title;
    return out;
}

const VaultDoc* byStem(const VaultDocs& docs, const QString& stem)
{
    for (const auto& d : docs) {
        if (d.filenameStem == stem)
            return &d;
    }
    return nullptr;
}

} // namespace

TEST(VaultLocation, TrimsExpandsTheHomeFolderAndRefusesNothing)
{
    EXPECT_EQ(VaultLocation::root(QString()), std::nullopt);
    EXPECT_EQ(VaultLocation::root(QStringLiteral(" \t\n ")), std::nullopt);
    EXPECT_EQ(VaultLocation::root(QStringLiteral("~/Notes")), QDir::homePath() + QStringLiteral("/Notes"));
    EXPECT_EQ(VaultLocation::root(QStringLiteral("~")), QDir::homePath());
    EXPECT_EQ(VaultLocation::root(QStringLiteral("  /srv/My Vault/ \n")), QStringLiteral("/srv/My Vault"));
    EXPECT_EQ(VaultLocation::root(QStringLiteral("/does/not/exist")), QStringLiteral("/does/not/exist"));
    EXPECT_TRUE(scan(QStringLiteral("/does/not/exist"), {}, VaultLockState::plaintext()).isEmpty());
}

TEST(VaultScan, BuildsRecordsFromFrontmatterAndTheFile)
{
    test::FixtureVault v;
    v.write(QStringLiteral("projects/alpha/Plan.md"),
        "---\ntitle: The Plan\ntags: [work, q3]\ncreated: 2024-05-01T09:30:00+02:00\nproject: [[Apollo]]\n"
        "people: [[Ann]]\nicon: 🚀\nstatus: Doing\norigin: phone\ncreated_by: claude\n---\n\nSteps\n- [ ] one\n");
    v.write(QStringLiteral("Untitled.md"), "---\ntitle:\n---\nplain");
    const VaultDocs docs = scan(v.root, {}, VaultLockState::plaintext());
    ASSERT_EQ(docs.size(), 2);
    const VaultDoc& plan = docs[0];
    EXPECT_EQ(plan.path, v.path(QStringLiteral("projects/alpha/Plan.md")));
    EXPECT_EQ(plan.title, QStringLiteral("The Plan"));
    EXPECT_EQ(plan.folder, QStringLiteral("projects/alpha"));
    EXPECT_EQ(plan.tags, QStringList({QStringLiteral("work"), QStringLiteral("q3")}));
    EXPECT_EQ(plan.bodyText(), QStringLiteral("Steps\n- [ ] one"));
    EXPECT_EQ(plan.project, QStringLiteral("Apollo"));
    EXPECT_EQ(plan.people, QStringList({QStringLiteral("Ann")}));
    EXPECT_EQ(plan.icon, QStringLiteral("🚀"));
    EXPECT_EQ(plan.status, QStringLiteral("Doing"));
    EXPECT_EQ(plan.origin, QStringLiteral("phone"));
    EXPECT_EQ(plan.createdBy, QStringLiteral("claude"));
    EXPECT_EQ(plan.createdDate, QDateTime(QDate(2024, 5, 1), QTime(7, 30), Qt::UTC));
    EXPECT_TRUE(plan.modified.has_value());
    EXPECT_EQ(plan.filenameStem, QStringLiteral("Plan"));
    EXPECT_EQ(plan.paletteFold.all(), QByteArray("the plan\0work q3\0plan", 21));
    EXPECT_EQ(docs[1].title, QStringLiteral("Untitled")); // an empty title gives the file stem
    EXPECT_EQ(docs[1].folder, QString());
}

// A body lives as long as the vault is open: its buffer is its own size, not the file's decoded whole with the
// frontmatter cut off the front and a unit reserved for every byte of a multi-byte sequence.
TEST(VaultScan, BodiesKeepNoRoomOfTheFileTheyCameFrom)
{
    test::FixtureVault v;
    const QString wide = QStringLiteral("\u65E5\u672C\u8A9E\u306E\u30E1\u30E2").repeated(200);
    v.write(QStringLiteral("Wide.md"), ("---\ntitle: Wide\ntags: [a, b]\n---\n" + wide).toUtf8());
    v.write(QStringLiteral("Fronted.md"), "---\ntitle: Fronted\nproject: [[Apollo]]\n---\nplain ascii body");
    v.write(QStringLiteral("Bare.md"), "no frontmatter at all");
    const QString mixed = QStringLiteral("Zürich café, naïve \U0001F389 party\r\n\ttabbed \u00A0line");
    v.write(QStringLiteral("Mixed.md"), ("---\ntitle: Mixed\n---\n" + mixed).toUtf8());
    const VaultDocs docs = scan(v.root, {}, VaultLockState::plaintext());
    ASSERT_EQ(docs.size(), 4);
    const std::pair<const char*, QString> expected[] = {{"Wide", wide}, {"Fronted", QStringLiteral("plain ascii body")},
        {"Bare", QStringLiteral("no frontmatter at all")}, {"Mixed", mixed}};
    for (const auto& [stem, body] : expected) {
        const VaultDoc* d = byStem(docs, QString::fromLatin1(stem));
        ASSERT_TRUE(d) << stem;
        EXPECT_EQ(d->bodyText(), body) << stem;
        EXPECT_EQ(d->body.utf8(), body.toUtf8()) << stem; // kept as the file's own bytes
    }
}

namespace {

// The plain bodies the process keeps before it packs, for one test.
struct PlainAllowance {
    explicit PlainAllowance(qsizetype bytes)
        : was(PackedBody::setPlainAllowance(bytes))
    {
    }
    ~PlainAllowance() { PackedBody::setPlainAllowance(was); }
    qsizetype was;
};

} // namespace

// A body is packed where that saves, and reads back whole, from any length of its head, and equal to itself only.
TEST(VaultScan, ABodyPacksWhereThatSavesAndReadsBackWhole)
{
    const PlainAllowance none(0);
    QByteArray noise(4000, Qt::Uninitialized);
    quint32 seed = 7;
    for (char& c : noise)
        c = char((seed = seed * 1103515245u + 12345u) >> 24); // packs to nothing smaller
    const struct {
        QByteArray text;
        bool packed;
    } cases[] = {{QByteArray(), false}, {"short line", false}, {QByteArray("Zürich café naïve, ").repeated(40), true},
        {QByteArray("a [[Link]] and prose ").repeated(3000), true}, {noise, false}};
    for (const auto& c : cases) {
        const PackedBody body = PackedBody::fromUtf8(c.text);
        EXPECT_EQ(body.isPacked(), c.packed) << c.text.size();
        EXPECT_EQ(body.size(), c.text.size());
        EXPECT_EQ(body.utf8(), c.text);
        EXPECT_EQ(body.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(body.contains("[[Link]]"), c.text.contains("[[Link]]"));
        QByteArray into;
        for (const qsizetype n : {qsizetype(0), qsizetype(1), c.text.size() / 3, c.text.size(), c.text.size() + 9})
            EXPECT_EQ(body.head(n, into).toByteArray(), c.text.first(std::min(n, c.text.size()))) << n;
        EXPECT_EQ(body, PackedBody::fromUtf8(c.text));
        EXPECT_FALSE(body == PackedBody::fromUtf8(c.text + "!"));
        const PackedBody copy = body;
        EXPECT_TRUE(copy.sharesBuffer(body));
    }
}

// Within the allowance a body is kept plain, and its bytes count until the last copy goes; past it, bodies pack. The
// same text kept plain and packed is one body to compare.
TEST(VaultScan, BodiesStayPlainWithinTheAllowanceAndPackPastIt)
{
    const QByteArray prose = QByteArray("Zürich café naïve, a [[Link]] and prose ").repeated(100);
    const qsizetype held = PackedBody::plainBytes();
    const PlainAllowance allowance(held + 2 * prose.size() + 1);
    PackedBody first = PackedBody::fromUtf8(prose);
    const PackedBody second = PackedBody::fromUtf8(prose + "?");
    const PackedBody third = PackedBody::fromUtf8(prose);
    EXPECT_FALSE(first.isPacked());
    EXPECT_FALSE(second.isPacked());
    EXPECT_TRUE(third.isPacked()); // past the allowance
    EXPECT_EQ(PackedBody::plainBytes(), held + 2 * prose.size() + 1);
    EXPECT_EQ(first, third);
    EXPECT_EQ(third, first);
    EXPECT_FALSE(second == third);
    EXPECT_EQ(third.utf8(), first.utf8());
    PackedBody copy = first;
    first = PackedBody();
    EXPECT_EQ(PackedBody::plainBytes(), held + 2 * prose.size() + 1);
    copy = PackedBody();
    EXPECT_EQ(PackedBody::plainBytes(), held + prose.size() + 1);
    EXPECT_FALSE(PackedBody::fromUtf8(prose).isPacked()); // room again
}

// A rescan runs while the result before it is still held: it keeps as many bodies plain as the scan before it did,
// and once that result is let go of the process holds no more plain than the allowance.
TEST(VaultScan, ARescanWhileTheResultBeforeIsHeldKeepsItsBodiesPlainAsTheFirstDid)
{
    test::FixtureVault v;
    const QByteArray prose = QByteArray("Zürich café naïve, a [[Link]] and prose ").repeated(20);
    constexpr int notes = 40;
    for (int i = 0; i < notes; ++i)
        v.write(QStringLiteral("N%1.md").arg(i), prose + QByteArray::number(i));
    const qsizetype held = PackedBody::plainBytes();
    const PlainAllowance allowance(held + notes * (prose.size() + 2) + 64);
    const auto plain = [](const VaultDocs& docs) {
        return std::count_if(docs.begin(), docs.end(), [](const VaultDoc& d) { return !d.body.isPacked(); });
    };
    VaultDocs previous = scan(v.root, {}, VaultLockState::plaintext());
    ASSERT_EQ(previous.size(), notes);
    EXPECT_EQ(plain(previous), notes);
    for (int round = 0; round < 3; ++round) {
        VaultDocs docs = scan(v.root, {}, VaultLockState::plaintext());
        EXPECT_EQ(plain(docs), notes) << "rescan " << round;
        previous = std::move(docs);
        EXPECT_LE(PackedBody::plainBytes(), held + notes * (prose.size() + 2) + 64);
    }
}

// The body kept is the file's own bytes between the frontmatter and the end, trimmed as the decoded text is, whatever
// stands around it: a byte-order mark, CRLF lines, wide white space, characters outside the basic plane.
TEST(VaultScan, TheBodyKeptIsTheTrimmedTextOfTheFile)
{
    test::FixtureVault v;
    const QByteArray files[] = {
        "\xEF\xBB\xBF---\r\ntitle: Marked\r\n---\r\n\r\nBody \xF0\x9F\x8E\x89 after a mark\r\n",
        "\xEF\xBB\xBFNo block, \xE6\x97\xA5\xE6\x9C\xAC after a mark",
        "---\ntitle: \xF0\x9F\x9A\x80 Rocket \xE6\x97\xA5\n---\n\xC2\xA0\xE3\x80\x80 wide space "
        "\xC3\xBC\xE3\x80\x80\xC2\xA0\n",
        "---\ntitle: Never closed\nbody: lost in the block\n",
        "---\ntitle: Only white\n---\n \t\r\n\xE3\x80\x80\n",
        "  \n\t Leading and trailing \xD0\xBF\xD1\x80\xD0\xBE \n\n",
    };
    for (int i = 0; i < int(std::size(files)); ++i)
        v.write(QStringLiteral("N%1.md").arg(i), files[i]);
    const VaultDocs docs = scan(v.root, {}, VaultLockState::plaintext());
    ASSERT_EQ(docs.size(), qsizetype(std::size(files)));
    for (const VaultDoc& d : docs) {
        const int i = QFileInfo(d.path).completeBaseName().mid(1).toInt();
        const QString raw = QStringDecoder(QStringDecoder::Utf8)(files[i]);
        EXPECT_EQ(d.bodyText(), body(raw)) << i;
        EXPECT_EQ(d.body.size(), body(raw).toUtf8().size()) << i;
    }
}

namespace {

// The resident size of this process, in bytes.
qsizetype residentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    }
    return 0;
}

// A sanitizer's allocator keeps freed blocks aside and pads every one: what a scan holds is not measurable there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasurableHeap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMeasurableHeap = false;
#else
constexpr bool kMeasurableHeap = true;
#endif
#else
constexpr bool kMeasurableHeap = true;
#endif

} // namespace

// Past the allowance the scan packs each body as it reads it: a vault's bodies kept plain until the scan was over
// stood in memory all at once, so a scan held half as much again as the vault it handed back. What a scan of a vault
// larger than the allowance holds per note stays near the packed size, and the bodies it hands back are packed
// already, shared by their copies.
TEST(VaultScan, TheScanHoldsItsBodiesPacked)
{
    const PlainAllowance none(0); // this vault stands for one many times the allowance
    test::FixtureVault v;
    const char* const words[] = {"plan", "meeting", "review", "budget", "design", "launch", "customer", "notes", "idea",
        "draft", "[[Apollo]]", "roadmap", "quarter", "team", "café", "decision", "naïve", "research"};
    std::mt19937 random(5);
    constexpr int notes = 600;
    qsizetype plain = 0;
    QHash<QString, QByteArray> bodies;
    for (int i = 0; i < notes; ++i) {
        QByteArray body;
        while (body.size() < 12000)
            body += QByteArray(words[random() % std::size(words)]) + (random() % 9 ? " " : ".\n");
        body = body.trimmed();
        const QString name = QStringLiteral("Folder %1/Note %2.md").arg(i % 7).arg(i);
        const QByteArray text = "---\ntitle: Note " + QByteArray::number(i) + "\n---\n" + body + "\n";
        plain += text.size();
        bodies.insert(v.write(name, text), body);
    }
    QByteArray letters(3000, Qt::Uninitialized); // too random to pack
    for (char& c : letters)
        c = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[random() % 62];
    bodies.insert(v.write(QStringLiteral("Random.md"), letters), letters);
    // A first scan sets up the readers' heaps; the second is measured against what the process then holds.
    ASSERT_EQ(scan(v.root, {}, VaultLockState::plaintext()).size(), notes + 1);
    const qsizetype before = residentBytes();
    const VaultDocs docs = scan(v.root, {}, VaultLockState::plaintext());
    const qsizetype held = residentBytes() - before;
    ASSERT_EQ(docs.size(), notes + 1);
    // The prose packs to about two fifths of its bytes; plain, the bodies alone were all of them.
    if (kMeasurableHeap) {
        EXPECT_LT(held / notes, plain / notes * 6 / 10) << "held " << held << " bytes for " << plain << " of notes";
    }
    const VaultDocs copies = docs;
    for (qsizetype i = 0; i < docs.size(); ++i) {
        const VaultDoc& d = docs[i];
        const bool noise = d.path.endsWith(QLatin1String("Random.md"));
        EXPECT_EQ(d.body.isPacked(), !noise) << d.path.toStdString();
        EXPECT_TRUE(d.body.sharesBuffer(copies[i].body));
        const QByteArray bytes = d.body.utf8();
        EXPECT_EQ(bytes, bodies.value(d.path)) << d.path.toStdString();
        EXPECT_EQ(d.body, PackedBody::fromUtf8(bytes));
    }
    EXPECT_FALSE(docs[0].body == docs[1].body);
}

// Tags, people, projects and folders repeat across a vault: notes naming the same one share its text, and each
// note keeps its own values.
TEST(VaultScan, NotesNamingTheSameTagPersonProjectOrFolderShareItsText)
{
    test::FixtureVault v;
    v.write(QStringLiteral("Work/One.md"), "---\ntags: [work, home]\npeople: [Ada]\nproject: Apollo\n---\none");
    v.write(QStringLiteral("Work/Two.md"), "---\ntags:\n  - work\npeople: [Ada, Bo]\nproject: '[[Apollo]]'\n---\ntwo");
    v.write(QStringLiteral("Three.md"), "---\ntags: [work, home]\npeople: [Ada, Bo]\n---\nthree");
    const VaultDocs docs = scan(v.root, {}, VaultLockState::plaintext());
    const VaultDoc* one = byStem(docs, QStringLiteral("One"));
    const VaultDoc* two = byStem(docs, QStringLiteral("Two"));
    const VaultDoc* three = byStem(docs, QStringLiteral("Three"));
    ASSERT_TRUE(one && two && three);
    // The same tags or people, one list.
    EXPECT_EQ(three->tags, one->tags);
    EXPECT_EQ(three->tags.constData(), one->tags.constData());
    EXPECT_EQ(three->people.constData(), two->people.constData());
    EXPECT_EQ(one->tags, (QStringList {QStringLiteral("work"), QStringLiteral("home")}));
    EXPECT_EQ(two->tags, QStringList {QStringLiteral("work")});
    EXPECT_EQ(two->people, (QStringList {QStringLiteral("Ada"), QStringLiteral("Bo")}));
    EXPECT_EQ(one->tags[0].constData(), two->tags[0].constData());
    EXPECT_EQ(one->people[0].constData(), two->people[0].constData());
    EXPECT_EQ(one->project, two->project);
    EXPECT_EQ(one->project.constData(), two->project.constData());
    EXPECT_EQ(one->folder, QStringLiteral("Work"));
    EXPECT_EQ(one->folder.constData(), two->folder.constData());
}

TEST(VaultScan, SkipsHiddenItemsAndNonNotes)
{
    test::FixtureVault v;
    v.write(QStringLiteral(".hidden.md"), "x");
    v.write(QStringLiteral(".tollvane/versions/old.md"), "x");
    v.write(QStringLiteral("pic.png"), "x");
    v.write(QStringLiteral("notes.txt"), "x");
    EXPECT_TRUE(scan(v.root, {}, VaultLockState::plaintext()).isEmpty());
    v.write(QStringLiteral("LOUD.MD"), "x");
    EXPECT_EQ(titles(scan(v.root, {}, VaultLockState::plaintext())), QStringList({QStringLiteral("LOUD")}));
}

TEST(VaultScan, FolderIdentitiesStopAtHiddenAndAttachmentFoldersAndHoldEightNames)
{
    const QString root = QStringLiteral("/v");
    struct Case {
        const char* path;
        const char* identity;
    };
    const Case cases[] = {
        {"/v/a.md", ""},
        {"/v/Inbox/attachments/a.md", "Inbox"},
        {"/v/attachments/a.md", "attachments"},
        {"/v/Attachments/x/a.md", "Attachments/x"},
        {"/v/a/.hidden/c.md", "a"},
        {"/v/.hidden/c.md", ".hidden"}, // the first name always counts
        {"/v/1/2/3/4/5/6/7/8/9/deep.md", "1/2/3/4/5/6/7/8"},
        {"/v/./a/../b/c.md", "b"},
        {"/other/a/b.md", ""},
        {"/v2/a/b.md", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folder(QString::fromUtf8(c.path), root), QString::fromUtf8(c.identity));
    }

    test::FixtureVault v;
    v.write(QStringLiteral("Inbox/attachments/a.md"), "x");
    v.write(QStringLiteral("1/2/3/4/5/6/7/8/9/deep.md"), "x");
    for (const VaultDoc& d : scan(v.root, {}, VaultLockState::plaintext()))
        EXPECT_EQ(d.folder, folder(d.path, v.root)) << qPrintable(d.path);
    const QStringList folders = folderIdentities(v.root);
    EXPECT_TRUE(folders.contains(QStringLiteral("Inbox/attachments")));
    EXPECT_TRUE(folders.contains(QStringLiteral("1/2/3/4/5/6/7/8/9")));
    EXPECT_EQ(folders.first(), QStringLiteral("1"));
}

TEST(VaultScan, OrdersByCreatedDescendingThenTitle)
{
    test::FixtureVault v;
    v.write(QStringLiteral("c.md"), "---\ntitle: C\ncreated: 2024-05-01\n---\n");
    v.write(QStringLiteral("a.md"), "---\ntitle: A\n---\n");
    v.write(QStringLiteral("b.md"), "---\ntitle: B\ncreated: 2024-05-02\n---\n");
    v.write(QStringLiteral("lower.md"), "---\ntitle: b\n---\n");
    v.write(QStringLiteral("upper.md"), "---\ntitle: B\n---\n");
    EXPECT_EQ(titles(scan(v.root, {}, VaultLockState::plaintext())),
        QStringList(
            {QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("b")}));

    // Canonically equal spellings compare equal: the decomposed e-acute sorts with the composed one.
    VaultDoc composed, decomposed, later;
    composed.title = QStringLiteral("caf\u00e9");
    decomposed.title = QStringLiteral("cafe\u0301");
    later.title = QStringLiteral("cag");
    EXPECT_FALSE(scanOrder(composed, decomposed));
    EXPECT_FALSE(scanOrder(decomposed, composed));
    EXPECT_TRUE(scanOrder(decomposed, later));

    // The order is by code points of the composed forms: a decomposed e-acute sorts after z, as U+00E9 does, and a
    // character beyond the basic plane after U+FF5E, though its UTF-16 units are smaller.
    const auto titled = [](const QString& title, std::optional<QString> created = std::nullopt) {
        VaultDoc d;
        d.title = title;
        d.created = std::move(created);
        return d;
    };
    EXPECT_TRUE(scanOrder(titled(QStringLiteral("cafz")), titled(QStringLiteral("cafe\u0301"))));
    EXPECT_TRUE(scanOrder(titled(QStringLiteral("\uFF5E")), titled(QString::fromUcs4(U"\U0001F600"))));
    EXPECT_TRUE(scanOrder(titled(QStringLiteral("x"), QString::fromUcs4(U"2024\U0001F600")),
        titled(QStringLiteral("x"), QStringLiteral("2024\uFF5E"))));
    // Sorting many records by their keys gives what the pairwise order gives, also where the sort's first look at
    // a text cannot settle it: long shared beginnings, texts that end where another goes on, zero units, a unit
    // beyond the basic plane far into the text, and an empty created text.
    VaultDocs mixed;
    const QString spellings[] = {QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"), QStringLiteral("cafz"),
        QStringLiteral("\u4F1A\u8BAE"), QStringLiteral("\u0432\u0441\u0442\u0440\u0435\u0447\u0430"),
        QString::fromUcs4(U"\U0001F600 plan"), QStringLiteral("\uFF5E"), QStringLiteral("Zeta"), QStringLiteral("zeta"),
        QStringLiteral("2024-05-01T09:30:00Z"), QStringLiteral("2024-05-01T09:30:01Z"),
        QStringLiteral("2024-05-01T09:30"), QStringLiteral("2024-05-01T09:30:00+02:00"),
        QString::fromUcs4(U"2024-05-01T09:30\U0001F600"), QStringLiteral("2024-05-01T09:30\uFF5E"),
        QStringLiteral("ab"), QString::fromUtf16(u"ab\0", 3), QString::fromUtf16(u"ab\0c", 4),
        QString::fromUtf16(u"\0", 1), QString(), QStringLiteral("Meeting notes 12"), QStringLiteral("Meeting notes 1"),
        QStringLiteral("Meeting note\u0301s 12")};
    const int count = int(std::size(spellings));
    for (int i = 0; i < 7 * count; ++i) {
        VaultDoc d = titled(spellings[(i * 7) % count]);
        if (i % 3 != 1)
            d.created = spellings[(i * 5) % count];
        d.path = QString::number(i);
        mixed << d;
    }
    VaultDocs pairwise = mixed;
    std::stable_sort(pairwise.begin(), pairwise.end(), scanOrder);
    EXPECT_EQ(sortedDocs(mixed), pairwise);
}

TEST(VaultDoc, ParsesCreatedInTheInternetAndDayForms)
{
    struct Case {
        const char* created;
        std::optional<QDateTime> date;
    };
    const Case cases[] = {
        {"2024-05-01T09:30:00Z", QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC)},
        {"2024-05-01T09:30:00-04:00", QDateTime(QDate(2024, 5, 1), QTime(13, 30), Qt::UTC)},
        {"2024-05-01", QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC)},
        {"2024-05-01T09:30:00.250Z", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"yesterday", std::nullopt},
        {"2024-05-01 09:30", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created);
        EXPECT_EQ(VaultDoc::parseCreated(QString::fromUtf8(c.created)), c.date);
    }
    EXPECT_EQ(VaultDoc::parseCreated(std::nullopt), std::nullopt);
}

TEST(VaultScan, SealedNotesAreReadOpenedOrShownAsPlaceholders)
{
    test::FixtureVault v;
    const SecureBytes key = test::testKey();
    const QString sealed
        = v.seal(QStringLiteral("ideas/Secret.md"), QStringLiteral("---\ntitle: Hidden title\n---\nx"), key);
    v.write(QStringLiteral("ideas/Broken.mdlock"), "QUON not an envelope");

    const VaultDocs unlocked = scan(v.root, {}, VaultLockState::unlocked(key));
    ASSERT_EQ(unlocked.size(), 2);
    const VaultDoc* secret = byStem(unlocked, QStringLiteral("Secret"));
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->path, sealed);
    EXPECT_EQ(secret->title, QStringLiteral("Hidden title"));
    const VaultDoc* broken = byStem(unlocked, QStringLiteral("Broken"));
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->isDamaged);
    EXPECT_FALSE(broken->isLocked);

    for (const VaultLockState& state : {VaultLockState::locked(), VaultLockState::plaintext()}) {
        const VaultDocs docs = scan(v.root, {}, state);
        ASSERT_EQ(docs.size(), 2);
        for (const VaultDoc& d : docs) {
            EXPECT_TRUE(d.isLocked);
            EXPECT_FALSE(d.isDamaged);
            EXPECT_EQ(d.title, d.filenameStem);
            EXPECT_EQ(d.folder, QStringLiteral("ideas"));
            EXPECT_TRUE(d.bodyText().isEmpty());
            EXPECT_FALSE(d.modified.has_value());
            EXPECT_EQ(d.paletteFold.all(), PaletteFold(d.title, QString(), d.filenameStem).all());
        }
    }
}

TEST(VaultScan, BadFilesShowAsDamagedAndNothingIsLost)
{
    test::FixtureVault v;
    v.write(QStringLiteral("latin1.md"), QByteArray("caf\xe9 au lait"));
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 131 + 7) & 0xFF));
    v.write(QStringLiteral("binary.md"), binary);
    v.write(QStringLiteral("Folder.md/inner.md"), "inside");
    v.write(QStringLiteral("open.md"), "---\ntitle: Never closed\ntags: [a]\nno end");
    v.write(QStringLiteral("huge.md"), QByteArray(3 * 1024 * 1024, 'x'));
    ASSERT_EQ(::mkfifo(QFile::encodeName(v.path(QStringLiteral("pipe.md"))).constData(), 0600), 0);
    // A name in Latin-1 from an old archive: not UTF-8, so it cannot be opened through its text form.
    const QByteArray latin1Name = QFile::encodeName(v.root) + "/r\xe9sum\xe9.md";
    const int fd = ::open(latin1Name.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    QElapsedTimer timer;
    timer.start();
    const VaultDocs docs = scan(v.root, {}, VaultLockState::plaintext());
    EXPECT_LT(timer.elapsed(), 5000); // the pipe is never opened, so nothing blocks
    EXPECT_EQ(docs.size(), 8);
    for (const char* stem : {"latin1", "binary", "Folder", "pipe"}) {
        const VaultDoc* d = byStem(docs, QString::fromUtf8(stem));
        ASSERT_TRUE(d) << stem;
        EXPECT_TRUE(d->isDamaged) << stem;
        EXPECT_EQ(d->title, QString::fromUtf8(stem));
    }
    EXPECT_TRUE(byStem(docs, QStringLiteral("inner")));
    const VaultDoc* latin1 = byStem(docs, QStringLiteral("r\uFFFDsum\uFFFD"));
    ASSERT_TRUE(latin1);
    EXPECT_TRUE(latin1->isDamaged);
    ::unlink(latin1Name.constData()); // the temporary folder's clean-up cannot reach it by its text name
    const VaultDoc* open = byStem(docs, QStringLiteral("open"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->title, QStringLiteral("Never closed"));
    EXPECT_TRUE(open->bodyText().isEmpty());
    EXPECT_EQ(byStem(docs, QStringLiteral("huge"))->bodyText().size(), 3 * 1024 * 1024);
}

TEST(VaultScan, UnreadableFileIsDamaged)
{
    test::FixtureVault v;
    QString target;
    if (test::runningAsRoot()) {
        // Permissions do not stop root; a file whose every read fails does.
        target = QStringLiteral("/proc/self/mem");
        ASSERT_TRUE(QFile::link(target, v.path(QStringLiteral("unreadable.md"))));
    } else {
        target = v.write(QStringLiteral("unreadable.md"), "secret");
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0), 0);
    }
    const VaultDocs docs = scan(v.root, {}, VaultLockState::plaintext());
    ASSERT_EQ(docs.size(), 1);
    EXPECT_TRUE(docs[0].isDamaged);
    EXPECT_EQ(docs[0].title, QStringLiteral("unreadable"));
}

TEST(VaultScan, LinkLoopsAndVanishedFoldersEndTheWalk)
{
    test::FixtureVault v;
    v.write(QStringLiteral("a/note.md"), "x");
    ASSERT_TRUE(QFile::link(v.path(QStringLiteral("a")), v.path(QStringLiteral("a/back"))));
    ASSERT_TRUE(QFile::link(v.root, v.path(QStringLiteral("a/root"))));
    ASSERT_TRUE(QFile::link(v.path(QStringLiteral("self.md")), v.path(QStringLiteral("self.md"))));
    const VaultDocs docs = scan(v.root, {}, VaultLockState::plaintext());
    // Links to folders are not walked; a link that loops onto itself cannot be read and shows as damaged.
    ASSERT_EQ(titles(docs), QStringList({QStringLiteral("note"), QStringLiteral("self")}));
    EXPECT_TRUE(docs[1].isDamaged);

    QFile(v.root).rename(v.root + QStringLiteral("-gone"));
    EXPECT_TRUE(scan(v.root, {}, VaultLockState::plaintext()).isEmpty());
    EXPECT_TRUE(folderIdentities(v.root).isEmpty());
    EXPECT_EQ(doc(v.path(QStringLiteral("a/note.md")), v.root, {}, VaultLockState::plaintext()), std::nullopt);
}

TEST(VaultScan, ManyNotesReadOnSeveralThreadsGiveWhatOneAtATimeGives)
{
    test::FixtureVault v;
    for (int i = 0; i < 700; ++i)
        v.write(QStringLiteral("f%1/n%2.md").arg(i % 7).arg(i),
            QStringLiteral("---\ntitle: N%1\ncreated: 2024-01-%2\n---\nbody %1")
                .arg(i)
                .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                .toUtf8());
    const VaultDocs docs = scan(v.root, {}, VaultLockState::plaintext());
    ASSERT_EQ(docs.size(), 700);
    VaultDocs one;
    for (const VaultDoc& d : docs)
        one << *doc(d.path, v.root, {}, VaultLockState::plaintext());
    EXPECT_EQ(docs, sortedDocs(one));
}

// A vault large enough for the scan to sort on two threads and merge: many records tie on both texts, so only a
// stable order gives the walk's order among them.
TEST(VaultScan, ALargeVaultIsInThePairwiseOrderOfItsWalk)
{
    test::FixtureVault v;
    for (int i = 0; i < 9000; ++i) {
        const QString created = i % 7 == 0 ? QString() : QStringLiteral("created: 2024-01-%1\n").arg(1 + i % 20);
        v.write(QStringLiteral("f%1/n%2.md").arg(i % 3).arg(i),
            QStringLiteral("---\ntitle: T%1\n%2---\nbody").arg(i % 50).arg(created).toUtf8());
    }
    const VaultDocs docs = scan(v.root, {}, VaultLockState::plaintext());
    DocReader reader(v.root, VaultLockState::plaintext());
    VaultWalk::walk(v.root, [&](const VaultWalkItem& item) {
        if (item.isNoteName)
            reader.add(item);
    });
    VaultDocs walked;
    for (std::optional<VaultDoc>& d : reader.finish())
        walked << std::move(*d);
    std::stable_sort(walked.begin(), walked.end(), scanOrder);
    ASSERT_EQ(docs.size(), 9000);
    EXPECT_EQ(docs, walked);
}

// Readers open notes from their own open root, by the part of the path below it; an item walked from another root,
// or from the same one spelled another way, is read from its own path, never from the like-named note of theirs.
TEST(VaultScan, AReaderReadsEachItemFromTheRootItWasWalkedFrom)
{
    test::FixtureVault walked, other;
    for (const char* name : {"a.md", "sub/b.md"}) {
        walked.write(QString::fromUtf8(name), QByteArray("walked ") + name);
        other.write(QString::fromUtf8(name), QByteArray("other ") + name);
    }
    for (const QString& readerRoot : {other.root, walked.root + QStringLiteral("/"), walked.root}) {
        for (const QString& walkRoot : {walked.root, walked.root + QStringLiteral("//")}) {
            SCOPED_TRACE(
                (readerRoot + QStringLiteral(" reading what ") + walkRoot + QStringLiteral(" gave")).toStdString());
            DocReader reader(readerRoot, VaultLockState::plaintext());
            VaultWalk::walk(walkRoot, [&](const VaultWalkItem& item) {
                if (item.isNoteName)
                    reader.add(item);
            });
            QStringList bodies;
            for (const std::optional<VaultDoc>& d : reader.finish())
                bodies << (d ? d->bodyText() : QStringLiteral("none"));
            EXPECT_EQ(bodies, (QStringList {QStringLiteral("walked a.md"), QStringLiteral("walked sub/b.md")}));
        }
    }
}

TEST(VaultWalk, NoteNamesAsVaultNoteFileTellsThem)
{
    for (const char* name : {"a.md", "A.MD", "a.mdlock", "a.MdLock", "a.md.txt", "a.markdown", ".md", "md", "a.",
             "a..md", "x/y.md", "a.mdlocks", "amd", "a.m"}) {
        SCOPED_TRACE(name);
        const QString n = QString::fromUtf8(name);
        EXPECT_EQ(VaultWalk::isNoteName(n), vaultcrypto::VaultNoteFile::isNote(n));
    }
}

// The walk learns a folder's values from the folder it opens, and a link's or odd entry's from a stat: each item
// it meets must carry what one stat of its path (following a link) gives, in both modes of the walk.
TEST(VaultWalk, OddItemsCarryTheValuesOfAStatOfTheirPath)
{
    test::FixtureVault v;
    v.write(QStringLiteral("a.md"), "a");
    v.write(QStringLiteral("x.md/in.md"), "in a folder named like a note");
    v.write(QStringLiteral("sub/n.md"), "n");
    v.write(QStringLiteral("sub/deeper/d.md"), "d");
    v.write(QStringLiteral("image.png"), "not a note");
    ASSERT_TRUE(QFile::link(v.path(QStringLiteral("sub")), v.path(QStringLiteral("folder-link.md"))));
    ASSERT_TRUE(QFile::link(v.path(QStringLiteral("sub")), v.path(QStringLiteral("folder-link"))));
    ASSERT_TRUE(QFile::link(v.path(QStringLiteral("a.md")), v.path(QStringLiteral("note-link.md"))));
    ASSERT_TRUE(QFile::link(v.path(QStringLiteral("gone.md")), v.path(QStringLiteral("dangling.md"))));
    ASSERT_TRUE(QFile::link(v.path(QStringLiteral("sub")), v.path(QStringLiteral("sub/back"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(v.path(QStringLiteral("pipe.md"))).constData(), 0600), 0);

    struct Case {
        const char* relative;
        bool isDirectory, hasValues, isDanglingLink;
    };
    const std::vector<Case> expected = {
        {"a.md", false, true, false},
        {"dangling.md", false, false, true},
        {"folder-link.md", false, true, false}, // a link to a folder is not walked
        {"note-link.md", false, true, false},
        {"pipe.md", false, true, false},
        {"sub", true, true, false},
        {"sub/deeper", true, true, false},
        {"sub/deeper/d.md", false, true, false},
        {"sub/n.md", false, true, false},
        {"x.md", true, true, false},
        {"x.md/in.md", false, true, false},
    };
    for (const VaultWalk::Values values : {VaultWalk::Values::everything, VaultWalk::Values::notNoteFiles}) {
        SCOPED_TRACE(values == VaultWalk::Values::everything ? "everything" : "notNoteFiles");
        std::vector<VaultWalkItem> met;
        ASSERT_TRUE(VaultWalk::walk(
            v.root, [&](const VaultWalkItem& item) { met.push_back(item); }, values));
        ASSERT_EQ(met.size(), expected.size());
        for (size_t i = 0; i < met.size(); ++i) {
            const VaultWalkItem& item = met[i];
            const Case& want = expected[i];
            SCOPED_TRACE(want.relative);
            EXPECT_EQ(item.relativePath(), QString::fromUtf8(want.relative));
            EXPECT_EQ(item.path, v.path(QString::fromUtf8(want.relative)));
            EXPECT_EQ(item.depth, int(item.relativePath().count(u'/')) + 1);
            EXPECT_EQ(item.isDirectory, want.isDirectory);
            EXPECT_EQ(item.isDanglingLink, want.isDanglingLink);
            const VaultWalkItem stated = VaultWalk::item(item.path);
            EXPECT_EQ(item.isNoteName, stated.isNoteName);
            // A regular note the folder lists is stated by its reader in this mode, and only then.
            const bool leftToReader = values == VaultWalk::Values::notNoteFiles && stated.isRegularFile
                && stated.isNoteName && !QFileInfo(item.path).isSymLink();
            EXPECT_EQ(item.listedAsFile, leftToReader);
            if (leftToReader) {
                EXPECT_FALSE(item.hasValues);
                continue;
            }
            EXPECT_EQ(item.hasValues, want.hasValues);
            EXPECT_EQ(item.hasValues, stated.hasValues);
            EXPECT_EQ(item.isDirectory, stated.isDirectory);
            EXPECT_EQ(item.isRegularFile, stated.isRegularFile);
            EXPECT_EQ(item.size, stated.size);
            EXPECT_EQ(item.modifiedSeconds, stated.modifiedSeconds);
            EXPECT_EQ(item.modifiedNanoseconds, stated.modifiedNanoseconds);
            EXPECT_EQ(item.inode, stated.inode);
        }
    }
}

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

} // namespace

// The walk keeps the folders above the one it lists open, to look the next ones up from them, but only down to a
// depth: a vault nested deeper is walked all the same, in order, with every value, and without holding a descriptor
// per level. Each level has a note, a subfolder, an odd entry left to a stat and a link to a folder.
TEST(VaultWalk, NestingDeeperThanTheFoldersKeptOpenIsWalkedWhole)
{
    test::FixtureVault v;
    constexpr int levels = 40;
    QString relative;
    QStringList expected;
    for (int level = 0; level < levels; ++level) {
        const QString at = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
        v.write(at + QStringLiteral("a%1.md").arg(level), "x");
        ASSERT_TRUE(QFile::link(v.path(at + QStringLiteral("a%1.md").arg(level)), v.path(at + QStringLiteral("b.md"))));
        ASSERT_TRUE(QFile::link(v.root, v.path(at + QStringLiteral("c.md"))));
        expected << at + QStringLiteral("a%1.md").arg(level) << at + QStringLiteral("b.md")
                 << at + QStringLiteral("c.md");
        relative = at + QStringLiteral("d");
        expected << relative;
    }
    v.mkdir(relative);
    const int before = openDescriptors();
    for (const VaultWalk::Values values : {VaultWalk::Values::everything, VaultWalk::Values::notNoteFiles}) {
        SCOPED_TRACE(values == VaultWalk::Values::everything ? "everything" : "notNoteFiles");
        QStringList met;
        int most = 0;
        ASSERT_TRUE(VaultWalk::walk(
            v.root,
            [&](const VaultWalkItem& item) {
                met << item.relativePath().toString();
                most = std::max(most, openDescriptors());
                const VaultWalkItem stated = VaultWalk::item(item.path);
                EXPECT_EQ(item.depth, int(item.relativePath().count(u'/')) + 1);
                EXPECT_EQ(item.isDirectory, stated.isDirectory) << item.path.toStdString();
                if (!item.listedAsFile) {
                    EXPECT_TRUE(item.hasValues) << item.path.toStdString();
                    EXPECT_EQ(item.inode, stated.inode) << item.path.toStdString();
                    EXPECT_EQ(item.modifiedNanoseconds, stated.modifiedNanoseconds) << item.path.toStdString();
                }
            },
            values));
        EXPECT_EQ(met, expected);
        EXPECT_LE(most, before + 20) << "descriptors held while walking " << levels << " levels";
        EXPECT_EQ(openDescriptors(), before);
    }
}

// As Qt's decoder of a whole text: a sequence cut off at the end is an error, not the start of a next chunk.
TEST(VaultScan, DecodesNoteBytesExactlyAsQtsDecoderDoes)
{
    const auto qtDecode = [](const QByteArray& bytes, QString& text) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder(bytes);
        return !decoder.hasError();
    };
    std::vector<QByteArray> cases = {"", "plain ascii", "\xEF\xBB\xBF---\ntitle: bom\n---\n",
        "a\xEF\xBB\xBF"
        "b",
        "caf\xC3\xA9", "\xE4\xBC\x9A\xE8\xAE\xAE", "\xF0\x9F\x9A\x80 rocket", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xC0\x80",
        "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\x9F\xBF", "\xF0\x8F\xBF\xBF",
        "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\x80", "ab\xC3", "ab\xE4\xBC",
        "ab\xF0\x9F\x9A", "\xC3\x28", "\xE4\x28\xAE", "\xF0\x9F\x28\x80"};
    // Random mixes of sequences of every length, across the 16-byte steps of the ASCII path, some corrupted.
    const char* const pieces[] = {"a", "0123456789abcdef", "\xC3\xA9", "\xD0\xB6", "\xE4\xBC\x9A", "\xD8\xA7",
        "\xF0\x9F\x9A\x80", "\n", "\xE2\x80\x8B"};
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        QByteArray bytes;
        const int n = int(rng() % 40);
        for (int k = 0; k < n; ++k)
            bytes += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
        if (!bytes.isEmpty() && rng() % 3 == 0)
            bytes[int(rng() % bytes.size())] = char(rng() & 0xFF);
        if (!bytes.isEmpty() && rng() % 5 == 0)
            bytes.chop(1);
        cases.push_back(bytes);
    }
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        QString ours, theirs;
        const bool valid = qtDecode(bytes, theirs);
        EXPECT_EQ(decodeUtf8(bytes, ours), valid);
        if (valid) {
            EXPECT_EQ(ours, theirs);
        }
    }
}

TEST(VaultScan, ANoteAboveTheSizeLimitIsAPlaceholderThatSaysSoAndIsNeverRead)
{
    UserDefaults& defaults = UserDefaults::standard();
    const QString key = QStringLiteral("noteSizeLimitMiB");
    defaults.remove(key);
    EXPECT_EQ(noteSizeLimit(), 16 * 1024 * 1024);
    test::FixtureVault v;
    // 64 GiB of holes: a read of the whole file would take minutes and more memory than there is.
    const QString huge = v.path(QStringLiteral("Huge.md"));
    const int fd = ::open(QFile::encodeName(huge).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, qint64(64) << 30), 0);
    ::close(fd);
    const QString edge = v.write(QStringLiteral("Edge.md"), QByteArray(1024 * 1024, 'y'));
    const QString over = v.write(QStringLiteral("Over.md"), QByteArray(1024 * 1024 + 1, 'z'));

    QElapsedTimer timer;
    timer.start();
    const VaultScanPass first = VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), 1, std::nullopt);
    EXPECT_LT(timer.elapsed(), 5000);
    const VaultDoc* placeholder = byStem(first.docs, QStringLiteral("Huge"));
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->isDamaged);
    EXPECT_EQ(placeholder->title, QStringLiteral("Huge"));
    EXPECT_EQ(placeholder->bodyText(),
        QStringLiteral("This note is too large to open: 65536.0 MiB, and notes open up to 16 MiB."));
    EXPECT_FALSE(byStem(first.docs, QStringLiteral("Over"))->isDamaged);

    // A lower limit: a note one byte above it is a placeholder in every scan, one exactly at it is read.
    defaults.set(key, 1);
    const VaultDocs full = scan(v.root, {}, VaultLockState::plaintext());
    EXPECT_FALSE(byStem(full, QStringLiteral("Edge"))->isDamaged);
    EXPECT_EQ(byStem(full, QStringLiteral("Edge"))->bodyText().size(), 1024 * 1024);
    EXPECT_TRUE(byStem(full, QStringLiteral("Over"))->isDamaged);
    EXPECT_EQ(byStem(full, QStringLiteral("Over"))->bodyText(),
        QStringLiteral("This note is too large to open: 1.0 MiB, and notes open up to 1 MiB."));
    EXPECT_EQ(doc(over, v.root, {}, VaultLockState::plaintext()), *byStem(full, QStringLiteral("Over")));
    const VaultScanPass lowered = VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), 1, first.memo);
    EXPECT_EQ(lowered.docs, full);
    // Raised again, the note shows at the next rescan.
    defaults.set(key, 2);
    const VaultScanPass raised = VaultLibrary::scan(v.root, {}, VaultLockState::plaintext(), 1, lowered.memo);
    EXPECT_FALSE(byStem(raised.docs, QStringLiteral("Over"))->isDamaged);
    EXPECT_TRUE(byStem(raised.docs, QStringLiteral("Huge"))->isDamaged);
    defaults.remove(key);
    ::unlink(QFile::encodeName(huge).constData());
    Q_UNUSED(edge);
}
