#include "connect/views/ConnectAICloudPane.h"
#include "connect/views/ConnectAICloudLists.h"
#include "testing/TestEnv.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>

using namespace tollvane;
using Model = ConnectAICloudModel;
using Client = apiclient::CloudGrantsClient;
using Error = apiclient::CloudGrantsError;

namespace {

const QDateTime paneNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

Client::Grant paneGrant(const QString& id, const QString& kind = "api_key", std::optional<QString> client = std::nullopt)
{
    Client::Grant g;
    g.id = id;
    g.kind = kind;
    g.clientID = client;
    g.scopes = {"vault:read"};
    g.createdAt = paneNow.addSecs(-60);
    g.expiresAt = paneNow.addDays(30);
    return g;
}

// The cloud as the pane's model sees it; answers wait until the test releases them.
struct PaneCloud {
    std::deque<std::function<void()>> pending;
    QList<Client::Grant> grants {paneGrant("g1"), paneGrant("g2")};
    std::optional<Client::ChatGPTConnection> chatGPT;
    QStringList revoked;
    bool enrolled = true;
    Model::Deps deps()
    {
        Model::Deps d;
        d.vault = [this](auto done) {
            pending.push_back([this, done] {
                done(Client::Outcome<Client::VaultLookup>::ok(
                    enrolled ? Client::VaultLookup::vault("v1") : Client::VaultLookup {}));
            });
        };
        d.listGrants = [this](auto, auto, auto done) {
            pending.push_back([this, done] { done(Client::Outcome<Client::GrantPage>::ok({grants, {}, chatGPT})); });
        };
        d.createKey = [this](auto, auto, auto, auto done) {
            pending.push_back([done] {
                done(Client::Outcome<Client::CreatedKey>::ok({"tvak1_SECRET", paneGrant("new")}));
            });
        };
        d.revoke = [this](auto, const QString& grant, auto done) {
            revoked << grant;
            pending.push_back([done] { done(Result<void, Error>::ok()); });
        };
        d.probe = [this](auto, auto, auto done) { pending.push_back([done] { done(CloudMCPProbe::Result::badKey); }); };
        d.openURL = [](const QUrl&) { return false; };
        d.resolveClaude = [] { return std::optional<QString>(); };
        d.runClaude = [](auto, auto, auto) {};
        d.copy = [](const QString&) {};
        d.loadAppMap = [] { return QMap<QString, QString> {{"g1", "zed"}, {"g2", "cursor"}}; };
        d.saveAppMap = [](const auto&) {};
        d.now = [] { return paneNow; };
        d.listActivity = [](auto, auto, auto done) { done(Client::Outcome<Client::ActivityPage>::ok({})); };
        d.sleep = [](double, std::function<void()>) {};
        return d;
    }
    void settle()
    {
        while (!pending.empty()) {
            auto next = std::move(pending.front());
            pending.pop_front();
            next();
        }
    }
};

struct CloudPaneFixture : ::testing::Test {
    PaneCloud cloud;
    Model model {"https://cloud.example", cloud.deps()};
    std::unique_ptr<ConnectAICloudPane> pane;

