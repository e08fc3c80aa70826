#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultContentCodec.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/crypto/SecureBytes.h"
#include "testing/QtPrinters.h"
#include "vault/ingest/tests/InboxFiles.h"
#include "testing/TestEnv.h"
#include "vault/ingest/IngestFrontmatter.h"
#include "vault/ingest/IngestLedger.h"
#include "vault/ingest/IngestProcessor.h"
#include "vault/ingest/IngestReadiness.h"
#include "vault/ingest/IngestService.h"
#include "vault/ingest/IngestWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

constexpr const char* kID = "0f8fad5b-d9cb-469f-a165-70867728950e";


QByteArray capture(const QByteArray& id, const QByteArray& body, const QByteArray& extra = {})
{
    return "---\nid: " + id + "\n" + extra + "---\n" + body + "\n";
}

std::optional<IngestFrontmatter::Parsed> parsedOf(const IngestFrontmatter::Outcome& outcome)
{
    if (const auto* p = std::get_if<IngestFrontmatter::Parsed>(&outcome))
        return *p;
    return std::nullopt;
}

QString reasonOf(const IngestFrontmatter::Outcome& outcome)
{
    const auto* m = std::get_if<IngestFrontmatter::Malformed>(&outcome);
    return m ? m->reason : QString();
}

} // namespace

TEST(IngestFrontmatter, MalformedFilesNameTheirReason)
{
    const std::pair<QByteArray, const char*> cases[] = {
        {"", "empty file"},
        {"---\nid: \xff\n---\n", "not valid UTF-8"},
        {"--- \nid: x\n---\n", "no frontmatter opening fence"},
        {"----\nid: x\n---\n", "no frontmatter opening fence"},
        {"body only", "no frontmatter opening fence"},
        {"---\n", "unterminated frontmatter block"},
        {"---\nid: 0f8fad5b-d9cb-469f-a165-70867728950e\nbody\n", "unterminated frontmatter block"},
        {"---\nid: \"0f8fad5b-d9cb-469f-a165-70867728950e\"\n---\n", "missing or invalid id"},
        {"---\nsource: ios\n---\nx", "missing or invalid id"},
    };
    for (const auto& [bytes, reason] : cases)
        EXPECT_EQ(reasonOf(IngestFrontmatter::parse(bytes)), QString(reason)) << bytes.toStdString();
}

TEST(IngestFrontmatter, HeaderValuesAndDefaults)
{
    const QDateTime now(QDate(2025, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    // The smallest file: every default, and CRLF line ends read the same.
    for (const QByteArray& bytes : {QByteArray("---\nid: ") + kID + "\n---\nHello\n",
             QByteArray("\xEF\xBB\xBF---\r\nid: ") + QByteArray(kID).toUpper() + "\r\n---\r\nHello\r\n"}) {
        const auto p = parsedOf(IngestFrontmatter::parse(bytes, now));
        ASSERT_TRUE(p) << bytes.toStdString();
        EXPECT_EQ(p->id, QUuid(QString(kID)));
        EXPECT_EQ(p->body, QString("Hello"));
        EXPECT_EQ(p->created, now);
        EXPECT_EQ(p->updated, now);
        EXPECT_TRUE(p->source.isEmpty() && p->device.isEmpty() && !p->raw);
        EXPECT_FALSE(p->tag || p->duration || p->cleanedBy);
    }

    const QByteArray full = capture(kID, "line one\n---\nline two",
        "created: 2025-03-04T16:05:09Z\nupdated: 2025-03-04T16:05:09.250+01:00\nsource: ios-note\n"
        "device: \"Ann\\\"s \\\\ phone\\nX\\q\"\nraw: TRUE\ntag: first\ntag: a: b\nduration: \"+7\"\n"
        "cleaned_by: tollvane-cloud\n  indented: kept\nno colon line\n: empty key\n");
    const auto p = parsedOf(IngestFrontmatter::parse(full, now));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->created, QDateTime(QDate(2025, 3, 4), QTime(16, 5, 9), QTimeZone::utc()));
    EXPECT_EQ(p->updated, QDateTime(QDate(2025, 3, 4), QTime(15, 5, 9, 250), QTimeZone::utc()));
    EXPECT_EQ(p->source, QString("ios-note"));
    EXPECT_EQ(p->device, QString("Ann\"s \\ phone\nXq"));
    EXPECT_TRUE(p->raw);
    EXPECT_EQ(p->tag, QString("a: b"));
    EXPECT_EQ(p->duration, 7);
    EXPECT_EQ(p->cleanedBy, QString("tollvane-cloud"));
    EXPECT_EQ(p->body, QString("line one\n---\nline two")); // only the first fence closes the header

    const std::pair<QByteArray, std::optional<qint64>> durations[]
        = {{"42", 42}, {"\"42\"", 42}, {"-3", -3}, {"4.5", std::nullopt}, {"\"\"", std::nullopt},
            {"abc", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const auto& [value, expected] : durations) {
        const auto d = parsedOf(IngestFrontmatter::parse(capture(kID, "x", "duration: " + value + "\n"), now));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->duration, expected) << value.toStdString();
    }
    const std::pair<QByteArray, bool> raws[] = {{"yes", false}, {"\"true\"", false}, {"true", true}};
    for (const auto& [value, expected] : raws)
        EXPECT_EQ(parsedOf(IngestFrontmatter::parse(capture(kID, "x", "raw: " + value + "\n"), now))->raw, expected);
    const auto bare = parsedOf(IngestFrontmatter::parse(capture(kID, "", "tag:\ncreated: 2025-03-04\n"), now));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->tag, QString(""));
    EXPECT_EQ(bare->created, now); // a date without a time is no date
    EXPECT_TRUE(bare->body.isEmpty());
}

