// The first run from end to end with the application's own binary: an empty home on a private X server with a window
// manager and a private PulseAudio server, the flow walked through its widgets with the test's own pointer and
// keyboard, then a dictation with right Alt into the field in front and the note in the folder the flow was given.
#include "app/AppDelegate.h"
#include "app/OnboardingShell.h"
#include "app/tests/AppRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "diagnostics/Analytics.h"
#include "dictation/delivery/tests/target/PasteTargetProcess.h"
#include "onboarding/OnboardingSession.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"
#include "testing/FakeHttpServer.h"

#include <QJsonArray>

using namespace tollvane;
using namespace tollvane::approad;
using road::Shown;
using road::ShownMap;

namespace {

class FirstRunRoad : public DictationRoad {
protected:
    ShownMap shown() const { return ShownMap(road::readText(m_map)); }
    std::optional<Shown> waitFor(const std::function<bool(const Shown&)>& match, int timeoutMs = 15000) const
    {
        std::optional<Shown> found;
        test::waitFor([&] { return (found = shown().first(match)).has_value(); }, timeoutMs);
        return found;
    }
    static std::function<bool(const Shown&)> object(const QString& name)
    {
        return [name](const Shown& s) {
            return s.kind == QLatin1String("widget") && s.object == name && !s.rect.isEmpty();
        };
    }
    static std::function<bool(const Shown&)> text(const QString& value)
    {
        return [value](const Shown& s) {
            return s.kind == QLatin1String("widget") && s.text == value && !s.rect.isEmpty();
        };
    }
    // Waits for the widget, lets a redraw pass, and clicks the middle of where it is now.
    bool click(const QString& objectName)
    {
        if (!waitFor(object(objectName)))
            return false;
        test::waitFor([] { return false; }, 400);
        const std::optional<Shown> at = shown().first(object(objectName));
        if (!at)
            return false;
        desk->click(at->center());
        test::waitFor([] { return false; }, 300);
        return true;
    }
    bool enabled(const QString& objectName) const
    {
        const std::optional<Shown> s = shown().first(object(objectName));
        return s && !s->has(QStringLiteral("disabled"));
    }

    void launchFresh(const QString& home)
    {
        m_map = home + QStringLiteral("/widget-map.txt");
        adjustEnvironment
            = [this](QProcessEnvironment& env) { env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), m_map); };
        // Nothing in the preferences: a first start.
        app = std::make_unique<Application>(
            home, x->display(), pulse.serverAddress(), QJsonObject(), adjustEnvironment);
    }

    std::unique_ptr<road::Desk> desk;
    QString m_map;
};

} // namespace

