// Settings → Connect AI in the real program on a private X server, signed in to a fake cloud whose vault is
// enrolled: the coming-soon tile does nothing; Zed gets a key with its steps and settings.json block, copied to the
// X clipboard marked secret, and is listed; Claude Code's key is added by a fake `claude` that writes its
// arguments into a config file, and the key's test turns green on an event-stream answer; Cursor's link reaches a
// recording handler registered in the home's mimeapps.list, and with the handler gone nothing runs; Zed's key is
// revoked; ChatGPT's OAuth grant appears while the pane waits for it. The key never reaches the log.
#include "app/tests/CloudAccountRoad.h"
#include "app/tests/VaultRoadFixture.h"
#include "connect/ChatGPTConnect.h"
#include "testing/FakeHttpServer.h"
#include "testing/PrivateSecretService.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using tollvane::test::FakeHttpResponse;

namespace {

QByteArray roadGrant(const char* id, const char* scope, const char* created, const char* kind = "api_key",
    const char* clientID = nullptr)
{
    QByteArray out = QByteArray(R"({"id":")") + id + R"(","kind":")" + kind + R"(","scopes":[")" + scope
        + R"("],"expires_at":"2099-04-01T00:00:00Z","created_at":")" + created + '"';
    if (clientID)
        out += QByteArray(R"(,"client_id":")") + clientID + '"';
    return out + '}';
}

