// The road of the phone's notes in the real program on a private X server: captures dropped into the inbox folder
// become filed notes (structured by a loopback model server), each once, across a relaunch; notes in the phone's
// folder come in through the Phone notes page's sync button, sealed in an encrypted vault. Every outcome read from
// outside: the files, the log, the window's widgets.
#include "app/tests/VaultRoadFixture.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "testing/FakeHttpServer.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using namespace vaultcrypto;

namespace {

constexpr char kIngestPassword[] = "correct horse battery";
constexpr char kCaptureID[] = "6d1c2f6e-8a3b-4c5d-9e0f-1a2b3c4d5e6f";

QByteArray ingestCapture(const QByteArray& id, const QByteArray& body)
{
    return "---\nid: " + id + "\ncreated: 2025-05-01T09:00:00Z\nsource: ios-note\ndevice: \"Road Phone\"\n---\n" + body
        + "\n";
}

QByteArray textOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class IngestRoad : public VaultRoadFixture {
protected:
    void SetUp() override
    {
        startDesk();
        vault = test::makeTempDir(QStringLiteral("vault"));
        ASSERT_TRUE(writeText(vault + QStringLiteral("/Welcome.md"), "---\ntitle: Welcome\n---\nHello\n"));
        inbox = home + QStringLiteral("/Phone Inbox");
        documents = home + QStringLiteral("/Library/Mobile Documents/iCloud~com~sollery~tollvane~ios/Documents");
        // The model every capture is structured by: it names the note and its folder.
        const QByteArray note = QJsonDocument(QJsonObject {{"title", "Grocery run"}, {"folder", "dictations"},
                                                  {"summary", "Milk and bread."}, {"tags", QJsonArray {"errands"}}})
                                    .toJson(QJsonDocument::Compact);
        const QByteArray reply
            = QJsonDocument(QJsonObject {{"message", QJsonObject {{"role", "assistant"}, {"content", QString::fromUtf8(note)}}},
                                {"done", true}})
                  .toJson(QJsonDocument::Compact);
        for (int i = 0; i < 12; ++i) {
            model.enqueue("GET", "/api/tags", test::FakeHttpResponse::json(200, R"({"models":[{"name":"llama3.2"}]})"));
            model.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(200, reply));
        }
    }

    void launchWithInbox(const char* content, std::optional<QString> modelURL = std::nullopt)
    {
        const QJsonObject prefs {{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true},
            {"cleanupProvider", "ollama"}, {"ollamaBaseURL", modelURL.value_or(model.baseUrl())}, {"ingestRootPath", inbox}};
        app = std::make_unique<RoadApp>(home, x->display(), prefs);
        logStart = app->log().size();
        app->start();
        ASSERT_TRUE(showing(content)) << app->dump();
        ASSERT_TRUE(test::waitFor([&] { return app->mainWindow().has_value(); }, 10000)) << app->dump();
    }

    QStringList filed() const
    {
        return QDir(vault + QStringLiteral("/dictations")).entryList({QStringLiteral("Grocery run*")}, QDir::Files, QDir::Name);
    }

    void openPhoneNotesAndSync()
    {
        clickOn([](const Shown& s) { return (s.kind == "item" || s.kind == "widget") && s.name == "Phone Notes"; },
            "Phone Notes");
        clickOn(object(QStringLiteral("phoneNotesSync")), "Sync now");
    }

    void writePhoneNote(const QString& name, const QByteArray& bytes)
    {
        ASSERT_TRUE(writeText(documents + QStringLiteral("/Vault/Phone Notes/") + name, bytes));
    }

    test::FakeHttpServer model;
    QString vault;
    QString inbox;
    QString documents;
};

} // namespace

