#include "copilot/panel/CopilotSessionShelf.h"
#include "copilot/panel/CopilotSessionStore.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultLockState;

namespace {

SecureBytes storeKey(char fill)
{
    return SecureBytes(QByteArray(32, fill));
}

CopilotSession chat(const QString& id, double updatedAt, const QString& prompt = QStringLiteral("Hello"))
{
    CopilotSession s;
    s.id = id;
    s.createdAt = updatedAt - 5;
    s.updatedAt = updatedAt;
    s.appendUser(prompt, id + QStringLiteral("-u"));
    return s;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A temporary support folder, the vault whose chats it keeps, and the lock state put back afterwards.
struct StoreFolder {
    QString dir = test::makeTempDir(QStringLiteral("copilot-store"));
    QString root = dir + QStringLiteral("/Vault");
    QString file(const QString& vault = {}) const
    {
        return QDir(dir).filePath(CopilotSessionStore::relativePath(vault.isEmpty() ? root : vault));
    }
    QString shared() const { return QDir(dir).filePath(QLatin1String(CopilotSessionStore::fileName)); }
    // The files kept beside the vault's own, as their names relative to the support folder.
    QStringList beside(const QString& tag) const
    {
        const QFileInfo own(file());
        QStringList out;
        for (const QString& name : own.dir().entryList({own.fileName() + u'.' + tag + QStringLiteral("-*")}, QDir::Files))
            out << QLatin1String(CopilotSessionStore::folderName) + u'/' + name;
        return out;
    }
    QStringList setAside() const { return beside(QStringLiteral("unread")); }
    CopilotSessionStore store(const QString& vault = {}) const
    {
        return CopilotSessionStore::onDisk(dir, vault.isEmpty() ? root : vault);
    }
    ~StoreFolder() { VaultCryptoSession::reset(); }
};

QStringList ids(const CopilotSessionShelf& shelf)
{
    QStringList out;
    for (const CopilotSession& s : shelf.sessions())
        out << s.id;
    return out;
}

QByteArray document(const QString& sessionsJSON, const QString& version = QStringLiteral("1"))
{
    return QStringLiteral(R"({"version":%1,"sessions":[%2]})").arg(version, sessionsJSON).toUtf8();
}

const char* const goodSession = R"({"id":"A","turns":[{"id":"r","kind":{"user":{}},"text":"hi","isPending":false}],
    "activities":{"activities":[]},"isStopping":false,"createdAt":1,"updatedAt":2.5,"isArchived":false,
    "isUnread":false})";

} // namespace

TEST(CopilotSessionStore, EncodesEveryMemberAndReadsItBack)
{
    CopilotSession s = chat(QStringLiteral("S1"), 800000000);
    s.title = QStringLiteral("Trip notes");
    s.isArchived = true;
    s.isUnread = true;
    CopilotSession::Turn row;
    row.id = QStringLiteral("S1-r.write.U1");
    row.kind = CopilotSession::TurnKind::writeReceipt;
    row.text = QStringLiteral("Edited");
    row.turnID = QStringLiteral("S1-r");
    row.undoID = QStringLiteral("U1");
    row.editPreview = AgentEditPreview{QStringLiteral("a"), QStringLiteral("b")};
    row.retryPrompt = QStringLiteral("again");
    row.failedModel = AgentModelRouting::Model{AgentModelRouting::Model::Case::ollama, QStringLiteral("llama3.2")};
    row.questionOptions = QStringList{QStringLiteral("Yes"), QStringLiteral("No")};
    row.planSteps = QList<AgentWritePlanStep>{{QStringLiteral("edit"), QStringLiteral("A.md")}};
    row.contextPath = QStringLiteral("A.md");
    row.undone = true;
    s.turns << row;
    s.activities.append(QStringLiteral("S1-r"), AgentActivityKind::thought(QStringLiteral("Looking")), 800000001);

    const QByteArray bytes = CopilotSessionStore::encode({s});
    EXPECT_FALSE(bytes.contains('\n')) << "compact, no indentation";
    const QJsonObject envelope = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(envelope.value(QStringLiteral("version")).toInt(), 1);
    EXPECT_EQ(CopilotSessionStore::decode(bytes), QList<CopilotSession>{s});
    // Optional members are left out rather than written as null.
    const QJsonObject user = envelope.value(QStringLiteral("sessions"))[0][QStringLiteral("turns")][0].toObject();
    EXPECT_FALSE(user.contains(QStringLiteral("retryPrompt")));
    EXPECT_FALSE(user.contains(QStringLiteral("undone")));
}

