// The road of turning encryption on and off in the real program on a private X server: the password, the twelve
// words and four of them typed back, the sealing of every note (a link to one with it), Ctrl+Q from the sheet once it
// is done and refused while it seals, a restart and unlock, a run killed part-way and finished at the next unlock,
// and turning it off again with the key file and the keychain item gone.
#include "VaultCrypto/VaultAppNoteFiles.h"
#include "VaultCrypto/VaultMasterKeyStore.h"
#include "copilot/panel/CopilotSessionStore.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "vault/notes/NewNoteDraft.h"
#include "window/mainmodel/LiveDraft.h"
#include "window/notepage/LiveDraftAutosave.h"
#include "app/tests/VaultRoadFixture.h"
#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyRun.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "platform/keychain/Keychain.h"
#include "testing/PrivateSecretService.h"

#include <QDirIterator>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using namespace vaultcrypto;

namespace {

constexpr char kToggleSeed[] = "9e885d952ad362caeb4efe34a8e91bd2";
constexpr char kTogglePassword[] = "Lantern harbour 42";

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
        // The new-note page's draft, written before the turn-on.
        writeText(home + QStringLiteral("/.local/share/Marrowbeck/new-note-draft.json"),
            "{\"sessionID\":\"0B6E0D3C-8A61-4D56-9D5F-3F6A7F0E2A11\",\"body\":\"draft quartz lagoon\",\"tags\":[],"
            "\"pendingTagText\":\"\",\"destination\":{\"auto\":{}}}");
        return root;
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

    // The four screens of the ceremony, through to the migration.
    void turnOn()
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
        clickOn(object(QStringLiteral("encryptionTurnOn")), "turn on");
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
    EXPECT_TRUE(appFiles().value(QStringLiteral("/.local/share/Marrowbeck/new-note-draft.json")).contains("quartz lagoon"));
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
    expectLogKeepsSecrets({QLatin1String(kTogglePassword)}, phrase);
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
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
    expectLogKeepsSecrets({QLatin1String(kTogglePassword)}, phrase);
}

// The files the turn-on seals and the turn-off opens outside the vault are the ones their owners write.
TEST(VaultAppNoteFiles, NameTheFilesTheirOwnersWrite)
{
    const QStringList names {QLatin1String(NewNoteDraftStore::fileName),
        QStringLiteral("live-draft/") + QLatin1String(UnsavedDraftStore::fileName),
        QStringLiteral("live-draft/") + QLatin1String(LiveDraftRecovery::fileName),
        QLatin1String(CopilotSessionStore::fileName), QLatin1String(DictationHistoryLog::fileName)};
    EXPECT_EQ(VaultAppNoteFiles::relativePaths(), names);
}
