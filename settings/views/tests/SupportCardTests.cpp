#include "accounts/AuthService.h"
#include "accounts/AuthSessionStore.h"
#include "design/Brand.h"
#include "design/QuietPal.h"
#include "diagnostics/MarrowbeckLog.h"
#include "platform/http/QtHttpClient.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "settings/views/SettingsPageState.h"
#include "settings/views/SupportCard.h"
#include "settings/views/SupportReport.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::FakeHttpResponse;

namespace {

// A signed-in account over a fake backend: the session a past run kept in the keychain, restored.
class SupportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AccountSession session {QStringLiteral("at-1"), QStringLiteral("rt-1"),
            QDateTime::currentDateTimeUtc().addSecs(3600), QUuid::createUuid(), QStringLiteral("ana@example.org")};
        ASSERT_TRUE(AuthSessionStore(keychain).save(session));
        auth = std::make_unique<AuthService>(
            AuthService::Settings {
                HttpAccountsBackend::Configuration::forProject(server.url(QString()), QStringLiteral("pk")), {}},
            http, keychain);
        bool restored = false;
        auth->restore([&] { restored = true; });
        ASSERT_TRUE(test::waitFor([&] { return restored; }));
        ASSERT_TRUE(auth->isSignedIn());
        baseline = server.requestCount();
    }
    test::FakeHttpServer server;
    QtHttpClient http;
    MemoryKeychain keychain;
    QList<test::FakeHttpRequest> sent() const { return server.requests().mid(baseline); }
    // The report sent through the account service, the backend's answers queued for the incident it makes.
    std::optional<bool> report(const QString& bundle, const QString& description, int uploadStatus, int rowStatus,
        QList<QUuid>* incidents = nullptr)
    {
        std::optional<bool> result;
        SupportReport::sendProblemReport(
            *auth, bundle, description, [&](bool ok) { result = ok; },
            [&](const QUuid& incident) {
                if (incidents)
                    incidents->append(incident);
                server.enqueue("POST",
                    "/storage/v1/object/diagnostics/"
                        + AuthService::diagnosticPath(*auth->currentUserID(), incident).toUtf8(),
                    FakeHttpResponse::json(uploadStatus, "{}"));
                // Queued only where a row can follow: an answer left over would serve the next report.
                if (uploadStatus < 300)
                    server.enqueue("POST", "/rest/v1/feedback", FakeHttpResponse::text(rowStatus, ""));
            });
        test::waitFor([&] { return result.has_value(); });
        return result;
    }

    std::unique_ptr<AuthService> auth;
    int baseline = 0;
};

} // namespace