TEST(CopilotSessionStore, ReadingRules)
{
    const QString good = QString::fromLatin1(goodSession);
    auto with = [&](const QString& from, const QString& to) { return QString(good).replace(from, to); };
    struct Case {
        const char* name;
        std::optional<QByteArray> bytes;
        qsizetype sessions; // -1: the document does not read
    };
    const Case cases[] = {
        {"no file", std::nullopt, -1},
        {"a good document", document(good), 1},
        {"members in any order, unknown ones ignored",
            document(with(QStringLiteral("\"id\":\"A\""), QStringLiteral("\"extra\":[1],\"id\":\"A\""))), 1},
        {"null optionals read as absent", document(with(QStringLiteral("\"isUnread\":false"),
                                              QStringLiteral("\"isUnread\":false,\"title\":null"))), 1},
        {"an empty list", document(QString()), 0},
        {"version 2", document(good, QStringLiteral("2")), -1},
        {"version 0", document(good, QStringLiteral("0")), -1},
        {"version as text", document(good, QStringLiteral("\"1\"")), -1},
        {"version not whole", document(good, QStringLiteral("1.5")), -1},
        {"no version", QByteArray(R"({"sessions":[]})"), -1},
        {"malformed JSON", QByteArray(R"({"version":1,"sessions":[)"), -1},
        {"a session without isUnread",
            document(with(QStringLiteral("\"isUnread\""), QStringLiteral("\"isUnreadNot\""))), -1},
        {"a row kind with two cases",
            document(with(QStringLiteral("{\"user\":{}}"), QStringLiteral("{\"user\":{},\"plan\":{}}"))), -1},
        {"a row kind with one known case and an unknown one",
            document(with(QStringLiteral("{\"user\":{}}"), QStringLiteral("{\"user\":{},\"other\":{}}"))), 1},
        {"a row kind whose value is not an object",
            document(with(QStringLiteral("{\"user\":{}}"), QStringLiteral("{\"user\":1}"))), -1},
        {"a title that is a number",
            document(with(QStringLiteral("\"isUnread\":false"), QStringLiteral("\"isUnread\":false,\"title\":3"))), -1},
        {"one good and one bad session",
            document(good + QStringLiteral(",") + with(QStringLiteral("\"isPending\":false"), QString())), -1},
    };
    for (const Case& c : cases) {
        const auto decoded = c.bytes ? CopilotSessionStore::decodeDocument(*c.bytes) : std::nullopt;
        EXPECT_EQ(decoded ? decoded->size() : -1, c.sessions) << c.name;
        EXPECT_EQ(CopilotSessionStore::decode(c.bytes).size(), std::max<qsizetype>(c.sessions, 0)) << c.name;
    }
}

