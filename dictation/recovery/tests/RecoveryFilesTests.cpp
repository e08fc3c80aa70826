#include "dictation/recovery/AudioSpillStore.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "dictation/recovery/DictationSpillResume.h"
#include "dictation/recovery/PartialStore.h"
#include "dictation/recovery/WAVEncoder.h"
#include "dictation/recovery/tests/RecoveryTestFiles.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"
#include "platform/paths/AppPaths.h"
#include "testing/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

using namespace tollvane;
using test::readAll;
using test::writeAll;
using vaultcrypto::VaultLockState;

namespace {

const QString session = QStringLiteral("091502-3F2A9C1B");

VaultLockState unlocked()
{
    return VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x5a')));
}

} // namespace

TEST(PartialStore, WritesTheHeaderAndAppendsLineByLineUnderEachLockState)
{
    const PartialStore store {test::makeTempDir(QStringLiteral("partials"))};
    const QString path = store.dir + QLatin1Char('/') + session + QStringLiteral(".md");

    // Appends never create a checkpoint.
    EXPECT_TRUE(store.appendLines(session, {}, VaultLockState::plaintext()));
    EXPECT_FALSE(store.appendLines(session, {QStringLiteral("a")}, VaultLockState::plaintext()));
    EXPECT_FALSE(QFile::exists(path));

    store.writeHeader(session, QStringLiteral("2025-03-04T09:15:02Z"), QStringLiteral("marrowbeck"),
        QStringLiteral("dictation"), VaultLockState::plaintext());
    const QByteArray header
        = "---\nmarrowbeck-partial: 1\nsessionID: 091502-3F2A9C1B\nstartedAt: 2025-03-04T09:15:02Z\n"
          "source: marrowbeck\nkind: dictation\n---\n";
    EXPECT_EQ(readAll(path), header);
    ASSERT_TRUE(
        store.appendLines(session, {QStringLiteral("a"), QString(), QStringLiteral("b")}, VaultLockState::plaintext()));
    EXPECT_EQ(readAll(path), header + "a\n\nb\n");

    // Unlocked: one Base64 envelope per line; locked: nothing at all.
    ASSERT_TRUE(store.appendLines(session, {QStringLiteral("c"), QStringLiteral("d\ne")}, unlocked()));
    EXPECT_FALSE(store.appendLines(session, {QStringLiteral("f")}, VaultLockState::locked()));
    const QList<QByteArray> lines = readAll(path).split('\n');
    ASSERT_EQ(lines.size(), 7 + 3 + 3 + 1);
    for (int i = 10; i < 13; ++i)
        EXPECT_GE(QByteArray::fromBase64(lines[i]).size(), 28) << lines[i].constData();

    const std::optional<PartialTranscript> open = PartialStore::read(path, unlocked());
    ASSERT_TRUE(open);
    EXPECT_EQ(open->transcript, QStringLiteral("a\n\nb\nc\nd\ne"));
    EXPECT_EQ(open->kind, QStringLiteral("dictation"));
    // Without the key the sealed lines are dropped; the plain ones still read.
    EXPECT_EQ(PartialStore::read(path, VaultLockState::locked())->transcript, QStringLiteral("a\n\nb"));
}

TEST(PartialStore, ALockedVaultLeavesNoCheckpointAndAllSealedReadsAsNothing)
{
    const PartialStore store {test::makeTempDir(QStringLiteral("partials"))};
    store.writeHeader(
        session, QString(), QStringLiteral("marrowbeck"), QStringLiteral("dictation"), VaultLockState::locked());
    EXPECT_TRUE(store.list().isEmpty());

    store.writeHeader(session, QString(), QStringLiteral("zoom"), QStringLiteral("meeting"), unlocked());
    ASSERT_EQ(store.list().size(), 1);
    EXPECT_EQ(PartialStore::read(store.list().first(), VaultLockState::locked()), std::nullopt);
    EXPECT_EQ(PartialStore::read(store.list().first(), unlocked())->source, QStringLiteral("zoom"));
}

