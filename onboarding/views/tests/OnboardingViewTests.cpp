// The flow's window content driven as a user would: its frame, the provider cards with their blocks, the vault
// field and the account form.
#include "design/Brand.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/views/OnboardingChrome.h"
#include "onboarding/views/OnboardingView.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// An account signed in by the test, the keyring's notice set by it too.
class SignedInAccount final : public AccountService {
public:
    bool isSignedIn() const override { return m_in; }
    Phase phase() const override { return m_in ? Phase::signedIn : Phase::idle; }
    std::optional<QString> email() const override { return QStringLiteral("ana@example.org"); }
    std::optional<QString> lastError() const override { return std::nullopt; }
    std::optional<QString> lastSignInMethod() const override { return QStringLiteral("magic_link"); }
    std::optional<QString> sessionNotKeptNotice() const override { return m_in ? notKept : std::nullopt; }
    void sendMagicLink(const QString&) override {}
    void signInWithGoogle() override {}
    void resetInFlightPhase() override {}
    void recordTosAcceptance(const QDateTime&, const QString&, std::function<void(bool)> done) override { done(false); }
    void signIn()
    {
        m_in = true;
        emit changed();
    }
    std::optional<QString> notKept;

private:
    bool m_in = false;
};

class OnboardingViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(defaults);
        open(ColorScheme::light);
    }
    // A flow over the fixture's facts and its view at the first page; again where a test changed the facts.
    void open(ColorScheme scheme)
    {
        view.reset();
        flow.reset();
        OnboardingFlow::Environment env;
        env.auth = auth;
        env.bundledLocalAvailable = [this] { return localModel; };
        env.resolveClaude = [] { return std::optional<QString>(); };
        env.permissions = [this](std::function<void(PermissionFacts)> done) {
            done({true, {}, keysReachUs, {}, talk});
        };
        env.capture = [](const AnalyticsEvent&) {};
        flow = std::make_unique<OnboardingFlow>(std::move(env));
        OnboardingPageHooks hooks;
        hooks.chooseFolder = [this](QWidget*, const QString& startIn) {
            choserStart = startIn;
            return chosen;
        };
        view = std::make_unique<OnboardingView>(*flow, scheme, hooks);
        view->resize(1000, 660);
        view->show();
        settle();
    }
    void TearDown() override
    {
        view.reset();
        flow.reset();
        UserDefaults::setStandard(nullptr);
    }
    void settle()
    {
        test::waitFor([] { return false; }, 60);
    }
    template<typename T> T* find(const QString& name) const { return view->findChild<T*>(name); }
    TalkWays talk {QStringLiteral("Right Alt"), QStringLiteral("Ctrl+Alt+Y")};
    bool keysReachUs = true;
    QStringList texts() const
    {
        QStringList out;
        for (QLabel* label : view->page()->findChildren<QLabel*>())
            if (label->isVisibleTo(view.get()))
                out << label->text();
        return out;
    }
    void press()
    {
        QTest::mouseClick(view->primaryButton(), Qt::LeftButton);
        settle();
    }
    // With a vault folder set, on through the steps to the account form.
    void toTheAccountStep()
    {
        flow->editVaultFolderPath(test::makeTempDir(QStringLiteral("v")));
        for (int i = 0; i < 4; ++i)
            press();
    }
    void goOnWithoutAnAccount()
    {
        QTest::mouseClick(find<QPushButton>(QStringLiteral("continueWithoutAccount")), Qt::LeftButton);
        settle();
    }

    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    NoAccountService account;
    AccountService* auth = &account;
    bool localModel = false;
    std::optional<QString> chosen;
    QString choserStart;
    std::unique_ptr<OnboardingFlow> flow;
    std::unique_ptr<OnboardingView> view;
};

} // namespace

TEST_F(OnboardingViewTest, AFirstLaunchShowsWelcomeWithSixDotsTheFirstYellowAndNoBack)
{
    EXPECT_EQ(view->dots()->count(), 6);
    EXPECT_EQ(view->dots()->current(), 0);
    EXPECT_FALSE(view->backButton()->isVisible());
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Let's go"));
    EXPECT_TRUE(view->primaryButton()->hasArrow());
    EXPECT_TRUE(view->primaryButton()->isEnabled());
    EXPECT_TRUE(texts().contains(QStringLiteral("Meet Tollvane")));
    press();
    EXPECT_EQ(view->page()->objectName(), QStringLiteral("onboarding.provision_ai"));
    EXPECT_EQ(view->dots()->current(), 1);
    EXPECT_TRUE(view->backButton()->isVisible());
}