TEST(CopilotSessionList, ParkingRemovingAndDays)
{
    const CopilotSession a = chat(QStringLiteral("A"), 100), b = chat(QStringLiteral("B"), 200);
    QList<CopilotSession> list = CopilotSessionList::parking(a, {});
    list = CopilotSessionList::parking(b, list);
    EXPECT_EQ(list, (QList<CopilotSession>{b, a})) << "a new chat goes first";
    CopilotSession a2 = a;
    a2.updatedAt = 300;
    list = CopilotSessionList::parking(a2, list);
    EXPECT_EQ(list, (QList<CopilotSession>{b, a2})) << "a stored chat keeps its place";
    CopilotSession emptyB = b;
    emptyB.turns.clear();
    EXPECT_EQ(CopilotSessionList::parking(emptyB, list), QList<CopilotSession>{a2}) << "no rows: removed";
    EXPECT_EQ(CopilotSessionList::removing(QStringLiteral("A"), list), QList<CopilotSession>{b});

    const QTimeZone zone("Europe/Zurich");
    ASSERT_TRUE(zone.isValid());
    // 2026-03-10 in Zurich, as seconds since 2001.
    const double day = CopilotSessionList::startOfDay(
        double(QDateTime(QDate(2026, 3, 10), QTime(12, 0), zone).toSecsSinceEpoch() - 978307200), zone);
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(qint64(day) + 978307200, zone), QDateTime(QDate(2026, 3, 10), QTime(0, 0), zone));
    struct Case {
        const char* name;
        QList<CopilotSession> sessions;
        QList<QStringList> expected; // ids per day, newest day first
    };
    CopilotSession noRows = chat(QStringLiteral("E"), day + 10);
    noRows.turns.clear();
    CopilotSession archived = chat(QStringLiteral("R"), day + 20);
    archived.isArchived = true;
    const Case cases[] = {
        {"three days newest first",
            {chat(QStringLiteral("old"), day - 2 * 86400 + 5), chat(QStringLiteral("today"), day + 5),
                chat(QStringLiteral("yesterday"), day - 86400 + 5)},
            {{QStringLiteral("today")}, {QStringLiteral("yesterday")}, {QStringLiteral("old")}}},
        {"23:59 and 00:01 are two days",
            {chat(QStringLiteral("late"), day - 60), chat(QStringLiteral("early"), day + 60)},
            {{QStringLiteral("early")}, {QStringLiteral("late")}}},
        {"equal times by id", {chat(QStringLiteral("Z"), day + 9), chat(QStringLiteral("M"), day + 9)},
            {{QStringLiteral("M"), QStringLiteral("Z")}}},
        {"no rows left out, archived kept", {noRows, archived}, {{QStringLiteral("R")}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        QList<QStringList> got;
        for (const CopilotSessionList::Day& d : CopilotSessionList::days(c.sessions, zone)) {
            QStringList ids;
            for (const CopilotSession& s : d.sessions)
                ids << s.id;
            got << ids;
            EXPECT_EQ(d.start, CopilotSessionList::startOfDay(d.sessions.first().updatedAt, zone)) << c.name;
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(CopilotSessionShelf, KeepsChatsOnDiskAcrossARestart)
{
    StoreFolder folder;
    {
        CopilotSessionShelf shelf(folder.store());
        shelf.park(chat(QStringLiteral("A"), 100));
        shelf.park(chat(QStringLiteral("B"), 200));
        shelf.rename(QStringLiteral("A"), QStringLiteral("  Zürich trip \n"));
        shelf.setArchived(true, QStringLiteral("B"));
        shelf.park(chat(QStringLiteral("C"), 300));
        shelf.pendingDeletionID = QStringLiteral("C");
        EXPECT_EQ(shelf.confirmDelete(), QStringLiteral("C"));
        EXPECT_EQ(shelf.confirmDelete(), std::nullopt) << "nothing pending";
    }
    CopilotSessionShelf again(folder.store());
    ASSERT_EQ(again.sessions().size(), 2);
    EXPECT_EQ(again.sessions()[0].id, QStringLiteral("B"));
    EXPECT_TRUE(again.sessions()[0].isArchived);
    EXPECT_EQ(again.sessions()[1].title, QStringLiteral("Zürich trip"));
    EXPECT_FALSE(vaultcrypto::SealedSidecar::isSealed(fileBytes(folder.file()))) << "a plain vault keeps it plain";

    // A rename of an id that is not stored still writes the unchanged list.
    QFile::remove(folder.file());
    again.rename(QStringLiteral("NOPE"), QStringLiteral("x"));
    again.flush();
    EXPECT_EQ(CopilotSessionStore::decode(fileBytes(folder.file())).size(), 2);
}

// The chats follow the vault, not its place: a folder moved or renamed keeps them, another vault lists none of them,
// and the file an older launch kept by the vault's place is taken in as it stands.
TEST(CopilotSessionShelf, TheChatsFollowTheVaultWhenItsFolderMoves)
{
    StoreFolder folder;
    // Written while the vault's folder was not there to keep an identity: named by its place, as older launches did.
    {
        CopilotSessionShelf shelf(folder.store());
        shelf.park(chat(QStringLiteral("OLD"), 100));
    }
    const QString byPlace = folder.file();
    ASSERT_TRUE(QFile::exists(byPlace));
    ASSERT_TRUE(QDir().mkpath(folder.root));
    {
        CopilotSessionShelf shelf(folder.store());
        EXPECT_EQ(ids(shelf), QStringList {QStringLiteral("OLD")});
        shelf.park(chat(QStringLiteral("NEW"), 200));
    }
    EXPECT_FALSE(QFile::exists(byPlace)) << "the older file is now the vault's own";

    QString at = folder.root;
    for (const QString& moved : {folder.dir + QStringLiteral("/Renamed"), folder.dir + QStringLiteral("/Inner/Moved")}) {
        QDir().mkpath(QFileInfo(moved).path());
        ASSERT_TRUE(QDir().rename(at, moved));
        at = moved;
        EXPECT_EQ(ids(CopilotSessionShelf(folder.store(moved))), (QStringList {QStringLiteral("NEW"), QStringLiteral("OLD")}))
            << moved.toStdString();
    }
    const QString other = folder.dir + QStringLiteral("/Other");
    ASSERT_TRUE(QDir().mkpath(other));
    EXPECT_TRUE(CopilotSessionShelf(folder.store(other)).sessions().isEmpty());
    EXPECT_TRUE(folder.setAside().isEmpty());
}

TEST(CopilotSessionShelf, SealsWhileUnlockedWritesNothingWhileLocked)
{
    StoreFolder folder;
    const SecureBytes key = storeKey('\x21');
    VaultCryptoSession::setCurrent(VaultLockState::unlocked(key));
    {
        CopilotSessionShelf shelf(folder.store());
        shelf.park(chat(QStringLiteral("A"), 100, QStringLiteral("the Zürich offsite")));
    }
    const QByteArray sealed = fileBytes(folder.file());
    EXPECT_TRUE(vaultcrypto::SealedSidecar::isSealed(sealed));
    EXPECT_FALSE(sealed.contains("offsite"));

    // Launched locked: nothing loads, nothing is written, the sealed file stays as it was.
    VaultCryptoSession::setCurrent(VaultLockState::locked());
    CopilotSessionShelf shelf(folder.store());
    EXPECT_TRUE(shelf.sessions().isEmpty());
    EXPECT_TRUE(shelf.isHoldingSaves());
    shelf.park(chat(QStringLiteral("B"), 200));
    shelf.rename(QStringLiteral("B"), QStringLiteral("New name"));
    shelf.setPendingDeletion(QStringLiteral("X"));
    shelf.confirmDelete();
    shelf.flush();
    EXPECT_EQ(fileBytes(folder.file()), sealed);
    EXPECT_EQ(shelf.sessions().size(), 1) << "the changes live in memory";
    EXPECT_TRUE(folder.setAside().isEmpty());

    // Unlocked: the stored chat comes back beside the one parked meanwhile, which stays on top.
    VaultCryptoSession::setCurrent(VaultLockState::unlocked(key));
    shelf.vaultResolved();
    ASSERT_EQ(shelf.sessions().size(), 2);
    EXPECT_EQ(shelf.sessions()[0].id, QStringLiteral("B"));
    EXPECT_EQ(shelf.sessions()[1].id, QStringLiteral("A"));
    shelf.flush();
    const QByteArray merged = fileBytes(folder.file());
    EXPECT_TRUE(vaultcrypto::SealedSidecar::isSealed(merged));
    const auto opened = vaultcrypto::SealedSidecar::openBlob(merged, VaultCryptoSession::current());
    ASSERT_TRUE(opened);
    EXPECT_EQ(CopilotSessionStore::decode(*opened).size(), 2);
}

TEST(CopilotSessionShelf, APlainFileIsSealedOnceEncryptionCanSealIt)
{
    StoreFolder folder;
    {
        CopilotSessionShelf shelf(folder.store());
        shelf.park(chat(QStringLiteral("A"), 100, QStringLiteral("budget for Zürich")));
    }
    ASSERT_TRUE(fileBytes(folder.file()).contains("Z\xc3\xbcrich"));
    // Encryption turned on, then locked at the next launch: the plain file still reads.
    VaultCryptoSession::setCurrent(VaultLockState::locked());
    CopilotSessionShelf shelf(folder.store());
    ASSERT_EQ(shelf.sessions().size(), 1);
    shelf.vaultResolved();
    shelf.flush();
    EXPECT_TRUE(fileBytes(folder.file()).contains("Z\xc3\xbcrich")) << "locked: not written";
    // The first unlock seals it, with no chat saved.
    VaultCryptoSession::setCurrent(VaultLockState::unlocked(storeKey('\x33')));
    shelf.vaultResolved();
    shelf.flush();
    const QByteArray now = fileBytes(folder.file());
    EXPECT_TRUE(vaultcrypto::SealedSidecar::isSealed(now));
    EXPECT_FALSE(now.contains("Z\xc3\xbcrich"));
}

TEST(CopilotSessionShelf, ADocumentThatDoesNotLoadIsSetAsideBeforeTheFirstSave)
{
    StoreFolder keyFolder;
    VaultCryptoSession::setCurrent(VaultLockState::unlocked(storeKey('\x44')));
    {
        CopilotSessionShelf shelf(keyFolder.store());
        shelf.park(chat(QStringLiteral("K"), 100));
    }
    VaultCryptoSession::reset();

    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<SecureBytes> key;
    };
    const Case cases[] = {
        {"another version", document(QString::fromLatin1(goodSession), QStringLiteral("2")), std::nullopt},
        {"malformed", QByteArray("{\"version\":1,"), std::nullopt},
        {"one bad session",
            document(QString::fromLatin1(goodSession) + QStringLiteral(",{\"id\":\"B\"}")), std::nullopt},
    };
    for (const Case& c : cases) {
        StoreFolder folder;
        if (c.key)
            VaultCryptoSession::setCurrent(VaultLockState::unlocked(*c.key));
        writeBytes(folder.file(), c.bytes);
        CopilotSessionShelf shelf(folder.store());
        EXPECT_TRUE(shelf.sessions().isEmpty()) << c.name;
        shelf.park(chat(QStringLiteral("N"), 500));
        shelf.flush();
        const QStringList aside = folder.setAside();
        ASSERT_EQ(aside.size(), 1) << c.name;
        EXPECT_EQ(fileBytes(QDir(folder.dir).filePath(aside.first())), c.bytes) << c.name << ": old bytes intact";
        const QByteArray written = fileBytes(folder.file());
        const auto opened = vaultcrypto::SealedSidecar::openBlob(written, VaultCryptoSession::current());
        ASSERT_TRUE(opened) << c.name;
        EXPECT_EQ(CopilotSessionStore::decode(*opened).size(), 1) << c.name;
        // History says it once: until the user has seen it.
        EXPECT_EQ(shelf.setAsideName(), aside.first()) << c.name;
        shelf.setAsideSeen();
        EXPECT_FALSE(shelf.setAsideName()) << c.name;
        VaultCryptoSession::reset();
    }
}

TEST(CopilotSessionShelf, TheLatestSaveWins)
{
    // A store whose writes are counted: many quick saves end with the newest list on disk.
    StoreFolder folder;
    CopilotSessionShelf shelf(folder.store());
    for (int i = 0; i < 50; ++i)
        shelf.park(chat(QStringLiteral("C%1").arg(i), 100 + i));
    shelf.flush();
    EXPECT_EQ(CopilotSessionStore::decode(fileBytes(folder.file())).size(), 50);
    EXPECT_TRUE(QDir(folder.dir).entryList({QStringLiteral(".tollvane-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// Each vault keeps its chats in a file of its own: a plain vault's chats stay plain and are never listed in an
// encrypted vault, nor sealed under its key; two encrypted vaults keep theirs apart under their own keys; and a
// vault launched locked finds its own chats once unlocked, none of the others'.
TEST(CopilotSessionShelf, EveryVaultKeepsItsOwnChats)
{
    StoreFolder folder;
    const QString plain = folder.dir + QStringLiteral("/Plain");
    const QString other = folder.dir + QStringLiteral("/Other");
    const SecureBytes key = storeKey('\x55');
    const SecureBytes otherKey = storeKey('\x66');
    struct Visit {
        QString vault;
        VaultLockState state;
        QString park;
    };
    const Visit visits[] = {{folder.root, VaultLockState::unlocked(key), QStringLiteral("SEALED")},
        {plain, VaultLockState::plaintext(), QStringLiteral("PLAIN")},
        {other, VaultLockState::unlocked(otherKey), QStringLiteral("OTHER")}};
    for (const Visit& v : visits) {
        VaultCryptoSession::setCurrent(v.state);
        CopilotSessionShelf shelf(folder.store(v.vault));
        EXPECT_TRUE(shelf.sessions().isEmpty()) << v.park.toStdString();
        shelf.park(chat(v.park, 100, QStringLiteral("typed in ") + v.park));
    }
    EXPECT_TRUE(fileBytes(folder.file(plain)).contains("typed in PLAIN"));
    for (const QString& sealed : {folder.file(), folder.file(other)}) {
        EXPECT_TRUE(vaultcrypto::SealedSidecar::isSealed(fileBytes(sealed)));
        EXPECT_FALSE(fileBytes(sealed).contains("typed in"));
    }

    // Launched locked, then unlocked: its own chats, and nothing of the plain vault's is sealed into it.
    VaultCryptoSession::setCurrent(VaultLockState::locked());
    CopilotSessionShelf shelf(folder.store());
    EXPECT_TRUE(shelf.isHoldingSaves());
    VaultCryptoSession::setCurrent(VaultLockState::unlocked(key));
    shelf.vaultResolved();
    EXPECT_EQ(ids(shelf), QStringList {QStringLiteral("SEALED")});
    shelf.flush();
    for (const Visit& v : visits) {
        VaultCryptoSession::setCurrent(v.state);
        EXPECT_EQ(ids(CopilotSessionShelf(folder.store(v.vault))), QStringList {v.park});
    }
    EXPECT_TRUE(folder.setAside().isEmpty());
}

// Written only under the vault's own lock state: while another vault is open, a vault with a key is not written at
// all (its key is not at hand, and plain would undo its seal), a plain one is; nor is a vault with a key whose
// state the launch has not decided yet.
TEST(CopilotSessionStore, AVaultsChatsAreWrittenOnlyUnderItsOwnState)
{
    StoreFolder folder;
    const QString plain = folder.dir + QStringLiteral("/Plain");
    std::optional<QString> open;
    VaultCryptoSession::setActiveRootProvider([&] { return open; });
    VaultCryptoSession::setActiveRootHasKeyFile([&](const QString& root) { return root == folder.root; });
    struct Case {
        const char* name;
        std::optional<QString> open;
        bool unlocked; // the encrypted vault's key held
        QString vault;
        bool written;
    };
    const Case cases[] = {
        {"the encrypted vault, unlocked", folder.root, true, folder.root, true},
        {"the encrypted vault while the plain one is open", plain, true, folder.root, false},
        {"the encrypted vault before the launch decided", folder.root, false, folder.root, false},
        {"the plain vault while the encrypted one is open", folder.root, true, plain, true},
    };
    for (const Case& c : cases) {
        QFile::remove(folder.file(c.vault));
        open = c.open;
        if (c.unlocked)
            VaultCryptoSession::unlock(storeKey('\x21'), folder.root);
        else
            VaultCryptoSession::setCurrent(VaultLockState::plaintext());
        folder.store(c.vault).write(CopilotSessionStore::encode({chat(QStringLiteral("A"), 100, QStringLiteral("secret"))}));
        const QByteArray bytes = fileBytes(folder.file(c.vault));
        EXPECT_EQ(QFile::exists(folder.file(c.vault)), c.written) << c.name;
        EXPECT_FALSE(c.vault == folder.root && bytes.contains("secret")) << c.name;
    }
}

// The one chats file every vault shared before each kept its own is taken in, as it stands, by the vault that can
// read it: plain, by the first plain vault (not by an encrypted one, which would seal another vault's chats); sealed,
// with the documents kept beside it, by the vault whose key opens them. Taken in, they go.
TEST(CopilotSessionShelf, TheChatsFileEveryVaultSharedIsTakenInByTheVaultThatCanReadIt)
{
    const SecureBytes key = storeKey('\x55');
    {
        StoreFolder folder;
        writeBytes(folder.shared(), CopilotSessionStore::encode({chat(QStringLiteral("SHARED"), 100)}));
        VaultCryptoSession::setCurrent(VaultLockState::unlocked(key));
        EXPECT_TRUE(CopilotSessionShelf(folder.store()).sessions().isEmpty());
        EXPECT_TRUE(QFile::exists(folder.shared()));
        VaultCryptoSession::setCurrent(VaultLockState::plaintext());
        const QString plain = folder.dir + QStringLiteral("/Plain");
        EXPECT_EQ(ids(CopilotSessionShelf(folder.store(plain))), QStringList {QStringLiteral("SHARED")});
        EXPECT_FALSE(QFile::exists(folder.shared()));
        EXPECT_EQ(CopilotSessionStore::decode(fileBytes(folder.file(plain))).size(), 1);
        EXPECT_TRUE(CopilotSessionShelf(folder.store(folder.dir + QStringLiteral("/Later"))).sessions().isEmpty());
    }
    {
        StoreFolder folder;
        writeBytes(folder.shared(),
            vaultcrypto::VaultCryptoEnvelope::seal(
                CopilotSessionStore::encode({chat(QStringLiteral("SHARED"), 100)}), key).value());
        const QString keptBeside = folder.shared() + QStringLiteral(".sealed-2026-01-01-120000");
        writeBytes(keptBeside,
            vaultcrypto::VaultCryptoEnvelope::seal(
                CopilotSessionStore::encode({chat(QStringLiteral("KEPT"), 50)}), key).value());
        for (const VaultLockState& state : {VaultLockState::plaintext(), VaultLockState::unlocked(storeKey('\x66'))}) {
            VaultCryptoSession::setCurrent(state);
            EXPECT_TRUE(CopilotSessionShelf(folder.store(folder.dir + QStringLiteral("/Elsewhere"))).sessions().isEmpty());
        }
        EXPECT_TRUE(QFile::exists(folder.shared()) && QFile::exists(keptBeside));
        VaultCryptoSession::setCurrent(VaultLockState::unlocked(key));
        CopilotSessionShelf shelf(folder.store());
        EXPECT_EQ(ids(shelf), (QStringList {QStringLiteral("SHARED"), QStringLiteral("KEPT")}));
        EXPECT_FALSE(QFile::exists(folder.shared()) || QFile::exists(keptBeside));
        EXPECT_TRUE(vaultcrypto::SealedSidecar::isSealed(fileBytes(folder.file())));
    }
}

// A vault's own file sealed with a key the session does not hold (encryption turned off with the file left sealed)
// is not damaged: it is kept beside, the chats typed meanwhile are written, and once a key that opens it is held
// again its chats come back merged with them, and the kept file goes.
TEST(CopilotSessionShelf, AFileSealedWithAKeyNotHeldIsKeptBesideUntilOneOpensIt)
{
    StoreFolder folder;
    const SecureBytes key = storeKey('\x55');
    VaultCryptoSession::setCurrent(VaultLockState::unlocked(key));
    CopilotSessionShelf(folder.store()).park(chat(QStringLiteral("OLD"), 100));
    ASSERT_TRUE(vaultcrypto::SealedSidecar::isSealed(fileBytes(folder.file())));

    // At launch the lock state is not decided yet, then it is: plain.
    VaultCryptoSession::setCurrent(VaultLockState::plaintext());
    {
        CopilotSessionShelf shelf(folder.store());
        EXPECT_TRUE(shelf.isHoldingSaves());
        shelf.park(chat(QStringLiteral("PLAIN"), 200, QStringLiteral("typed today")));
        shelf.vaultResolved();
        EXPECT_FALSE(shelf.isHoldingSaves());
        EXPECT_EQ(ids(shelf), QStringList {QStringLiteral("PLAIN")});
        EXPECT_FALSE(shelf.setAsideName()) << "nothing is damaged";
    }
    EXPECT_TRUE(folder.setAside().isEmpty());
    ASSERT_EQ(folder.beside(QStringLiteral("sealed")).size(), 1);

    VaultCryptoSession::setCurrent(VaultLockState::unlocked(key));
    CopilotSessionShelf shelf(folder.store());
    EXPECT_EQ(ids(shelf), (QStringList {QStringLiteral("PLAIN"), QStringLiteral("OLD")}));
    EXPECT_TRUE(folder.beside(QStringLiteral("sealed")).isEmpty());
}

// While the vault's folder is gone its chats go on in the file it was last seen with, and nothing is made at its
// place; a vault no launch saw there keeps them in memory only, and one that had a key never has them written
// without it.
TEST(CopilotSessionShelf, AGoneVaultsChatsGoOnInItsOwnFile)
{
    StoreFolder folder;
    bool keyed = false;
    VaultCryptoSession::setActiveRootHasKeyFile([&](const QString&) { return keyed; });
    const QString away = folder.dir + QStringLiteral("/Away");
    const auto goneShelf = [&] { return CopilotSessionShelf(CopilotSessionStore::whileGone(folder.dir, folder.root)); };

    ASSERT_TRUE(QDir().mkpath(folder.root));
    CopilotSessionShelf(folder.store()).park(chat(QStringLiteral("A"), 100));
    const QString file = folder.file();
    ASSERT_TRUE(QDir().rename(folder.root, away));
    {
        CopilotSessionShelf shelf = goneShelf();
        EXPECT_EQ(ids(shelf), QStringList {QStringLiteral("A")});
        shelf.park(chat(QStringLiteral("B"), 200));
    }
    EXPECT_FALSE(QFileInfo::exists(folder.root)) << "the vault folder was made again";
    EXPECT_EQ(CopilotSessionStore::decode(fileBytes(file)).size(), 2);
    const QStringList before = QDir(folder.dir + u'/' + QLatin1String(CopilotSessionStore::folderName)).entryList(QDir::Files);
    {
        CopilotSessionShelf unseen(CopilotSessionStore::whileGone(folder.dir, folder.dir + QStringLiteral("/Never")));
        unseen.park(chat(QStringLiteral("C"), 300));
    }
    EXPECT_EQ(QDir(folder.dir + u'/' + QLatin1String(CopilotSessionStore::folderName)).entryList(QDir::Files), before);
    ASSERT_TRUE(QDir().rename(away, folder.root));
    EXPECT_EQ(ids(CopilotSessionShelf(folder.store())), (QStringList {QStringLiteral("B"), QStringLiteral("A")}));

    // Encrypted and unlocked, then gone at the next launch, which holds no key: nothing is written.
    keyed = true;
    VaultCryptoSession::setCurrent(VaultLockState::unlocked(storeKey('\x33')));
    CopilotSessionShelf(folder.store()).park(chat(QStringLiteral("D"), 400, QStringLiteral("the sealed plan")));
    const QByteArray sealed = fileBytes(file);
    ASSERT_TRUE(vaultcrypto::SealedSidecar::isSealed(sealed));
    ASSERT_TRUE(QDir().rename(folder.root, away));
    keyed = false;
    VaultCryptoSession::setCurrent(VaultLockState::plaintext());
    {
        CopilotSessionShelf shelf = goneShelf();
        EXPECT_FALSE(shelf.keepsChats());
        shelf.park(chat(QStringLiteral("E"), 500, QStringLiteral("asked while gone")));
    }
    EXPECT_EQ(fileBytes(file), sealed);
}
