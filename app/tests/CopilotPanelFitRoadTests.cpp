// The copilot panel open, then expanded, beside every page of the real main window at its first size, in this
// process, over a vault with a note and the Second Brain set up: the window keeps its size, nothing scrolls sideways,
// and every control of the page and of the panel lies inside the window, in both schemes; in a wider window the
// expanded panel takes the room the note leaves. Read from the widgets; with TOLLVANE_SCREENSHOTS set, each page is
// saved there. Every control of every settings pane, signed out over a plain vault and signed in over an encrypted
// one (Connect AI then shows the cloud's picker, each app's page and a key made, from a stand-in for the cloud on
// loopback), can be scrolled into the pane's visible area with the panel closed, open and expanded.
#include "accounts/AuthCloudHooks.h"
#include "accounts/AuthService.h"
#include "accounts/AuthSessionStore.h"
#include "app/CopilotSurface.h"
#include "app/MainWindow.h"
#include "app/tests/TaskRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "connect/ChatGPTConnect.h"
#include "connect/ConnectAICloudModel.h"
#include "connect/ConnectCatalog.h"
#include "copilot/panel/CopilotPanelController.h"
#include "copilot/views/CopilotComposer.h"
#include "onboarding/DisclosureCopy.h"
#include "packages/TollvaneAPIClient/TollvaneAPIConfig.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "platform/http/QtHttpClient.h"
#include "platform/keychain/Keychain.h"
#include "providers/TollvaneAPIProvider.h"
#include "secondbrain/SecondBrainTree.h"
#include "services/Prefs.h"
#include "settings/SettingsRoute.h"
#include "settings/views/CleanupProviderCard.h"
#include "settings/views/SettingsPageView.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"
#include "window/chrome/views/TabStripView.h"
#include "window/main/views/NotesBrowserView.h"
#include "window/main/views/WindowTopRowView.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;