TEST_F(IngestRoad, ACaptureIsFiledOnceWithItsProvenanceAndPhoneNotesComeInBySync)
{
    launchWithInbox("browser");
    ASSERT_TRUE(test::waitFor([&] { return launchLog().contains(QStringLiteral("⏱ ingest: watching ") + inbox); }, 20000))
        << app->dump();

    ASSERT_TRUE(writeText(inbox + QStringLiteral("/capture-1.md"), ingestCapture(kCaptureID, "milk and bread")));
    ASSERT_TRUE(test::waitFor([&] { return filed().size() == 1; }, test::scaledMs(30000))) << app->dump();
    const QString note = vault + QStringLiteral("/dictations/") + filed().first();
    const QByteArray text = textOf(note);
    EXPECT_TRUE(text.contains("origin: phone")) << text.toStdString();
    EXPECT_TRUE(text.contains("Road Phone")) << text.toStdString();
    EXPECT_TRUE(text.contains("milk and bread"));
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // The day's entry follows the note's write.
    EXPECT_TRUE(test::waitFor(
        [&] { return textOf(vault + QStringLiteral("/journal/") + day + QStringLiteral(".md")).contains("[[Grocery run"); },
        10000))
        << filesUnder(vault).join(u' ').toStdString();
    ASSERT_TRUE(test::waitFor([&] { return QFileInfo::exists(inbox + QStringLiteral("/.processed/capture-1.md")); }, 10000));
    EXPECT_TRUE(textOf(inbox + QStringLiteral("/.processed/.ledger")).startsWith(kCaptureID));

    // Two captures of one title in the same moment: both notes stay.
    ASSERT_TRUE(writeText(inbox + QStringLiteral("/capture-2.md"),
        ingestCapture("11111111-2222-3333-4444-555555555555", "eggs")));
    ASSERT_TRUE(writeText(inbox + QStringLiteral("/capture-3.md"),
        ingestCapture("22222222-2222-3333-4444-555555555555", "butter")));
    ASSERT_TRUE(test::waitFor([&] { return filed().size() == 3; }, test::scaledMs(40000))) << app->dump();
    QByteArray bodies;
    for (const QString& name : filed())
        bodies += textOf(vault + QStringLiteral("/dictations/") + name);
    EXPECT_TRUE(bodies.contains("eggs") && bodies.contains("butter") && bodies.contains("milk and bread"));

    // A sealed phone note cannot enter this plain vault: it is held, and the window says so.
    writePhoneNote(QStringLiteral("Locked.mdlock"), QByteArray(80, 's'));
    writePhoneNote(QStringLiteral("Trip.md"), "---\nsource: ios-note\ntitle: Trip\n---\nPack the tent\n");
    openPhoneNotesAndSync();
    ASSERT_TRUE(test::waitFor([&] { return QFileInfo::exists(vault + QStringLiteral("/Phone Notes/Trip.md")); },
        test::scaledMs(20000))) << app->dump();
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/Phone Notes/Locked.mdlock")));
    EXPECT_TRUE(waitText(QStringLiteral("Some encrypted notes from your iPhone were not added"))) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();

    // A relaunch files nothing again: a source put back is known by its id and archived.
    ASSERT_TRUE(writeText(inbox + QStringLiteral("/capture-1.md"), ingestCapture(kCaptureID, "milk and bread")));
    launchWithInbox("browser");
    ASSERT_TRUE(test::waitFor([&] { return launchLog().contains(QStringLiteral("⏱ ingest: duplicate capture-1.md, archived")); },
        test::scaledMs(30000))) << app->dump();
    EXPECT_EQ(filed().size(), 3);
    EXPECT_TRUE(QFileInfo::exists(inbox + QStringLiteral("/.processed/capture-1 2.md")));
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

TEST_F(IngestRoad, ACaptureDeferredWhileTheModelIsDownIsFiledWhenItAnswersAgain)
{
    // The model server answers nothing at first.
    test::FakeHttpServer later;
    launchWithInbox("browser", later.baseUrl());
    ASSERT_TRUE(test::waitFor([&] { return launchLog().contains(QStringLiteral("⏱ ingest: watching ") + inbox); }, 20000))
        << app->dump();
    ASSERT_TRUE(writeText(inbox + QStringLiteral("/capture-1.md"), ingestCapture(kCaptureID, "milk and bread")));
    ASSERT_TRUE(test::waitFor([&] { return launchLog().contains(QStringLiteral("⏱ ingest: deferred capture-1.md")); },
        test::scaledMs(30000))) << app->dump();
    EXPECT_TRUE(filed().isEmpty());

    // It comes back; nothing touches the inbox folder again.
    const QByteArray note = QJsonDocument(QJsonObject {{"title", "Grocery run"}, {"folder", "dictations"},
                                              {"summary", "Milk and bread."}, {"tags", QJsonArray {"errands"}}})
                                .toJson(QJsonDocument::Compact);
    const QByteArray reply
        = QJsonDocument(QJsonObject {{"message", QJsonObject {{"role", "assistant"}, {"content", QString::fromUtf8(note)}}},
                            {"done", true}})
              .toJson(QJsonDocument::Compact);
    for (int i = 0; i < 12; ++i) {
        later.enqueue("GET", "/api/tags", test::FakeHttpResponse::json(200, R"({"models":[{"name":"llama3.2"}]})"));
        later.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(200, reply));
    }
    ASSERT_TRUE(test::waitFor([&] { return filed().size() == 1; }, test::scaledMs(60000))) << app->dump();
    EXPECT_TRUE(textOf(vault + QStringLiteral("/dictations/") + filed().first()).contains("milk and bread"));
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

TEST_F(IngestRoad, AnEncryptedVaultTakesThePhonesNoteSealedOnceItIsOpen)
{
    const SecureBytes seed(QByteArray::fromHex("9e885d952ad362caeb4efe34a8e91bd2"));
    const SecureBytes key = VaultMasterKey::derive(seed).value();
    const auto blob = VaultMasterKey::wrap(
        key, QByteArrayView(kIngestPassword), {}, VaultKDFParams::current(), VaultKDFFloor::production());
    ASSERT_TRUE(VaultKeyFile::write(blob.value(), vault));
    // The vault's one note, sealed as turning encryption on leaves it.
    QFile::remove(vault + QStringLiteral("/Welcome.md"));
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Welcome.mdlock"),
        VaultCryptoEnvelope::seal(QByteArrayView("---\ntitle: Welcome\n---\nHello\n"), key).value()));
    writePhoneNote(QStringLiteral("Trip.md"), "---\nsource: ios-note\ntitle: Trip\n---\nPack the secret tent\n");
    // The phone filed a capture before, so the page shows its header and the sync button.
    ASSERT_TRUE(writeText(inbox + QStringLiteral("/.processed/.ledger"),
        QByteArray(kCaptureID) + "\t2025-05-01T09:00:00Z\t" + vault.toUtf8() + "/dictations/Earlier.mdlock\n"));

    launchWithInbox("unlock");
    // Locked at launch: the sweep leaves the plain phone note for later.
    ASSERT_TRUE(test::waitFor([&] { return launchLog().contains(QStringLiteral("vault import: deferred a plaintext phone note")); },
        test::scaledMs(20000))) << app->dump();
    typeInto(QStringLiteral("vaultPassword"), QLatin1String(kIngestPassword));
    desk->chord(Desk::kReturn);
    ASSERT_TRUE(showing("browser")) << app->dump();
    openPhoneNotesAndSync();
    const QString sealed = vault + QStringLiteral("/Phone Notes/Trip.mdlock");
    ASSERT_TRUE(test::waitFor([&] { return QFileInfo::exists(sealed); }, test::scaledMs(20000))) << app->dump();
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/Phone Notes/Trip.md")));
    // What cat shows of the file holds none of the note's words.
    QProcess cat;
    cat.start(QStringLiteral("cat"), {sealed});
    ASSERT_TRUE(cat.waitForFinished(10000));
    const QByteArray shown = cat.readAllStandardOutput();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(shown.contains("secret") || shown.contains("tent") || shown.contains("Trip"));
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// Meetings the phone's inbox filed (the ingest ledger names them) carry the phone's mark in the notes list; a
// meeting recorded here does not. The list never asked the ledger.
TEST_F(IngestRoad, ThePhonesMeetingsAreMarkedInTheNotesList)
{
    ASSERT_TRUE(writeText(vault + QStringLiteral("/meetings/Standup.md"),
        "---\ntitle: Standup\norigin: phone\n---\nThe phone's meeting\n"));
    ASSERT_TRUE(writeText(vault + QStringLiteral("/meetings/Retro.md"), "---\ntitle: Retro\n---\nRecorded here\n"));
    ASSERT_TRUE(writeText(inbox + QStringLiteral("/.processed/.ledger"),
        QByteArray(kCaptureID) + "\t2025-05-01T09:00:00Z\t" + (vault + QStringLiteral("/meetings/Standup.md")).toUtf8()
            + "\n"));
    launchWithInbox("browser");
    clickOn([](const Shown& s) { return s.kind == "item" && s.object == "sidebarEntries" && s.name == "All Notes"; },
        "All Notes");
    const auto row = [](const char* title) {
        return [title](const Shown& s) { return s.kind == QLatin1String("row") && s.name == QLatin1String(title); };
    };
    ASSERT_TRUE(app->waitShown(row("Retro"))) << app->dump();
    EXPECT_TRUE(app->waitShown([&](const Shown& s) { return row("Standup")(s) && s.has("phoneMeeting"); }))
        << app->dump();
    EXPECT_FALSE(app->map().first(row("Retro"))->has("phoneMeeting")) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}