TEST(IngestLedger, ParsersAreLenientAndStrictAsTheyShould)
{
    const QString text = QString("  %1\t2025-03-04T16:05:09Z\t/v/a.md\t\n").arg(QString(kID).toUpper())
        + "11111111-2222-3333-4444-555555555555\t2025-03-04T16:05:09.5Z\t/v/b.md\n"
        + "22222222-2222-3333-4444-555555555555\n"
        + "33333333-2222-3333-4444-555555555555\t2025-03-04T16:05:09Z\t/v/c.md\tfour\n"
        + "not-a-uuid\t2025-03-04T16:05:09Z\t/v/d.md\n\n  \n";
    EXPECT_EQ(IngestLedger::parse(text).size(), 4);
    const auto entries = IngestLedger::parseEntries(text);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].id, QUuid(QString(kID)));
    EXPECT_EQ(entries[0].vaultPath, QString("/v/a.md"));
    EXPECT_TRUE(IngestLedger::parse("").isEmpty());
}

TEST(IngestReadiness, CandidatesAndSettling)
{
    for (const auto& [path, candidate] : std::initializer_list<std::pair<const char*, bool>> {{"/in/a.md", true},
             {"/in/A.MD", true}, {"/in/a.mdlock", true}, {"/in/.a.md", false}, {"/in/a.txt", false},
             {"/in/.processed/a.md", false}, {"/x/.failed/in/a.md", false}})
        EXPECT_EQ(IngestReadiness::isCandidate(path), candidate) << path;

    const QDateTime t0(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QList<IngestReadiness::Observation> seen {{"/in/old.md", 1, t0, t0}, {"/in/new.md", 1, t0, t0.addMSecs(1)},
        {"/in/note.txt", 1, t0, t0}};
    EXPECT_EQ(IngestReadiness::ready(seen, t0.addSecs(2), 2.0), QStringList {"/in/old.md"});
}

TEST(IngestStuckPlan, ThreeDeferralsMakeAFileStuckUntilCleared)
{
    IngestStuckPlan::State s;
    for (int i = 0; i < 3; ++i)
        s = IngestStuckPlan::advance(s, "a", IngestStuckPlan::Deferred {QString("ra%1").arg(i)});
    for (int i = 0; i < 2; ++i)
        s = IngestStuckPlan::advance(s, "b", IngestStuckPlan::Deferred {"rb"});
    EXPECT_EQ(IngestStuckPlan::stuckCount(s), 1);
    EXPECT_EQ(IngestStuckPlan::stuckReason(s), QString("ra2"));
    s = IngestStuckPlan::advance(s, "b", IngestStuckPlan::Deferred {"rb last"});
    EXPECT_EQ(IngestStuckPlan::stuckCount(s), 2);
    EXPECT_EQ(IngestStuckPlan::stuckReason(s), QString("rb last"));
    s = IngestStuckPlan::advance(s, "b", IngestStuckPlan::Cleared {});
    EXPECT_EQ(IngestStuckPlan::stuckCount(s), 1);
    EXPECT_EQ(s.tick, 6);
}

namespace {

// A small inbox with a filer that records what it was handed.
struct Inbox {
    QString dir = test::makeTempDir("inbox");
    QStringList filedBodies;
    std::optional<IngestPipelineError> failWith;
    VaultLockState lock = VaultLockState::plaintext();

    IngestProcessor processor()
    {
        IngestProcessor p(dir, [this] { return lock; }, [this](const QString& body, const IngestFrontmatter::Parsed&) -> IngestFilingResult {
            if (failWith)
                return *failWith;
            filedBodies.append(body);
            return QString("/vault/inbox/%1.md").arg(filedBodies.size());
        });
        p.log = [this](const QString& line) { logged.append(line); };
        return p;
    }
    QString put(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir + "/" + name;
        test::putBytes(path, bytes);
        return path;
    }
    QStringList in(const QString& folder) const
    {
        return QDir(dir + "/" + folder).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    QStringList logged;
};

} // namespace

TEST(IngestProcessor, OutcomesOnASmallInbox)
{
    Inbox inbox;
    QSet<QUuid> ids;
    IngestProcessor p = inbox.processor();

    EXPECT_EQ(p.process(inbox.dir + "/gone.md", ids), IngestProcessor::Outcome(IngestProcessor::Deferred {"source no longer present"}));

    const QString first = inbox.put("a.md", capture(kID, "first"));
    const QString twin = inbox.put("b.md", capture(kID, "same id"));
    EXPECT_EQ(p.process(first, ids), IngestProcessor::Outcome(IngestProcessor::Filed {QUuid(QString(kID)), "/vault/inbox/1.md"}));
    EXPECT_EQ(p.process(twin, ids), IngestProcessor::Outcome(IngestProcessor::ArchivedDuplicate {QUuid(QString(kID))}));
    EXPECT_EQ(inbox.filedBodies, QStringList {"first"});
    EXPECT_EQ(inbox.in(".processed"), (QStringList {".ledger", "a.md", "b.md"}));
    EXPECT_EQ(IngestLedger::parseEntries(QString::fromUtf8(test::bytesAt(IngestLedger::ledgerPath(inbox.dir)))).size(), 1);

    // A later pass knows the id from the ledger alone; the second archive of one name keeps the first.
    QSet<QUuid> fromLedger = IngestLedger::parse(QString::fromUtf8(test::bytesAt(IngestLedger::ledgerPath(inbox.dir))));
    const QString again = inbox.put("a.md", capture(kID, "first, once more"));
    EXPECT_TRUE(std::holds_alternative<IngestProcessor::ArchivedDuplicate>(p.process(again, fromLedger)));
    EXPECT_EQ(inbox.in(".processed"), (QStringList {".ledger", "a 2.md", "a.md", "b.md"}));
    EXPECT_EQ(test::bytesAt(inbox.dir + "/.processed/a.md"), capture(kID, "first"));

    // Two broken captures of one name both stay in ".failed".
    const QString broken = inbox.put("bad.md", "no fence");
    EXPECT_EQ(p.process(broken, ids), IngestProcessor::Outcome(IngestProcessor::Failed {"no frontmatter opening fence"}));
    inbox.put("bad.md", "---\nid: nope\n---\n");
    EXPECT_EQ(p.process(broken, ids), IngestProcessor::Outcome(IngestProcessor::Failed {"missing or invalid id"}));
    EXPECT_EQ(inbox.in(".failed"), (QStringList {"bad 2.md", "bad.md"}));
    EXPECT_EQ(test::bytesAt(inbox.dir + "/.failed/bad.md"), QByteArray("no fence"));

    // A failing filer defers, leaving the source and the ledger as they were.
    inbox.failWith = IngestPipelineError::structuringUnavailable;
    const QByteArray ledgerBefore = test::bytesAt(IngestLedger::ledgerPath(inbox.dir));
    const QString later = inbox.put("later.md", capture("11111111-2222-3333-4444-555555555555", "later"));
    EXPECT_EQ(p.process(later, ids), IngestProcessor::Outcome(IngestProcessor::Deferred {"structuringUnavailable"}));
    EXPECT_TRUE(QFileInfo::exists(later));
    EXPECT_EQ(test::bytesAt(IngestLedger::ledgerPath(inbox.dir)), ledgerBefore);
}

TEST(IngestProcessor, SealedCapturesWaitForTheVaultAndBrokenSealsFail)
{
    Inbox inbox;
    QSet<QUuid> ids;
    const SecureBytes key(QByteArray(32, 'k'));
    const auto sealed = vaultcrypto::VaultContentCodec::encode(capture(kID, "sealed words"), VaultLockState::unlocked(key));
    ASSERT_EQ(sealed.kind, vaultcrypto::VaultContentCodec::WriteOutcome::Case::bytes);
    const QString path = inbox.put("s.mdlock", sealed.bytes);
    for (const VaultLockState& state : {VaultLockState::locked(), VaultLockState::plaintext()}) {
        inbox.lock = state;
        EXPECT_EQ(inbox.processor().process(path, ids), IngestProcessor::Outcome(IngestProcessor::LeftLocked {}));
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    inbox.lock = VaultLockState::unlocked(SecureBytes(QByteArray(32, 'x')));
    EXPECT_EQ(inbox.processor().process(path, ids),
        IngestProcessor::Outcome(IngestProcessor::Failed {"sealed bytes failed to authenticate"}));
    const QString good = inbox.put("s.mdlock", sealed.bytes);
    inbox.lock = VaultLockState::unlocked(key);
    EXPECT_TRUE(std::holds_alternative<IngestProcessor::Filed>(inbox.processor().process(good, ids)));
    EXPECT_EQ(inbox.filedBodies, QStringList {"sealed words"});
}

TEST(IngestProcessor, AnUnwritableLedgerStillFilesAndSaysSo)
{
    Inbox inbox;
    QSet<QUuid> ids;
    QDir().mkpath(inbox.dir + "/.processed/.ledger"); // a folder where the file should be
    const QString path = inbox.put("a.md", capture(kID, "words"));
    IngestProcessor p = inbox.processor();
    EXPECT_TRUE(std::holds_alternative<IngestProcessor::Filed>(p.process(path, ids)));
    EXPECT_TRUE(ids.contains(QUuid(QString(kID))));
    EXPECT_TRUE(QFileInfo::exists(inbox.dir + "/.processed/a.md"));
    ASSERT_FALSE(inbox.logged.isEmpty());
    EXPECT_TRUE(inbox.logged.last().startsWith("⏱ ingest: ERROR ledger append failed twice for " + QString(kID).toUpper()
        + " (a.md) -> /vault/inbox/1.md"));
}

TEST(IngestService, HealthFromTheLedgerAndTheLastPass)
{
    const QString ledger = QString("%1\t2025-03-04T16:05:09Z\t/v/Inbox/a.md\n"
                                   "11111111-2222-3333-4444-555555555555\t2025-03-05T10:00:00Z\t/v/Inbox/b.mdlock\n"
                                   "22222222-2222-3333-4444-555555555555\t2025-03-01T10:00:00Z\t/v/Inbox/C.MD\n")
                               .arg(kID);
    IngestWatcher::Snapshot idle;
    const auto connected = IngestService::derive(ledger, idle);
    EXPECT_EQ(connected.health,
        IngestHealthState::connected(QDateTime(QDate(2025, 3, 5), QTime(10, 0), QTimeZone::utc())));
    EXPECT_EQ(connected.ledgerVaultPaths, (QSet<QString> {"/v/Inbox/a", "/v/Inbox/b", "/v/Inbox/C.MD"}));
    EXPECT_EQ(IngestService::derive(std::nullopt, idle).health, IngestHealthState::neverConnected());

    IngestWatcher::Snapshot busy;
    busy.lockedWaitingCount = 1;
    for (int i = 0; i < 3; ++i)
        busy.stuck = IngestStuckPlan::advance(busy.stuck, "/in/x.md", IngestStuckPlan::Deferred {"writeFailed"});
    EXPECT_EQ(IngestService::derive(ledger, busy).health, IngestHealthState::waitingOnVault(1));
    busy.lockedWaitingCount = 0;
    EXPECT_EQ(IngestService::derive(ledger, busy).health, IngestHealthState::needsAttention(1, QString("writeFailed")));
}

TEST(IngestWatcher, FilesASettledCaptureOnceAndReopensAMovedInbox)
{
    const QString dir = test::makeTempDir("watched") + "/Ingest";
    std::atomic<int> filed {0};
    std::atomic<int> passes {0};
    IngestWatcher watcher(dir, 0.3, [&](const QString&, const IngestFrontmatter::Parsed&) -> IngestFilingResult {
        return QString("/vault/%1.md").arg(++filed);
    });
    watcher.setScanDelay(0.05);
    watcher.setOnCycleComplete([&](const IngestWatcher::Snapshot&) { ++passes; });
    watcher.start();
    ASSERT_TRUE(test::waitFor([&] { return QFileInfo(dir).isDir() && passes > 0; }));
    // A new pass is asked for only once the last one ran, as the application's triggers would.
    int asked = 0;
    const auto askAgain = [&] {
        if (passes > asked) {
            asked = passes;
            watcher.requestImmediateScan();
        }
    };

    test::putBytes(dir + "/a.md", capture(kID, "hello"));
    test::putBytes(dir + "/.hidden.md", capture("11111111-2222-3333-4444-555555555555", "hidden"));
    test::putBytes(dir + "/notes.txt", "not a capture");
    // The first pass finds the file unsettled; a later trigger files it.
    ASSERT_TRUE(test::waitFor([&] {
        askAgain();
        return QFileInfo::exists(dir + "/.processed/a.md");
    }, test::scaledMs(10000)));
    EXPECT_EQ(filed.load(), 1);
    EXPECT_TRUE(QFileInfo::exists(dir + "/.hidden.md"));
    EXPECT_TRUE(QFileInfo::exists(dir + "/notes.txt"));

    // The inbox moved away and made anew: the watch comes back and files what lands there.
    ASSERT_TRUE(QDir().rename(dir, dir + " old"));
    QDir().mkpath(dir);
    IngestLedger::queue().drain();
    test::putBytes(dir + "/b.md", capture("22222222-2222-3333-4444-555555555555", "after the move"));
    ASSERT_TRUE(test::waitFor([&] {
        askAgain();
        return QFileInfo::exists(dir + "/.processed/b.md");
    }, test::scaledMs(15000)));
    EXPECT_EQ(filed.load(), 2);
}

TEST(IngestWatcher, AnInboxItMayNotMakeIsWaitedFor)
{
    const QString dir = test::makeTempDir("absent") + "/Documents/Ingest";
    std::atomic<int> filed {0};
    IngestWatcher watcher(dir, 0.2, [&](const QString&, const IngestFrontmatter::Parsed&) -> IngestFilingResult {
        return QString("/vault/%1.md").arg(++filed);
    });
    watcher.setScanDelay(0.05);
    watcher.setCreatesFolder(false);
    watcher.start();
    IngestLedger::queue().drain();
    EXPECT_FALSE(QFileInfo::exists(dir));

    // The sync tool brings the folder and a capture: the watch finds them.
    test::putBytes(dir + "/a.md", capture(kID, "hello"));
    ASSERT_TRUE(test::waitFor([&] { return QFileInfo::exists(dir + "/.processed/a.md"); }, test::scaledMs(15000)));
    EXPECT_EQ(filed.load(), 1);
}
