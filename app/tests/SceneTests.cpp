#include "app/AppAppearance.h"
#include "app/AppDelegate.h"
#include "app/AppWindowOpener.h"
#include "app/DictationSurfaces.h"
#include "app/LaunchDeferredWork.h"
#include "app/MainWindow.h"
#include "app/MainWindowURLRoute.h"
#include "app/MenuBarItem.h"
#include "app/TollvaneApp.h"
#include "app/VaultSession.h"
#include "app/tests/LocalModelPayload.h"
#include "cleanup/CleanupHealthModel.h"
#include "cleanup/CleanupProviderCommit.h"
#include "design/L10n.h"
#include "design/QuietPal.h"
#include "diagnostics/MarrowbeckLog.h"
#include "dictation/EarlyCleanupSession.h"
#include "dictation/controller/DictationController.h"
#include "dictation/delivery/PasteTargetTracker.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "dictation/recovery/DictationLaunchRecovery.h"
#include "dictation/recovery/RecoveredDictationBannerModel.h"
#include "dictation/recovery/views/RecoveredDictationBanner.h"
#include "foundation/NotificationCenter.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/appearance/MemoryDesktopColorScheme.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "providers/LlamaCppEngine.h"
#include "providers/LocalModelRuntime.h"
#include "services/OpenFileEvents.h"
#include "services/Prefs.h"
#include "speech/Glossary.h"
#include "testing/TestEnv.h"
#include "vault/VaultSessionEvents.h"
#include "window/main/views/NotesBrowserView.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <future>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_defaults = std::make_shared<MemoryUserDefaults>();
        // A store made on first use (the custom notebooks of the notes browser) keeps the defaults it was made
        // with: every test's defaults outlive the test, so a later window never reads freed ones.
        static std::vector<std::shared_ptr<MemoryUserDefaults>> kept;
        kept.push_back(m_defaults);
        UserDefaults::setStandard(m_defaults);
        // The window's services hold the keychain they found as well: an in-memory one each test, kept, so a
        // window here never reaches the desktop's Secret Service.
        static std::vector<std::shared_ptr<MemoryKeychain>> keychains;
        keychains.push_back(std::make_shared<MemoryKeychain>());
        Keychain::setShared(keychains.back());
    }
    void TearDown() override
    {
        UserDefaults::setStandard(nullptr);
        Keychain::setShared(nullptr);
    }
    std::shared_ptr<MemoryUserDefaults> m_defaults;
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList rows(const QMenu& menu)
{
    QStringList out;
    for (const QAction* action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return out;
}

} // namespace

TEST_F(SceneTest, TheInitializerReadsTheFirstFrameSettingsAndWritesNothing)
{
    {
        TollvaneApp app;
        EXPECT_EQ(app.appearance(), QStringLiteral("auto"));
        EXPECT_EQ(app.hudSurfaceModeRaw(), QStringLiteral("both"));
        EXPECT_TRUE(app.showOnboarding());
    }
    EXPECT_TRUE(m_defaults->snapshot().isEmpty());

    m_defaults->set(QString::fromLatin1(PrefsKey::hasOnboarded), true);
    m_defaults->set(QString::fromLatin1(PrefsKey::appearance), QStringLiteral("Dark"));
    TollvaneApp app;
    EXPECT_FALSE(app.showOnboarding());
    EXPECT_EQ(app.appearance(), QStringLiteral("Dark"));
}

TEST_F(SceneTest, AppearanceChoosesASchemeOnlyForExactLightOrDark)
{
    EXPECT_EQ(AppAppearance::preferredScheme(QStringLiteral("light")), ColorScheme::light);
    EXPECT_EQ(AppAppearance::preferredScheme(QStringLiteral("dark")), ColorScheme::dark);
    for (const char* other : {"auto", "Dark", "LIGHT", "", " dark"})
        EXPECT_EQ(AppAppearance::preferredScheme(QString::fromLatin1(other)), std::nullopt) << other;
    EXPECT_EQ(AppAppearance::effectiveScheme(QStringLiteral("dark")), ColorScheme::dark);

    m_defaults->set(QString::fromLatin1(PrefsKey::appearance), QStringLiteral("dark"));
    MainWindow window(false);
    EXPECT_EQ(window.centralWidget()->palette().color(QPalette::Window), QuietPal(ColorScheme::dark).canvas);
}