namespace {

class CopilotPanelFitRoad : public TaskWindowRoad {
protected:
    // What lies outside the window sideways: a control reaching past either edge, a scroll area that scrolls
    // sideways.
    QStringList outside() const
    {
        QStringList found;
        const int width = window->width();
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w)
                || qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
            const QString name = QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()),
                w->objectName().isEmpty() ? w->accessibleName() : w->objectName());
            if (control) {
                const int left = w->mapTo(window.get(), QPoint()).x();
                if (left < 0 || left + w->width() > width)
                    found << QStringLiteral("%1 at %2+%3").arg(name).arg(left).arg(w->width());
            }
            // A label narrower than its one line of text is cut at its sides (its hint rounds the text up by a
            // pixel).
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap() && !label->text().isEmpty()
                && !label->visibleRegion().isEmpty() && label->minimumSizeHint().width() > label->width() + 1)
                found << QStringLiteral("%1 \"%2\" cut: %3 in %4")
                             .arg(name, label->text())
                             .arg(label->minimumSizeHint().width())
                             .arg(label->width());
            // A wrapped label breaks only between words: a word wider than the label (a key, an address) is cut.
            if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap()
                && label->textFormat() == Qt::PlainText && !label->visibleRegion().isEmpty()) {
                const int room = label->contentsRect().width() - 2 * label->margin() - 2 * std::max(0, label->indent());
                for (const QString& word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                    if (const int wide = label->fontMetrics().horizontalAdvance(word); wide > room + 1) {
                        found << QStringLiteral("%1 word \"%2\" cut: %3 in %4").arg(name, word).arg(wide).arg(room);
                        break;
                    }
            }
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area && area->horizontalScrollBar()->maximum() > 0)
                found << QStringLiteral("%1 scrolls sideways by %2").arg(name).arg(area->horizontalScrollBar()->maximum());
        }
        return found;
    }
    static bool isControl(QWidget* w)
    {
        return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)
            || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)
            || (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w));
    }
    // The controls of the page that cannot be scrolled down to whole: each is brought to the middle of the pane's
    // area (which may not scroll sideways) and must lie inside every widget it sits in, the window included.
    QStringList unreachable(QWidget* page) const
    {
        QStringList found;
        QScrollArea* scroll = nullptr;
        for (auto* area : page->findChildren<QScrollArea*>())
            if (area->widget() && area->widget()->objectName() == QLatin1String("settingsPaneCanvas"))
                scroll = area;
        if (!scroll)
            return {QStringLiteral("no pane canvas")};
        if (scroll->horizontalScrollBar()->maximum() > 0)
            found << QStringLiteral("the pane is %1 wider than its area").arg(scroll->horizontalScrollBar()->maximum());
        scroll->horizontalScrollBar()->setValue(0);
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible() || !isControl(w))
                continue;
            if (scroll->widget()->isAncestorOf(w)) {
                const int top = w->mapTo(scroll->widget(), QPoint()).y();
                scroll->verticalScrollBar()->setValue(top - (scroll->viewport()->height() - w->height()) / 2);
            }
            const QRect at(w->mapTo(window.get(), QPoint()), w->size());
            QRect visible = window->rect();
            for (QWidget* up = w->parentWidget(); up && up != window.get(); up = up->parentWidget())
                visible &= QRect(up->mapTo(window.get(), QPoint()), up->size());
            if (!visible.contains(at)) {
                QString what = w->objectName().isEmpty() ? w->accessibleName() : w->objectName();
                if (auto* button = qobject_cast<QAbstractButton*>(w); button && what.isEmpty())
                    what = button->text();
                found << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6 outside %7,%8 %9x%10")
                             .arg(QString::fromLatin1(w->metaObject()->className()), what)
                             .arg(at.x())
                             .arg(at.y())
                             .arg(at.width())
                             .arg(at.height())
                             .arg(visible.x())
                             .arg(visible.y())
                             .arg(visible.width())
                             .arg(visible.height());
            }
        }
        scroll->verticalScrollBar()->setValue(0);
        return found;
    }
    // The window with the settings pane at its top and, where it scrolls, halfway and at its end (`pattern`'s
    // %1: "", "-middle" or "-end").
    void shoot(QWidget* page, const QString& pattern) const
    {
        QScrollBar* down = nullptr;
        for (auto* area : page->findChildren<QScrollArea*>())
            if (area->widget() && area->widget()->objectName() == QLatin1String("settingsPaneCanvas"))
                down = area->verticalScrollBar();
        for (const QLatin1String at : {QLatin1String(""), QLatin1String("-middle"), QLatin1String("-end")}) {
            if (!at.isEmpty() && (!down || down->maximum() == 0))
                break;
            if (down)
                down->setValue(at.isEmpty() ? 0 : at == QLatin1String("-end") ? down->maximum() : down->maximum() / 2);
            window->grab().save(pattern.arg(at));
        }
        if (down)
            down->setValue(0);
    }
    // The layouts carried out, also those a row's change of direction asks for again, and the widgets a page
    // built again let go: until two rounds pass in which no layout was asked for (each level of a deep pane asks
    // its parent in a round of its own).
    static void settle()
    {
        struct Counter : QObject {
            int requests = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                requests += event->type() == QEvent::LayoutRequest;
                return false;
            }
        } counter;
        QCoreApplication::instance()->installEventFilter(&counter);
        for (int round = 0, quiet = 0; round < 200 && quiet < 2; ++round) {
            counter.requests = 0;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
            quiet = counter.requests == 0 ? quiet + 1 : 0;
        }
        QCoreApplication::instance()->removeEventFilter(&counter);
    }
};

} // namespace