TEST_F(SupportTest, AProblemReportUploadsTheBundleThenFilesOneRowWithItsIncident)
{
    const QString bundle = QStringLiteral("{\n    \"schema_version\": 1\n}");
    QList<QUuid> incidents;
    EXPECT_EQ(report(bundle, QStringLiteral("   \n"), 200, 201, &incidents), true);
    const QList<test::FakeHttpRequest> requests = sent();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].body, bundle.toUtf8());
    EXPECT_EQ(requests[0].header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(requests[0].header("x-upsert"), QByteArray("false"));
    const QJsonObject row = QJsonDocument::fromJson(requests[1].body).object();
    EXPECT_EQ(row.value("kind").toString(), QStringLiteral("problem"));
    EXPECT_EQ(row.value("message").toString(), QStringLiteral("(no description)"));
    EXPECT_EQ(row.value("incident_id").toString(), incidents[0].toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(requests[0].path.endsWith(incidents[0].toString(QUuid::WithoutBraces).toLower().toUtf8() + ".json"));

    // A failed upload files nothing; the retry is a new incident.
    EXPECT_EQ(report(bundle, QStringLiteral("it froze"), 500, 0, &incidents), false);
    EXPECT_EQ(sent().size(), 3);
    EXPECT_EQ(report(bundle, QStringLiteral("it froze"), 200, 500, &incidents), false) << "the row was refused";
    ASSERT_EQ(incidents.size(), 3);
    EXPECT_NE(incidents[1], incidents[2]);
}

TEST(SupportReport, TheBundleHoldsTheNineSettingsAndAScrubbedTailOfTheLog)
{
    for (const char* k : {"analyticsOptOut", "appLanguage", "appearance", "biasTranscription", "cleanupProvider",
             "groupByTopic", "saveToVault", "useClaude", "model"})
        UserDefaults::standard().remove(QString::fromLatin1(k));
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    QFile note(vault + QStringLiteral("/Launch codes.md"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    UserDefaults::standard().set(QString::fromLatin1(PrefsKey::vaultFolderPath), vault);
    MarrowbeckLog::write(QStringLiteral("vault: opened ") + test::testHome() + QStringLiteral("/Notes/Secret plan.md"));
    MarrowbeckLog::write(QStringLiteral("editor: title is now Launch codes"));
    MarrowbeckLog::write(QStringLiteral("models: base/en ready"));
    MarrowbeckLog::flush();

    const QString text = SupportReport::buildDiagnosticBundle();
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
    EXPECT_EQ(root.value("settings").toObject().keys(),
        (QStringList {"analytics_opt_out", "app_language", "appearance", "bias_transcription", "cleanup_provider",
            "group_by_topic", "save_to_vault", "use_claude", "voice_model"}));
    EXPECT_EQ(root.value("settings").toObject().value("appearance").toString(), QStringLiteral("auto"));
    EXPECT_EQ(root.value("settings").toObject().value("voice_model").toString(), QStringLiteral("small.en"));
    const QJsonArray tail = root.value("log_tail").toArray();
    ASSERT_GE(tail.size(), 2);
    EXPECT_TRUE(tail.last().toString().endsWith(QLatin1String("models: base/en ready")));
    EXPECT_FALSE(text.contains(QStringLiteral("Secret plan")));
    EXPECT_FALSE(text.contains(QStringLiteral("Launch codes")));
    UserDefaults::standard().remove(QString::fromLatin1(PrefsKey::vaultFolderPath));
    EXPECT_FALSE(text.contains(test::testHome().replace(QLatin1Char('/'), QStringLiteral("\\/"))));
    EXPECT_TRUE(text.contains(QStringLiteral("base\\/en")));
}

TEST_F(SupportTest, TheFeedbackFormFollowsTheAccountTheMessageAndTheSend)
{
    SupportCard card(auth.get(), ColorScheme::light);
    QPlainTextEdit* field = card.messageField();
    EXPECT_TRUE(field->isEnabled());
    EXPECT_FALSE(card.sendButton()->isEnabled()) << "empty";
    for (QLabel* hint : card.signInHints())
        EXPECT_TRUE(hint->isHidden());

    const struct {
        const char* name;
        QString message;
        bool counter;
        bool coral;
        bool sendable;
    } cases[] = {
        {"blanks", QStringLiteral(" \n  "), false, false, false},
        {"4500", QString(4500, QLatin1Char('a')), false, false, true},
        {"4501", QString(4501, QLatin1Char('a')), true, false, true},
        {"5001", QString(5001, QLatin1Char('a')), true, true, false},
        // 3,000 flags: 3,000 characters, 6,000 scalars
        {"flags", QString(3000, QChar()).replace(QChar(), QStringLiteral("🇫🇷")), false, false, false},
    };
    for (const auto& c : cases) {
        field->setPlainText(c.message);
        EXPECT_EQ(card.counterLabel()->isVisibleTo(&card), c.counter) << c.name;
        if (c.counter) {
            EXPECT_EQ(card.counterLabel()->text(), QStringLiteral("%1 / 5000").arg(c.message.size())) << c.name;
            EXPECT_EQ(card.counterLabel()->palette().color(QPalette::WindowText) == Brand::coral(), c.coral) << c.name;
        }
        EXPECT_EQ(card.sendButton()->isEnabled(), c.sendable) << c.name;
    }

    card.kindButton(FeedbackKind::feature)->click();
    field->setPlainText(QStringLiteral("  dark mode for the bar  "));
    server.enqueue("POST", "/rest/v1/feedback", FakeHttpResponse::text(201, ""));
    card.sendButton()->click();
    EXPECT_FALSE(card.sendButton()->isEnabled()) << "in flight";
    ASSERT_TRUE(test::waitFor([&] { return card.feedbackState() == SettingsSendState::success; }));
    const QJsonObject row = QJsonDocument::fromJson(sent().last().body).object();
    EXPECT_EQ(row.value("kind").toString(), QStringLiteral("feature"));
    EXPECT_EQ(row.value("message").toString(), QStringLiteral("  dark mode for the bar  "));
    EXPECT_TRUE(field->toPlainText().isEmpty());
    EXPECT_EQ(card.statusLabel()->text(), QStringLiteral("Thanks. We read every message."));
    QTest::keyClick(field, Qt::Key_X);
    EXPECT_EQ(card.feedbackState(), SettingsSendState::idle);
    EXPECT_TRUE(card.statusLabel()->text().isEmpty());

    server.enqueue("POST", "/rest/v1/feedback", FakeHttpResponse::json(500, "{}"));
    card.sendButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return card.feedbackState() == SettingsSendState::failure; }));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("x")) << "a failed message stays";

    // Signing out keeps the message and disables the form.
    std::optional<bool> out;
    server.enqueue("POST", "/auth/v1/logout", FakeHttpResponse::text(204, ""));
    auth->signOut([&] { out = true; });
    ASSERT_TRUE(test::waitFor([&] { return out.has_value(); }));
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(card.reportButton()->isEnabled());
    EXPECT_EQ(field->toPlainText(), QStringLiteral("x"));
    for (QLabel* hint : card.signInHints())
        EXPECT_FALSE(hint->isHidden());
}

