// The road of turning encryption on and off in the real program on a private X server: the password, the twelve
// words and four of them typed back, the sealing of every note (a link to one with it) and of the words kept beside
// the vault (a new note's draft typed in the composer, the agents' door log, a meeting's checkpoint), Ctrl+Q from
// the sheet once it is done and refused while it seals, a restart and unlock, a run killed part-way and finished at
// the next unlock, and turning it off again with the key file and the keychain item gone and the draft still there;
// a meeting recording through the turn-on keeps none of its audio plain and its note whole after the turn-off.
#include "VaultCrypto/VaultAppNoteFiles.h"
#include "VaultCrypto/VaultMasterKeyStore.h"
#include "app/tests/VaultRoadFixture.h"
#include "connect/SecondBrainAccessLogFile.h"
#include "connect/SecondBrainDoorRecords.h"
#include "copilot/panel/CopilotSessionStore.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "dictation/recovery/PartialStore.h"
#include "meetings/recorder/MeetingAudioSpill.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/scratch/MeetingScratchDraft.h"
#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyRun.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "platform/keychain/Keychain.h"
#include "platform/paths/AppNoteFiles.h"
#include "platform/paths/AppPaths.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/PrivateSecretService.h"
#include "testing/SpeechFixtures.h"
#include "vault/VaultLocation.h"
#include "vault/notes/NewNoteDraft.h"
#include "vault/notes/RecoverySeal.h"
#include "window/composer/NewNoteComposerSession.h"
#include "window/mainmodel/LiveDraft.h"
#include "window/notepage/LiveDraftAutosave.h"
#include "window/notepage/NoteDraftSession.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using namespace vaultcrypto;

namespace {

constexpr char kToggleSeed[] = "9e885d952ad362caeb4efe34a8e91bd2";
constexpr char kTogglePassword[] = "Lantern harbour 42";

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under the folder, hidden ones included, by relative path.
QMap<QString, QByteArray> vaultFiles(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            out.insert(QDir(root).relativeFilePath(path), f.readAll());
    }
    return out;
}

class EncryptionToggleRoad : public VaultRoadFixture {
protected:
    static bool runsHere() { return qEnvironmentVariableIsSet("TOLLVANE_ENCRYPTION_TOGGLE_ROAD"); }

    void SetUp() override
    {
        if (!runsHere())
            return;
        // The private bus first, before anything in the process can meet the run's own.
        (void)test::PrivateSecretService::start(true);
        startDesk();
        seed = SecureBytes(QByteArray::fromHex(kToggleSeed));
        key = VaultMasterKey::derive(seed).value();
        phrase = RecoveryMnemonic::encode(seed).value();
    }