TEST_F(SceneTest, TheOpenWindowTakesANewAppearanceAndAutoFollowsTheDesktop)
{
    MemoryDesktopColorScheme desktop;
    desktop.set(DesktopColorScheme::Preference::preferDark);
    AppAppearance::setDesktop(&desktop);
    m_defaults->set(QString::fromLatin1(PrefsKey::appearance), QStringLiteral("auto"));
    {
        MainWindow window(false);
        const auto canvas = [&] { return window.centralWidget()->palette().color(QPalette::Window); };
        EXPECT_EQ(canvas(), QuietPal(ColorScheme::dark).canvas);
        desktop.set(DesktopColorScheme::Preference::preferLight);
        EXPECT_EQ(canvas(), QuietPal(ColorScheme::light).canvas);
        // A stated choice wins over the desktop, at once and without a restart.
        m_defaults->set(QString::fromLatin1(PrefsKey::appearance), QStringLiteral("dark"));
        EXPECT_TRUE(test::waitFor([&] { return canvas() == QuietPal(ColorScheme::dark).canvas; }, 2000));
        desktop.set(DesktopColorScheme::Preference::preferLight);
        EXPECT_EQ(canvas(), QuietPal(ColorScheme::dark).canvas);
    }
    AppAppearance::setDesktop(nullptr);
}

TEST_F(SceneTest, TheMainWindowIsTitledWithTheProductNameAtItsDefaultSize)
{
    MainWindow window(false);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tollvane"));
    EXPECT_EQ(window.size(), QSize(1000, 660));
    EXPECT_FALSE(window.windowIcon().isNull());
}

TEST_F(SceneTest, TheFirstAppearanceReleasesTheDeferredWorkAndInstallsTheSettingsAction)
{
    MainWindow window(false);
    int appeared = 0;
    QObject::connect(&window, &MainWindow::appeared, [&] { ++appeared; });
    window.show();
    window.hide();
    window.show();
    EXPECT_EQ(appeared, 1);
    EXPECT_TRUE(LaunchDeferredWork::shared().isReleased());
    ASSERT_TRUE(AppWindowOpener::hasOpenSettings());

    window.hide();
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    AppWindowOpener::openSettings();
    const double requested = m_defaults->doubleValue(QString::fromLatin1(PrefsKey::settingsInWindowRequestedAt));
    EXPECT_GE(requested, before - 0.001);
    EXPECT_LE(requested, before + 5);
    EXPECT_TRUE(window.isVisible());
    AppWindowOpener::setOpenSettings(nullptr);
}

TEST_F(SceneTest, TheTrayMenuEndsWithSettingsUpdatesAndQuit)
{
    MenuBarItem item;
    // The keys in the rows' key column; the application's own commands answer them.
    EXPECT_EQ(rows(*item.menu()).mid(rows(*item.menu()).size() - 4),
        (QStringList {QStringLiteral("Settings…\tCtrl+,"), QStringLiteral("Check for Updates…"), QStringLiteral("---"),
            QStringLiteral("Quit Tollvane\tCtrl+Q")}));
    EXPECT_TRUE(item.settingsAction()->shortcut().isEmpty());
    EXPECT_TRUE(item.quitAction()->shortcut().isEmpty());
    EXPECT_TRUE(item.checkForUpdatesAction()->isEnabled()); // the check answers even without a feed
    EXPECT_EQ(item.trayIcon()->contextMenu(), item.menu());
    EXPECT_FALSE(item.trayIcon()->icon().isNull());

    bool opened = false;
    AppWindowOpener::setOpenSettings([&] { opened = true; });
    item.settingsAction()->trigger();
    EXPECT_TRUE(opened);
    AppWindowOpener::setOpenSettings(nullptr);
}