TEST(PartialStore, RefusesSessionIdsThatCouldNameFilesOutsideTheFolder)
{
    const QString root = test::makeTempDir(QStringLiteral("root"));
    const PartialStore store {root + QStringLiteral("/partials")};
    QDir().mkpath(store.dir);
    writeAll(root + QStringLiteral("/victim.md"), "keep");
    for (const QString& id : {QStringLiteral("../victim"), QStringLiteral("091502-3F2A9C1B/../../victim"),
             QStringLiteral(""), QStringLiteral("091502-3F2A9C1"), QStringLiteral("09150Z-3F2A9C1B")}) {
        SCOPED_TRACE(qPrintable(id));
        EXPECT_FALSE(PartialStore::isValidSessionID(id));
        EXPECT_FALSE(store.remove(id));
        store.writeHeader(id, QString(), QString(), QString(), VaultLockState::plaintext());
        EXPECT_FALSE(AudioSpillStore {store.dir}.remove(id));
    }
    EXPECT_EQ(readAll(root + QStringLiteral("/victim.md")), "keep");
    EXPECT_TRUE(store.list().isEmpty());
    EXPECT_TRUE(PartialStore::isValidSessionID(session));
}

TEST(PartialStore, ListsOnlyExactMdFilesInNameOrder)
{
    const PartialStore store {test::makeTempDir(QStringLiteral("partials"))};
    EXPECT_TRUE(PartialStore {store.dir + QStringLiteral("/missing")}.list().isEmpty());
    for (const char* name : {"b.md", "a.md", "c.MD", "d.md.tmp", "e.pcm"})
        writeAll(store.dir + QLatin1Char('/') + QLatin1String(name), "x");
    QStringList names;
    for (const QString& path : store.list())
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, (QStringList {QStringLiteral("a.md"), QStringLiteral("b.md")}));
}

