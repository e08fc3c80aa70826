#include "platform/settings/MemoryUserDefaults.h"
#include "platform/settings/UserDefaults.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/tests/VaultFixture.h"
#include "window/host/PageRegistry.h"
#include "window/host/SidePanelRegistry.h"
#include "window/main/views/NotesBrowserView.h"
#include "window/nav/WindowNav.h"

#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// The smallest page a feature adds: a label, shown for the graph route.
class GraphPage : public WindowPage {
public:
    QString id() const override { return QStringLiteral("graph"); }
    QString title() const override { return QStringLiteral("Graph"); }
    QString icon() const override { return QStringLiteral("point.3.connected.trianglepath.dotted"); }
    MainContent::Kind route() const override { return MainContent::Kind::graph; }
    QWidget* createWidget(QWidget* parent) override
    {
        ++made;
        widget = new QLabel(QStringLiteral("the real graph"), parent);
        return widget;
    }
    void willShow() override { ++shown; }

    QWidget* widget = nullptr;
    int made = 0;
    int shown = 0;
};

class TranscriptPanel : public SidePanel {
public:
    QString id() const override { return QStringLiteral("transcript"); }
    QString title() const override { return QStringLiteral("Transcript"); }
    int preferredWidth() const override { return 280; }
    QWidget* createWidget(QWidget* parent) override
    {
        widget = new QLabel(QStringLiteral("transcript"), parent);
        return widget;
    }
    QWidget* widget = nullptr;
};

class WindowHosting : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Defaults of this window's own: tabs an earlier test left open would close at the first change.
        defaults = std::make_shared<MemoryUserDefaults>();
        static std::vector<std::shared_ptr<MemoryUserDefaults>> kept; // stores made on first use keep theirs
        kept.push_back(defaults);
        UserDefaults::setStandard(defaults);
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
        vault.write("Notes.md", "---\ntitle: Notes\n---\nLoose notes\n");
        window = std::make_unique<NotesBrowserView>(ColorScheme::light);
        window->resize(1200, 760);
        window->show();
        ASSERT_TRUE(test::waitFor([&] { return window->lib().docs().size() == 1; }));
    }
    void TearDown() override
    {
        window.reset();
        VaultBrowserModel::waitForFileWork();
        QCoreApplication::processEvents();
        UserDefaults::setStandard(nullptr);
    }

    std::shared_ptr<MemoryUserDefaults> defaults;
    test::FixtureVault vault;
    std::unique_ptr<NotesBrowserView> window;
};

} // namespace

TEST_F(WindowHosting, ARegisteredPageReplacesThePlaceholderAndShowsWhenNavigatedTo)
{
    using Case = WindowNav::Case;
    window->navigate(WindowNav::Nav::of(Case::graph));
    ASSERT_EQ(window->content(), MainContent::Kind::graph);
    auto* placeholder = window->currentPage()->findChild<QLabel*>();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->text(), QStringLiteral("Graph"));

    // Registered while its route is in front: the page takes the placeholder's place at once.
    auto page = std::make_unique<GraphPage>();
    GraphPage* graph = page.get();
    window->pageRegistry().add(std::move(page));
    EXPECT_EQ(window->currentPage(), graph->widget);
    EXPECT_TRUE(graph->widget->isVisible());

    window->navigate(WindowNav::Nav::of(Case::all));
    EXPECT_NE(window->currentPage(), graph->widget);
    window->navigate(WindowNav::Nav::of(Case::graph));
    EXPECT_EQ(window->currentPage(), graph->widget);
    EXPECT_EQ(graph->made, 1);
    EXPECT_GE(graph->shown, 2); // each time it came to the front
}

// A change of the notes is the page's own to follow: it does not come to the front again (a page that resets its
// state when it appears kept losing the user's selection at every save).
TEST_F(WindowHosting, AChangeOfTheNotesDoesNotShowThePageInFrontAgain)
{
    auto page = std::make_unique<GraphPage>();
    GraphPage* graph = page.get();
    window->pageRegistry().add(std::move(page));
    window->navigate(WindowNav::Nav::of(WindowNav::Case::graph));
    ASSERT_EQ(window->currentPage(), graph->widget);
    // What the navigation still sets off (the window's deferred work on a busy machine) lands first.
    int last = -1, steady = 0;
    ASSERT_TRUE(test::waitFor([&] {
        steady = graph->shown == last ? steady + 1 : 0;
        last = graph->shown;
        return steady >= 30;
    }));
    const int shown = graph->shown;
    vault.write("Outside.md", "---\ntitle: Outside\n---\nWritten outside\n");
    window->lib().reload();
    ASSERT_TRUE(test::waitFor([&] { return window->lib().docs().size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(graph->shown, shown);
    EXPECT_EQ(window->currentPage(), graph->widget);
}

TEST_F(WindowHosting, ARegisteredSidePanelShowsAtTheRightOfTheContentOnlyWhileShown)
{
    auto panel = std::make_unique<TranscriptPanel>();
    TranscriptPanel* transcript = panel.get();
    window->sidePanelRegistry().add(std::move(panel));
    ASSERT_NE(transcript->widget, nullptr);
    EXPECT_FALSE(transcript->widget->isVisible());

    window->sidePanelRegistry().setShown(QStringLiteral("transcript"), true);
    ASSERT_TRUE(test::waitFor([&] { return transcript->widget->isVisible() && transcript->widget->width() == 280; }));
    const QPoint panelLeft = transcript->widget->mapTo(window.get(), QPoint(0, 0));
    const QPoint pageRight = window->currentPage()->mapTo(window.get(), QPoint(window->currentPage()->width(), 0));
    EXPECT_GE(panelLeft.x(), pageRight.x());
    EXPECT_EQ(panelLeft.x() + 280, window->width());

    window->sidePanelRegistry().setShown(QStringLiteral("transcript"), false);
    EXPECT_FALSE(transcript->widget->isVisible());
}