// The window's menu bar carries the application menu whether a tray runs or not, and Ctrl+Q and Ctrl+, answer in
// every window of the application, once each. With a tray the keys lived only in its hidden menu and did nothing.
TEST_F(SceneTest, TheMenuBarAlwaysCarriesSettingsAndQuitAndTheirKeysWorkInEveryWindow)
{
    for (const bool trayAvailable : {true, false}) {
        SCOPED_TRACE(trayAvailable ? "tray" : "no tray");
        MenuBarItem item;
        MainWindow window(false);
        window.carryTrayMenu(item.menu(), trayAvailable);
        window.show();
        QStringList inBar;
        for (QAction* top : window.menuBar()->actions())
            if (top->isVisible() && top->menu() && top->text() == QLatin1String("Tollvane"))
                for (QAction* a : top->menu()->actions())
                    inBar << a->text().section(QLatin1Char('\t'), 0, 0);
        EXPECT_TRUE(inBar.contains(QStringLiteral("Settings…"))) << inBar.join(u',').toStdString();
        EXPECT_TRUE(inBar.contains(QStringLiteral("Quit Tollvane"))) << inBar.join(u',').toStdString();

        QAction* quit = nullptr;
        for (QAction* a : window.findChildren<QAction*>())
            if (a->text() == QLatin1String("Quit Tollvane") && a->shortcutContext() == Qt::ApplicationShortcut)
                quit = a;
        ASSERT_NE(quit, nullptr);
        QSignalSpy quits(quit, &QAction::triggered);
        QSignalSpy trayQuits(item.quitAction(), &QAction::triggered);
        int settings = 0;
        AppWindowOpener::setOpenSettings([&] { ++settings; });
        // Another window of the application in front, as a popped-out note is.
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == &other; }));
        QTest::keyClick(&other, Qt::Key_Comma, Qt::ControlModifier);
        QTest::keyClick(&other, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(settings, 1);
        EXPECT_EQ(quits.size() + trayQuits.size(), 1);
        window.activateWindow();
        ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == &window; }));
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(quits.size() + trayQuits.size(), 2);
        AppWindowOpener::setOpenSettings(nullptr);
    }
}

// A menu of the window's bar closed with Escape leaves the bar focused. The tray's menu riding there held Ctrl+Q and
// Ctrl+, as well as the application's own commands, and in the focused bar both matched: neither key did anything
// until a click into the window. One command answers each key, and the tray's rows show it.
TEST_F(SceneTest, CtrlQAndCtrlCommaAnswerAfterTheTollvaneMenuIsClosedWithEscape)
{
    int quits = 0;
    int settings = 0;
    MenuBarItem::hooks().quit = [&] { ++quits; };
    for (const bool trayAvailable : {false, true}) {
        SCOPED_TRACE(trayAvailable ? "tray" : "no tray");
        quits = settings = 0;
        MenuBarItem item;
        MainWindow window(false);
        window.carryTrayMenu(item.menu(), trayAvailable);
        window.show();
        AppWindowOpener::setOpenSettings([&] { ++settings; }); // the window installs its own as it first shows
        window.activateWindow();
        ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == &window; }));
        QAction* application = nullptr;
        for (QAction* top : window.menuBar()->actions())
            if (top->isVisible() && top->menu() && top->text() == QLatin1String("Tollvane"))
                application = top;
        ASSERT_NE(application, nullptr);
        QTest::mouseClick(window.menuBar(), Qt::LeftButton, {}, window.menuBar()->actionGeometry(application).center());
        ASSERT_TRUE(test::waitFor([&] { return application->menu()->isVisible(); }));
        QTest::keyClick(application->menu(), Qt::Key_Escape);
        ASSERT_TRUE(test::waitFor([&] { return !application->menu()->isVisible(); }));
        QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(focused, Qt::Key_Q, Qt::ControlModifier);
        QTest::keyClick(focused, Qt::Key_Comma, Qt::ControlModifier);
        EXPECT_EQ(quits, 1) << "focus on " << focused->metaObject()->className();
        EXPECT_EQ(settings, 1) << "focus on " << focused->metaObject()->className();
        EXPECT_TRUE(item.quitAction()->text().endsWith(QStringLiteral("\tCtrl+Q")))
            << item.quitAction()->text().toStdString();
        EXPECT_TRUE(item.settingsAction()->text().endsWith(QStringLiteral("\tCtrl+,")))
            << item.settingsAction()->text().toStdString();
    }
    AppWindowOpener::setOpenSettings(nullptr);
    MenuBarItem::hooks().quit = nullptr;
}

