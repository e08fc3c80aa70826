#include "diagnostics/MarrowbeckLog.h"
#include "dictation/recovery/AudioSpillStore.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "dictation/recovery/DictationLaunchRecovery.h"
#include "dictation/recovery/PartialStore.h"
#include "dictation/recovery/Recovery.h"
#include "dictation/recovery/RecoveryFiling.h"
#include "dictation/recovery/SpillTranscriber.h"
#include "dictation/recovery/tests/RecoveryTestFiles.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/audio/AudioFileFeed.h"
#include "platform/crypto/SecureBytes.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/recognizer/ScriptedRecognizer.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "platform/settings/UserDefaults.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

const QString kSession = QStringLiteral("142233-ABCDEF01");

QStringList inboxNames(const QString& vault)
{
    return QDir(vault + QStringLiteral("/inbox")).entryList(QDir::Files, QDir::Name);
}

QString readText(const QString& path)
{
    return QString::fromUtf8(test::readAll(path));
}

QString logText()
{
    MarrowbeckLog::flush();
    return readText(MarrowbeckLog::url());
}

// The filing side with its notices caught and a fixed clock (14:22:33 local time today).
class LaunchRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vault = test::makeTempDir(QStringLiteral("vault"));
        recovery.history = DictationHistoryLog {test::makeTempDir(QStringLiteral("support"))};
        recovery.log = [this](const QString& line) { logLines.append(line); };
        recovery.now = [] { return QDateTime(QDate::currentDate(), QTime(14, 22, 33)); };
        recovery.notices.warn
            = [this](const QString& title, const QString& body) { warnings.append(title + ": " + body); };
        recovery.notices.showRecoveredOnBar = [this](const QString& text) { barTexts.append(text); };
        recovery.notices.refreshBanner = [this] { ++bannerRefreshes; };
    }
    void TearDown() override { vaultcrypto::VaultCryptoSession::reset(); }
    void useVault()
    {
        recovery.destination = RecoveryDestination::vaultInbox;
        recovery.vaultRoot = vault;
    }

    QString vault;
    DictationLaunchRecovery recovery;
    QStringList logLines;
    QStringList warnings;
    QStringList barTexts;
    int bannerRefreshes = 0;
};

} // namespace

TEST(DictationLaunchRecovery, NoteBodyIsOneParagraphThenTheSessionMarker)
{
    EXPECT_EQ(DictationLaunchRecovery::noteBody(QStringLiteral("  hello  \n\n  world \n"), kSession),
        QStringLiteral("hello world\n\n<!-- session: 142233-ABCDEF01 -->"));
    EXPECT_EQ(DictationLaunchRecovery::fileStem(QStringLiteral(" a/b:c*?\n  d ")), QStringLiteral("a b c d"));
    EXPECT_EQ(DictationLaunchRecovery::fileStem(QStringLiteral("///")), QStringLiteral("note"));
    EXPECT_EQ(DictationLaunchRecovery::fileStem(QString(100, QLatin1Char('x'))).size(), 80);
}

TEST_F(LaunchRecoveryTest, WithoutAVaultTheHistoryKeepsOneRecordAcrossRetries)
{
    ASSERT_TRUE(recovery.finalizeDictation(QStringLiteral("two words"), QStringLiteral("marrowbeck"), kSession));
    EXPECT_TRUE(recovery.finalizeDictation(QStringLiteral("two words"), QStringLiteral("marrowbeck"), kSession));
    const auto records = recovery.history.allRecords(VaultLockState::plaintext());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].rawTranscript, QStringLiteral("two words"));
    EXPECT_EQ(records[0].provider, QStringLiteral("none"));
    EXPECT_EQ(records[0].recovered, true);
    EXPECT_EQ(records[0].cleanedText, std::nullopt);
    EXPECT_EQ(records[0].timestamp, QDateTime(QDate::currentDate(), QTime(14, 22, 33)).toUTC().toString(Qt::ISODate));
    EXPECT_EQ(
        logLines.first(), QStringLiteral("recovery: dictation 142233-ABCDEF01 → history log (no vault configured)"));
    EXPECT_EQ(warnings.first(),
        QStringLiteral(
            "Recovered a dictation: An interrupted dictation was saved. Use Copy last dictation from the menu bar."));
    EXPECT_EQ(barTexts.first(), QStringLiteral("Recovered your last dictation"));
    EXPECT_EQ(bannerRefreshes, 2);
}