    // A plain vault: notes (one named in upper case) and a sidecar, each with words of its own.
    QString plainVault(int notes)
    {
        const QString root = test::makeTempDir(QStringLiteral("vault"));
        for (int i = 0; i < notes; ++i) {
            const QString name = i == 0 ? QStringLiteral("LOUD.MD") : QStringLiteral("Note %1.md").arg(i);
            const QByteArray text
                = QStringLiteral("---\ntitle: Note %1\n---\nmarker-%1 quartz lagoon\n").arg(i).toUtf8();
            writeText(root + QLatin1Char('/') + name, text);
            originals.insert(name, text);
        }
        writeText(root + QStringLiteral("/.tollvane/graph.json"), "{\"nodes\":[\"marker-graph quartz lagoon\"]}");
        // The copies the editor kept before earlier saves, at the root's level and in a folder's.
        for (const QString& name : {QStringLiteral("Note 1.20261230-101500.md"),
                 QStringLiteral("projects/Budget 2027.20261231-090000.md")}) {
            const QByteArray text = "an older version quartz lagoon of " + name.toUtf8();
            writeText(root + QStringLiteral("/.tollvane/versions/") + name, text);
            versions.insert(QStringLiteral(".tollvane/versions/") + name, text);
        }
        // What agents searched and read through the door, logged before the turn-on as the door writes it.
        QList<SecondBrainAccessLogFile::Line> lines;
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
        doorEntries = {{QStringLiteral("claude"), SecondBrainDoorVerb::search, QStringLiteral("quartz lagoon"), at},
            {QStringLiteral("claude"), SecondBrainDoorVerb::read, QStringLiteral("second-brain/wiki/quartz lagoon.md"),
                at}};
        for (const auto& entry : std::as_const(doorEntries)) {
            const QByteArray json = SecondBrainAccessLog::entryJson(entry);
            lines.append({json, json});
        }
        writeText(dataDir() + QLatin1Char('/') + QLatin1String(SecondBrainAccessLogFile::fileName),
            SecondBrainAccessLogFile::encode(lines, VaultLockState::plaintext()).value());
        return root;
    }
    QString dataDir() const { return home + QStringLiteral("/.local/share/Marrowbeck"); }
    // The composer's draft of the vault, wherever the composer keeps it; empty while there is none.
    QString draftFile() const
    {
        QDirIterator it(dataDir(), {QStringLiteral("new-note-draft.json")}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
    // The new-note page from its key, once it shows the title the draft kept (a fresh one's placeholder).
    void openComposer(const QString& title)
    {
        desk->chord('n', {Desk::kControl});
        ASSERT_TRUE(app->waitShown([&](const Shown& s) { return s.object == "newNoteTitle" && s.text == title; }))
            << app->dump();
    }
    // Clicks into the composer's text until the keyboard is in it (a child of the editor takes it), then types.
    void typeIntoEditor(const QString& text)
    {
        const auto inEditor = [&] {
            const ShownMap m = app->map();
            const std::optional<Shown> editor = m.first(object(QStringLiteral("newNoteEditor")));
            return editor
                && m.first([&](const Shown& s) { return s.has("focus") && editor->rect.contains(s.rect); }).has_value();
        };
        for (int attempt = 0; attempt < 4 && !inEditor(); ++attempt) {
            clickOn(object(QStringLiteral("newNoteEditor")), "the composer's text");
            test::waitFor(inEditor, uiBudget(2500));
        }
        ASSERT_TRUE(inEditor()) << app->dump();
        desk->chord(Desk::kEnd, {Desk::kControl});
        desk->type(text);
    }
    // The draft on disk opened with the vault's key: none while it is not there or not sealed.
    std::optional<NewNoteDraft> sealedDraft() const
    {
        const auto opened = VaultCryptoEnvelope::open(fileBytes(draftFile()), key);
        return opened ? NewNoteDraft::fromJson(opened.value()) : std::nullopt;
    }

    // Every file of the application's own folders, by path under the home.
    QMap<QString, QByteArray> appFiles() const
    {
        QMap<QString, QByteArray> out;
        for (const char* folder : {"/.local/share/Marrowbeck", "/.cache/Marrowbeck", "/.local/state/Marrowbeck",
                 "/.config/Marrowbeck"})
            for (const auto& [path, bytes] : vaultFiles(home + QLatin1String(folder)).asKeyValueRange())
                out.insert(QLatin1String(folder) + QLatin1Char('/') + path, bytes);
        return out;
    }

    // The keychain item needs a keyring on the private bus, and the test's own keychain calls reach it only from a
    // process that met no session bus before the bus was started (libdbus keeps the first address it read): the
    // case runs again in a child of its own. True when it ran there.
    bool ranInChild()
    {
        if (runsHere())
            return false;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const test::ChildTestRun run = test::runTestsInChild(
            QStringLiteral("%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name())),
            {QStringLiteral("TOLLVANE_ENCRYPTION_TOGGLE_ROAD=1")});
        EXPECT_TRUE(run.notRun.isEmpty()) << run.notRun.toStdString();
        test::expectChildPassed(run, 1);
        return true;
    }

    QMap<QString, QString> environment() const
    {
        return {{QStringLiteral("TOLLVANE_TEST_RECOVERY_SEED"), QLatin1String(kToggleSeed)},
            {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), test::PrivateSecretService::start(true).address()}};
    }
    // The sheets open from the privacy card's encryption block, as a user reaches them.
    void openFromPrivacy(const QString& button)
    {
        ASSERT_NO_FATAL_FAILURE(openSettingsSection(QStringLiteral("Privacy")));
        ASSERT_TRUE(bringIntoView(object(button))) << app->dump();
        clickOn(object(button), qPrintable(button));
    }

    bool logged(const QString& line, int timeoutMs = 30000)
    {
        return test::waitFor([&] { return launchLog().contains(line); }, timeoutMs);
    }
    bool disabled(const QString& objectName)
    {
        const auto found = app->waitSettled(object(objectName));
        return found && found->has("disabled");
    }
    // The prompts of the confirmation step, top to bottom: the 0-based positions asked.
    QList<int> askedPositions()
    {
        QList<std::pair<int, int>> prompts;
        app->waitShown(object(QStringLiteral("encryptionAnswer3")));
        for (const Shown& s : app->map().all([](const Shown&) { return true; })) {
            const auto m = QRegularExpression(QStringLiteral("^Word (\\d+)$")).match(s.text);
            if (s.kind == QLatin1String("widget") && m.hasMatch())
                prompts.append({s.rect.y(), m.captured(1).toInt() - 1});
        }
        std::sort(prompts.begin(), prompts.end());
        QList<int> out;
        for (const auto& p : prompts)
            out << p.second;
        return out;
    }
    void replaceText(const QString& objectName, const QString& text)
    {
        typeInto(objectName, QString());
        desk->chord('a', {Desk::kControl});
        desk->type(text);
    }

    // The four screens of the ceremony, through to the migration; `beforeTurnOn` runs on the last one, before its
    // click.
    void turnOn(const std::function<void()>& beforeTurnOn = {})
    {
        ASSERT_NO_FATAL_FAILURE(openFromPrivacy(QStringLiteral("encryptionEnable")));
        typeInto(QStringLiteral("encryptionPassword"), QStringLiteral("Lantern h"));
        ASSERT_TRUE(waitText(QStringLiteral("Use at least 10 characters."))) << app->dump();
        EXPECT_TRUE(disabled(QStringLiteral("encryptionPasswordContinue"))) << app->dump();
        desk->type(QStringLiteral("arbour 42"));
        ASSERT_TRUE(test::waitFor([&] { return !disabled(QStringLiteral("encryptionPasswordContinue")); }, 10000));
        clickOn(object(QStringLiteral("encryptionPasswordContinue")), "password continue");
        ASSERT_TRUE(app->waitShown(object(QStringLiteral("recoveryPhraseGrid")))) << app->dump();
        clickOn(object(QStringLiteral("encryptionPhraseContinue")), "phrase continue");
        const QList<int> asked = askedPositions();
        ASSERT_EQ(asked.size(), 4) << app->dump();
        // Words of the list, but not these: refused with the mismatch message.
        for (int i = 0; i < 4; ++i)
            typeInto(QStringLiteral("encryptionAnswer%1").arg(i), phrase[(asked[i] + 1) % 12]);
        clickOn(object(QStringLiteral("encryptionConfirmContinue")), "confirm continue");
        ASSERT_TRUE(waitText(QStringLiteral("That does not match the phrase you were shown."))) << app->dump();
        for (int i = 0; i < 4; ++i)
            replaceText(
                QStringLiteral("encryptionAnswer%1").arg(i), i == 0 ? phrase[asked[i]].toUpper() : phrase[asked[i]]);
        clickOn(object(QStringLiteral("encryptionConfirmContinue")), "confirm continue");
        ASSERT_TRUE(waitText(QStringLiteral("There is no way to reset this"))) << app->dump();
        if (beforeTurnOn)
            beforeTurnOn();
        clickOn(object(QStringLiteral("encryptionTurnOn")), "turn on");
    }

    static std::function<bool(const Shown&)> trayEntry(const QString& text)
    {
        return [text](const Shown& s) {
            return s.kind == QLatin1String("action") && s.text.startsWith(text) && !s.rect.isEmpty();
        };
    }
    // The tray's Start Meeting through the consent alert, until the recorder runs.
    void startMeeting()
    {
        clickOn(trayEntry(QStringLiteral("Tollvane")), "the tray's menu");
        clickOn(trayEntry(QStringLiteral("Start Meeting")), "Start Meeting");
        // The consent alert's Start Recording; a click an alert still being placed did not take is given again.
        const auto startRecording = [](const Shown& s) {
            return s.kind == QLatin1String("widget") && s.cls == QLatin1String("QPushButton")
                && s.text == QLatin1String("Start Recording") && !s.rect.isEmpty();
        };
        for (int attempt = 0; attempt < 3 && !launchLog().contains(QStringLiteral("meeting: app context captured"));
             ++attempt) {
            ASSERT_NO_FATAL_FAILURE(clickOn(startRecording, "Start Recording"));
            logged(QStringLiteral("meeting: app context captured"), 8000);
        }
        ASSERT_TRUE(logged(QStringLiteral("meeting: recording…"), 60000)) << launchLog().toStdString();
    }
    // A private PulseAudio whose default input is a room microphone of its own, apart from the speaker.
    void roomPulse(test::PrivatePulseAudio& pulse)
    {
        QString why;
        ASSERT_TRUE(pulse.addMicrophone(
            QStringLiteral("tollvane_room_feed"), QStringLiteral("tollvane_room"), QStringLiteral("Room"), &why))
            << why.toStdString();
        ASSERT_TRUE(pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("tollvane_room")}, nullptr, &why))
            << why.toStdString();
    }