// A sheet over the main window (window-modal, as the encryption sheets are) blocks the window whose menu bar held
// the quit, and Ctrl+Q there did nothing. It quits from the sheet too, closing the sheet first; a sheet busy with
// what must not be cut refuses to close, and the quit with it.
TEST_F(SceneTest, CtrlQQuitsFromASheetOverTheMainWindowUnlessTheSheetIsBusy)
{
    struct Sheet : QDialog {
        using QDialog::QDialog;
        bool busy = false;
        void closeEvent(QCloseEvent* event) override
        {
            if (busy)
                event->ignore();
            else
                QDialog::closeEvent(event);
        }
    };
    MenuBarItem item;
    MainWindow window(false);
    window.carryTrayMenu(item.menu(), false);
    window.show();
    int quits = 0;
    MenuBarItem::hooks().quit = [&] { ++quits; };
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "busy" : "done");
        Sheet sheet(&window);
        sheet.busy = busy;
        sheet.setWindowModality(Qt::WindowModal);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == &sheet; }));
        QTest::keyClick(&sheet, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(quits, busy ? 0 : 1);
        EXPECT_EQ(sheet.isVisible(), busy);
        sheet.busy = false;
    }
    MenuBarItem::hooks().quit = nullptr;
}

TEST_F(SceneTest, TheTrayItemFollowsTheDictationBarSurfaceSetting)
{
    struct Case {
        QVariant stored;
        bool inserted;
    };
    const std::vector<Case> cases = {
        {QVariant(), true},
        {QStringLiteral("both"), true},
        {QStringLiteral("menuBar"), true},
        {QStringLiteral("docked"), false},
        {QStringLiteral("somethingNew"), true},
    };
    MenuBarItem item;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        m_defaults->set(QString::fromLatin1(PrefsKey::hudSurfaceMode), c.stored);
        ASSERT_TRUE(test::waitFor([&] { return item.isInserted() == c.inserted; }, 1000));
        EXPECT_EQ(item.trayIcon()->isVisible(), c.inserted);
    }
}

TEST(MainWindowContent, FirstMatchWinsFromOnboardingToTheBrowser)
{
    using K = MainWindowContent::Kind;
    const struct {
        MainWindowContent::Inputs in;
        K expected;
    } cases[] = {
        {{true, true, true, true, true}, K::onboarding},
        {{false, false, true, true, true}, K::browser},
        {{false, true, false, false, false}, K::lockedPlaceholder},
        {{false, true, true, true, true}, K::unlock}, // the key file wins over sealed notes
        {{false, true, true, false, true}, K::orphanSealedPlaceholder},
        {{false, true, true, false, false}, K::lockedPlaceholder},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindowContent::decide(c.in), c.expected) << MainWindowContent::toRaw(c.expected).toStdString();
}

TEST(MainWindowURLRoute, RoutesFilesCaptureLinksReplayAndCallbacks)
{
    using K = MainWindowURLRoute::Kind;
    const struct {
        const char* url;
        K expected;
    } cases[] = {
        {"file:///home/a/Notes/Plan.md", K::file},
        {"tollvane://capture?text=x", K::captureRefused},
        {"https://CAPTURE/x", K::captureRefused},
        {"TollVane://Debug/replay-dictation", K::dictationReplay},
        {"tollvane://debug/replay-other", K::accountCallback},
        {"tollvane://auth-callback?code=1", K::accountCallback},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindowURLRoute::route(QUrl(QString::fromLatin1(c.url))), c.expected) << c.url;
}

