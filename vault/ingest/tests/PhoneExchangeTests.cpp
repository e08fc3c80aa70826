#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/crypto/SecureBytes.h"
#include "testing/QtPrinters.h"
#include "vault/ingest/tests/InboxFiles.h"
#include "testing/TestEnv.h"
#include "vault/ingest/VaultImportPlan.h"
#include "vault/ingest/VaultImportSweep.h"
#include "vault/ingest/VaultMirror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tollvane;
using D = VaultImportPlan::FileDescriptor;
using A = VaultImportPlan::Action;
using vaultcrypto::VaultLockState;

namespace tollvane {
inline void PrintTo(const VaultImportPlan::Action& a, std::ostream* os)
{
    *os << int(a.kind) << " " << a.from.toStdString() << " -> " << a.to.toStdString() << " (" << a.oldLocal.toStdString() << ")";
}
} // namespace tollvane

namespace {

QDateTime at(int hour)
{
    return QDateTime(QDate(2025, 5, 1), QTime(hour, 0), QTimeZone::utc());
}

D phone(const QString& path, std::optional<QString> id = std::nullopt, std::optional<QDateTime> updated = std::nullopt,
    std::optional<QString> digest = std::nullopt)
{
    return {path, std::move(id), QString("ios-note"), updated, std::nullopt, std::nullopt, std::move(digest)};
}

D vault(const QString& path, std::optional<QString> id = std::nullopt, std::optional<QDateTime> updated = std::nullopt,
    std::optional<QString> digest = std::nullopt)
{
    return {path, std::move(id), std::nullopt, updated, std::nullopt, std::nullopt, std::move(digest)};
}


} // namespace

TEST(VaultImportPlan, PartitionHoldsSealedNotesFromAPlainVaultAndDropsTwins)
{
    const auto partition = [](const QList<D>& c, const QList<D>& l, bool sealed) {
        return VaultImportPlan::partition(c, l, sealed);
    };
    EXPECT_TRUE(partition({}, {}, false).held.isEmpty());
    EXPECT_EQ(partition({phone("Phone Notes/a.mdlock")}, {}, false).held, QStringList {"Phone Notes/a.mdlock"});
    EXPECT_TRUE(partition({phone("Phone Notes/a.mdlock"), phone("Phone Notes/a.md")}, {}, false).held.isEmpty());
    const auto twin = partition({phone("Phone Notes/a.mdlock")}, {vault("Phone Notes/A.md")}, false);
    EXPECT_TRUE(twin.held.isEmpty() && twin.admitted.isEmpty());
    EXPECT_TRUE(partition({phone("Phone Notes/a.md")}, {vault("Phone Notes/a.mdlock")}, true).admitted.isEmpty());
    EXPECT_EQ(partition({phone("Phone Notes/a.md")}, {}, true).admitted.size(), 1);
}