    void unlock()
    {
        typeInto(QStringLiteral("vaultPassword"), QLatin1String(kTogglePassword));
        desk->chord(Desk::kReturn);
        ASSERT_TRUE(showing("browser")) << app->dump();
    }

    // Every note sealed, none in the clear anywhere (the upper-case one and the sidecar included), each opening to
    // what it held.
    void expectSealed(const QString& root)
    {
        const auto files = vaultFiles(root);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            // The agents' guide beside the graph export is the program's own text, no note.
            const bool guide = it.key() == QLatin1String(".tollvane/AGENTS.md");
            EXPECT_TRUE(guide || !it.key().endsWith(QLatin1String(".md"), Qt::CaseInsensitive))
                << it.key().toStdString();
            EXPECT_FALSE(it.key().endsWith(QLatin1String(".quontmp"))) << it.key().toStdString();
            EXPECT_FALSE(it.value().contains("quartz lagoon")) << it.key().toStdString();
        }
        // Nor in the application's folders: its drafts, caches, logs and preferences.
        for (const auto& [path, bytes] : appFiles().asKeyValueRange())
            EXPECT_FALSE(bytes.contains("quartz lagoon")) << path.toStdString();
        QMap<QString, QByteArray> expected = originals;
        expected.insert(versions);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QString sealedName
                = it.key().left(it.key().lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".mdlock");
            const auto opened = VaultCryptoEnvelope::open(files.value(sealedName), key);
            ASSERT_TRUE(opened) << sealedName.toStdString();
            EXPECT_EQ(opened.value(), it.value()) << sealedName.toStdString();
        }
    }

    SecureBytes seed;
    SecureBytes key;
    QStringList phrase;
    QMap<QString, QByteArray> originals;
    QMap<QString, QByteArray> versions;
    QList<SecondBrainAccessLog::Entry> doorEntries;
};

} // namespace