TEST_F(SceneTest, TheApplicationInstallsEveryHookOfTheServicesThatExist)
{
    // Onboarded: during a first run the typed folder is no vault until the flow finishes.
    m_defaults->set(QString::fromLatin1(PrefsKey::hasOnboarded), true);
    TollvaneApp app;
    EXPECT_FALSE(Glossary::builtinTech().isEmpty());
    EXPECT_TRUE(bool(CleanupHealthRetry::probe()));
    EXPECT_FALSE(
        L10n::string(QStringLiteral("shell.menu.settings"), QStringLiteral("Shell"), QStringLiteral("x")).isEmpty());
    app.start();
    // The launch binds the crypto session to the vault of the preferences.
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    m_defaults->set(QString::fromLatin1(PrefsKey::vaultFolderPath), vault);
    ASSERT_TRUE(bool(vaultcrypto::VaultCryptoSession::activeRootProvider()));
    EXPECT_EQ(vaultcrypto::VaultCryptoSession::activeRootProvider()(), std::optional(vault));
    EXPECT_TRUE(bool(vaultcrypto::VaultCryptoSession::activeRootHasKeyFile()));
    // The dictation controller drives the bar and the tray's start and stop rows.
    const auto& dictation = DictationController::shared().hooks();
    EXPECT_TRUE(bool(dictation.installBar) && bool(dictation.setBar) && bool(dictation.setLocalBadge));
    EXPECT_TRUE(bool(MenuBarItem::hooks().startDictation) && bool(MenuBarItem::hooks().stopDictation));
    // A released dictation goes on to the stop pipeline, and the capture start reads the front application and
    // our own focus from the tracker, which follows the front from launch on.
    EXPECT_NE(installedDictationPipeline(), nullptr);
    EXPECT_TRUE(bool(dictation.processTranscript));
    EXPECT_TRUE(
        bool(dictation.frontmostBundleID) && bool(dictation.selfResponderFacts) && bool(dictation.pinEditableFocus));
    EXPECT_TRUE(PasteTargetTracker::shared().started());
    // While the user speaks: the cleanup warm-ups at the capture's start and the early cleanup of settled chunks.
    EXPECT_TRUE(
        bool(dictation.prewarmCleanup) && bool(dictation.resetEarlyCleanup) && bool(dictation.spawnEarlyCleanup));
    // The launch's deferred jobs warm the dictation model, so the first press after launch records.
    EXPECT_TRUE(test::waitFor([] { return DictationController::shared().modelWarm(); }, 30000));
    app.delegate().waitForBackgroundWork();
}

TEST_F(SceneTest, TheWindowFollowsTheLockStateWhenTheSessionResolves)
{
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    m_defaults->set(QString::fromLatin1(PrefsKey::vaultFolderPath), vault);
    {
        QFile sealed(vault + QStringLiteral("/Elsewhere.mdlock"));
        ASSERT_TRUE(sealed.open(QIODevice::WriteOnly));
        sealed.write("sealed");
    }
    VaultSession::claimLaunchResolve(); // as the launch step does before the window
    MainWindow window(false);
    EXPECT_EQ(window.content(), MainWindowContent::Kind::browser);
    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked());
    VaultSessionEvents::shared().announceResolved();
    EXPECT_TRUE(test::waitFor([&] { return window.content() == MainWindowContent::Kind::orphanSealedPlaceholder; }));
    // A locked session with no vault folder has nothing sealed to guard: the gate declares it plain.
    m_defaults->set(QString::fromLatin1(PrefsKey::vaultFolderPath), QString());
    VaultSessionEvents::shared().announceRelock();
    EXPECT_TRUE(test::waitFor([&] { return window.content() == MainWindowContent::Kind::browser; }));
    EXPECT_EQ(vaultcrypto::VaultCryptoSession::current(), vaultcrypto::VaultLockState::plaintext());
    window.setShowOnboarding(true);
    EXPECT_EQ(window.content(), MainWindowContent::Kind::onboarding);
    vaultcrypto::VaultCryptoSession::reset();
}

