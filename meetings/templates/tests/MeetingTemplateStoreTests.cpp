#include "foundation/MainThread.h"
#include "foundation/NotificationCenter.h"
#include "meetings/templates/MeetingTemplateStore.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultLockState;

namespace {

struct Vault {
    const char* name;
    VaultLockState state;
    const char* extension; // what a written template is named on disk
};

QList<Vault> vaults()
{
    return {{"plain", VaultLockState::plaintext(), ".md"},
        {"sealed", VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x31'))), ".mdlock"}};
}

QStringList namesOf(const QList<MeetingTemplate>& templates)
{
    QStringList out;
    for (const auto& t : templates)
        out.append(t.name);
    return out;
}

// Runs what the main queue holds so far (it runs in the order posted).
void drainMainQueue()
{
    bool reached = false;
    MainThread::async([&] { reached = true; });
    ASSERT_TRUE(test::waitFor([&] { return reached; }));
}

// Counts "did change" posts that reached the main thread.
struct ChangeCounter {
    int count = 0;
    NotificationObservation observation {
        MeetingTemplateStore::didChangeNotification, [this](const Notification&) { ++count; }};
};

class MeetingTemplateStoreTest : public ::testing::Test {
protected:
    QString m_folder = QDir(test::makeTempDir("vault")).filePath("Templates");

    void writeFile(const Vault& v, const QString& stem, const QString& text)
    {
        QDir().mkpath(m_folder);
        ASSERT_EQ(VaultFileIO::writeNote(text, m_folder + "/" + stem + ".md", v.state).kind,
            VaultFileIO::WriteResult::Case::wrote);
    }
    QStringList filesOnDisk() const { return QDir(m_folder).entryList(QDir::Files, QDir::Name); }
};

QString templateFile(const QString& id, const QString& title, const QString& body = "## A\n")
{
    return "---\nid: " + id + "\ntitle: " + title + "\ntype: meeting-template\n---\n" + body;
}

} // namespace

TEST_F(MeetingTemplateStoreTest, LoadKeepsTemplateFilesOnlyFirstStemPerIdSortedByName)
{
    for (const Vault& v : vaults()) {
        QDir(m_folder).removeRecursively();
        const auto store = MeetingTemplateStore::onDisk(m_folder, v.state);
        EXPECT_TRUE(store.load().isEmpty()) << v.name << ": a missing folder reads as empty";
        writeFile(v, "b-second", templateFile("SAME", "Second"));
        writeFile(v, "a-first", templateFile("SAME", "First"));
        writeFile(v, "zeta", templateFile("Z", "alpha"));
        writeFile(v, "note", "---\ntitle: A note\n---\nbody\n");
        QFile latin(m_folder + "/latin.md");
        ASSERT_TRUE(latin.open(QIODevice::WriteOnly));
        latin.write("---\nid: L\ntitle: caf\xe9\ntype: meeting-template\n---\n");
        latin.close();
        QFile other(m_folder + "/other.txt");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(templateFile("O", "Text file").toUtf8());
        other.close();
        EXPECT_EQ(namesOf(store.load()), QStringList({"alpha", "First"})) << v.name;
    }
}

TEST_F(MeetingTemplateStoreTest, CreateWritesASerializedFileUnderAFreeSlugAndAnnounces)
{
    for (const Vault& v : vaults()) {
        QDir(m_folder).removeRecursively();
        const auto store = MeetingTemplateStore::onDisk(m_folder, v.state);
        drainMainQueue();
        ChangeCounter changes;
        struct Case {
            QString name;
            QString stem;
        };
        const QList<Case> cases {{"Sales call", "sales-call"}, {"Sales  Call!", "sales-call-2"},
            {"sales: call", "sales-call-3"}, {"?!", "template"}, {"...", "template-2"}, {"1:1", "1-1"},
            {"  Weekly sync!  ", "weekly-sync"}, {"Café Ünïcode", "café-ünïcode"}};
        for (const Case& c : cases) {
            // The names differ as names; only their slugs collide.
            ASSERT_TRUE(store.create(c.name, {{"Budget", "How much?"}}).isOk())
                << v.name << " " << c.name.toStdString();
            EXPECT_TRUE(filesOnDisk().contains(c.stem + v.extension)) << v.name << " " << c.stem.toStdString();
        }
        const auto loaded = store.load();
        EXPECT_EQ(loaded.size(), cases.size()) << v.name;
        const auto sales = std::find_if(loaded.begin(), loaded.end(), [](auto& t) { return t.name == "Sales call"; });
        ASSERT_NE(sales, loaded.end());
        EXPECT_EQ(sales->id.size(), 36);
        EXPECT_EQ(sales->sections, (QList<MeetingTemplate::Section> {{"Budget", "How much?"}}));
        EXPECT_EQ(changes.count, 0) << "posted after the call returns";
        drainMainQueue();
        EXPECT_EQ(changes.count, cases.size()) << v.name;
    }
}

TEST_F(MeetingTemplateStoreTest, StemsOfUnreadableAndForeignNoteFilesStayTaken)
{
    const auto store = MeetingTemplateStore::onDisk(m_folder, VaultLockState::plaintext());
    QDir().mkpath(m_folder);
    for (const char* name : {"standup.md", "standup-2.MDLOCK"}) {
        QFile f(m_folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a template");
    }
    ASSERT_TRUE(store.create("Standup", {{"A", ""}}).isOk());
    EXPECT_TRUE(filesOnDisk().contains("standup-3.md"));
    QFile first(m_folder + "/standup.md");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "not a template");
}

TEST_F(MeetingTemplateStoreTest, CreateAndUpdateReportTheChecksProblems)
{
    using C = MeetingTemplateValidation::Problem::Case;
    const auto store = MeetingTemplateStore::onDisk(m_folder, VaultLockState::plaintext());
    const auto first = store.create("Weekly", {{"A", ""}});
    ASSERT_TRUE(first.isOk());
    EXPECT_EQ(store.create(" weekly ", {{"A", ""}}).error().kind, C::duplicateName);
    EXPECT_EQ(store.create("Other", {}).error().kind, C::noHeaders);
    MeetingTemplate renamed = first.value().first();
    renamed.name = "Renamed";
    renamed.sections.append(MeetingTemplate::Section {"Risks", "What could go wrong?"});
    const auto updated = store.update(renamed);
    ASSERT_TRUE(updated.isOk());
    EXPECT_EQ(updated.value(), QList<MeetingTemplate> {renamed});
    EXPECT_EQ(filesOnDisk(), QStringList {"weekly.md"}) << "a renamed template keeps its file";
    EXPECT_EQ(store.update({"nobody", "X", {{"A", ""}}}).error().kind, C::storage);
    renamed.sections.append(MeetingTemplate::Section {"risks", ""});
    EXPECT_EQ(store.update(renamed).error().kind, C::duplicateHeader);
}

TEST_F(MeetingTemplateStoreTest, DuplicateAppendsCopyAndDeleteRemovesTheFirstFileOfAnId)
{
    using C = MeetingTemplateValidation::Problem::Case;
    for (const Vault& v : vaults()) {
        QDir(m_folder).removeRecursively();
        const auto store = MeetingTemplateStore::onDisk(m_folder, v.state);
        const auto standup = store.create("Standup", {{"Yesterday", "q"}}).value().first();
        EXPECT_EQ(store.duplicate("builtin.standup").error().kind, C::storage) << v.name;
        const auto copies = store.duplicate(standup.id);
        ASSERT_TRUE(copies.isOk());
        EXPECT_EQ(namesOf(copies.value()), QStringList({"Standup", "Standup copy"})) << v.name;
        EXPECT_EQ(
            namesOf(store.duplicate(standup.id).value()), QStringList({"Standup", "Standup copy", "Standup copy 2"}));
        const auto copy = copies.value()[1];
        EXPECT_EQ(copy.sections, standup.sections);
        EXPECT_NE(copy.id, standup.id);
        EXPECT_TRUE(namesOf(store.duplicate(copy.id).value()).contains("Standup copy copy"));

        drainMainQueue();
        ChangeCounter changes;
        EXPECT_TRUE(store.deleteTemplate("nobody").isOk());
        writeFile(v, "zz-twin", templateFile(standup.id, "Twin"));
        const auto afterDelete = store.deleteTemplate(standup.id);
        ASSERT_TRUE(afterDelete.isOk());
        EXPECT_TRUE(namesOf(afterDelete.value()).contains("Twin"))
            << v.name << ": the second file of the id shows again";
        EXPECT_FALSE(filesOnDisk().contains(QString("standup") + v.extension));
        drainMainQueue();
        EXPECT_EQ(changes.count, 1) << v.name;
    }
}

TEST_F(MeetingTemplateStoreTest, LockedVaultListsNothingAndRefusesWrites)
{
    using C = MeetingTemplateValidation::Problem::Case;
    const auto sealedState = VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x31')));
    ASSERT_TRUE(MeetingTemplateStore::onDisk(m_folder, sealedState).create("Weekly", {{"A", ""}}).isOk());
    const auto locked = MeetingTemplateStore::onDisk(m_folder, VaultLockState::locked());
    EXPECT_TRUE(locked.load().isEmpty());
    EXPECT_EQ(locked.create("Other", {{"A", ""}}).error(), (MeetingTemplateValidation::Problem {C::storage, {}}));
    EXPECT_EQ(filesOnDisk(), QStringList {"weekly.mdlock"});
}