TEST_F(FirstRunRoad, AFreshHomeIsLedToAFolderAndAProviderAndThenDictatesIntoBoth)
{
    const QString home = test::makeTempDir(QStringLiteral("first-run-home"));
    // The vault lies in the home, so the test types it as a user would: from "~".
    vault = home + QStringLiteral("/notes");
    QDir().mkpath(vault);
    desk = std::make_unique<road::Desk>(x->display());
    ASSERT_TRUE(desk->ready()) << desk->error().toStdString();
    ASSERT_FALSE(QFile::exists(home + QStringLiteral("/.config/Marrowbeck/preferences.json")));
    launchFresh(home);
    ASSERT_TRUE(app->waitUntilLaunched()) << app->log().toStdString();
    ASSERT_TRUE(waitFor(object(QStringLiteral("onboarding.welcome")))) << app->log().toStdString();
    // The first run's window is the onboarding column's size; the library takes its own size when the flow ends.
    const auto mainWindow = [](int width, std::optional<int> height = std::nullopt) {
        return [width, height](const Shown& s) {
            return s.kind == QLatin1String("window") && s.cls.endsWith(QLatin1String("MainWindow"))
                && s.rect.width() == width && (!height || s.rect.height() == *height);
        };
    };
    EXPECT_TRUE(waitFor(mainWindow(520)).has_value()) << road::readText(m_map).toStdString();

    ASSERT_TRUE(click(QStringLiteral("onboardingPrimary")));
    ASSERT_TRUE(waitFor(object(QStringLiteral("onboarding.provision_ai"))));
    ASSERT_TRUE(click(QStringLiteral("providerCard.claude")));
    ASSERT_TRUE(waitFor(text(QStringLiteral("Claude Code not found on this computer"))));
    EXPECT_FALSE(enabled(QStringLiteral("onboardingPrimary")));
    // The user installs the tool where the resolver looks, and checks again.
    QDir().mkpath(home + QStringLiteral("/.local/bin"));
    ASSERT_TRUE(QFile::link(fakeClaude.path(), home + QStringLiteral("/.local/bin/claude")));
    ASSERT_TRUE(click(QStringLiteral("checkClaudeAgain")));
    ASSERT_TRUE(waitFor(text(QStringLiteral("Using your Claude Code login")))) << app->log().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return enabled(QStringLiteral("onboardingPrimary")); }));
    ASSERT_TRUE(click(QStringLiteral("onboardingPrimary")));

    ASSERT_TRUE(waitFor(object(QStringLiteral("onboarding.vault"))));
    ASSERT_TRUE(click(QStringLiteral("vaultFolderField")));
    desk->chord(0x60, {0xffe1}); // "~" is Shift and the grave key
    desk->type(QStringLiteral("/notes"));
    ASSERT_TRUE(test::waitFor([&] { return enabled(QStringLiteral("onboardingPrimary")); }))
        << "the typed folder exists";
    ASSERT_TRUE(click(QStringLiteral("onboardingPrimary")));
    ASSERT_TRUE(waitFor(object(QStringLiteral("onboarding.permissions"))));
    // Back and Next keep the folder.
    ASSERT_TRUE(click(QStringLiteral("onboardingBack")));
    ASSERT_TRUE(waitFor(object(QStringLiteral("onboarding.vault"))));
    const std::optional<Shown> field = waitFor(object(QStringLiteral("vaultFolderField")));
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(field->text, QStringLiteral("~/notes"));
    ASSERT_TRUE(click(QStringLiteral("onboardingPrimary")));

    // The session has a microphone and the keys: both rows read ready.
    ASSERT_TRUE(waitFor(object(QStringLiteral("onboarding.permissions"))));
    ASSERT_TRUE(test::waitFor(
        [&] {
            return shown()
                       .all([](const Shown& s) {
                           return s.object == QLatin1String("permissionState") && s.text == QLatin1String("Ready");
                       })
                       .size()
                == 2;
        },
        15000))
        << road::readText(m_map).toStdString();
    ASSERT_TRUE(click(QStringLiteral("onboardingPrimary")));

    ASSERT_TRUE(waitFor(object(QStringLiteral("onboarding.account"))));
    EXPECT_FALSE(enabled(QStringLiteral("onboardingPrimary"))) << "no account, no Continue";
    ASSERT_TRUE(click(QStringLiteral("continueWithoutAccount")));
    ASSERT_TRUE(waitFor(object(QStringLiteral("onboarding.done"))));
    // The done page wraps onto more lines than the column's 620 hold: the window grows with it, the page whole.
    EXPECT_TRUE(test::waitFor([&] {
        const auto c = waitFor(object(QStringLiteral("onboardingColumn")), 200);
        const auto w = waitFor(mainWindow(520), 200);
        return c && w && w->rect.contains(c->rect);
    })) << road::readText(m_map).toStdString();
    ASSERT_TRUE(click(QStringLiteral("onboardingPrimary")));

    // The library, on the chosen folder.
    ASSERT_TRUE(
        test::waitFor([&] { return app->log().contains(QStringLiteral("main window: showing browser")); }, 20000))
        << app->log().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(vault + QStringLiteral("/How to use Tollvane.md")); }, 10000))
        << "the first-run note goes into the folder the flow was given";
    const std::optional<Shown> allNotes = waitFor([](const Shown& s) {
        return (s.kind == QLatin1String("item") || s.kind == QLatin1String("widget"))
            && s.text == QLatin1String("All Notes");
    });
    ASSERT_TRUE(allNotes.has_value()) << road::readText(m_map).toStdString();
    EXPECT_TRUE(waitFor(mainWindow(1000, 660)).has_value()) << road::readText(m_map).toStdString();
    desk->click(allNotes->center());
    EXPECT_TRUE(waitFor(road::noteRow(QStringLiteral("How to use Tollvane")), 20000).has_value())
        << road::readText(m_map).toStdString();

    test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
    dictate();
    ASSERT_TRUE(test::waitFor([&] { return editor.text().endsWith(QLatin1Char('.')); }, 60000))
        << "the Claude Code tool cleaned it: " << editor.text().toStdString() << "\n"
        << app->log().toStdString();
    const QString pasted = editor.text();
    EXPECT_LE(test::wordErrorRate(kSentence, pasted), test::kCapturedSentenceBound) << pasted.toStdString();
    EXPECT_TRUE(test::waitFor([&] { return vaultHolds(pasted); }, 30000)) << "a dictation note in the chosen folder";

    const QJsonObject prefs = QJsonDocument::fromJson(
        road::readText(home + QStringLiteral("/.config/Marrowbeck/preferences.json")).toUtf8())
                                  .object();
    EXPECT_EQ(prefs.value(QStringLiteral("hasOnboarded")), QJsonValue(true));
    EXPECT_EQ(prefs.value(QStringLiteral("vaultFolderPath")), QJsonValue(home + QStringLiteral("/notes"))) << "stored absolute";
    EXPECT_EQ(prefs.value(QStringLiteral("cleanupProvider")), QJsonValue(QStringLiteral("claude")));
    EXPECT_EQ(prefs.value(QStringLiteral("useClaude")), QJsonValue(true));

    // A relaunch opens the library.
    const qsizetype logBefore = app->log().size();
    app.reset();
    launchFresh(home);
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().mid(logBefore).contains(QStringLiteral("main window: showing browser")); }, 20000))
        << app->log().mid(logBefore).toStdString();
    EXPECT_FALSE(app->log().mid(logBefore).contains(QStringLiteral("main window: showing onboarding")));
}