TEST_F(CopilotPanelFitRoad, OpenOrExpandedItFitsBesideEveryPageAtTheWindowsFirstSize)
{
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Trips/Zürich.md"),
        "# Zürich\n\nWe decided to take the night train to Vienna and to book the hotel by the lake.\n"));
    // The Second Brain set up, so its page shows its status and its tree rather than the offer to set it up.
    ASSERT_EQ(SecondBrainScaffolder::execute(SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(vault)), vault,
                  vaultcrypto::VaultLockState::plaintext())
                  .kind,
        SecondBrainScaffolder::Result::Case::created);
    defaults->set(QString::fromLatin1(CopilotSurface::enabledKey), true);
    using Case = WindowNav::Case;
    const std::vector<std::pair<const char*, Case>> pages {{"home", Case::home}, {"notes", Case::all},
        {"note", Case::all}, {"new-note", Case::newNote}, {"action-items", Case::actionItems}, {"graph", Case::graph},
        {"second-brain", Case::secondBrain}, {"phone-notes", Case::phoneNotes}, {"ask", Case::chat},
        {"help", Case::help}, {"settings", Case::settings}};
    const QSize first(MainWindow::defaultWidth, MainWindow::defaultHeight);
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        defaults->set(QString::fromLatin1(PrefsKey::appearance), QString::fromLatin1(scheme));
        launch(first);
        CopilotPanelController& controller = window->copilot().controller();
        for (const auto& [name, page] : pages) {
            SCOPED_TRACE(name);
            browser().navigate(WindowNav::Nav::of(page));
            if (QLatin1String(name) == QLatin1String("note"))
                browser().openNote(vault + QStringLiteral("/Trips/Zürich.md"), false);
            if (!controller.panel().isVisible()) {
                auto* launcher = browser().findChild<QAbstractButton*>(QStringLiteral("copilotLauncher"));
                ASSERT_NE(launcher, nullptr);
                launcher->click();
            }
            QWidget* panel = nullptr;
            ASSERT_TRUE(test::waitFor([&] {
                panel = browser().findChild<QWidget*>(QStringLiteral("copilotPanel"));
                return panel && panel->isVisible();
            }));
            using Presentation = CopilotPanelState::Presentation;
            for (const Presentation presentation : {Presentation::open, Presentation::expanded}) {
                const QLatin1String shown(presentation == Presentation::open ? "open" : "expanded");
                SCOPED_TRACE(shown.data());
                if (controller.panel().presentation != presentation) {
                    auto* expand = panel->findChild<QToolButton*>(QStringLiteral("copilotExpand"));
                    ASSERT_NE(expand, nullptr);
                    expand->click();
                }
                ASSERT_EQ(controller.panel().presentation, presentation);
                settle();
                EXPECT_EQ(window->size(), first);
                const QStringList out = outside();
                EXPECT_TRUE(out.isEmpty()) << out.join(QStringLiteral("\n")).toStdString();
                if (const QString dir = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); !dir.isEmpty())
                    window->grab().save(QStringLiteral("%1/copilot-%2-%3-%4.png")
                            .arg(dir, shown, QLatin1String(name), QLatin1String(scheme)));
            }
        }
        window.reset();
    }

    // In a wider window, expanding gives the panel room the note leaves it.
    launch(QSize(1560, 940));
    browser().openNote(vault + QStringLiteral("/Trips/Zürich.md"), false);
    browser().findChild<QAbstractButton*>(QStringLiteral("copilotLauncher"))->click();
    QWidget* panel = nullptr;
    ASSERT_TRUE(test::waitFor([&] {
        panel = browser().findChild<QWidget*>(QStringLiteral("copilotPanel"));
        return panel && panel->isVisible();
    }));
    settle();
    const int open = panel->width();
    panel->findChild<QToolButton*>(QStringLiteral("copilotExpand"))->click();
    settle();
    EXPECT_GT(panel->width(), open + 200);
    const QStringList out = outside();
    EXPECT_TRUE(out.isEmpty()) << out.join(QStringLiteral("\n")).toStdString();
}