TEST(VaultImportPlan, MatchingDecidesOneActionPerPhoneNote)
{
    D untitled = phone("Phone Notes/Team sync.mdlock", std::nullopt, at(9));
    untitled.source.reset();
    D other = phone("Phone Notes/x.md");
    other.source = QString("iOS-note");
    D trailing = phone("Phone Notes/y.md");
    trailing.source = QString("ios-note ");
    struct Case {
        const char* what;
        QList<D> container;
        QList<D> local;
        QList<A> expected;
    };
    const QList<Case> cases {
        {"new note", {phone("Phone Notes/a.md")}, {}, {A::copy("Phone Notes/a.md", "Phone Notes/a.md")}},
        {"other sources skipped", {other, trailing}, {}, {}},
        {"same digest", {phone("Phone Notes/a.md", "1", at(9), "d")}, {vault("Phone Notes/a.md", "1", at(8), "d")}, {}},
        {"newer replaces, keeping the vault's case", {phone("Phone Notes/a.md", "1", at(9))},
            {vault("Phone Notes/A.md", "1", at(8))}, {A::replace("Phone Notes/A.md", "Phone Notes/a.md")}},
        {"equal dates conflict", {phone("Phone Notes/a.md", "1", at(9))}, {vault("Phone Notes/a.md", "1", at(9))},
            {A::conflictCopy("Phone Notes/a.md", "Phone Notes/a (phone conflict).md")}},
        {"undated vault note replaced", {phone("Phone Notes/a.md", std::nullopt, at(9))}, {vault("Phone Notes/a.md")},
            {A::replace("Phone Notes/a.md", "Phone Notes/a.md")}},
        {"another note at the path", {phone("Phone Notes/a.md", "1", at(9))}, {vault("Phone Notes/a.md", "2", at(1))},
            {A::conflictCopy("Phone Notes/a.md", "Phone Notes/a (phone conflict).md")}},
        {"first of two ids wins", {phone("Phone Notes/new/a.md", "1", at(9))},
            {vault("Phone Notes/first.md", "1", at(8)), vault("Phone Notes/second.md", "1", at(8))},
            {A::move("Phone Notes/first.md", "Phone Notes/new/a.md", "Phone Notes/new/a.md")}},
        {"move onto a note without an id", {phone("Phone Notes/b.md", "1", at(9))},
            {vault("Phone Notes/a.md", "1", at(8)), vault("Phone Notes/B.md")},
            {A::move("Phone Notes/a.md", "Phone Notes/b.md", "Phone Notes/b (phone conflict).md")}},
        {"sealed conflict named after its file", {untitled}, {vault("Phone Notes/Team sync.mdlock", std::nullopt, at(10))},
            {A::conflictCopy("Phone Notes/Team sync.mdlock", "Phone Notes/Team sync (phone conflict).mdlock")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VaultImportPlan::decideMatching(c.container, c.local), c.expected) << c.what;

    D titled = phone("Phone Notes/Team sync.md");
    titled.title = QString("Team sync");
    EXPECT_EQ(VaultImportPlan::conflictPath(titled, vault("Phone Notes/Work/Team sync.md")),
        QString("Phone Notes/Work/Team sync (phone conflict).md"));
    EXPECT_EQ(VaultImportPlan::safeFileStem("a/b\\c:d"), QString("a-b-c-d"));
    EXPECT_EQ(VaultImportPlan::safeFileStem("..plan"), QString("-plan"));
    EXPECT_EQ(VaultImportPlan::safeFileStem(".plan"), QString("-plan"));
    EXPECT_EQ(VaultImportPlan::safeFileStem("a....b"), QString("a--b"));
    EXPECT_EQ(VaultImportPlan::safeFileStem(QString(200, u'x')).size(), 120);
}

TEST(VaultImportSweep, ApplyKeepsToTheVaultsEncryption)
{
    QHash<QString, QByteArray> container {{"Phone Notes/a.md", "plain"}, {"Phone Notes/s.mdlock", "sealed"}};
    QStringList written;
    QStringList removed;
    VaultImportSweep::Operations ops;
    ops.read = [&](const QString& p) -> std::optional<QByteArray> {
        return container.contains(p) ? std::optional<QByteArray>(container.value(p)) : std::nullopt;
    };
    ops.write = [&](const QString& p, const QByteArray&) {
        written.append(p);
        return !p.contains("fails");
    };
    ops.remove = [&](const QString& p) { removed.append(p); };
    const QList<D> phoneNotes {phone("Phone Notes/a.md"), phone("Phone Notes/s.mdlock"), phone("Phone Notes/gone.md")};

    EXPECT_EQ(VaultImportSweep::apply(phoneNotes, {}, false, false, ops), (VaultImportSweep::Outcome {1, 0}));
    EXPECT_EQ(written, QStringList {"Phone Notes/a.md"});
    written.clear();
    EXPECT_EQ(VaultImportSweep::apply(phoneNotes, {}, true, false, ops), (VaultImportSweep::Outcome {0, 1}));
    EXPECT_EQ(written, QStringList {"Phone Notes/s.mdlock"}); // a sealed note goes in as it is, even locked
    written.clear();
    EXPECT_EQ(VaultImportSweep::apply(phoneNotes, {}, true, true, ops), (VaultImportSweep::Outcome {0, 0}));
    EXPECT_EQ(written, (QStringList {"Phone Notes/a.md", "Phone Notes/s.mdlock"}));

    // A move whose write fails keeps the old vault file.
    container.insert("Phone Notes/fails.md", "x");
    written.clear();
    VaultImportSweep::apply({phone("Phone Notes/fails.md", "1", at(9))}, {vault("Phone Notes/old.md", "1", at(8))}, false,
        false, ops);
    EXPECT_EQ(written, QStringList {"Phone Notes/fails.md"});
    EXPECT_TRUE(removed.isEmpty());
}

TEST(VaultImportSweep, ListsNotesBelowTheFolderButNoHiddenOnesOrLinks)
{
    const QString dir = test::makeTempDir("phone");
    test::putBytes(dir + "/a.md", "---\nid: X1\nsource: ios-note\ntitle: Hello\nupdated: 2025-05-01T09:00:00Z\n---\nbody\n");
    test::putBytes(dir + "/Trips/B.MDLOCK", "sealed");
    test::putBytes(dir + "/.hidden/c.md", "x");
    test::putBytes(dir + "/.d.md", "x");
    test::putBytes(dir + "/e.txt", "x");
    QFile::link(dir + "/a.md", dir + "/link.md");
    auto listed = VaultImportSweep::descriptors(dir, "Phone Notes");
    std::sort(listed.begin(), listed.end(), [](const D& a, const D& b) { return a.relativePath < b.relativePath; });
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].relativePath, QString("Phone Notes/Trips/B.MDLOCK"));
    EXPECT_FALSE(listed[0].id || listed[0].title);
    EXPECT_EQ(listed[1].id, QString("X1"));
    EXPECT_EQ(listed[1].title, QString("Hello"));
    EXPECT_EQ(listed[1].updated, at(9));
    EXPECT_EQ(listed[1].digest->size(), 64);
}