TEST_F(EncryptionToggleRoad, APlainVaultIsSealedReopenedAndTurnedBackToPlain)
{
    if (ranInChild())
        return;
    const test::PrivateSecretService& secrets = test::PrivateSecretService::start(true);
    TOLLVANE_REQUIRE_SECRET_SERVICE(secrets);
    const QString vault = plainVault(4);
    // A link to a note of the vault is that note under another name, before and after.
    writeText(vault + QStringLiteral("/Trip.md"), "marker-trip quartz lagoon\n");
    originals.insert(QStringLiteral("Trip.md"), "marker-trip quartz lagoon\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("Trip.md"), vault + QStringLiteral("/inside-link.md")));
    // The keychain item turning off deletes (nothing in the program writes it).
    ASSERT_TRUE(Keychain::shared().saveData("item", VaultMasterKeyStore::service(), QStringLiteral("vault")));

    launch(vault, "browser", environment());
    // A new note begun before the turn-on: its draft is on disk half a second after the last key, plain.
    ASSERT_NO_FATAL_FAILURE(openComposer(QStringLiteral("Untitled")));
    typeInto(QStringLiteral("newNoteTitle"), QStringLiteral("Lagoon plan"));
    ASSERT_NO_FATAL_FAILURE(typeIntoEditor(QStringLiteral("draft quartz lagoon")));
    ASSERT_TRUE(test::waitFor([&] { return fileBytes(draftFile()).contains("draft quartz lagoon"); }, uiBudget(5000)))
        << draftFile().toStdString();
    turnOn();
    ASSERT_TRUE(waitText(QStringLiteral("Encryption is on"), 60000)) << app->dump();
    // The sealing showed its progress, step by step, to the end.
    EXPECT_TRUE(logged(QStringLiteral(" notes sealed"))) << launchLog().toStdString();
    const auto total
        = QRegularExpression(QStringLiteral("migrationStarted\\(total: (\\d+)\\) -> migrating\\(0/\\d+\\)"))
              .match(launchLog());
    ASSERT_TRUE(total.hasMatch()) << launchLog().toStdString();
    EXPECT_GE(total.captured(1).toInt(), 4);
    EXPECT_TRUE(launchLog().contains(QStringLiteral("-> migrating(%1/%1)").arg(total.captured(1))));
    EXPECT_TRUE(VaultKeyFile::exists(vault));
    expectSealed(vault);
    ASSERT_TRUE(sealedDraft()) << draftFile().toStdString();
    EXPECT_EQ(sealedDraft()->body, QStringLiteral("draft quartz lagoon"));
    EXPECT_EQ(QFile::symLinkTarget(vault + QStringLiteral("/inside-link.mdlock")), vault + QStringLiteral("/Trip.mdlock"));
    // Ctrl+Q in the sheet's window quits, as in the main window.
    desk->chord('q', {Desk::kControl});
    EXPECT_TRUE(app->waitLeft()) << app->dump();

    // After a restart the password opens the sealed notes, the linked one through its link.
    launch(vault, "unlock", environment());
    unlock();
    clickOn(
        [](const Shown& s) { return (s.kind == "item" || s.kind == "widget") && s.name == "All Notes"; }, "All Notes");
    clickOn(noteRow(QStringLiteral("Note 2")), "Note 2");
    EXPECT_TRUE(waitText(QStringLiteral("marker-2 quartz lagoon"))) << app->dump();
    clickOn(
        [](const Shown& s) { return (s.kind == "item" || s.kind == "widget") && s.name == "All Notes"; }, "All Notes");
    clickOn(noteRow(QStringLiteral("inside-link")), "inside-link");
    EXPECT_TRUE(waitText(QStringLiteral("marker-trip quartz lagoon"))) << app->dump();
    // The composer brings the sealed draft back and keeps an edit to it sealed.
    ASSERT_NO_FATAL_FAILURE(openComposer(QStringLiteral("Lagoon plan")));
    ASSERT_NO_FATAL_FAILURE(typeIntoEditor(QStringLiteral(" by the reef")));
    ASSERT_TRUE(
        test::waitFor([&] { return sealedDraft() && sealedDraft()->body.endsWith("by the reef"); }, uiBudget(5000)))
        << fileBytes(draftFile()).toStdString();
    EXPECT_FALSE(fileBytes(draftFile()).contains("reef"));
    EXPECT_TRUE(app->quit()) << app->output().toStdString();

    // A copy the editor keeps of a sealed note is sealed too.
    const QString laterVersion = QStringLiteral(".tollvane/versions/Note 3.20270101-080000");
    writeText(vault + QLatin1Char('/') + laterVersion + QStringLiteral(".mdlock"),
        VaultCryptoEnvelope::seal(QByteArrayView("a version taken while sealed"), key).value());
    versions.insert(laterVersion + QStringLiteral(".md"), "a version taken while sealed");

    // Turning off: every note and every version plain again byte for byte, and the key material gone.
    launch(vault, "unlock", environment());
    unlock();
    ASSERT_NO_FATAL_FAILURE(openFromPrivacy(QStringLiteral("encryptionTurnOffRow")));
    clickOn(object(QStringLiteral("encryptionTurnOff")), "turn off");
    ASSERT_TRUE(waitText(QStringLiteral("Encryption is off"), 60000)) << app->dump();
    const auto files = vaultFiles(vault);
    for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
        const QString plainName = it.key().left(it.key().lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".md");
        EXPECT_EQ(files.value(plainName), it.value()) << plainName.toStdString();
    }
    for (auto it = versions.cbegin(); it != versions.cend(); ++it)
        EXPECT_EQ(files.value(it.key()), it.value()) << it.key().toStdString();
    // The words kept beside the vault are plain again: the draft, the door's log as earlier versions read it.
    const auto draft = NewNoteDraft::fromJson(fileBytes(draftFile()));
    ASSERT_TRUE(draft) << fileBytes(draftFile()).toStdString();
    EXPECT_EQ(draft->body, QStringLiteral("draft quartz lagoon by the reef"));
    EXPECT_EQ(SecondBrainAccessLog::decode(
                  fileBytes(dataDir() + QLatin1Char('/') + QLatin1String(SecondBrainAccessLogFile::fileName))),
        doorEntries);
    for (const QString& path : files.keys())
        EXPECT_FALSE(path.endsWith(QLatin1String(".mdlock"), Qt::CaseInsensitive)) << path.toStdString();
    // The graph export is plain again (the program rewrites its content as it likes).
    EXPECT_FALSE(files.value(QStringLiteral(".tollvane/graph.json")).startsWith("QUON"));
    EXPECT_FALSE(VaultKeyFile::exists(vault));
    EXPECT_EQ(QFile::symLinkTarget(vault + QStringLiteral("/inside-link.md")), vault + QStringLiteral("/Trip.md"));
    const auto item = Keychain::shared().loadData(VaultMasterKeyStore::service(), QStringLiteral("vault"));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item.value().has_value());
    clickOn(object(QStringLiteral("encryptionDone")), "done");
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
    // The next start's composer offers the draft as it was left.
    launch(vault, "browser", environment());
    ASSERT_NO_FATAL_FAILURE(openComposer(QStringLiteral("Lagoon plan")));
    EXPECT_TRUE(waitText(QStringLiteral("draft quartz lagoon by the reef"))) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
    expectLogKeepsSecrets({QLatin1String(kTogglePassword)}, phrase);
}