TEST_F(LaunchRecoveryTest, WithoutAVaultAFailedOrLockedHistoryKeepsThePartial)
{
    vaultcrypto::VaultCryptoSession::setCurrent(VaultLockState::locked());
    EXPECT_FALSE(recovery.finalizeDictation(QStringLiteral("words"), QString(), kSession));
    EXPECT_EQ(logLines,
        QStringList {
            QStringLiteral("recovery: dictation 142233-ABCDEF01 history append failed, keeping partial for retry")});
    EXPECT_FALSE(QFile::exists(recovery.history.path()));
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(LaunchRecoveryTest, WithAVaultTheTextBecomesAnInboxNoteBesideItsHistoryRecord)
{
    useVault();
    ASSERT_TRUE(recovery.finalizeDictation(QStringLiteral("  first line \n\n second line"), QString(), kSession));
    ASSERT_EQ(inboxNames(vault), QStringList {QStringLiteral("Recovered dictation 142233.md")});
    const QString path = vault + QStringLiteral("/inbox/Recovered dictation 142233.md");
    const QString note = readText(path);
    EXPECT_TRUE(note.contains(QStringLiteral("first line second line\n\n<!-- session: 142233-ABCDEF01 -->")));
    EXPECT_TRUE(RecoveryFiling::isRecoveryNote(note)) << note.toStdString();
    EXPECT_EQ(DictationRecoveryNote::savedNoteURL(vault, kSession), path);
    EXPECT_EQ(recovery.history.allRecords(VaultLockState::plaintext()).size(), 1);
    EXPECT_EQ(logLines.last(), QStringLiteral("recovery: dictation 142233-ABCDEF01 → ") + path);
    EXPECT_EQ(warnings,
        QStringList {
            QStringLiteral("Recovered a dictation: An interrupted dictation was saved to your vault's inbox.")});
}

// Three recoveries within one second: the time suffix once, then a counter, never over an existing note.
TEST_F(LaunchRecoveryTest, NameCollisionsWithinOneSecondNeverOverwriteANote)
{
    useVault();
    const QStringList sessions {"142233-00000001", "142233-00000002", "142233-00000003", "142233-00000004"};
    for (const QString& session : sessions)
        ASSERT_TRUE(recovery.finalizeDictation(QStringLiteral("text of ") + session, QString(), session));
    EXPECT_EQ(inboxNames(vault),
        QStringList({"Recovered dictation 142233 142233 2.md", "Recovered dictation 142233 142233 3.md",
            "Recovered dictation 142233 142233.md", "Recovered dictation 142233.md"}));
    for (const QString& session : sessions) {
        const auto path = DictationRecoveryNote::savedNoteURL(vault, session);
        ASSERT_TRUE(path) << session.toStdString();
        EXPECT_TRUE(readText(*path).contains(QStringLiteral("text of ") + session));
    }
}

TEST_F(LaunchRecoveryTest, ASealedTwinTakesTheNameAsWell)
{
    useVault();
    QDir(vault).mkpath(QStringLiteral("inbox"));
    const VaultLockState key = VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x11')));
    ASSERT_EQ(vaultcrypto::VaultFileIO::writeNote(
                  QStringLiteral("sealed"), vault + QStringLiteral("/inbox/Recovered dictation 142233.md"), key)
                  .kind,
        vaultcrypto::VaultFileIO::WriteResult::Case::wrote);
    vaultcrypto::VaultCryptoSession::setCurrent(key);
    ASSERT_TRUE(recovery.finalizeDictation(QStringLiteral("words"), QString(), kSession));
    EXPECT_EQ(inboxNames(vault),
        QStringList({"Recovered dictation 142233 142233.mdlock", "Recovered dictation 142233.mdlock"}));
    // The history was sealed too.
    EXPECT_EQ(recovery.history.allRecords(key).size(), 1);
}

TEST_F(LaunchRecoveryTest, ALockedVaultGetsNeitherARecordNorANote)
{
    useVault();
    vaultcrypto::VaultCryptoSession::setCurrent(VaultLockState::locked());
    EXPECT_FALSE(recovery.finalizeDictation(QStringLiteral("words"), QString(), kSession));
    EXPECT_FALSE(QFile::exists(recovery.history.path()));
    EXPECT_TRUE(inboxNames(vault).isEmpty());
    EXPECT_TRUE(logText().contains(
        QStringLiteral("[vault.note_write_failed] VaultWriter.writeLocal refused a write into a locked vault")));
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(LaunchRecoveryTest, AFailedNoteWriteKeepsThePartialButTheHistoryRecordStays)
{
    useVault();
    test::writeAll(vault + QStringLiteral("/inbox"), "a file where the folder should be");
    EXPECT_FALSE(recovery.finalizeDictation(QStringLiteral("words"), QString(), kSession));
    EXPECT_TRUE(logText().contains(QStringLiteral("[vault.note_write_failed] VaultWriter.writeLocal failed: ")));
    EXPECT_EQ(recovery.history.allRecords(VaultLockState::plaintext()).size(), 1);
    EXPECT_TRUE(warnings.isEmpty());
}

TEST(DictationLaunchRecovery, DecodeSpilledAudioWaitsForTheModelAndNeedsMoreThanATenthOfASecond)
{
    PocketsphinxRecognizer missing(test::makeTempDir(QStringLiteral("no-models")));
    RecognizerSpillTranscriber notReady(missing);
    QStringList lines;
    const auto log = [&](const QString& line) { lines.append(line); };
    EXPECT_EQ(
        DictationLaunchRecovery::decodeSpilledAudio(notReady, QStringLiteral("small.en"), QList<float>(32000), 0, log),
        std::nullopt);
    EXPECT_EQ(lines, QStringList {QStringLiteral("recovery: spill decode skipped, model not ready — keeping audio")});

    // A recognizer double: the one whose model never loads above is the real one.
    class Scripted final : public SpeechRecognizer {
    public:
        QString backendName() const override { return QStringLiteral("scripted"); }
        QStringList availableModels() const override { return {QStringLiteral("small.en")}; }
        Result<std::unique_ptr<RecognizerPipeline>, RecognizerError> load(const RecognizerConfig& config) override
        {
            auto pipeline = std::make_unique<ScriptedRecognizerPipeline>(config.modelName);
            TranscriptionResult result;
            result.text = QStringLiteral(" the tail ");
            pipeline->script(ScriptedRecognizerPipeline::Outcome::ok({result}));
            return Result<std::unique_ptr<RecognizerPipeline>, RecognizerError>::ok(std::move(pipeline));
        }
    } scripted;
    RecognizerSpillTranscriber ready(scripted);
    lines.clear();
    EXPECT_EQ(
        DictationLaunchRecovery::decodeSpilledAudio(ready, QStringLiteral("small.en"), QList<float>(1600), 9, log),
        QString());
    EXPECT_EQ(lines, QStringList {QStringLiteral("recovery: decoding 1600 spilled samples from 9")});
    EXPECT_EQ(
        DictationLaunchRecovery::decodeSpilledAudio(ready, QStringLiteral("small.en"), QList<float>(1601), 9, log),
        QStringLiteral("the tail"));
}

namespace {

const QString kSentence = QStringLiteral("please send the quarterly report to the marketing team before friday");

// Flite speech as 16 kHz samples, or the reason it cannot be made here.
std::optional<QList<float>> spokenSentence(QString* why)
{
    if (!test::canSpeak(QStringLiteral("slt"), why))
        return std::nullopt;
    const QString wav = test::makeTempDir(QStringLiteral("speech")) + QStringLiteral("/spoken.wav");
    if (!test::speak(kSentence, QStringLiteral("slt"), wav, why))
        return std::nullopt;
    auto samples = AudioFileFeed::readWav(wav);
    if (!samples) {
        *why = samples.error();
        return std::nullopt;
    }
    return QList<float>(samples.value().begin(), samples.value().end());
}

// The packaged recognizer and one flite sentence; skipped where the model is not installed.
class SpokenRecoveryTest : public LaunchRecoveryTest {
protected:
    void SetUp() override
    {
        LaunchRecoveryTest::SetUp();
        if (!pocketsphinx.availableModels().contains(QStringLiteral("en-us")))
            GTEST_SKIP() << "pocketsphinx-en-us is not installed";
        QString why;
        speech = spokenSentence(&why);
        ASSERT_TRUE(speech) << why.toStdString();
    }
    PocketsphinxRecognizer pocketsphinx;
    std::optional<QList<float>> speech;
};

} // namespace

// The whole launch road with the packaged recognizer: a spilled dictation with no decoded text comes back as words.
TEST_F(SpokenRecoveryTest, APocketsphinxDecodeTurnsASpilledDictationIntoItsWords)
{

    const QString partials = PartialStore::defaultDir();
    const PartialStore store {partials};
    const AudioSpillStore spill {partials};
    store.writeHeader(kSession, QStringLiteral("2025-03-04T14:22:33Z"), QStringLiteral("marrowbeck"),
        QStringLiteral("dictation"), VaultLockState::plaintext());
    spill.begin(kSession);
    ASSERT_EQ(spill.append(kSession, *speech, VaultLockState::plaintext()), speech->size());

    RecognizerSpillTranscriber transcriber(pocketsphinx, QStringLiteral("en-us"));
    useVault();
    recovery.recovery(transcriber).run();

    const auto records = recovery.history.allRecords(VaultLockState::plaintext());
    ASSERT_EQ(records.size(), 1);
    EXPECT_LE(test::wordErrorRate(kSentence, records[0].rawTranscript), 0.2) << records[0].rawTranscript.toStdString();
    const auto note = DictationRecoveryNote::savedNoteURL(vault, kSession);
    ASSERT_TRUE(note);
    EXPECT_TRUE(readText(*note).contains(records[0].rawTranscript.simplified()));
    EXPECT_TRUE(store.list().isEmpty());
    EXPECT_TRUE(spill.list().isEmpty());
}

// The child side of the kill test: writes a checkpoint and spills speech, then keeps spilling silence until killed.
// Disabled in ordinary runs; the kill test starts it in a child process.
TEST(RecoveryChild, DISABLED_WritesLikeARunningDictationUntilKilled)
{
    const QString dir = qEnvironmentVariable("TOLLVANE_RECOVERY_CHILD_DIR");
    const QString raw = qEnvironmentVariable("TOLLVANE_RECOVERY_CHILD_SAMPLES");
    ASSERT_FALSE(dir.isEmpty() || raw.isEmpty()) << "run by the kill test only";
    QFile file(raw);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QList<float> samples(bytes.size() / qsizetype(sizeof(float)));
    memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * sizeof(float));

    const PartialStore store {dir};
    const AudioSpillStore spill {dir};
    const VaultLockState plain = VaultLockState::plaintext();
    store.writeHeader(kSession, QStringLiteral("2025-03-04T14:22:33Z"), QStringLiteral("marrowbeck"),
        QStringLiteral("dictation"), plain);
    spill.begin(kSession);
    // 100 ms buffers, as the capture delivers them, but faster than real time.
    for (qsizetype at = 0; at < samples.size(); at += 1600) {
        spill.append(kSession, samples.mid(at, 1600), plain);
        QThread::msleep(2);
    }
    for (;;) {
        spill.append(kSession, QList<float>(1600, 0.0f), plain);
        QThread::msleep(5);
    }
}

// A dictation killed with SIGKILL mid-write is offered at the next launch with its words, filed, and its partial
// files go only once the history record is on disk. (With the dictation controller this grows into the full
// application test; here a child process writes as a running dictation does.)
TEST_F(SpokenRecoveryTest, ADictationKilledMidWriteIsRecoveredWithItsWords)
{

    const QString dir = test::makeTempDir(QStringLiteral("child-partials"));
    const QString raw = test::makeTempDir(QStringLiteral("child-input")) + QStringLiteral("/samples.f32");
    {
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(speech->constData()), speech->size() * qsizetype(sizeof(float)));
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLLVANE_RECOVERY_CHILD_DIR"), dir);
    env.insert(QStringLiteral("TOLLVANE_RECOVERY_CHILD_SAMPLES"), raw);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=RecoveryChild.DISABLED_WritesLikeARunningDictationUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());

    const AudioSpillStore spill {dir};
    QElapsedTimer waited;
    waited.start();
    while (spill.sampleCount(kSession) < speech->size() + 8000 && waited.elapsed() < 20000)
        QThread::msleep(10);
    ASSERT_GE(spill.sampleCount(kSession), speech->size()) << "the child never spilled its speech";
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    useVault();
    RecognizerSpillTranscriber transcriber(pocketsphinx, QStringLiteral("en-us"));
    Recovery sweep = recovery.recovery(transcriber);
    sweep.store = PartialStore {dir};
    sweep.spill = spill;
    // The launch offers the session; the partial files must still be there when the history record lands.
    bool filesPresentAfterRecord = false;
    const auto file = sweep.finalizeDictation;
    sweep.finalizeDictation = [&](const QString& text, const QString& source, const QString& session) {
        const bool saved = file(text, source, session);
        filesPresentAfterRecord = recovery.history.allRecords(VaultLockState::plaintext()).size() == 1
            && QFile::exists(dir + QLatin1Char('/') + session + QStringLiteral(".md"))
            && QFile::exists(dir + QLatin1Char('/') + session + QStringLiteral(".pcm"));
        return saved;
    };
    sweep.run();

    EXPECT_TRUE(filesPresentAfterRecord);
    const auto records = recovery.history.allRecords(VaultLockState::plaintext());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].sessionID, kSession);
    EXPECT_LE(test::wordErrorRate(kSentence, records[0].rawTranscript), 0.2) << records[0].rawTranscript.toStdString();
    EXPECT_TRUE(DictationRecoveryNote::alreadySaved(vault, kSession));
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
}