TEST_F(OnboardingViewTest, ACardClickShowsItsBlockInLinuxWordsAndGatesNext)
{
    localModel = true;
    press();
    ASSERT_NE(find<OnboardingCard>(QStringLiteral("providerCard.builtin")), nullptr);
    EXPECT_TRUE(texts().contains(QStringLiteral("The bundled model is ready on this computer.")));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("skipCleanup"))->isVisible());
    EXPECT_TRUE(view->primaryButton()->isEnabled());

    QTest::mouseClick(find<OnboardingCard>(QStringLiteral("providerCard.claude")), Qt::LeftButton);
    settle();
    EXPECT_EQ(defaults->string(QStringLiteral("cleanupProvider")), QStringLiteral("claude"));
    EXPECT_TRUE(texts().contains(QStringLiteral("Claude Code not found on this computer")));
    EXPECT_NE(find<QPushButton>(QStringLiteral("checkClaudeAgain")), nullptr);
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("skipCleanup"))->isVisible());
    EXPECT_FALSE(view->primaryButton()->isEnabled());

    QTest::mouseClick(find<OnboardingCard>(QStringLiteral("providerCard.chatgpt")), Qt::LeftButton);
    settle();
    EXPECT_NE(find<QPushButton>(QStringLiteral("useExistingCodexLogin")), nullptr);
}

TEST_F(OnboardingViewTest, TheVaultStepSaysWhyNextWaitsAndOffersToCreateATypedFolder)
{
    const QString home = QDir::homePath();
    const QString parent = test::makeTempDir(QStringLiteral("typed"));
    ASSERT_TRUE(parent.startsWith(home + QLatin1Char('/')));
    press();
    press();
    ASSERT_EQ(view->page()->objectName(), QStringLiteral("onboarding.vault"));
    auto* field = find<QLineEdit>(QStringLiteral("vaultFolderField"));
    auto* hint = find<QLabel>(QStringLiteral("vaultFolderHint"));
    auto* create = find<QPushButton>(QStringLiteral("createVaultFolder"));
    ASSERT_TRUE(field && hint && create);
    EXPECT_FALSE(field->placeholderText().contains(QLatin1Char('/'))) << "the prompt reads as no folder";
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    EXPECT_TRUE(hint->isVisible()) << "a blank field says why Next waits";
    EXPECT_FALSE(create->isVisible());

    // A folder typed with "~" is stored absolute and, missing, offered rather than refused.
    const QString typed = QLatin1Char('~') + parent.mid(home.size()) + QStringLiteral("/Notes");
    QTest::keyClicks(field, typed);
    settle();
    EXPECT_EQ(field->text(), typed) << "the field keeps what was typed";
    EXPECT_EQ(defaults->string(QStringLiteral("vaultFolderPath")), parent + QStringLiteral("/Notes"));
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(create->isVisible());
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    QTest::mouseClick(create, Qt::LeftButton);
    settle();
    EXPECT_TRUE(QFileInfo(parent + QStringLiteral("/Notes")).isDir());
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/~"))) << "no folder named ~";
    EXPECT_FALSE(hint->isVisible());
    EXPECT_FALSE(create->isVisible());
    EXPECT_TRUE(view->primaryButton()->isEnabled());

    // Choose… opens in the typed folder once it exists, else in the home folder, never the working folder.
    auto* choose = find<QPushButton>(QStringLiteral("chooseVaultFolder"));
    ASSERT_NE(choose, nullptr);
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(choserStart, parent + QStringLiteral("/Notes"));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("/no/such/place"));
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(choserStart, home);
}