QByteArray roadCreated(const char* secret, const QByteArray& grant)
{
    return QByteArray(R"({"secret":")") + secret + R"(","grant":)" + grant + '}';
}

class ConnectAIRoad : public VaultRoadBase<::testing::TestWithParam<const char*>> {
protected:
    void SetUp() override
    {
        startDesk();
        vault = test::makeTempDir(QStringLiteral("vault"));
        ASSERT_TRUE(writeText(vault + QStringLiteral("/Tides.md"), QByteArray("# Tides\nTwice a month.\n")));
        bin = test::makeTempDir(QStringLiteral("bin"));
        // The user's Claude Code: it keeps what it was asked to add in a config file of its own.
        claudeConfig = home + QStringLiteral("/.claude-road.json");
        writeScript(bin + QStringLiteral("/claude"),
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + claudeConfig.toUtf8() + "'\n");
        // The desktop's handler of cursor: links, which records the link it is given.
        cursorLink = home + QStringLiteral("/cursor-link.txt");
        writeScript(bin + QStringLiteral("/cursor-recorder"), "#!/bin/sh\nprintf '%s' \"$1\" > '" + cursorLink.toUtf8() + "'\n");
        ASSERT_TRUE(writeText(home + QStringLiteral("/.local/share/applications/cursor-recorder.desktop"),
            "[Desktop Entry]\nType=Application\nName=Cursor recorder\nExec=" + bin.toUtf8()
                + "/cursor-recorder %u\nMimeType=x-scheme-handler/cursor;\n"));
        registerCursor(true);
    }

    void writeScript(const QString& path, const QByteArray& text)
    {
        ASSERT_TRUE(writeText(path, text));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void registerCursor(bool on)
    {
        ASSERT_TRUE(writeText(home + QStringLiteral("/.config/mimeapps.list"),
            on ? QByteArray("[Default Applications]\nx-scheme-handler/cursor=cursor-recorder.desktop\n")
               : QByteArray("[Default Applications]\n")));
    }

    void shot(const QString& name)
    {
        const QString kept = qEnvironmentVariable("TOLLVANE_ROAD_SHOTS");
        if (!kept.isEmpty())
            desk->shot(desk->root()).save(kept + QStringLiteral("/connect-") + name + QLatin1Char('-')
                + QLatin1String(GetParam()) + QStringLiteral(".png"));
    }
    QString clipboard(const char* target = nullptr) const
    {
        QProcess xclip;
        QStringList args {"-display", x->display(), "-selection", "clipboard", "-o"};
        if (target)
            args << "-t" << QString::fromLatin1(target);
        xclip.start(QStringLiteral("xclip"), args);
        xclip.waitForFinished(test::scaledMs(10000));
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }
    static std::function<bool(const Shown&)> textIs(const QString& object, const QString& text)
    {
        return [object, text](const Shown& s) { return s.object == object && s.text.contains(text) && !s.rect.isEmpty(); };
    }
    // A row of one of the pane's lists (the picker's "connectTiles-" groups, "connectConnectedList",
    // "connectChatGPTGrants") by its text.
    static std::function<bool(const Shown&)> listed(const QString& list, const QString& text)
    {
        return [list, text](const Shown& s) {
            return s.kind == QLatin1String("item") && s.object.startsWith(list) && s.text == text && !s.rect.isEmpty();
        };
    }
    static std::function<bool(const Shown&)> tile(const QString& name) { return listed(QStringLiteral("connectTiles-"), name); }
    void pressTile(const QString& name)
    {
        ASSERT_TRUE(bringIntoView(tile(name))) << name.toStdString() << "\n" << app->dump();
        clickOn(tile(name), qPrintable(name));
    }
    // Scrolled into the settings column's view, then clicked.
    void press(const QString& name)
    {
        ASSERT_TRUE(bringIntoView(object(name))) << name.toStdString() << "\n" << app->dump();
        clickOn(enabledObject(name), qPrintable(name));
    }
    void pressShown(const QString& name)
    {
        bringIntoView(object(name));
        clickOn(object(name), qPrintable(name));
    }
    void grantsAnswer(const QList<QByteArray>& grants, int copies = 1, const QByteArray& extra = {})
    {
        for (int i = 0; i < copies; ++i)
            cloud.enqueue("GET", "/v1/cloud/vaults/v1/grants",
                FakeHttpResponse::json(200, "{\"grants\":[" + grants.join(',') + "]" + extra + "}"));
    }
    bool logKeeps(const QString& secret) const { return !app->log().contains(secret); }

    // Onboarded on the vault, the cloud's address and the stand-in accounts backend in the preferences.
    void launchSignedOut()
    {
        QJsonObject prefs {{"appearance", QString::fromLatin1(GetParam())}, {"claudePath", bin + QStringLiteral("/claude")}};
        account.addPrefs(prefs, cloud.baseUrl());
        // An unlocked keyring keeps the session (a fresh desktop keyring would ask for a password), one of the case's
        // own: a session an earlier case stored would sign this one in.
        keyring = test::PrivateSecretService::forPrograms();
        TOLLVANE_REQUIRE_SECRET_SERVICE(*keyring);
        launch(vault, "browser", {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring->address()}}, prefs);
    }
    // The program goes before its bus and keyring.
    void TearDown() override
    {
        app.reset();
        keyring.reset();
    }
    LoopbackAccount::WaitShown shownWithin()
    {
        return [this](const LoopbackAccount::Match& match, int timeoutMs) { return app->waitShown(match, timeoutMs); };
    }
    void signIn()
    {
        QString why;
        ASSERT_TRUE(account.signIn(*desk, shownWithin(),
            [this](const QStringList& arguments) { return app->openInRunningCopy(arguments); }, &why))
            << why.toStdString() << "\n" << app->dump();
    }
    // Settings from the sidebar's row (the keyboard may still be with the account sheet that just closed).
    void openConnectAI()
    {
        clickOn([](const Shown& s) { return s.cls.endsWith(QLatin1String("SidebarNavRow")) && s.name == QLatin1String("Settings") && !s.rect.isEmpty(); },
            "Settings");
        const QString title = QStringLiteral("Connect AI apps");
        clickOn([title](const Shown& s) { return s.kind == QLatin1String("item") && s.text == title; }, "Connect AI apps");
        ASSERT_TRUE(app->waitShown([title](const Shown& s) {
            return s.object == QLatin1String("settingsPaneTitle") && s.text == title;
        })) << app->dump();
    }
    // The cloud's own calls (not the key tests sent to its MCP address) from the `from`th on.
    QList<test::FakeHttpRequest> accountCalls(qsizetype from = 0) const
    {
        QList<test::FakeHttpRequest> out;
        const auto all = cloud.requests();
        for (qsizetype i = from; i < all.size(); ++i)
            if (all[i].path != "/v1/cloud")
                out << all[i];
        return out;
    }

    test::FakeHttpServer cloud;
    std::unique_ptr<test::PrivateSecretService> keyring;
    QString vault;
    QString bin;
    QString claudeConfig;
    QString cursorLink;
    LoopbackAccount account;
};

} // namespace