TEST_F(CopilotPanelFitRoad, EveryControlOfEverySettingsPaneCanBeReachedBesideThePanel)
{
    defaults->set(QString::fromLatin1(CopilotSurface::enabledKey), true);
    QtHttpClient http;
    const auto signIn = [&](std::unique_ptr<AuthService>& auth) {
        // A session kept from an earlier launch, restored as a launch restores it; the backend is never reached.
        const std::optional<AccountSession> session = AccountSession::fromJson(
            R"({"access_token":"at-fit","refresh_token":"rt-fit","expires_in":3600,)"
            R"("user":{"id":"0b6e0d3c-8a61-4d56-9d5f-3f6a7f0e2a11","email":"ana.lindqvist@example.org"}})");
        ASSERT_TRUE(session);
        ASSERT_TRUE(AuthSessionStore(Keychain::shared()).save(*session).isOk());
        auth = std::make_unique<AuthService>(
            AuthService::Settings {HttpAccountsBackend::Configuration::forProject(
                                       QStringLiteral("http://127.0.0.1:9"), QStringLiteral("pk-fit")),
                QUrl(QStringLiteral("https://web.example/auth/callback"))},
            http, Keychain::shared());
        bool restored = false;
        auth->restore([&] { restored = true; });
        ASSERT_TRUE(test::waitFor([&] { return restored; }));
        ASSERT_TRUE(auth->isSignedIn());
        AuthService::setShared(auth.get());
        AuthCloudHooks::install(*auth, apiclient::TollvaneAPISession::shared());
    };
    // Signed in, Connect AI shows the cloud's own view: a stand-in for the cloud on loopback, whose vault is enrolled
    // with two keys and ChatGPT's grant in use, answers every look the pane takes.
    test::FakeHttpServer cloud;
    const auto grant = [](const char* id, const char* scope, const char* kind, const char* client) {
        QByteArray out = QByteArray(R"({"id":")") + id + R"(","kind":")" + kind + R"(","scopes":[")" + scope
            + R"("],"expires_at":"2099-04-01T00:00:00Z","created_at":"2027-01-02T00:00:00Z")";
        if (client)
            out += QByteArray(R"(,"client_id":")") + client + '"';
        return out + '}';
    };
    const QByteArray grants = "{\"grants\":[" + grant("g-zed", "vault:read", "api_key", nullptr) + ','
        + grant("g-cc", "vault:full", "api_key", nullptr) + ','
        + grant("g-chat", "vault:full", "oauth_access", ChatGPTConnect::clientID.toUtf8().constData())
        + "],\"connections\":{\"chatgpt\":{\"available\":true,\"client_id\":\"" + ChatGPTConnect::clientID.toUtf8()
        + "\",\"mcp_url\":\"" + cloud.baseUrl().toUtf8() + "/v1/cloud\"}}}";
    const auto answerTheCloud = [&] {
        for (int i = 0; i < 40; ++i) {
            cloud.enqueue("GET", "/v1/cloud/vault", test::FakeHttpResponse::json(200, R"({"enrolled":true,"vault":{"id":"v1"}})"));
            cloud.enqueue("GET", "/v1/cloud/vaults/v1/grants", test::FakeHttpResponse::json(200, grants));
            cloud.enqueue("GET", "/v1/cloud/vaults/v1/activity", test::FakeHttpResponse::json(200, R"({"entries":[]})"));
        }
        // A key made in each scheme and presentation.
        for (int i = 0; i < 6; ++i)
            cloud.enqueue("POST", "/v1/cloud/vaults/v1/grants",
                test::FakeHttpResponse::json(201,
                    R"({"secret":"tvak1_FITKEY","grant":)" + grant("g-new", "vault:read", "api_key", nullptr) + '}'));
    };
    TollvaneAPIProvider::pinSharedBaseURL(cloud.baseUrl());
    const auto encrypt = [&] {
        const auto key = vaultcrypto::VaultMasterKey::derive(
            SecureBytes(QByteArray::fromHex("5be3c0a1e2d34f8a9b7c6d5e4f3a2b1c"))).value();
        const auto blob = vaultcrypto::VaultMasterKey::wrap(key, QByteArrayView("correct horse battery"), {},
            vaultcrypto::VaultKDFParams::current(), vaultcrypto::VaultKDFFloor::production());
        ASSERT_TRUE(vaultcrypto::VaultKeyFile::write(blob.value(), vault));
        vaultcrypto::VaultCryptoSession::unlock(key, vault);
    };
    // The AI model pane's texts, as the application gives them (they bring buttons of their own).
    CleanupCardTexts& texts = CleanupCardTexts::shared();
    texts.claudeSetupPrompt = [] { return ClaudeSetupPrompt::text(); };
    texts.claudeInstallURL = [] { return ClaudeInstallLink::url(); };
    texts.cloudLearnMoreBullets = [] { return DisclosureCopy::cloudCleanupLearnMoreBullets(); };
    struct Reset {
        ~Reset()
        {
            AuthService::setShared(nullptr);
            apiclient::TollvaneAPISession::shared().setAccessTokenHook(nullptr);
            apiclient::TollvaneAPISession::shared().setRefreshedAccessTokenHook(nullptr);
            apiclient::TollvaneAPISession::shared().setIsSignedInHook({});
            TollvaneAPIProvider::pinSharedBaseURL(apiclient::TollvaneAPIConfig::defaultBaseURL);
            vaultcrypto::VaultCryptoSession::reset();
            CleanupCardTexts::shared() = {};
        }
    } reset;

    const QSize first(MainWindow::defaultWidth, MainWindow::defaultHeight);
    for (const char* state : {"plain", "encrypted"}) {
        SCOPED_TRACE(state);
        const bool encrypted = QLatin1String(state) == QLatin1String("encrypted");
        std::unique_ptr<AuthService> auth;
        if (encrypted) {
            ASSERT_NO_FATAL_FAILURE(encrypt());
            ASSERT_NO_FATAL_FAILURE(signIn(auth));
            answerTheCloud();
        }
        for (const char* scheme : {"light", "dark"}) {
            SCOPED_TRACE(scheme);
            defaults->set(QString::fromLatin1(PrefsKey::appearance), QString::fromLatin1(scheme));
            launch(first);
            CopilotPanelController& controller = window->copilot().controller();
            browser().navigate(WindowNav::Nav::of(WindowNav::Case::settings));
            QWidget* page = nullptr;
            ASSERT_TRUE(test::waitFor([&] {
                page = browser().findChild<SettingsPageView*>(QStringLiteral("settingsPage"));
                return page && page->isVisible();
            }));
            using Presentation = CopilotPanelState::Presentation;
            for (const auto presentation : {std::optional<Presentation>(), std::optional(Presentation::open),
                     std::optional(Presentation::expanded)}) {
                const QLatin1String shown(!presentation ? "closed"
                        : *presentation == Presentation::open ? "open"
                                                              : "expanded");
                SCOPED_TRACE(shown.data());
                if (presentation == Presentation::open)
                    browser().findChild<QAbstractButton*>(QStringLiteral("copilotLauncher"))->click();
                if (presentation == Presentation::expanded)
                    browser().findChild<QToolButton*>(QStringLiteral("copilotExpand"))->click();
                settle();
                ASSERT_EQ(controller.panel().isVisible(), presentation.has_value());
                if (presentation) {
                    ASSERT_EQ(controller.panel().presentation, *presentation);
                }
                // Open, the panel keeps its own width beside every pane: none needs more than it leaves.
                std::optional<int> openWidth;
                for (const SettingsSection section : SettingsRail::visibleSections(true)) {
                    const QString raw = SettingsSections::toRaw(section);
                    SCOPED_TRACE(raw.toStdString());
                    SettingsPageView::select(section);
                    // The AI model pane shows the detail of the engine picked: each is picked in turn.
                    // Signed in, Connect AI shows the cloud's picker and each app's page in turn, and a key made.
                    QStringList engines = section == SettingsSection::cleanup
                        ? QStringList {QStringLiteral("tollvane"), QStringLiteral("builtin"), QStringLiteral("claude"),
                              QStringLiteral("chatgpt"), QStringLiteral("ollama"), QStringLiteral("openrouter")}
                        : QStringList {QString()};
                    if (section == SettingsSection::connectAI && encrypted) {
                        for (const ConnectClient& client : ConnectClient::all())
                            engines << QStringLiteral("app:") + client.id;
                        engines << QStringLiteral("key:") + ConnectClient::all().constFirst().id;
                    }
                    for (const QString& engine : engines) {
                        SCOPED_TRACE(engine.toStdString());
                        settle();
                        if (section == SettingsSection::connectAI && encrypted) {
                            auto* model = page->findChild<ConnectAICloudModel*>();
                            ASSERT_NE(model, nullptr);
                            ASSERT_TRUE(test::waitFor([&] { return model->signedIn() && model->vaultID().has_value(); }))
                                << "the cloud's view never loaded";
                            model->backToPicker();
                            if (!engine.isEmpty()) {
                                const auto client = ConnectClient::client(engine.section(u':', 1));
                                ASSERT_TRUE(client);
                                model->choose(*client);
                                if (engine.startsWith(QLatin1String("key:"))) {
                                    bool made = false;
                                    model->createKey([&] { made = true; });
                                    ASSERT_TRUE(test::waitFor([&] { return made; }));
                                    ASSERT_EQ(model->screen().kind, ConnectAICloudModel::Screen::Case::reveal);
                                }
                            }
                            settle();
                        } else if (!engine.isEmpty()) {
                            auto* pick = page->findChild<QWidget*>(QStringLiteral("engineButton.") + engine);
                            ASSERT_NE(pick, nullptr);
                            QTest::mouseClick(pick, Qt::LeftButton);
                            settle();
                        }
                        EXPECT_EQ(window->size(), first);
                        if (presentation == Presentation::open) {
                            const int width = browser().findChild<QWidget*>(QStringLiteral("copilotPanel"))->width();
                            EXPECT_EQ(width, openWidth.value_or(width));
                            openWidth = width;
                        }
                        const QStringList out = unreachable(page) + outside();
                        EXPECT_TRUE(out.isEmpty()) << out.join(QStringLiteral("\n")).toStdString();
                        if (const QString dir = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); !dir.isEmpty())
                            shoot(page, QStringLiteral("%1/settings-%2-%3-%4%5%6-%7.png")
                                    .arg(dir, QLatin1String(state), shown, raw,
                                        engine.isEmpty() ? QString() : QStringLiteral("-") + engine, QStringLiteral("%1"),
                                        QLatin1String(scheme)));
                    }
                }
            }
            window.reset();
        }
    }
}

