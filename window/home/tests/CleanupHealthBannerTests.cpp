#include "foundation/OffMainThread.h"
#include "cleanup/CleanupHealthModel.h"
#include "cleanup/CleanupProviderStatus.h"
#include "design/views/BrandButton.h"
#include "platform/notify/MemoryDesktopNotifications.h"
#include "testing/TestEnv.h"
#include "window/home/views/CleanupHealthBanner.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QThreadPool>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tollvane;
using P = CleanupHealth::Provider;
using Outcome = CleanupHealthRetry::ProbeOutcome;

namespace {

// The banner on a health model whose signals the test sets, in a column as the Home page holds it.
class CleanupHealthBannerTest : public ::testing::Test {
protected:
    void SetUp() override { DesktopNotifications::setShared(m_notices); }
    void TearDown() override
    {
        CleanupHealthRetry::setProbe({});
        DesktopNotifications::setShared(nullptr);
    }

    void show()
    {
        m_page.reset();
        m_model = std::make_unique<CleanupHealthModel>(
            CleanupHealthModel::Sources {[this] { return useClaude; }, [this] { return provider; },
                [] { return false; }, [] { return false; }, [] { return std::nullopt; },
                [this] { return openRouterKey; }},
            m_status);
        settle();
        m_page = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(m_page.get());
        m_banner = new CleanupHealthBanner(*m_model, ColorScheme::light, m_page.get());
        column->addWidget(m_banner);
        column->addStretch(1);
        m_page->resize(800, 400);
        m_page->show();
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            tollvane::OffMainThread::waitingPool().waitForDone(); // the key read
            QCoreApplication::processEvents();
        }
    }
    QString label() const { return m_banner->actionButton()->text(); }

    bool useClaude = true;
    QString provider = QStringLiteral("claude");
    QString openRouterKey;
    CleanupProviderStatus m_status;
    std::shared_ptr<MemoryDesktopNotifications> m_notices = std::make_shared<MemoryDesktopNotifications>();
    std::unique_ptr<CleanupHealthModel> m_model;
    std::unique_ptr<QWidget> m_page;
    CleanupHealthBanner* m_banner = nullptr;
};

} // namespace

TEST_F(CleanupHealthBannerTest, ShowsEachStatesMessageAndActionAndNothingAtAllWhenHealthy)
{
    struct Case {
        const char* name;
        bool useClaude;
        const char* provider;
        bool unreachable;
        const char* message; // empty: no banner
        const char* action; // empty: no button
    };
    const Case cases[] = {
        {"ok", true, "claude", false, "", ""},
        {"disabled", false, "claude", false,
            "Tidying up is off: turn it on in Settings if you want your dictation tidied up.", ""},
        {"dead, no OpenRouter key", true, "openrouter", false,
            "Tidying up is off: add your OpenRouter API key in Settings to turn it back on.", "Open Settings"},
        {"degraded, Ollama unreachable", true, "ollama", true, "Tidying up degraded: Ollama isn't responding.",
            "Retry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useClaude = c.useClaude;
        provider = QString::fromLatin1(c.provider);
        m_status.report(provider, c.unreachable);
        show();
        const bool shown = *c.message != '\0';
        EXPECT_EQ(m_banner->isVisible(), shown);
        if (!shown)
            continue; // hidden in the column: it takes no room

        EXPECT_EQ(m_banner->messageLabel()->text(), QString::fromUtf8(c.message));
        EXPECT_EQ(m_banner->actionButton()->isVisible(), *c.action != '\0');
        if (*c.action) {
            EXPECT_EQ(label(), QString::fromUtf8(c.action));
        }
    }
}

TEST_F(CleanupHealthBannerTest, RetryPressedTwiceProbesOnceAndSaysRetryingUntilTheAnswer)
{
    provider = QStringLiteral("ollama");
    m_status.report(provider, true);
    int probes = 0;
    std::function<void(Outcome)> answer;
    CleanupHealthRetry::setProbe([&](P asked, std::function<void(Outcome)> done) {
        EXPECT_EQ(asked, P::ollama);
        ++probes;
        answer = std::move(done);
    });
    show();
    m_banner->actionButton()->click();
    m_banner->actionButton()->click();
    settle();
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(label(), QStringLiteral("Retrying…"));
    EXPECT_TRUE(m_banner->actionButton()->isBusy());
    EXPECT_FALSE(m_banner->actionButton()->isEnabled());

    ASSERT_TRUE(answer);
    answer(Outcome::unreachable);
    settle();
    EXPECT_EQ(m_model->probeState(), CleanupHealthRetry::ProbeState::idleFailed);
    EXPECT_TRUE(m_banner->isVisible());
    EXPECT_EQ(label(), QStringLiteral("Retry"));
    EXPECT_TRUE(m_banner->actionButton()->isEnabled());

    // The provider answers the next time: the banner goes.
    m_banner->actionButton()->click();
    settle();
    ASSERT_EQ(probes, 2);
    answer(Outcome::reachable);
    settle();
    EXPECT_EQ(m_model->state(), CleanupHealth::State::ok());
    EXPECT_FALSE(m_banner->isVisible());
}

TEST_F(CleanupHealthBannerTest, RetryWithNoProbeInstalledStaysDegraded)
{
    provider = QStringLiteral("ollama");
    m_status.report(provider, true);
    show();
    m_banner->actionButton()->click();
    settle();
    EXPECT_EQ(m_model->probeState(), CleanupHealthRetry::ProbeState::idleFailed);
    EXPECT_EQ(m_status.degradedProvider(), std::optional<QString>(QStringLiteral("ollama")));
    EXPECT_TRUE(m_banner->isVisible());
    EXPECT_EQ(label(), QStringLiteral("Retry"));
}

TEST_F(CleanupHealthBannerTest, OpenSettingsAsksTheWindowAndProbesNothing)
{
    provider = QStringLiteral("openrouter");
    int probes = 0;
    CleanupHealthRetry::setProbe([&](P, std::function<void(Outcome)> done) {
        ++probes;
        done(Outcome::reachable);
    });
    show();
    QSignalSpy asked(m_banner, &CleanupHealthBanner::openSettingsRequested);
    m_banner->actionButton()->click();
    settle();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(probes, 0);
}

TEST_F(CleanupHealthBannerTest, AMessageOnTwoLinesBreaksNearItsMiddleNotBeforeItsLastWord)
{
    provider = QStringLiteral("openrouter");
    show();
    QLabel* message = m_banner->messageLabel();
    const QFontMetrics metrics(message->font());
    const int textWidth = metrics.horizontalAdvance(message->text());
    // Narrowed until the message no longer fits on one line: the first width that wraps it leaves one word over.
    int pageWidth = 1200;
    while (pageWidth > 300 && message->width() >= textWidth) {
        pageWidth -= 4;
        m_page->resize(pageWidth, 400);
        settle();
    }
    ASSERT_LT(message->width(), textWidth);
    const int wrapWidth = message->width() - message->contentsMargins().right();
    EXPECT_LT(wrapWidth, textWidth * 0.6) << wrapWidth << " of " << textWidth;
    EXPECT_GE(wrapWidth, textWidth / 2);
    EXPECT_EQ(message->height(), message->heightForWidth(message->width()));
    EXPECT_LE(message->height(), 2 * metrics.lineSpacing() + 4);
}