namespace {

constexpr const char* kAbandonChild = "TOLLVANE_ONBOARDING_ABANDON_CHILD";

} // namespace

// Analytics is configured once per process: the quit runs in a child of its own.
TEST(OnboardingAbandonmentAtQuit, QuittingOnTheVaultStepSendsTheStepAndQuittingAfterFinishingSendsNone)
{
    if (!qEnvironmentVariableIsSet(kAbandonChild)) {
        for (const char* onboarded : {"0", "1"}) {
            const test::ChildTestRun run = test::runTestsInChild(QStringLiteral("OnboardingAbandonmentAtQuit.*"),
                {QString::fromLatin1(kAbandonChild) + QLatin1Char('=') + QString::fromLatin1(onboarded)});
            ASSERT_TRUE(run.notRun.isEmpty()) << qPrintable(run.notRun);
            test::expectChildPassed(run, 1);
        }
        return;
    }
    const bool onboarded = qEnvironmentVariable(kAbandonChild) == QLatin1String("1");
    auto defaults = std::make_shared<MemoryUserDefaults>();
    defaults->set(QString::fromLatin1(PrefsKey::hasOnboarded), onboarded);
    UserDefaults::setStandard(defaults);
    test::FakeHttpServer server;
    server.enqueue("POST", "/batch", test::FakeHttpResponse::json(200, "{}"));
    Analytics::shared().configure({QStringLiteral("project-key"), server.url(QStringLiteral("/batch"))});
    ASSERT_TRUE(Analytics::shared().isConfigured());
    OnboardingSession::setCurrentStep(OnboardingStep::vault);

    AppDelegate delegate;
    delegate.applicationWillTerminate();
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount() > 0; }, 10000));
    const QJsonArray batch = QJsonDocument::fromJson(server.requests().first().body).object().value("batch").toArray();
    QStringList sent;
    for (const QJsonValue& event : batch) {
        const QJsonObject e = event.toObject();
        sent << e.value("event").toString() + QLatin1Char(' ')
                + e.value("properties").toObject().value("step").toString();
    }
    if (onboarded)
        EXPECT_FALSE(sent.join(QLatin1Char('\n')).contains(QStringLiteral("onboarding_abandoned")))
            << sent.join(u'\n').toStdString();
    else
        EXPECT_TRUE(sent.contains(QStringLiteral("onboarding_abandoned vault"))) << sent.join(u'\n').toStdString();
    UserDefaults::setStandard(nullptr);
}