TEST(PartialTranscript, ParsesTheFrontBlockAndBody)
{
    struct Case {
        const char* text;
        std::optional<PartialTranscript> expected;
    } cases[] = {
        {"sessionID: x\n---\n", std::nullopt},
        {"---\nsessionID: x\n", std::nullopt},
        {"---\nsource: a\n---\nbody", std::nullopt},
        {"---\nsessionID: x\n---\n\n  hello\n\n", PartialTranscript {"x", "", "marrowbeck", "hello", "meeting"}},
        {"---\nsessionID: x\nstartedAt: 2025-03-04T09:15:02Z\nkind: dictation\nnoise\nsessionID: y\n---\nt",
            PartialTranscript {"y", "2025-03-04T09:15:02Z", "marrowbeck", "t", "dictation"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PartialTranscript::parse(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(AudioSpillStore, StoresSixteenBitSamplesPlainOrFramed)
{
    const AudioSpillStore store {test::makeTempDir(QStringLiteral("spill"))};
    const QString path = store.dir + QLatin1Char('/') + session + QStringLiteral(".pcm");
    EXPECT_EQ(store.append(session, {0.5f}, VaultLockState::plaintext()), 0); // never begun
    EXPECT_FALSE(QFile::exists(path));

    store.begin(session);
    EXPECT_EQ(store.append(session, {}, VaultLockState::plaintext()), 0);
    ASSERT_EQ(store.append(session, {1.0f, 1.5f, -1.0f, -2.0f, 0.5f, -0.5f}, VaultLockState::plaintext()), 6);
    const QByteArray bytes = readAll(path);
    QList<qint16> stored;
    for (int i = 0; i < bytes.size(); i += 2)
        stored << qFromLittleEndian<qint16>(bytes.constData() + i);
    EXPECT_EQ(stored, (QList<qint16> {32767, 32767, -32767, -32767, 16383, -16383}));
    EXPECT_EQ(store.append(session, {0.1f}, VaultLockState::locked()), 0);
    EXPECT_EQ(readAll(path), bytes);

    // Framed: two appends of 800 under an unlocked vault.
    const QString framed = QStringLiteral("091503-AAAAAAAA");
    store.begin(framed);
    const QList<float> block(800, 0.25f);
    ASSERT_EQ(store.append(framed, block, unlocked()), 800);
    ASSERT_EQ(store.append(framed, block, unlocked()), 800);
    EXPECT_EQ(store.sampleCount(framed), 1600);
    EXPECT_EQ(store.loadSamples(framed, 1590, unlocked()).size(), 10);
    EXPECT_TRUE(store.loadSamples(framed, 0, VaultLockState::plaintext()).isEmpty());
    EXPECT_TRUE(store.loadSamples(framed, 0, VaultLockState::locked()).isEmpty());

    // A frame cut short by a crash counts and loads only the complete ones.
    const QString framedPath = store.dir + QLatin1Char('/') + framed + QStringLiteral(".pcm");
    writeAll(framedPath, readAll(framedPath).chopped(7));
    EXPECT_EQ(store.sampleCount(framed), 800);
    EXPECT_EQ(store.loadSamples(framed, -5, unlocked()).size(), 800);

    // Plain file: counts from its size; starts past the end give nothing.
    EXPECT_EQ(store.sampleCount(session), 6);
    EXPECT_EQ(store.loadSamples(session, -3, VaultLockState::plaintext()).size(), 6);
    EXPECT_TRUE(store.loadSamples(session, 6, VaultLockState::plaintext()).isEmpty());
    EXPECT_FLOAT_EQ(store.loadSamples(session, 4, VaultLockState::plaintext()).first(), 16383.0f / 32767.0f);
    EXPECT_EQ(store.list(), (QStringList {session, framed}));
}

// A spill is all plain or all frames whatever order its appends come in: an append whose state was taken before the
// vault's key changed (the spill converted meanwhile) takes the session's present state, and a plain spill met by a
// sealed append is sealed from its first sample. Nothing appended is lost where the session can write it.
TEST(AudioSpillStore, AnAppendWithAnOlderStateKeepsTheFileInOneForm)
{
    const VaultLockState plain = VaultLockState::plaintext();
    const VaultLockState locked = VaultLockState::locked();
    const struct {
        const char* name;
        VaultLockState first; // the spill's first append
        VaultLockState later; // the state the second append was given
        VaultLockState session; // what the session holds as it runs
        bool framed;
        qsizetype samples;
    } cases[] = {
        {"a plain spill met by a sealed append is sealed whole", plain, unlocked(), unlocked(), true, 1600},
        {"a sealed spill met by a stale plain append seals it", unlocked(), plain, unlocked(), true, 1600},
        {"a plain spill met by a stale sealed append after the turn-off stays plain", plain, unlocked(), plain, false,
            1600},
        {"a sealed spill is never given plain samples", unlocked(), plain, plain, true, 800},
        {"a sealed spill takes nothing while the vault is locked", unlocked(), plain, locked, true, 800},
    };
    const AudioSpillStore store {test::makeTempDir(QStringLiteral("spill"))};
    const QList<float> tone = [] {
        QList<float> out;
        for (int i = 0; i < 800; ++i)
            out << float(0.5 * std::sin(i * 0.3));
        return out;
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.begin(session);
        ASSERT_EQ(store.append(session, tone, c.first), 800);
        vaultcrypto::VaultCryptoSession::setCurrent(c.session);
        const qsizetype expected = c.samples - 800;
        EXPECT_EQ(store.append(session, tone, c.later), expected);
        vaultcrypto::VaultCryptoSession::reset();
        const QByteArray bytes = readAll(store.dir + QLatin1Char('/') + session + QStringLiteral(".pcm"));
        EXPECT_EQ(vaultcrypto::SealedSidecar::isFramed(bytes.left(32)), c.framed);
        if (c.framed)
            EXPECT_EQ(vaultcrypto::SealedSidecar::openFrames(bytes, 0, unlocked()).size(), c.samples * 2);
        else
            EXPECT_EQ(bytes.size(), c.samples * 2);
        const QList<float> back = store.loadSamples(session, 0, c.framed ? unlocked() : plain);
        ASSERT_EQ(back.size(), c.samples);
        for (qsizetype i = 0; i < back.size(); ++i)
            ASSERT_NEAR(back[i], tone[i % 800], 1.0 / 32767) << i;
    }
}

TEST(AudioSpillPrune, SweepsSpillsWithoutACheckpointButNotTheRunningOne)
{
    const AudioSpillPrune::Snapshot snapshot {
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {QStringLiteral("b")}};
    EXPECT_EQ(AudioSpillPrune::orphaned(snapshot, QStringLiteral("c")), QStringList {QStringLiteral("a")});
    EXPECT_EQ(
        AudioSpillPrune::orphaned(snapshot, std::nullopt), (QStringList {QStringLiteral("a"), QStringLiteral("c")}));
}

TEST(WAVEncoder, WritesTheCanonicalHeaderAndSamples)
{
    const QByteArray empty = *WAVEncoder::encode({}, 16000);
    ASSERT_EQ(empty.size(), 44);
    EXPECT_EQ(empty.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(empty.constData() + 4), 36u);
    EXPECT_EQ(empty.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint32>(empty.constData() + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(empty.constData() + 28), 32000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(empty.constData() + 40), 0u);

    const QByteArray two = *WAVEncoder::encode({1.0f, -0.5f}, 16000);
    ASSERT_EQ(two.size(), 48);
    EXPECT_EQ(qFromLittleEndian<quint32>(two.constData() + 4), 40u);
    EXPECT_EQ(qFromLittleEndian<qint16>(two.constData() + 44), 32767);
    EXPECT_EQ(qFromLittleEndian<qint16>(two.constData() + 46), -16383);
    EXPECT_EQ(WAVEncoder::encode({}, quint32(1) << 31), std::nullopt);
}

TEST(DictationSpillResume, SeparatesChunkTextFromTheCoveredCount)
{
    struct Case {
        const char* body;
        QStringList chunks;
        qint64 covered;
    } cases[] = {
        {"hello\n<!-- covered-samples: 16000 -->\nworld\n<!-- covered-samples: 32000 -->", {"hello", "world"}, 32000},
        {"a\n<!-- covered-samples: 100 -->\n<!-- covered-sam", {"a"}, 100},
        {"<!-- covered-samples: 100 -->\n<!-- covered-samples: 200", {}, 100},
        {"<!-- covered-samples: 100 -->\n<!-- covered-samples:  200 -->", {}, 100},
        {"<!-- covered-samples: 100 -->\n<!-- covered-samples: -5 -->", {}, 0},
        {"<!-- covered-samples: 7 -->\n<!-- covered-samples:", {}, 7},
        {"<!-- a note -->\n   \n  indented", {"<!-- a note -->", "  indented"}, 0},
        {"<!-- covered-samples: 99999999999999999999 -->", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const DictationSpillResume::Parsed parsed = DictationSpillResume::parse(QString::fromUtf8(c.body));
        EXPECT_EQ(parsed.chunkLines, c.chunks);
        EXPECT_EQ(parsed.coveredSamples, c.covered);
    }
    EXPECT_EQ(
        DictationSpillResume::merged({QStringLiteral("  a  "), QString(), QStringLiteral("b")}, QStringLiteral("c\n")),
        QStringLiteral("a\nb\nc"));
    EXPECT_EQ(DictationSpillResume::merged({}, QString()), QString());
}

// Checkpoints, raw audio and the history were 0644 in 0755 folders under the usual umask: readable by every local
// user.
TEST(RecoveryFilesModes, CheckpointsSpilledAudioAndTheHistoryAreTheUsersAlone)
{
    const mode_t old = ::umask(022);
    const PartialStore partials {PartialStore::defaultDir()};
    partials.writeHeader(session, QStringLiteral("2025-03-04T09:15:02Z"), QStringLiteral("dictation"),
        QStringLiteral("dictation"), VaultLockState::plaintext());
    const AudioSpillStore spill {PartialStore::defaultDir()};
    spill.begin(session);
    DictationHistoryRecord record;
    record.sessionID = session;
    record.timestamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    record.rawTranscript = QStringLiteral("private words");
    record.provider = QStringLiteral("none");
    const DictationHistoryLog history {DictationHistoryLog::defaultDir()};
    const bool appended = history.append(record, VaultLockState::plaintext());
    ::umask(old);
    ASSERT_TRUE(appended);
    const auto modeOf = [](const QString& path) {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeOf(AppPaths::applicationSupportDir()), 0700);
    EXPECT_EQ(modeOf(PartialStore::defaultDir()), 0700);
    EXPECT_EQ(modeOf(DictationHistoryLog::defaultDir()), 0700);
    EXPECT_EQ(modeOf(PartialStore::defaultDir() + QLatin1Char('/') + session + QStringLiteral(".md")), 0600);
    EXPECT_EQ(modeOf(PartialStore::defaultDir() + QLatin1Char('/') + session + QStringLiteral(".pcm")), 0600);
    EXPECT_EQ(modeOf(history.path()), 0600);
}