// A recovered dictation is offered above the notes browser until it is dealt with: "Copy Text" without a note,
// "Open Note" with one, and nothing while the vault is locked.
TEST_F(SceneTest, TheMainWindowOffersARecoveredDictationAboveTheBrowserUntilItIsDealtWith)
{
    const DictationHistoryLog history {DictationHistoryLog::defaultDir()};
    QFile::remove(history.path());
    // Now, not a fixed date: the append prunes records older than the history's age limit.
    const auto record = [](const QString& sessionID, int secondsAgo) {
        return DictationHistoryRecord {QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODate),
            sessionID, QStringLiteral("the words that were saved"), std::nullopt, QStringLiteral("none"), true};
    };
    ASSERT_TRUE(
        history.append(record(QStringLiteral("101500-abcdef12"), 60), vaultcrypto::VaultLockState::plaintext()));
    RecoveredDictationBannerModel::shared().refresh();

    MainWindow window(false);
    window.show();
    RecoveredDictationBanner* banner = window.recoveredDictationBanner();
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return banner->isVisible(); }, 5000));
    EXPECT_EQ(banner->primaryButton()->text(), QStringLiteral("Copy Text")) << "no vault, so no note to open";
    EXPECT_LT(banner->mapTo(&window, QPoint()).y(), window.browser()->mapTo(&window, QPoint()).y())
        << "above the browser";
    banner->dismissButton()->click();
    EXPECT_TRUE(test::waitFor([&] { return !banner->isVisible(); }, 5000));

    // A newer recovery with its note in the vault's inbox: "Open Note" hands the note to the open-file routing.
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    m_defaults->set(QString::fromLatin1(PrefsKey::vaultFolderPath), vault);
    QDir(vault).mkpath(QStringLiteral("inbox"));
    const QString notePath = vault + QStringLiteral("/inbox/Recovered.md");
    {
        QFile note(notePath);
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(
            DictationLaunchRecovery::noteBody(QStringLiteral("more saved words"), QStringLiteral("101600-abcdef13"))
                .toUtf8());
    }
    ASSERT_TRUE(history.append(record(QStringLiteral("101600-abcdef13"), 0), vaultcrypto::VaultLockState::plaintext()));
    QList<QUrl> opened;
    OpenFileEvents::setHandle([&](const QUrl& url) { opened << url; });
    // The launch recovery's notice refreshes the shared model; the window follows it.
    RecoveredDictationBannerModel::shared().refresh();
    ASSERT_TRUE(test::waitFor([&] { return banner->isVisible(); }, 5000));
    EXPECT_EQ(banner->primaryButton()->text(), QStringLiteral("Open Note"));

    // While the vault is locked the browser is not the content, and the banner goes with it. (A key file keeps the
    // gate from declaring the folder plain.)
    QDir(vault).mkpath(QStringLiteral(".tollvane"));
    {
        QFile keyFile(vault + QStringLiteral("/.tollvane/vault-master-key.enc"));
        ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
        keyFile.write("wrapped");
    }
    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked());
    VaultSessionEvents::shared().announceRelock();
    EXPECT_TRUE(test::waitFor([&] { return window.content() != MainWindowContent::Kind::browser; }));
    EXPECT_FALSE(banner->isVisible());
    vaultcrypto::VaultCryptoSession::reset();
    VaultSessionEvents::shared().announceResolved();
    ASSERT_TRUE(test::waitFor([&] { return banner->isVisible(); }, 5000));

    banner->primaryButton()->click();
    EXPECT_TRUE(test::waitFor([&] { return !banner->isVisible(); }, 5000));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QFileInfo(opened.first().toLocalFile()).canonicalFilePath(), QFileInfo(notePath).canonicalFilePath());
    OpenFileEvents::setHandle(nullptr);
    QFile::remove(history.path());
    RecoveredDictationBannerModel::shared().refresh();
}

// The replay link reaches the runner, which refuses it while its preference is absent or off, whatever the file.
TEST_F(SceneTest, TheReplayLinkIsRefusedWhileItsPreferenceIsOff)
{
    MainWindow window(false);
    const QString file = AppPaths::applicationSupportDir() + QStringLiteral("/take.wav");
    QDir().mkpath(AppPaths::applicationSupportDir());
    QFile(file).open(QIODevice::WriteOnly);
    const QUrl link(QStringLiteral("tollvane://debug/replay-dictation?file=") + file);
    MarrowbeckLog::flush();
    const qsizetype before = fileBytes(MarrowbeckLog::url()).size();
    for (const QVariant& value : {QVariant(), QVariant(false)}) {
        if (value.isValid())
            m_defaults->set(QStringLiteral("DebugDictationReplayEnabled"), value);
        window.openURL(link);
    }
    MarrowbeckLog::flush();
    const QString written = QString::fromUtf8(fileBytes(MarrowbeckLog::url()).mid(before));
    EXPECT_EQ(written.count(QStringLiteral("dictation replay: ignored, DebugDictationReplayEnabled is off")), 2)
        << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("dictation replay: press")));
    QFile::remove(file);
}