// "Open as tab" shows the chat in a tab named as the chat, and the tab follows a rename.
TEST_F(CopilotPanelFitRoad, TheChatsTabIsNamedAsTheChat)
{
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Trips/Zürich.md"), "# Zürich\n\nThe night train.\n"));
    defaults->set(QString::fromLatin1(CopilotSurface::enabledKey), true);
    launch(QSize(MainWindow::defaultWidth, MainWindow::defaultHeight));
    CopilotPanelController& controller = window->copilot().controller();
    browser().openNote(vault + QStringLiteral("/Trips/Zürich.md"), false);
    browser().findChild<QAbstractButton*>(QStringLiteral("copilotLauncher"))->click();
    QWidget* panel = nullptr;
    ASSERT_TRUE(test::waitFor([&] {
        panel = browser().findChild<QWidget*>(QStringLiteral("copilotPanel"));
        return panel && panel->isVisible();
    }));
    controller.renameSession(controller.session().id, QStringLiteral("Night train to Vienna"));
    panel->findChild<QToolButton*>(QStringLiteral("copilotOpenAsTab"))->click();
    const auto chatTab = [&] {
        const NoteTabs& tabs = browser().noteTabs();
        return tabs.active().kind == NoteTabs::Kind::chat ? browser().tabTitle(tabs.active()) : QString();
    };
    ASSERT_TRUE(test::waitFor([&] { return chatTab() == QStringLiteral("Night train to Vienna"); })) << chatTab().toStdString();
    controller.renameSession(controller.session().id, QStringLiteral("Trip home"));
    EXPECT_EQ(chatTab(), QStringLiteral("Trip home"));
    // The strip shows it too.
    settle();
    auto* strip = browser().topRow()->findChild<TabStripView*>();
    ASSERT_NE(strip, nullptr);
    QStringList titles;
    for (const TabStripView::Item& item : strip->items())
        titles << item.title;
    EXPECT_TRUE(titles.contains(QStringLiteral("Trip home"))) << titles.join(QStringLiteral(" | ")).toStdString();
}