TEST_P(ConnectAIRoad, PickAppsMakeKeysInstallTestRevokeAndConnectChatGPT)
{
    const QByteArray zed = roadGrant("g-zed", "vault:read", "2027-01-01T00:00:00Z");
    const QByteArray claudeCode = roadGrant("g-cc", "vault:read", "2027-01-02T00:00:00Z");
    const QByteArray cursor = roadGrant("g-cur", "vault:read", "2027-01-03T00:00:00Z");
    const QByteArray cursorAgain = roadGrant("g-cur2", "vault:read", "2027-01-04T00:00:00Z");
    cloud.enqueue("GET", "/v1/cloud/vault", FakeHttpResponse::json(200, R"({"enrolled":true,"vault":{"id":"v1"}})"));
    grantsAnswer({});
    cloud.enqueue("POST", "/v1/cloud/vaults/v1/grants", FakeHttpResponse::json(201, roadCreated("tvak1_ZEDKEY", zed)));
    cloud.enqueue(
        "POST", "/v1/cloud/vaults/v1/grants", FakeHttpResponse::json(201, roadCreated("tvak1_CLAUDEKEY", claudeCode)));
    cloud.enqueue("POST", "/v1/cloud/vaults/v1/grants", FakeHttpResponse::json(201, roadCreated("tvak1_CURSORKEY", cursor)));
    cloud.enqueue(
        "POST", "/v1/cloud/vaults/v1/grants", FakeHttpResponse::json(201, roadCreated("tvak1_CURSORTWO", cursorAgain)));
    cloud.enqueue("POST", "/v1/cloud",
        FakeHttpResponse::sse({"event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"serverInfo\":"
                               "{\"name\":\"tollvane-cloud\"}}}\n\n"}));
    cloud.enqueue("DELETE", "/v1/cloud/vaults/v1/grants/g-zed", FakeHttpResponse::json(204, ""));

    launchSignedOut();
    signIn();
    openSettingsSection(QStringLiteral("Connect AI apps"));
    ASSERT_TRUE(app->waitSettled(tile(QStringLiteral("Zed")), 30000)) << app->dump();
    shot(QStringLiteral("picker"));

    // The coming-soon tile answers no click (its dimming: the pane's own test and the shots).
    ASSERT_TRUE(bringIntoView(tile(QStringLiteral("Grok"))));
    const auto grok = app->waitSettled(tile(QStringLiteral("Grok")));
    ASSERT_TRUE(grok);
    desk->click(grok->center());
    test::waitFor([] { return false; }, 500);
    EXPECT_FALSE(app->map().first(object(QStringLiteral("connectAllApps"))));

    // Zed: read notes for 90 days, then its steps and block, copied; listed once saved.
    pressTile(QStringLiteral("Zed"));
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectStepLabel"), QStringLiteral("Step 1 of 2")))) << app->dump();
    EXPECT_TRUE(app->map().first(object(QStringLiteral("connectAccess-0")))->has(QStringLiteral("checked")));
    EXPECT_TRUE(app->map().first(object(QStringLiteral("connectExpiry-90")))->has(QStringLiteral("checked")));
    EXPECT_TRUE(waitText(QStringLiteral("90 days is the default.")));
    shot(QStringLiteral("form"));
    press(QStringLiteral("connectCreateKey"));
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectStepLabel"), QStringLiteral("Step 2 of 2")))) << app->dump();
    EXPECT_TRUE(app->waitShown(textIs(QStringLiteral("connectStep1"), QStringLiteral("Open Zed"))));
    ASSERT_TRUE(app->waitShown(textIs(QStringLiteral("connectBlockText"), QStringLiteral("\"context_servers\""))));
    EXPECT_TRUE(waitText(QStringLiteral("Key made. Access: Read notes. Expires in 90 days.")));
    shot(QStringLiteral("reveal-paste"));
    press(QStringLiteral("connectCopy-b0"));
    QString copied;
    ASSERT_TRUE(test::waitFor([&] { return (copied = clipboard()).contains("tvak1_ZEDKEY"); }, test::scaledMs(10000)))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains("\"headers\": { \"Authorization\": \"Bearer tvak1_ZEDKEY\" }"));
    EXPECT_TRUE(clipboard("TARGETS").contains("x-kde-passwordManagerHint"));
    EXPECT_TRUE(app->waitShown(textIs(QStringLiteral("connectCopy-b0"), QStringLiteral("Copied"))));
    press(QStringLiteral("connectSaved"));
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectCountLine"), QStringLiteral("1 of 50 keys")))) << app->dump();
    EXPECT_TRUE(app->waitShown(listed(QStringLiteral("connectConnectedList"), QStringLiteral("Zed"))));

    // Claude Code: the command ran with the server and the bearer header; the test answers green.
    pressTile(QStringLiteral("Claude Code"));
    press(QStringLiteral("connectCreateKey"));
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectStatusTitle"), QStringLiteral("Ran claude mcp add for you."))))
        << app->dump();
    QFile config(claudeConfig);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(config.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(args, (QStringList {"mcp", "add", "--transport", "http", "tollvane-cloud", cloud.baseUrl() + "/v1/cloud",
                        "--header", "Authorization: Bearer tvak1_CLAUDEKEY"}));
    press(QStringLiteral("connectTest"));
    ASSERT_TRUE(app->waitSettled(object(QStringLiteral("connectTestResult")))) << app->dump();
    EXPECT_TRUE(app->waitShown(textIs(QStringLiteral("connectStatusTitle"), QStringLiteral("Connected."))));
    shot(QStringLiteral("reveal-command-tested"));
    const auto probes = [&] {
        for (const auto& r : cloud.requests())
            if (r.method == "POST" && r.path == "/v1/cloud")
                return r.header("Authorization").value_or(QByteArray());
        return QByteArray();
    }();
    EXPECT_EQ(probes, "Bearer tvak1_CLAUDEKEY");
    press(QStringLiteral("connectSaved"));
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectCountLine"), QStringLiteral("2 of 50 keys")))) << app->dump();

    // Cursor: the registered handler gets the link with the key inside.
    pressTile(QStringLiteral("Cursor"));
    press(QStringLiteral("connectCreateKey"));
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectStatusTitle"), QStringLiteral("Opened Cursor")))) << app->dump();
    QString link;
    ASSERT_TRUE(test::waitFor(
        [&] {
            QFile f(cursorLink);
            return f.open(QIODevice::ReadOnly) && !(link = QString::fromUtf8(f.readAll())).isEmpty();
        },
        test::scaledMs(10000)));
    EXPECT_TRUE(link.startsWith(QStringLiteral("cursor://anysphere.cursor-deeplink/mcp/install?name=tollvane-cloud&config=")))
        << link.toStdString();
    shot(QStringLiteral("reveal-link-opened"));
    press(QStringLiteral("connectSaved"));

    // Without a handler for the scheme: "could not open", and nothing runs.
    registerCursor(false);
    QFile::remove(cursorLink);
    pressTile(QStringLiteral("Cursor"));
    press(QStringLiteral("connectCreateKey"));
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectStatusTitle"), QStringLiteral("Tollvane could not open Cursor."))))
        << app->dump();
    test::waitFor([] { return false; }, 500);
    EXPECT_FALSE(QFile::exists(cursorLink));
    shot(QStringLiteral("reveal-link-failed"));
    press(QStringLiteral("connectSaved"));
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectCountLine"), QStringLiteral("4 of 50 keys")))) << app->dump();

    // Revoke Zed: the dialog names the key; confirmed, its row goes. Returning to the window reloads the list.
    grantsAnswer({cursorAgain, cursor, claudeCode});
    press(QStringLiteral("connectRevoke-g-zed"));
    ASSERT_TRUE(app->waitSettled(object(QStringLiteral("connectRevokeConfirm")))) << app->dump();
    shot(QStringLiteral("revoke-dialog"));
    clickOn(object(QStringLiteral("connectRevokeConfirm")), "Revoke key");
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectCountLine"), QStringLiteral("3 of 50 keys")))) << app->dump();
    EXPECT_FALSE(app->map().first(listed(QStringLiteral("connectConnectedList"), QStringLiteral("Zed"))));
    ASSERT_TRUE(test::waitFor(
        [&] {
            for (const auto& r : cloud.requests())
                if (r.method == "DELETE" && r.path == "/v1/cloud/vaults/v1/grants/g-zed")
                    return true;
            return false;
        },
        test::scaledMs(5000)));
    shot(QStringLiteral("picker-after-revoke"));

    // ChatGPT: start the setup; the cloud gains its OAuth grant and the pane says so.
    const QByteArray chatgpt = roadGrant(
        "g-chat", "vault:full", "2027-01-05T00:00:00Z", "oauth_access", ChatGPTConnect::clientID.toUtf8().constData());
    pressTile(QStringLiteral("ChatGPT"));
    ASSERT_TRUE(app->waitSettled(object(QStringLiteral("connectChatGPTStart")))) << app->dump();
    shot(QStringLiteral("chatgpt-idle"));
    grantsAnswer({cursorAgain, cursor, claudeCode});
    press(QStringLiteral("connectChatGPTStart"));
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectChatGPTPhase"), QStringLiteral("Waiting for ChatGPT"))))
        << app->dump();
    shot(QStringLiteral("chatgpt-waiting"));
    const QByteArray connection = ",\"connections\":{\"chatgpt\":{\"available\":true,\"client_id\":\"" + ChatGPTConnect::clientID.toUtf8()
        + "\",\"mcp_url\":\"" + cloud.baseUrl().toUtf8() + "/v1/cloud\"}}";
    grantsAnswer({chatgpt, cursorAgain, cursor, claudeCode}, 6, connection);
    cloud.enqueue("GET", "/v1/cloud/vaults/v1/activity",
        FakeHttpResponse::json(200, R"({"entries":[{"id":"a1","at":"2027-01-05T00:01:00Z","credential_kind":"oauth_access",)"
                                    R"("grant_id":"g-chat","action":"search"}]})"));
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectChatGPTPhase"), QStringLiteral("ChatGPT is connected.")), 30000))
        << app->dump();
    EXPECT_TRUE(app->waitShown(listed(QStringLiteral("connectChatGPTGrants"), QStringLiteral("ChatGPT"))));
    EXPECT_TRUE(app->waitShown(object(QStringLiteral("connectRevoke-g-chat"))));
    EXPECT_TRUE(waitText(QStringLiteral("ChatGPT OAuth is available on this service.")));
    waitText(QStringLiteral("Test passed. ChatGPT used Tollvane"), 8000);
    bringIntoView(object(QStringLiteral("connectRevoke-g-chat")));
    shot(QStringLiteral("chatgpt-connected"));

    for (const QString& secret : {QStringLiteral("tvak1_ZEDKEY"), QStringLiteral("tvak1_CLAUDEKEY"),
             QStringLiteral("tvak1_CURSORKEY"), QStringLiteral("tvak1_CURSORTWO")})
        EXPECT_TRUE(logKeeps(secret)) << secret.toStdString();
    for (const auto& r : accountCalls())
        EXPECT_EQ(r.header("Authorization"), LoopbackAccount::bearer()) << r.method.toStdString() << ' ' << r.target.toStdString();
}