// On Plasma with the dictation's key held by another program, the permissions step said so while the last page said
// the desktop keeps keys from applications, and the step told GNOME's and sway's ways to bind beside Plasma's.
TEST(OnboardingPermissionRows, OnPlasmaWithTheKeyHeldElsewhereEveryPageSaysWhyAndOnlyPlasmasWayToBind)
{
    const QString held = QStringLiteral(
        "the desktop gave it no key (another program may hold Ctrl+Alt+Y): set one in System Settings → Shortcuts");
    DictationWays::Facts plasma;
    plasma.wayland = true;
    plasma.plasma = true;
    plasma.shortcutFailure = held;
    plasma.delivery = QStringLiteral("the remote-desktop portal");
    const PermissionFacts facts = OnboardingShell::keysFacts(plasma);
    const QString step = facts.keysLines.join(u'\n');
    EXPECT_TRUE(step.contains(QStringLiteral("No shortcut: ") + held)) << step.toStdString();
    EXPECT_TRUE(step.contains(QStringLiteral("KDE Plasma: System Settings"))) << step.toStdString();
    EXPECT_FALSE(step.contains(QStringLiteral("GNOME")) || step.contains(QStringLiteral("bindsym")))
        << step.toStdString();
    for (const QString& said : {facts.talk.doneSubtitle(), facts.talk.noteParagraph()}) {
        EXPECT_TRUE(said.contains(QStringLiteral("No shortcut: ") + held)) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("keeps keys from applications"))) << said.toStdString();
    }

    // Each known desktop is told its own way; the meetings' and quick capture's commands go with it.
    DictationWays::Facts gnome;
    gnome.wayland = gnome.gnome = true;
    DictationWays::Facts sway;
    sway.wayland = sway.sway = true;
    for (const auto& [ways, own] : {std::pair {gnome, "GNOME: "}, std::pair {sway, "Sway and other wlroots"}}) {
        const QStringList lines = OnboardingShell::bindHelpLines(ways);
        ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.first().startsWith(QLatin1String(own))) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Meetings and quick capture")));
    }
}

TEST(OnboardingPermissionRows, SayWhatTheSessionGivesAndOnWaylandWithoutAShortcutTheCommandToBind)
{
    DictationWays::Facts x11;
    x11.shortcut = QStringLiteral("Ctrl+Alt+Y");
    x11.pushToTalk = QStringLiteral("Right Alt");
    x11.delivery = QStringLiteral("XTest");
    const PermissionFacts full = OnboardingShell::keysFacts(x11);
    EXPECT_TRUE(full.keys);
    EXPECT_EQ(full.keysLines,
        (QStringList {QStringLiteral("Shortcut: Ctrl+Alt+Y"), QStringLiteral("Hold to talk: Right Alt"),
            QStringLiteral("Paste: Ctrl+V through XTest")}));

    DictationWays::Facts gnome;
    gnome.wayland = true;
    gnome.delivery = QStringLiteral("the remote-desktop portal");
    const PermissionFacts bare = OnboardingShell::keysFacts(gnome);
    EXPECT_FALSE(bare.keys) << "nothing starts a dictation yet";
    EXPECT_TRUE(bare.keysLines.contains(DictationWays::noShortcutLine()));
    const QString all = bare.keysLines.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("GNOME")) && all.contains(QStringLiteral("KDE")));
    EXPECT_EQ(all.count(QStringLiteral("tollvane --dictation toggle")), 4) << "the no-shortcut line and the GNOME, KDE and wlroots steps";

    DictationWays::Facts sway = gnome;
    sway.pushToTalk = QStringLiteral("Right Alt (read from the keyboard device)");
    EXPECT_TRUE(OnboardingShell::keysFacts(sway).keys) << "hold-to-talk alone starts one";
    DictationWays::Facts noKeys = x11;
    noKeys.delivery.clear();
    EXPECT_FALSE(OnboardingShell::keysFacts(noKeys).keys) << "the text would stay on the clipboard";
}