TEST(ReportProblemSheet, PhasesOfASendAndItsRetry)
{
    QStringList descriptions;
    std::function<void(bool)> pending;
    ReportProblemSheet sheet(
        QStringLiteral("{\"a\": 1}"),
        [&](const QString& description, std::function<void(bool)> answer) {
            descriptions << description;
            pending = std::move(answer);
        },
        ColorScheme::dark);
    sheet.show();
    EXPECT_EQ(sheet.palette().color(QPalette::Window), QuietPal(ColorScheme::dark).panel);
    EXPECT_EQ(sheet.bundleViewer()->height(), 220) << "a short bundle";
    EXPECT_TRUE(sheet.bundleViewer()->isReadOnly());

    sheet.sendButton()->click();
    EXPECT_EQ(descriptions, QStringList {QString()});
    EXPECT_EQ(sheet.phase(), SettingsSendState::sending);
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    sheet.send();
    EXPECT_EQ(descriptions.size(), 1) << "no second send while one runs";

    pending(false);
    EXPECT_EQ(sheet.phase(), SettingsSendState::failure);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.statusLabel()->text(), QStringLiteral("Could not send the report. Check your connection and try again."));
    EXPECT_TRUE(sheet.sendButton()->isEnabled());

    sheet.descriptionField()->setPlainText(QStringLiteral("It froze after the meeting"));
    sheet.sendButton()->click();
    EXPECT_EQ(descriptions.last(), QStringLiteral("It froze after the meeting"));
    EXPECT_TRUE(sheet.statusLabel()->isHidden());
    pending(true);
    EXPECT_EQ(sheet.statusLabel()->text(), QStringLiteral("Sent. Thanks for helping us fix it."));
    EXPECT_TRUE(sheet.sendButton()->isEnabled()) << "success is not sending";
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(test::waitFor([&] { return !sheet.isVisible(); }, test::scaledMs(3000)));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);

    QString longBundle;
    for (int i = 0; i < 200; ++i)
        longBundle += QStringLiteral("line %1\n").arg(i);
    ReportProblemSheet tall(longBundle, [](const QString&, std::function<void(bool)>) {}, ColorScheme::light);
    EXPECT_EQ(tall.bundleViewer()->height(), 320);
}

TEST_F(SupportTest, TheReportButtonFreezesTheBundleInTheSheet)
{
    SupportCard card(auth.get(), ColorScheme::light);
    card.show();
    card.reportButton()->click();
    ASSERT_NE(card.reportSheet(), nullptr);
    const QString shown = card.reportSheet()->bundleText();
    EXPECT_TRUE(shown.contains(QStringLiteral("\"schema_version\": 1")));
    EXPECT_EQ(card.reportSheet()->bundleViewer()->toPlainText(), shown);
    card.reportSheet()->cancelButton()->click();
    EXPECT_TRUE(test::waitFor([&] { return card.reportSheet() == nullptr; }));
}