// A meeting records the room's sentence on the microphone and a far voice on the speaker, then encryption is turned
// on through the sheet while it records: no stretch of the samples its spills held plain is left plain in any file
// of the application, each spill opens with the key to every sample it had, and the meeting stopped, then
// encryption turned off, leaves its note plain with both voices' lines.
TEST_F(EncryptionToggleRoad, AMeetingRecordingThroughTheTurnOnKeepsNoPlainAudioAndItsNoteWhole)
{
    if (ranInChild())
        return;
    const test::PrivateSecretService& secrets = test::PrivateSecretService::start(true);
    TOLLVANE_REQUIRE_SECRET_SERVICE(secrets);
    PocketsphinxRecognizer probe;
    if (!probe.availableModels().contains(QStringLiteral("en-us")))
        GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    QString why;
    if (!test::canSpeak(QStringLiteral("slt"), &why) || !test::canSpeak(QStringLiteral("awb"), &why))
        GTEST_SKIP() << why.toStdString();
    test::PrivatePulseAudio pulse;
    TOLLVANE_START_PRIVATE_PULSE(pulse);
    // The room's microphone is the default input, apart from the speaker the far voice plays on.
    ASSERT_NO_FATAL_FAILURE(roomPulse(pulse));
    const QString near = QStringLiteral("please send the quarterly report to the marketing team before friday");
    const QString speech = test::makeTempDir(QStringLiteral("speech"));
    ASSERT_TRUE(test::speak(near, QStringLiteral("slt"), speech + QStringLiteral("/near.wav"), &why))
        << why.toStdString();
    ASSERT_TRUE(test::speak(QStringLiteral("the garden behind the office needs more water in summer"),
        QStringLiteral("awb"), speech + QStringLiteral("/far.wav"), &why))
        << why.toStdString();
    const QString vault = plainVault(2);
    // The spills where the program puts them, read through its own paths in this home.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
        if (dataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome);
    });
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    ASSERT_EQ(AppPaths::applicationSupportDir(), dataDir());
    const MeetingAudioSpill meetingAudio = MeetingAudioSpill::besideCheckpoint(MeetingCheckpointStore::defaultURL());
    const QList<AudioSpillStore> lanes {meetingAudio.lane(AudioSource::mic), meetingAudio.lane(AudioSource::system)};

    auto env = environment();
    env.insert(QStringLiteral("PULSE_SERVER"), pulse.serverAddress());
    env.insert(QStringLiteral("TOLLVANE_MEETING_STOP_DECODE_SECONDS"), QStringLiteral("60"));
    // No language model answers: the note keeps its transcript at once.
    launch(vault, "browser", env,
        {{"cleanupProvider", "ollama"}, {"ollamaBaseURL", "http://127.0.0.1:9"}, {"useClaude", false}});
    const auto entry = &EncryptionToggleRoad::trayEntry;
    ASSERT_NO_FATAL_FAILURE(startMeeting());
    ASSERT_TRUE(test::waitFor([&] { return lanes[0].list().size() == 1 && lanes[1].list().size() == 1; }, 30000))
        << launchLog().toStdString();
    const QString session = lanes[0].list().front();
    ASSERT_TRUE(pulse.playInto(QStringLiteral("tollvane_room_feed"), speech + QStringLiteral("/near.wav"), &why))
        << why.toStdString();
    ASSERT_TRUE(pulse.play(speech + QStringLiteral("/far.wav"), &why)) << why.toStdString();
    // What each lane spilled so far, plain, and a loud stretch of it: 32 samples of the voice as written.
    QList<QByteArray> spilled;
    QList<QByteArray> stretches;
    for (const AudioSpillStore& lane : lanes) {
        const QByteArray bytes = fileBytes(QDir(lane.dir).filePath(session + QStringLiteral(".pcm")));
        spilled << bytes.left(bytes.size() & ~qsizetype(1));
        for (qsizetype at = 0; at + 64 <= spilled.last().size(); at += 64) {
            int loud = 0;
            for (qsizetype i = 0; i < 32; ++i)
                loud += std::abs(qFromLittleEndian<qint16>(spilled.last().constData() + at + 2 * i)) > 2000;
            if (loud >= 24) {
                stretches << spilled.last().mid(at, 64);
                break;
            }
        }
        ASSERT_EQ(stretches.size(), spilled.size()) << "no voice in " << lane.dir.toStdString();
    }

    turnOn();
    ASSERT_TRUE(waitText(QStringLiteral("Encryption is on"), 60000)) << app->dump();
    ASSERT_TRUE(app->running());
    for (const auto& [path, bytes] : appFiles().asKeyValueRange())
        for (const QByteArray& stretch : std::as_const(stretches))
            EXPECT_FALSE(bytes.contains(stretch)) << path.toStdString();
    for (int i = 0; i < lanes.size(); ++i) {
        QList<float> heard = lanes[i].loadSamples(session, 0, VaultLockState::unlocked(key));
        ASSERT_GE(heard.size(), spilled[i].size() / 2) << lanes[i].dir.toStdString();
        QByteArray before(spilled[i].size(), Qt::Uninitialized);
        for (qsizetype s = 0; s < spilled[i].size() / 2; ++s)
            qToLittleEndian<qint16>(AudioSpillStore::toInt16(heard[s]), before.data() + 2 * s);
        EXPECT_TRUE(before == spilled[i]) << lanes[i].dir.toStdString();
    }
    clickOn(object(QStringLiteral("encryptionDone")), "done");

    clickOn(entry(QStringLiteral("Tollvane")), "the tray's menu");
    clickOn(entry(QStringLiteral("Stop Meeting")), "Stop Meeting");
    ASSERT_TRUE(logged(QStringLiteral("meeting: structured + saved in"), 120000)) << launchLog().toStdString();
    const auto meetingNotes = [&] {
        QStringList out;
        for (QDirIterator it(vault + QStringLiteral("/meetings"), QDir::Files); it.hasNext();)
            out << QFileInfo(it.next()).fileName();
        return out;
    };
    // Written sealed, as every note is while encryption is on.
    ASSERT_EQ(meetingNotes().size(), 1);
    EXPECT_TRUE(meetingNotes().front().endsWith(QLatin1String(".mdlock"))) << meetingNotes().front().toStdString();
    ASSERT_NO_FATAL_FAILURE(openFromPrivacy(QStringLiteral("encryptionTurnOffRow")));
    clickOn(object(QStringLiteral("encryptionTurnOff")), "turn off");
    ASSERT_TRUE(waitText(QStringLiteral("Encryption is off"), 60000)) << app->dump();
    const QStringList notes = meetingNotes();
    ASSERT_EQ(notes.size(), 1);
    ASSERT_TRUE(notes.front().endsWith(QLatin1String(".md"))) << notes.front().toStdString();
    const QString note = QString::fromUtf8(fileBytes(vault + QStringLiteral("/meetings/") + notes.front()));
    const qsizetype at = note.indexOf(QStringLiteral("\n## Transcript\n"));
    ASSERT_GE(at, 0) << note.toStdString();
    QString mine;
    QString theirs;
    const QString transcript = note.mid(at + 15).section(QStringLiteral("\n## "), 0, 0);
    for (const QString& line : transcript.split(u'\n', Qt::SkipEmptyParts))
        (line.startsWith(QLatin1String("Me: ")) ? mine : theirs) += line.section(u':', 1) + u' ';
    EXPECT_LE(test::wordErrorRate(near, mine.simplified()), test::kCapturedSentenceBound) << note.toStdString();
    EXPECT_TRUE(theirs.contains(QStringLiteral("garden"))) << note.toStdString();
    clickOn(object(QStringLiteral("encryptionDone")), "done");
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
    expectLogKeepsSecrets({QLatin1String(kTogglePassword)}, phrase);
}