TEST_P(ConnectAIRoad, SigningInGivesTheCloudItsTokenAndSigningOutTakesItAway)
{
    launchSignedOut();
    // Signed out, the pane asks for a sign-in and the cloud hears nothing.
    openConnectAI();
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectAICardTitle"), QStringLiteral("Sign in to connect AI apps"))))
        << app->dump();
    EXPECT_EQ(cloud.requestCount(), 0);
    desk->chord(Desk::kEscape);

    cloud.enqueue("GET", "/v1/cloud/vault", FakeHttpResponse::json(200, R"({"enrolled":true,"vault":{"id":"v1"}})"));
    grantsAnswer({roadGrant("g-zed", "vault:read", "2027-01-01T00:00:00Z")}, 4);
    signIn();
    openConnectAI();
    ASSERT_TRUE(app->waitSettled(tile(QStringLiteral("Zed")), 30000)) << app->dump();
    ASSERT_TRUE(test::waitFor([&] { return accountCalls().size() >= 2; }, uiBudget(10000)));
    for (const auto& r : accountCalls())
        EXPECT_EQ(r.header("Authorization"), LoopbackAccount::bearer()) << r.target.toStdString();
    shot(QStringLiteral("signed-in"));
    desk->chord(Desk::kEscape);

    QString why;
    ASSERT_TRUE(account.signOut(*desk, shownWithin(), &why)) << why.toStdString() << "\n" << app->dump();
    const qsizetype before = cloud.requestCount();
    openConnectAI();
    ASSERT_TRUE(app->waitSettled(textIs(QStringLiteral("connectAICardTitle"), QStringLiteral("Sign in to connect AI apps"))))
        << app->dump();
    test::waitFor([] { return false; }, 500);
    for (const auto& r : accountCalls(before))
        EXPECT_FALSE(r.header("Authorization").has_value()) << r.target.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Appearance, ConnectAIRoad, ::testing::Values("light", "dark"));