    void show(ColorScheme scheme = ColorScheme::light, bool signedIn = true)
    {
        model.refresh(signedIn);
        cloud.settle();
        pane = std::make_unique<ConnectAICloudPane>(&model, scheme, [] {}, [] {});
        pane->resize(640, 1500);
        pane->show();
        cloud.settle();
        redraw();
    }
    void redraw()
    {
        QCoreApplication::processEvents();
        pane->redraw();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    template <class T = QWidget> T* find(const QString& name) const
    {
        // Widgets of an earlier drawing wait hidden for their deletion.
        for (T* found : pane->findChildren<T*>(name))
            if (found->isVisibleTo(pane.get()))
                return found;
        return nullptr;
    }
    // The row of `id` in a shown list whose name starts with `list`, or an invalid index.
    QModelIndex listed(const QString& list, const QString& id) const
    {
        for (QAbstractItemView* view : pane->findChildren<QAbstractItemView*>())
            if (view->isVisibleTo(pane.get()) && view->objectName().startsWith(list))
                for (int row = 0; row < view->model()->rowCount(); ++row) {
                    const QModelIndex index = view->model()->index(row, 0);
                    if (index.data(ConnectCloudListModel::idRole).toString() == id)
                        return index;
                }
        return {};
    }
    bool showsText(const QString& text) const
    {
        for (QLabel* label : pane->findChildren<QLabel*>())
            if (label->isVisibleTo(pane.get()) && label->text().contains(text))
                return true;
        return false;
    }
    // Kept for looking at when TOLLVANE_SCREENSHOTS names a folder.
    void keep(const QString& name, ColorScheme scheme)
    {
        const QString folder = qEnvironmentVariable("TOLLVANE_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        redraw();
        pane->setAutoFillBackground(true);
        QPalette p = pane->palette();
        p.setColor(QPalette::Window, scheme == ColorScheme::dark ? QColor(30, 30, 32) : QColor(250, 250, 249));
        pane->setPalette(p);
        pane->resize(640, std::max(pane->sizeHint().height(), pane->minimumSizeHint().height()));
        QCoreApplication::processEvents();
        pane->grab().save(folder + QStringLiteral("/connect-pane-") + name
            + (scheme == ColorScheme::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
    }
};

} // namespace

TEST_F(CloudPaneFixture, AConfirmedRevokeIsTakenBeforeTheDialogCloses)
{
    show();
    model.askToRevoke("g1");
    redraw();
    QMessageBox* box = pane->revokeBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Revoke this key?");
    EXPECT_TRUE(box->informativeText().startsWith("Zed stops working"));
    auto* confirm = box->findChild<QPushButton*>("connectRevokeConfirm");
    ASSERT_TRUE(confirm);
    confirm->click(); // the box closes, and its closing clears the pending target
    EXPECT_EQ(cloud.revoked, QStringList {"g1"});
    EXPECT_FALSE(model.confirmRevokeID());
    EXPECT_TRUE(model.isRevoking());

    // While it runs every row's Revoke is off: a second confirmation would be dropped as its dialog closes. The
    // row stays the same row, its button the same button.
    const QPointer<QPushButton> revokeG2 = find<QPushButton>("connectRevoke-g2");
    redraw();
    ASSERT_TRUE(find<QPushButton>("connectRevoke-g2"));
    EXPECT_EQ(find<QPushButton>("connectRevoke-g2"), revokeG2.data());
    EXPECT_FALSE(find<QPushButton>("connectRevoke-g2")->isEnabled());
    cloud.settle();
    redraw();
    EXPECT_FALSE(listed("connectConnectedList", "g1").isValid());
    ASSERT_TRUE(find<QPushButton>("connectRevoke-g2"));
    EXPECT_TRUE(find<QPushButton>("connectRevoke-g2")->isEnabled());
    EXPECT_TRUE(showsText("1 of 50 keys"));
}

TEST_F(CloudPaneFixture, TilesOpenTheirFormByClickOrKeyAndTheDimmedOneNever)
{
    show();
    const auto openWith = [&](const std::function<void(const QModelIndex&)>& act, const QString& id) {
        model.backToPicker();
        redraw();
        const QModelIndex index = listed("connectTiles-", id);
        EXPECT_TRUE(index.isValid()) << id.toStdString();
        act(index);
        QCoreApplication::processEvents();
        const auto screen = model.screen();
        return screen.kind == Model::Screen::Case::picker ? QString() : screen.client ? screen.client->id : QStringLiteral("?");
    };
    const auto click = [&](const QModelIndex& index) {
        for (QAbstractItemView* v : pane->findChildren<QAbstractItemView*>())
            if (v->model() == index.model())
                QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(index).center());
    };
    const auto key = [&](Qt::Key k) {
        return [&, k](const QModelIndex& index) {
            for (QAbstractItemView* v : pane->findChildren<QAbstractItemView*>())
                if (v->model() == index.model()) {
                    v->setCurrentIndex(index);
                    QTest::keyClick(v, k);
                }
        };
    };
    EXPECT_EQ(openWith(click, "zed"), "zed");
    EXPECT_EQ(openWith(click, "claudecode"), "claudecode");
    EXPECT_EQ(openWith(key(Qt::Key_Return), "cursor"), "cursor");
    EXPECT_EQ(openWith(key(Qt::Key_Space), "zed"), "zed");
    EXPECT_EQ(openWith(click, "grok"), "");
    EXPECT_EQ(openWith(key(Qt::Key_Return), "grok"), "");

    // The keyboard reaches the rows' buttons in the rows' order.
    model.backToPicker();
    redraw();
    QApplication::setActiveWindow(pane.get());
    QPushButton* first = find<QPushButton>("connectRevoke-g1");
    ASSERT_TRUE(first && find<QPushButton>("connectRevoke-g2"));
    first->setFocus();
    ASSERT_TRUE(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(find<QPushButton>("connectRevoke-g2")->hasFocus());
    QTest::keyClick(find<QPushButton>("connectRevoke-g2"), Qt::Key_Space);
    EXPECT_EQ(model.confirmRevokeID(), std::optional<QString>("g2"));
    model.cancelRevoke();
    redraw();
    for (QAbstractItemView* v : pane->findChildren<QAbstractItemView*>())
        if (v->model() == listed("connectTiles-", "zed").model()) {
            v->setFocus();
            v->setCurrentIndex(listed("connectTiles-", "zed"));
        }
    // The focused tile wears its ring (a redraw would take the keyboard away, so no keep()).
    if (const QString folder = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); !folder.isEmpty())
        pane->grab().save(folder + QStringLiteral("/connect-pane-picker-focused-light.png"));
}

TEST_F(CloudPaneFixture, DismissingTheDialogLeavesTheKey)
{
    show();
    model.askToRevoke("g2");
    redraw();
    ASSERT_TRUE(pane->revokeBox());
    QTest::keyClick(pane->revokeBox(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(cloud.revoked.isEmpty());
    EXPECT_FALSE(model.confirmRevokeID());
    redraw();
    EXPECT_FALSE(pane->revokeBox());
    EXPECT_TRUE(listed("connectConnectedList", "g2").isValid());
}

TEST_F(CloudPaneFixture, ScreensFollowTheModel)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        cloud = PaneCloud {};
        model.backToPicker();
        show(scheme);
        keep("picker", scheme);
        EXPECT_TRUE(listed("connectTiles-", "zed").flags() & Qt::ItemIsEnabled);
        ASSERT_TRUE(listed("connectTiles-", "grok").isValid());
        EXPECT_FALSE(listed("connectTiles-", "grok").flags() & Qt::ItemIsEnabled);

        // The coming-soon screen, reached through the model only.
        model.choose(*ConnectClient::client("grok"));
        redraw();
        EXPECT_TRUE(showsText("Connect Grok"));
        EXPECT_TRUE(showsText("Grok is not ready yet."));
        EXPECT_TRUE(find("connectSoonCard"));
        EXPECT_FALSE(find("connectCreateKey"));
        EXPECT_FALSE(find("connectStepLabel"));
        keep("soon", scheme);

        model.choose(*ConnectClient::client("gemini"));
        model.setAccess(ConnectAccess::full);
        redraw();
        EXPECT_TRUE(showsText("Step 1 of 2"));
        EXPECT_TRUE(showsText("2 of 50 keys in use."));
        keep("form", scheme);
        model.createKey();
        redraw();
        EXPECT_FALSE(find<QPushButton>("connectCreateKey")->isEnabled());
        EXPECT_TRUE(showsText("Making the key."));
        cloud.settle();
        redraw();
        EXPECT_TRUE(showsText("Step 2 of 2"));
        EXPECT_TRUE(showsText("Key made. Access: Read, add, change and delete notes. Expires in 90 days."));
        EXPECT_TRUE(find("connectCopy-b0"));
        model.testConnection();
        redraw();
        EXPECT_TRUE(find("connectTesting"));
        EXPECT_FALSE(find<QPushButton>("connectTest")->isEnabled());
        cloud.settle();
        redraw();
        ASSERT_TRUE(find("connectTestResult"));
        EXPECT_FALSE(find("connectTestResult")->property("ok").toBool());
        EXPECT_TRUE(showsText("The key did not work."));
        keep("reveal-test-failed", scheme);

        // Back: the key is forgotten, and the new app is listed.
        find<QPushButton>("connectSaved")->click();
        redraw();
        EXPECT_FALSE(model.revealed());
        EXPECT_TRUE(listed("connectConnectedList", "new").isValid());

        model.choose(*ConnectClient::client("chatgpt"));
        redraw();
        EXPECT_TRUE(find("connectChatGPTStart"));
        EXPECT_TRUE(showsText("ChatGPT is not connected."));
        keep("chatgpt-idle", scheme);
        model.startChatGPTSetup();
        redraw();
        EXPECT_TRUE(find("connectChatGPTStop"));
        keep("chatgpt-waiting", scheme);
        find<QPushButton>("connectChatGPTStop")->click();
        redraw();
        EXPECT_TRUE(find("connectChatGPTStart"));

        // A revoked authorization: the setup starts again, the row offers to reconnect.
        auto revoked = paneGrant("chat", "oauth_access", ChatGPTConnect::clientID);
        revoked.revoked = true;
        revoked.revokedAt = paneNow.addSecs(-30);
        cloud.grants.append(revoked);
        model.reloadQuietly();
        cloud.settle();
        redraw();
        EXPECT_TRUE(showsText("ChatGPT access is revoked."));
        EXPECT_EQ(find<QPushButton>("connectChatGPTStart")->text(), "Start setup again");
        EXPECT_TRUE(listed("connectChatGPTGrants", "chat").isValid());
        keep("chatgpt-revoked", scheme);
        ASSERT_TRUE(find<QPushButton>("connectChatGPTReconnect-chat"));
        find<QPushButton>("connectChatGPTReconnect-chat")->click();
        EXPECT_EQ(model.chatGPTPhase().kind, ChatGPTConnect::Phase::Case::waiting);
        pane.reset();
    }
}

TEST_F(CloudPaneFixture, BlockedCardsStandForThePane)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        show(scheme, false);
        EXPECT_TRUE(showsText("Sign in to connect AI apps"));
        EXPECT_FALSE(listed("connectTiles-", "zed").isValid());
        keep("signed-out", scheme);
        cloud.enrolled = false;
        show(scheme);
        EXPECT_TRUE(showsText("Tollvane does not turn it on for you."));
        keep("vault-off", scheme);
        cloud.enrolled = true;
        Model bare("", cloud.deps());
        bare.refresh(true);
        ConnectAICloudPane unconfigured(&bare, scheme, {}, {});
        EXPECT_TRUE(unconfigured.findChild<QLabel*>("connectAICardTitle")->text().startsWith("The cloud service is not set up"));
        pane.reset();
    }
}

TEST(ConnectAICloudPaneParts, PairsInitialsAndInlineMarkdown)
{
    const auto five = ConnectClient::all().mid(0, 5);
    const auto rows = ConnectAICloudPane::pairs(five);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].size(), 1);
    EXPECT_TRUE(ConnectAICloudPane::pairs({}).isEmpty());
    EXPECT_EQ(ConnectAICloudPane::initials("Claude Code"), "Cl");
    EXPECT_EQ(ConnectAICloudPane::initials("Gemini CLI"), "Ge");
    EXPECT_EQ(ConnectAICloudPane::initials("X"), "X");
    EXPECT_EQ(ConnectAICloudPane::initials("1 2 3"), "");
    bool rich = false;
    const QString bold = ConnectAICloudPane::markdown("Go to **Customize**, then go on.", &rich);
    EXPECT_TRUE(rich);
    EXPECT_TRUE(bold.contains("Customize"));
    EXPECT_FALSE(bold.contains("**"));
    EXPECT_TRUE(bold.contains("font-weight"));
}