// Short turns said one after another in the room while encryption is turned on, the click as a chunk's decode
// begins, and the program killed two to five seconds after it, once a turn said while a chunk decodes has ended more
// than a second before: the note the next unlock recovers has every turn said until a second before the kill.
TEST_F(EncryptionToggleRoad, AMeetingKilledSecondsAfterTheTurnOnKeepsEveryTurnSaidBeforeTheKill)
{
    if (ranInChild())
        return;
    const test::PrivateSecretService& secrets = test::PrivateSecretService::start(true);
    TOLLVANE_REQUIRE_SECRET_SERVICE(secrets);
    PocketsphinxRecognizer probe;
    if (!probe.availableModels().contains(QStringLiteral("en-us")))
        GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    QString why;
    if (!test::canSpeak(QStringLiteral("slt"), &why))
        GTEST_SKIP() << why.toStdString();
    test::PrivatePulseAudio pulse;
    TOLLVANE_START_PRIVATE_PULSE(pulse);
    ASSERT_NO_FATAL_FAILURE(roomPulse(pulse));
    // Each turn with words of its own that no other turn has.
    const QList<std::pair<QString, QStringList>> turns {
        {QStringLiteral("the radio plays jazz music"), {"radio", "jazz", "music"}},
        {QStringLiteral("my brother bought a bicycle"), {"brother", "bicycle"}},
        {QStringLiteral("she left her keys in the kitchen"), {"keys", "kitchen"}},
        {QStringLiteral("the doctor said drink water"), {"doctor", "drink", "water"}},
        {QStringLiteral("my computer keeps shutting down"), {"computer", "shutting"}},
        {QStringLiteral("the children played in the garden"), {"children", "garden", "played"}},
        {QStringLiteral("thank you for those documents"), {"documents", "thank"}},
        {QStringLiteral("the software update fixes problems"), {"software", "update", "problems"}},
        {QStringLiteral("let us review the budget"), {"review", "budget"}},
        {QStringLiteral("good morning everyone"), {"morning", "everyone"}},
        {QStringLiteral("the purple elephant dances quietly"), {"purple", "elephant", "dances"}},
        {QStringLiteral("please send the quarterly report"), {"quarterly", "report"}},
    };
    const QString speech = test::makeTempDir(QStringLiteral("speech"));
    for (qsizetype i = 0; i < turns.size(); ++i)
        ASSERT_TRUE(test::speak(turns[i].first, QStringLiteral("slt"), speech + QStringLiteral("/%1.wav").arg(i), &why))
            << why.toStdString();
    const QString vault = plainVault(2);
    const AudioSpillStore micSpill {dataDir() + QLatin1Char('/') + QLatin1String(AppNoteFiles::meetingAudioFolder)
        + QLatin1Char('/') + QLatin1String(AppNoteFiles::meetingMicLane)};

    auto env = environment();
    env.insert(QStringLiteral("PULSE_SERVER"), pulse.serverAddress());
    launch(vault, "browser", env,
        {{"cleanupProvider", "ollama"}, {"ollamaBaseURL", "http://127.0.0.1:9"}, {"useClaude", false}});
    ASSERT_NO_FATAL_FAILURE(startMeeting());
    ASSERT_TRUE(test::waitFor([&] { return micSpill.list().size() == 1; }, 30000)) << launchLog().toStdString();
    const QString session = micSpill.list().front();

    // The turns go on, a breath apart, from the sheet's last screen to the kill; when each begins and ends is noted,
    // and the spill's length beside them, to say where it stood still.
    QElapsedTimer clock;
    clock.start();
    std::mutex noted;
    QList<std::pair<qint64, qint64>> said;
    QStringList spillLength;
    std::atomic<bool> done = false;
    std::thread speaker;
    std::thread watcher;
    const auto joined = qScopeGuard([&] {
        done = true;
        if (speaker.joinable())
            speaker.join();
        if (watcher.joinable())
            watcher.join();
    });
    const auto saidSoFar = [&] {
        std::lock_guard lock(noted);
        return said;
    };
    qint64 clickedAt = 0;
    // The chunk cuts the log tells of, and when the last was seen: its decode runs until the log says it ended.
    const QString cutLine = QStringLiteral("meeting: chunk boundary cut");
    const QRegularExpression decodedLine(QStringLiteral("transcribe\\(chunk-mic\\): (decoded|no speech)"));
    qsizetype cuts = 0;
    qint64 cutSeenAt = 0;
    const auto decoding = [&] {
        if (const qsizetype now = launchLog().count(cutLine); now != cuts) {
            cuts = now;
            cutSeenAt = clock.elapsed();
        }
        return cuts > launchLog().count(decodedLine);
    };
    ASSERT_NO_FATAL_FAILURE(turnOn([&] {
        speaker = std::thread([&] {
            for (qsizetype i = 0; i < turns.size() && !done; ++i) {
                const qint64 began = clock.elapsed();
                if (!pulse.playInto(QStringLiteral("tollvane_room_feed"), speech + QStringLiteral("/%1.wav").arg(i)))
                    return;
                {
                    std::lock_guard lock(noted);
                    said.append({began, clock.elapsed()});
                }
                test::waitFor([&] { return done.load(); }, 700);
            }
        });
        watcher = std::thread([&] {
            while (!done) {
                const QString line = QStringLiteral("%1 ms: %2 s")
                                         .arg(clock.elapsed())
                                         .arg(double(micSpill.sampleCount(session)) / 16000, 0, 'f', 1);
                {
                    std::lock_guard lock(noted);
                    spillLength << line;
                }
                test::waitFor([&] { return done.load(); }, 250);
            }
        });
        // A few turns heard, then the click as the next chunk's decode begins.
        ASSERT_TRUE(test::waitFor([&] { return saidSoFar().size() >= 3; }, uiBudget(60000)));
        decoding();
        const qsizetype before = cuts;
        ASSERT_TRUE(test::waitFor([&] { return decoding() && cuts > before; }, uiBudget(30000)));
        clickedAt = clock.elapsed();
    }));
    // The kill comes between two and five seconds after the click: while that chunk or a later one decodes, once a
    // turn begun after its cut has ended a second and more before, or at five seconds.
    bool duringADecode = false;
    test::waitFor(
        [&] {
            const bool now = decoding();
            const QList<std::pair<qint64, qint64>> turnsSaid = saidSoFar();
            duringADecode = now && clock.elapsed() >= clickedAt + 2000
                && std::any_of(turnsSaid.begin(), turnsSaid.end(), [&](const auto& t) {
                       return t.first > cutSeenAt && t.second + 1200 <= clock.elapsed();
                   });
            return duringADecode || clock.elapsed() >= clickedAt + 5000;
        },
        uiBudget(60000));
    const qint64 killedAt = clock.elapsed();
    app->killHard();
    done = true;
    speaker.join();
    watcher.join();
    QList<qsizetype> due;
    for (qsizetype i = 0; i < said.size(); ++i)
        if (said[i].second <= killedAt - 1000)
            due << i;
    std::cerr << "killed " << (killedAt - clickedAt) << " ms after the click"
              << (duringADecode ? " while a chunk decoded, " : ", ") << due.size()
              << " turns said before\n";
    const QString spillTrail = spillLength.join(u'\n');

    launch(vault, "unlock", env);
    ASSERT_NO_FATAL_FAILURE(unlock());
    QString note;
    ASSERT_TRUE(test::waitFor(
        [&] {
            for (QDirIterator it(vault + QStringLiteral("/meetings"), {QStringLiteral("*.mdlock")}, QDir::Files);
                 it.hasNext();)
                if (const auto opened = VaultCryptoEnvelope::open(fileBytes(it.next()), key))
                    note = QString::fromUtf8(opened.value());
            return !note.isEmpty() && !QFile::exists(dataDir() + QStringLiteral("/meeting-checkpoint.json"));
        },
        uiBudget(120000)))
        << launchLog().toStdString();
    const QString lower = note.toLower();
    for (const qsizetype i : std::as_const(due)) {
        const QStringList& words = turns[i].second;
        EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const QString& w) { return lower.contains(w); }))
            << "turn " << i << " (said " << said[i].first << "–" << said[i].second << " ms, the click at " << clickedAt
            << " ms, the kill at " << killedAt << " ms) is missing: " << turns[i].first.toStdString() << "\n"
            << note.toStdString() << "\nthe spill's length:\n"
            << spillTrail.toStdString();
    }
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