// The copilot hot key while the chat shows in its tab puts the caret in that tab's composer rather than opening the
// panel beside it with a second one; back on the note, it opens the panel as before.
TEST_F(CopilotPanelFitRoad, TheHotKeyOverTheChatsTabShowsNoSecondComposer)
{
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Trips/Zürich.md"), "# Zürich\n\nThe night train.\n"));
    defaults->set(QString::fromLatin1(CopilotSurface::enabledKey), true);
    launch(QSize(MainWindow::defaultWidth, MainWindow::defaultHeight));
    CopilotSurface& surface = window->copilot();
    browser().openNote(vault + QStringLiteral("/Trips/Zürich.md"), false);
    surface.togglePanel();
    QWidget* panel = nullptr;
    ASSERT_TRUE(test::waitFor([&] {
        panel = browser().findChild<QWidget*>(QStringLiteral("copilotPanel"));
        return panel && panel->isVisible();
    }));
    panel->findChild<QToolButton*>(QStringLiteral("copilotOpenAsTab"))->click();
    QWidget* tab = nullptr;
    ASSERT_TRUE(test::waitFor([&] {
        tab = browser().findChild<QWidget*>(QStringLiteral("copilotChatTab"));
        return tab && tab->isVisible() && !panel->isVisible();
    }));
    const auto composers = [&] {
        QList<CopilotComposer*> shown;
        for (CopilotComposer* c : browser().findChildren<CopilotComposer*>())
            if (c->isVisible())
                shown << c;
        return shown;
    };
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        surface.togglePanel();
        settle();
        EXPECT_FALSE(surface.controller().panel().isVisible());
        const QList<CopilotComposer*> shown = composers();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(tab->isAncestorOf(shown.front()));
        EXPECT_EQ(QApplication::focusWidget(), shown.front()->field());
    }

    browser().openNote(vault + QStringLiteral("/Trips/Zürich.md"), false);
    ASSERT_TRUE(test::waitFor([&] { return !tab->isVisible(); }));
    surface.togglePanel();
    settle();
    EXPECT_TRUE(panel->isVisible());
    ASSERT_EQ(composers().size(), 1);
    EXPECT_TRUE(panel->isAncestorOf(composers().front()));
}