// The application's commit of another cleanup provider takes the built-in model out of memory; a commit of the
// built-in provider keeps it loaded.
TEST_F(SceneTest, ChoosingAnotherCleanupProviderUnloadsTheBuiltInModel)
{
    TollvaneApp app;
    const QString store = BundledLocalModel::defaultStoreRoot();
    QDir(store).removeRecursively();
    ASSERT_FALSE(approad::writeLocalModelPayload(store).isEmpty());
    const std::optional<QString> model = LocalModelRuntime::shared().builtinModelPath();
    ASSERT_TRUE(model);
    std::promise<bool> warmed;
    LocalModelRuntime::shared().warmLoad(
        *model, 256, QStringLiteral("Clean the text."), {}, [] { return false; },
        [&](bool ok) { warmed.set_value(ok); });
    ASSERT_TRUE(warmed.get_future().get());
    ASSERT_TRUE(LlamaCppEngine::shared().state().loaded);

    CleanupProviderCommit::commit(QStringLiteral("builtin"));
    EXPECT_TRUE(LlamaCppEngine::shared().state().loaded);
    CleanupProviderCommit::commit(QStringLiteral("openrouter"));
    EXPECT_FALSE(LlamaCppEngine::shared().state().loaded);
    EXPECT_EQ(LlamaCppEngine::shared().state().loadedModelPath, std::nullopt);
    QDir(store).removeRecursively();
}

// The controller's cleanup hooks as the application installs them, on the built-in provider over a reduced model:
// the capture's start loads the model with the cleanup prompt, settled chunks long enough start early windows,
// and the next start drops them.
TEST_F(SceneTest, TheDictationsCleanupWarmsAtTheStartAndCleansSettledChunksEarly)
{
    TollvaneApp app;
    app.start();
    app.delegate().waitForBackgroundWork();
    const QString store = BundledLocalModel::defaultStoreRoot();
    QDir(store).removeRecursively();
    ASSERT_FALSE(approad::writeLocalModelPayload(store).isEmpty());
    m_defaults->set(QStringLiteral("cleanupProvider"), QStringLiteral("builtin"));
    m_defaults->set(QStringLiteral("useClaude"), true);
    LocalModelRuntime::shared().unload();
    ASSERT_FALSE(LlamaCppEngine::shared().state().loaded);

    const auto& hooks = DictationController::shared().hooks();
    hooks.resetEarlyCleanup();
    EXPECT_EQ(installedEarlyCleanup(), nullptr);
    hooks.prewarmCleanup({QStringLiteral("Tollvane")}, std::nullopt);
    EXPECT_TRUE(test::waitFor([] { return LlamaCppEngine::shared().state().loaded; }, 30000))
        << "the start warms the built-in model";

    QStringList chunks;
    for (int i = 0; i < 40; ++i)
        chunks << QStringLiteral(
            "so the next thing we talked about was the plan for the spring release and who owns it.");
    hooks.spawnEarlyCleanup(chunks.mid(0, 2));
    ASSERT_NE(installedEarlyCleanup(), nullptr);
    EXPECT_TRUE(installedEarlyCleanup()->earlyCleanup().frozenWindows.isEmpty()) << "too little has settled";
    hooks.spawnEarlyCleanup(chunks);
    EXPECT_EQ(installedEarlyCleanup()->earlyCleanup().provider, QStringLiteral("builtin"));
    EXPECT_FALSE(installedEarlyCleanup()->earlyCleanup().frozenWindows.isEmpty());
    hooks.resetEarlyCleanup();
    EXPECT_EQ(installedEarlyCleanup(), nullptr);
    LocalModelRuntime::shared().unload();
    LlamaCppEngine::shared().state();
    QDir(store).removeRecursively();
    app.delegate().waitForBackgroundWork();
}