TEST_F(EncryptionToggleRoad, ARunKilledPartWayIsFinishedAtTheNextUnlockWithNoNoteLost)
{
    if (ranInChild())
        return;
    const test::PrivateSecretService& secrets = test::PrivateSecretService::start(true);
    TOLLVANE_REQUIRE_SECRET_SERVICE(secrets);
    const QString vault = plainVault(7);
    auto env = environment();
    env.insert(QStringLiteral("TOLLVANE_MIGRATION_HOLD_AFTER"), QStringLiteral("3"));
    launch(vault, "browser", env);
    turnOn();
    ASSERT_TRUE(logged(QStringLiteral("encryption run: held after 3 notes"), 60000)) << app->dump();
    // Ctrl+Q while the notes are sealed is refused: the sheet, busy, does not close.
    desk->chord('q', {Desk::kControl});
    EXPECT_TRUE(logged(QStringLiteral("quit: refused, tollvane::EncryptionEnableSheet is busy"))) << app->dump();
    EXPECT_TRUE(app->running());
    app->killHard();
    // Three sealed, the fourth beside its half-made twin, the rest plain (the versions among them); the key file
    // written first.
    const auto cut = vaultFiles(vault);
    EXPECT_TRUE(VaultKeyFile::exists(vault));
    EXPECT_EQ(std::count_if(cut.keyBegin(), cut.keyEnd(), [](const QString& p) { return p.endsWith(".mdlock"); }), 3);
    EXPECT_EQ(std::count_if(cut.keyBegin(), cut.keyEnd(), [](const QString& p) { return p.endsWith(".quontmp"); }), 1);
    // A meeting that recorded while the notes were sealed left its checkpoint, written plain before the unlock.
    const MeetingCheckpoint checkpoint {.meetingStartedAtISO = QStringLiteral("2026-12-28T12:00:00Z"),
        .lastUpdatedISO = QStringLiteral("2026-12-28T12:05:00Z"),
        .transcript = QStringLiteral("Me: the quartz lagoon survey moves to friday"),
        .sourceSlug = QStringLiteral("marrowbeck"),
        .sessionID = QStringLiteral("120000-00C0FFEE")};
    ASSERT_TRUE(MeetingCheckpointStore {dataDir() + QStringLiteral("/meeting-checkpoint.json")}.write(
        checkpoint, VaultLockState::plaintext()));

    // The next unlock shows the banner while it seals the rest.
    auto slow = environment();
    slow.insert(QStringLiteral("TOLLVANE_MIGRATION_STEP_DELAY_MS"), QStringLiteral("700"));
    launch(vault, "unlock", slow);
    unlock();
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("vaultEncryptResumeBanner")), 20000)) << app->dump();
    EXPECT_TRUE(waitText(QStringLiteral("Picking up where the last run stopped.")));
    ASSERT_TRUE(logged(QStringLiteral("encryption resume: 6 notes sealed, failure none"), 60000))
        << VaultCeremonyVerification::leftovers(VaultMigrationDirection::encrypt, vault).join(' ').toStdString();
    EXPECT_TRUE(test::waitFor(
        [&] { return !app->map().first(object(QStringLiteral("vaultEncryptResumeBanner"))).has_value(); }, 20000))
        << app->dump();
    expectSealed(vault);
    // The meeting's words are kept, sealed: in its checkpoint, or in the note the recovery the unlock runs made of it.
    const QString kept = dataDir() + QStringLiteral("/meeting-checkpoint.json");
    const auto meetingKept = [&] {
        if (QFile::exists(kept))
            return !MeetingCheckpointStore::read(kept, VaultLockState::plaintext())
                && MeetingCheckpointStore::read(kept, VaultLockState::unlocked(key)) == checkpoint;
        for (const QByteArray& bytes : vaultFiles(vault)) {
            const auto opened = VaultCryptoEnvelope::open(bytes, key);
            if (opened && opened.value().contains("quartz lagoon survey moves to friday"))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(test::waitFor(meetingKept, uiBudget(20000))) << launchLog().toStdString();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
    expectLogKeepsSecrets({QLatin1String(kTogglePassword)}, phrase);
}

// Each writer of the application folder's note files, planting its own file where it puts it: the conversion seals
// every one (the composer's draft of this vault among them) and opens it again, each store reading back what it
// wrote, with nothing of the words left plain in between.
TEST(VaultAppNoteFiles, SealAndOpenTheFilesEveryWriterPuts)
{
    QDir(AppPaths::applicationSupportDir()).removeRecursively();
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    defaults->set(QString::fromLatin1(VaultLocation::preferenceKey), vault);
    VaultCryptoSession::reset();
    const VaultLockState plain = VaultLockState::plaintext();
    const SecureBytes key = VaultMasterKey::randomKey();
    const VaultLockState unlocked = VaultLockState::unlocked(key);

    NewNoteComposerSession composer;
    composer.setLockState([] { return VaultLockState::plaintext(); });
    composer.open(ProjectLayout::NavKind::of(ProjectLayout::NavKind::Case::home));
    composer.setText(QStringLiteral("a quartz lagoon draft"));
    ASSERT_TRUE(test::waitFor([&] { return composer.draftStore().load(plain).has_value(); }, 5000));
    const NewNoteDraft draft = *composer.draftStore().load(plain);
    const QString liveDraft = NoteDraftSession::defaultRecoveryDir();
    const UnsavedDraftStore::Draft refused {vault + QStringLiteral("/a.md"), QStringLiteral("A"), {},
        QStringLiteral("refused quartz lagoon"), NoteSaveResultPolicy::Refusal::writeFailed, std::nullopt};
    UnsavedDraftStore(liveDraft, RecoverySeal::writePrivately, RecoverySeal::open).keep(refused);
    const LiveDraftRecovery::Record recovery {
        vault + QStringLiteral("/b.md"), QStringLiteral("B"), {}, QStringLiteral("unsaved quartz lagoon")};
    ASSERT_TRUE(LiveDraftRecovery::write(liveDraft, recovery, RecoverySeal::writePrivately));
    const CopilotSessionStore chats = CopilotSessionStore::onDisk(CopilotSessionStore::defaultDirectory(), vault);
    const QByteArray chat = R"({"version":1,"sessions":[],"asked":"quartz lagoon"})";
    chats.write(chat);
    const DictationHistoryLog history {DictationHistoryLog::defaultDir()};
    const DictationHistoryRecord dictated {QStringLiteral("2026-12-28T12:00:00Z"), QStringLiteral("120000-0A1B2C3D"),
        QStringLiteral("dictated quartz lagoon"), std::nullopt, QStringLiteral("none"), std::nullopt};
    ASSERT_TRUE(history.append(dictated, plain));
    const MeetingScratchDraftStore pads = MeetingScratchDraftStore::standard();
    const MeetingScratchDraft pad {QStringLiteral("110000-0A1B2C3D"), QStringLiteral("pad quartz lagoon")};
    ASSERT_TRUE(pads.save(pad, plain));
    const PartialStore partials {PartialStore::defaultDir()};
    partials.writeHeader(QStringLiteral("100000-0A1B2C3D"), QStringLiteral("2026-12-28T10:00:00Z"),
        QStringLiteral("marrowbeck"), QStringLiteral("dictation"), plain);
    ASSERT_TRUE(
        partials.appendLines(QStringLiteral("100000-0A1B2C3D"), {QStringLiteral("spoken quartz lagoon")}, plain));
    ASSERT_EQ(partials.list().size(), 1);
    // The audio of a dictation and of a meeting's two lanes, a tone of its own in each, written plain.
    const QString meetingID = QStringLiteral("110500-0A1B2C3D");
    const MeetingAudioSpill meetingAudio = MeetingAudioSpill::besideCheckpoint(MeetingCheckpointStore::defaultURL());
    const QList<std::pair<AudioSpillStore, QString>> spills {{AudioSpillStore {PartialStore::defaultDir()},
                                                                 QStringLiteral("100000-0A1B2C3D")},
        {meetingAudio.lane(AudioSource::mic), meetingID}, {meetingAudio.lane(AudioSource::system), meetingID}};
    const auto tone = [](int lane) {
        QList<float> out;
        for (int i = 0; i < 4000; ++i)
            out << AudioSpillStore::fromInt16(AudioSpillStore::toInt16(float(0.6 * std::sin(i * 0.05 * (lane + 1)))));
        return out;
    };
    meetingAudio.begin(meetingID);
    for (int lane = 0; lane < spills.size(); ++lane) {
        spills[lane].first.begin(spills[lane].second);
        ASSERT_EQ(spills[lane].first.append(spills[lane].second, tone(lane), plain), 4000);
    }
    const auto heard = [&](const VaultLockState& state) {
        QList<QList<float>> out;
        for (const auto& [store, id] : spills)
            out << store.loadSamples(id, 0, state);
        return out;
    };
    const QList<QList<float>> recorded {tone(0), tone(1), tone(2)};
    ASSERT_EQ(heard(plain), recorded);
    // Any 64 bytes of a tone as the spill writes it.
    const auto plainTone = [&](const QByteArray& bytes) {
        for (int lane = 0; lane < spills.size(); ++lane) {
            QByteArray stretch(64, Qt::Uninitialized);
            for (int i = 0; i < 32; ++i)
                qToLittleEndian<qint16>(AudioSpillStore::toInt16(tone(lane)[1000 + i]), stretch.data() + 2 * i);
            if (bytes.contains(stretch))
                return true;
        }
        return false;
    };

    // What each reads back, in the lock state given.
    const auto readBack = [&](const VaultLockState& state) {
        VaultCryptoSession::setCurrent(state);
        UnsavedDraftStore unsaved(liveDraft, RecoverySeal::writePrivately, RecoverySeal::open);
        const auto kept = RecoverySeal::open(fileBytes(QDir(liveDraft).filePath(LiveDraftRecovery::fileName)));
        const auto chatRead = chats.read();
        const auto partial = PartialStore::read(partials.list().value(0), state);
        return QStringList {composer.draftStore().load(state).value_or(NewNoteDraft {}).body,
            unsaved.load() && unsaved.find(refused.notePath) ? unsaved.find(refused.notePath)->body : QString(),
            kept ? LiveDraftRecovery::decode(*kept).value_or(LiveDraftRecovery::Record {}).body : QString(),
            chatRead.kind == CopilotSessionStore::Read::Case::document ? QString::fromUtf8(chatRead.bytes) : QString(),
            history.allRecords(state).value(0).rawTranscript,
            pads.load(pad.sessionID, state).value_or(MeetingScratchDraft {}).text,
            partial ? partial->transcript : QString()};
    };
    const QStringList written {draft.body, refused.body, recovery.body, QString::fromUtf8(chat), dictated.rawTranscript,
        pad.text, QStringLiteral("spoken quartz lagoon")};
    ASSERT_EQ(readBack(plain), written);
    const auto holding = [&] {
        QStringList out;
        QDirIterator it(AppPaths::applicationSupportDir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (fileBytes(path).contains("quartz lagoon") || plainTone(fileBytes(path)))
                out << path;
        }
        return out;
    };

    VaultAppNoteFiles::bringTo(VaultMigrationDirection::encrypt, key, vault);
    EXPECT_EQ(holding().join(' ').toStdString(), "");
    EXPECT_EQ(readBack(unlocked), written);
    EXPECT_EQ(heard(unlocked), recorded);
    VaultAppNoteFiles::bringTo(VaultMigrationDirection::decrypt, key, vault);
    EXPECT_EQ(readBack(plain), written);
    EXPECT_EQ(heard(plain), recorded);
    VaultCryptoSession::reset();
    UserDefaults::setStandard(nullptr);
}