// The launch takes its list of sessions when it reads the preferences, before any dictation can start: a spill that
// a session of this process writes afterwards, with no checkpoint beside it, survives the launch's sweep.
TEST_F(LaunchRecoveryTest, TheLaunchSweepLeavesASpillWrittenAfterItsStart)
{
    const QString partials = PartialStore::defaultDir();
    const AudioSpillStore spill {partials};
    const QString stray = QStringLiteral("090000-0000000A");
    spill.begin(stray);
    DictationLaunchRecovery launch = DictationLaunchRecovery::fromPreferences();
    launch.log = [this](const QString& line) { logLines.append(line); };
    ASSERT_TRUE(launch.sessionsBeforeLaunch);
    EXPECT_TRUE(launch.sessionsBeforeLaunch->contains(stray));

    const QString live = QStringLiteral("142300-0000000B");
    spill.begin(live);
    ASSERT_EQ(spill.append(live, QList<float>(16000, 0.1f), VaultLockState::plaintext()), 16000);
    PocketsphinxRecognizer missing(test::makeTempDir(QStringLiteral("no-models")));
    RecognizerSpillTranscriber transcriber(missing);
    launch.recovery(transcriber).run();
    EXPECT_EQ(spill.list(), QStringList {live});
    EXPECT_EQ(spill.sampleCount(live), 16000);
    EXPECT_TRUE(logLines.contains("recovery: sweeping orphaned audio spill for session " + stray));
    spill.remove(live);
}

// A vault stored as "~/…" by an earlier version is the folder in the home, never a folder named "~" below the
// folder the application was started in.
TEST_F(LaunchRecoveryTest, TheLaunchTakesTheVaultRootExpanded)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    const QString home = QDir::homePath();
    ASSERT_TRUE(vault.startsWith(home + QLatin1Char('/')));
    defaults->set(QStringLiteral("vaultFolderPath"), QLatin1Char('~') + vault.mid(home.size()));
    const DictationLaunchRecovery launch = DictationLaunchRecovery::fromPreferences();
    EXPECT_EQ(launch.vaultRoot, vault);
    EXPECT_EQ(launch.destination, RecoveryDestination::vaultInbox);
    UserDefaults::setStandard(nullptr);
}