TEST(VaultImportSweep, AnEncryptedUnlockedVaultGainsTheSealedTwin)
{
    const QString documents = test::makeTempDir("docs");
    const QString root = test::makeTempDir("vault");
    test::putBytes(documents + "/Vault/Phone Notes/Trip.md", "---\nsource: ios-note\n---\nsecret words\n");
    vaultcrypto::VaultCryptoSession::setCurrent(VaultLockState::unlocked(SecureBytes(QByteArray(32, 'k'))));
    EXPECT_EQ(VaultImportSweep::perform(root, documents), (VaultImportSweep::Outcome {0, 0}));
    vaultcrypto::VaultCryptoSession::setCurrent(VaultLockState::plaintext());
    EXPECT_FALSE(QFileInfo::exists(root + "/Phone Notes/Trip.md"));
    ASSERT_TRUE(QFileInfo::exists(root + "/Phone Notes/Trip.mdlock"));
    EXPECT_FALSE(test::bytesAt(root + "/Phone Notes/Trip.mdlock").contains("secret"));
}

TEST(VaultMirror, CopiesByTheLockStateAndRemovesStaleTwins)
{
    const QString documents = test::makeTempDir("docs");
    const QString root = test::makeTempDir("vault");
    test::putBytes(root + "/Inbox/a.md", "plain");
    test::putBytes(root + "/Inbox/b.mdlock", "sealed");
    test::putBytes(documents + "/Vault/Inbox/a.mdlock", "old sealed");
    test::putBytes(documents + "/Vault/Inbox/b.md", "old plain");

    VaultMirror::mirror(root + "/Inbox/a.md", root, documents, VaultLockState::locked());
    EXPECT_FALSE(QFileInfo::exists(documents + "/Vault/Inbox/a.md"));
    const VaultLockState unlocked = VaultLockState::unlocked(SecureBytes(QByteArray(32, 'k')));
    VaultMirror::mirror(root + "/Inbox/a.md", root, documents, unlocked);
    EXPECT_FALSE(QFileInfo::exists(documents + "/Vault/Inbox/a.md"));
    VaultMirror::mirror(root + "/Inbox/a.md", root, documents, VaultLockState::plaintext());
    EXPECT_EQ(test::bytesAt(documents + "/Vault/Inbox/a.md"), QByteArray("plain"));
    EXPECT_FALSE(QFileInfo::exists(documents + "/Vault/Inbox/a.mdlock"));
    VaultMirror::mirror("/elsewhere/x.md", root, documents, VaultLockState::plaintext());

    test::putBytes(root + "/Inbox/a.md", "newer plain");
    test::putBytes(root + "/img.png", "png");
    VaultMirror::backfill(root, documents, unlocked);
    EXPECT_EQ(test::bytesAt(documents + "/Vault/Inbox/a.md"), QByteArray("plain")); // present: never refreshed
    EXPECT_EQ(test::bytesAt(documents + "/Vault/Inbox/b.mdlock"), QByteArray("sealed"));
    EXPECT_FALSE(QFileInfo::exists(documents + "/Vault/Inbox/b.md"));
    EXPECT_FALSE(QFileInfo::exists(documents + "/Vault/img.png"));

    EXPECT_EQ(VaultMirror::copyList({"a.md", "b.MDLOCK", "a.md", "c.png", "d.md"}, {"d.md"}),
        (QStringList {"a.md", "b.MDLOCK"}));
    EXPECT_EQ(VaultMirror::staleTwin("/c/Vault/a.md", "/c/Vault"), QString("/c/Vault/a.mdlock"));
    EXPECT_EQ(VaultMirror::staleTwin("/c/Other/a.md", "/c/Vault"), std::nullopt);
}