TEST_F(OnboardingViewTest, TheAccountFormIsLockedUntilTheTermsAreTickedAndOffersToGoOnWithout)
{
    toTheAccountStep();
    ASSERT_EQ(view->page()->objectName(), QStringLiteral("onboarding.account"));
    auto* send = find<QAbstractButton>(QStringLiteral("sendMagicLink"));
    auto* google = find<QAbstractButton>(QStringLiteral("signInWithGoogle"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("accountEmail")), QStringLiteral("you@example.com"));
    settle();
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(google->isEnabled());
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    find<QCheckBox>(QStringLiteral("tosAccepted"))->setChecked(true);
    settle();
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(google->isEnabled());
    EXPECT_TRUE(
        texts().contains(QStringLiteral("Tollvane Cloud needs an account, so going on without one turns cleanup "
                                        "off. You can pick another provider in Settings.")));
    goOnWithoutAnAccount();
    EXPECT_EQ(view->page()->objectName(), QStringLiteral("onboarding.done"));
    EXPECT_NE(find<QLabel>(QStringLiteral("cleanupOffNote")), nullptr);
    // Beside the note that cleanup is off, no card promises a tidy-up.
    EXPECT_FALSE(texts().contains(QStringLiteral("Tollvane cleans it up and pastes")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Tollvane pastes it")));
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Start dictating"));
    EXPECT_TRUE(texts().contains(QStringLiteral("Hold Right Alt, or press Ctrl+Alt+Y")));
}

// Signed in where the keyring would not keep the sign-in, the step says it lasts until the application quits.
TEST_F(OnboardingViewTest, TheAccountStepSaysWhenTheSignInLastsOnlyUntilQuit)
{
    SignedInAccount signedIn;
    auth = &signedIn;
    open(ColorScheme::light);
    toTheAccountStep();
    ASSERT_EQ(view->page()->objectName(), QStringLiteral("onboarding.account"));
    auto* line = find<QLabel>(QStringLiteral("accountNotKept"));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible());
    const QString notice = QStringLiteral("You're signed in until Tollvane quits: the keyring is locked.");
    signedIn.notKept = notice;
    signedIn.signIn();
    settle();
    EXPECT_TRUE(find<QWidget>(QStringLiteral("accountSignedIn"))->isVisible());
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), notice);
    view.reset();
    flow.reset();
    auth = &account;
}

// On a desktop that keeps keys from applications the last page named Right Alt and Ctrl+Alt+Y, which start
// nothing there: it says to bind the command instead.
TEST_F(OnboardingViewTest, TheDonePageNamesOnlyTheKeysThisSessionHas)
{
    talk = {};
    keysReachUs = false;
    open(ColorScheme::light);
    toTheAccountStep();
    goOnWithoutAnAccount();
    ASSERT_EQ(view->page()->objectName(), QStringLiteral("onboarding.done"));
    const QString said = find<QLabel>(QStringLiteral("talkWaysTitle"))->text() + QLatin1Char(' ')
        + find<QLabel>(QStringLiteral("talkWaysSubtitle"))->text();
    EXPECT_FALSE(said.contains(QStringLiteral("Right Alt")) || said.contains(QStringLiteral("Ctrl+Alt+Y")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("tollvane --dictation toggle"))) << said.toStdString();
}

// The column is 520 by 620 where its page fits; the last page, with its four cards and the longest note under
// them, wraps onto more lines than that holds, so the column grows to it and reads whole in a window of its size
// instead of behind a scroll bar.
TEST_F(OnboardingViewTest, TheDonePageReadsWholeInAWindowOfItsColumnWithoutAScrollBar)
{
    auto* scroll = find<QScrollArea>(QStringLiteral("onboardingScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(view->columnHeight(), OnboardingView::baseColumnHeight);
    int grownTo = 0;
    QObject::connect(view.get(), &OnboardingView::columnHeightChanged, [&](int height) { grownTo = height; });
    toTheAccountStep();
    goOnWithoutAnAccount();
    ASSERT_EQ(view->page()->objectName(), QStringLiteral("onboarding.done"));
    ASSERT_NE(find<QLabel>(QStringLiteral("cleanupOffNote")), nullptr);
    EXPECT_EQ(grownTo, view->columnHeight());
    view->resize(OnboardingView::columnWidth, view->columnHeight());
    settle();
    EXPECT_EQ(find<QWidget>(QStringLiteral("onboardingColumn"))->height(), view->columnHeight());
    for (QLabel* label : view->page()->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Getting your voice model ready\u2026")) {
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << "on one line, whole";
        }
    }
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible())
        << "page " << scroll->widget()->heightForWidth(scroll->viewport()->width()) << " in "
        << scroll->viewport()->height();
}

// The toolkit's link blue is unreadable on the dark page: the links take the page's link colour.
TEST_F(OnboardingViewTest, InDarkTheClaudeInstallLinkIsDrawnInTheDarkLinkColour)
{
    open(ColorScheme::dark);
    press();
    QTest::mouseClick(find<OnboardingCard>(QStringLiteral("providerCard.claude")), Qt::LeftButton);
    settle();
    QLabel* link = nullptr;
    for (QLabel* label : view->page()->findChildren<QLabel*>())
        if (label->isVisibleTo(view.get()) && label->text().contains(QStringLiteral("Get Claude Code")))
            link = label;
    ASSERT_NE(link, nullptr);
    const QImage shot = link->grab().toImage();
    const QColor sky = Brand::sky();
    int nearest = 1000;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            nearest = std::min(nearest,
                std::abs(c.red() - sky.red()) + std::abs(c.green() - sky.green()) + std::abs(c.blue() - sky.blue()));
        }
    EXPECT_LT(nearest, 60) << "no pixel of the link is near the dark link colour";
}
