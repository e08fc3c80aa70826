#include "window/host/PageRegistry.h"
#include "window/host/PlaceholderPage.h"
#include "window/host/SidePanelRegistry.h"
#include "window/host/WindowOverlayRegistry.h"

#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

class TestPage : public WindowPage {
public:
    TestPage(QString id, MainContent::Kind route)
        : m_id(std::move(id))
        , m_route(route)
    {
    }
    QString id() const override { return m_id; }
    QString title() const override { return m_id; }
    QString icon() const override { return QStringLiteral("doc"); }
    MainContent::Kind route() const override { return m_route; }
    QWidget* createWidget(QWidget* parent) override { return new QWidget(parent); }

private:
    QString m_id;
    MainContent::Kind m_route;
};

class TestPanel : public SidePanel {
public:
    explicit TestPanel(QString id)
        : m_id(std::move(id))
    {
    }
    QString id() const override { return m_id; }
    QString title() const override { return m_id; }
    QWidget* createWidget(QWidget* parent) override { return new QWidget(parent); }

private:
    QString m_id;
};

class TestOverlay : public WindowOverlay {
public:
    explicit TestOverlay(QString id)
        : m_id(std::move(id))
    {
    }
    QString id() const override { return m_id; }
    QWidget* createWidget(QWidget* parent) override
    {
        auto* w = new QWidget(parent);
        w->hide();
        return w;
    }

private:
    QString m_id;
};

} // namespace

TEST(PageRegistry, APageRegisteredForATakenRouteReplacesTheOldOneAndKeepsItAliveThroughTheSignal)
{
    PageRegistry registry;
    PlaceholderPage::registerAll(registry, [] { return QStringLiteral("Graph"); });
    WindowPage* placeholder = registry.pageFor(MainContent::Kind::graph);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->id(), QStringLiteral("graph"));
    const size_t count = registry.pages().size();

    QString replacedId;
    QObject::connect(&registry, &PageRegistry::pageReplaced, [&](MainContent::Kind route, WindowPage* replaced) {
        EXPECT_EQ(route, MainContent::Kind::graph);
        ASSERT_NE(replaced, nullptr);
        replacedId = replaced->id();
    });
    registry.add(std::make_unique<TestPage>(QStringLiteral("realGraph"), MainContent::Kind::graph));
    EXPECT_EQ(replacedId, QStringLiteral("graph"));
    EXPECT_EQ(registry.pageFor(MainContent::Kind::graph)->id(), QStringLiteral("realGraph"));
    EXPECT_EQ(registry.page(QStringLiteral("graph")), nullptr);
    EXPECT_EQ(registry.pages().size(), count);
}

TEST(PageRegistry, PlaceholdersCoverThePagesStillToComeAndShowTheNavigationTitle)
{
    PageRegistry registry;
    QString shown = QStringLiteral("Ask");
    PlaceholderPage::registerAll(registry, [&] { return shown; });
    using K = MainContent::Kind;
    for (K route : {K::dashboard, K::chat, K::actionItems, K::graph, K::secondBrain, K::help, K::settings})
        EXPECT_NE(registry.pageFor(route), nullptr) << int(route);
    for (K route : {K::notesList, K::notePage, K::composer, K::tag, K::phoneNotes, K::noVault, K::emptyVault})
        EXPECT_EQ(registry.pageFor(route), nullptr) << int(route);

    WindowPage* home = registry.pageFor(K::dashboard);
    QWidget parent;
    QWidget* widget = home->createWidget(&parent);
    home->willShow();
    auto* label = widget->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Ask"));
    shown = QStringLiteral("Home");
    home->willShow();
    EXPECT_EQ(label->text(), QStringLiteral("Home"));
}

TEST(SidePanelRegistry, ShowsHidesAndReplacesPanelsById)
{
    SidePanelRegistry registry;
    QSignalSpy shown(&registry, &SidePanelRegistry::shownChanged);
    registry.add(std::make_unique<TestPanel>(QStringLiteral("copilot")));
    registry.add(std::make_unique<TestPanel>(QStringLiteral("transcript")));
    EXPECT_FALSE(registry.isShown(QStringLiteral("copilot")));

    registry.toggle(QStringLiteral("copilot"));
    registry.setShown(QStringLiteral("copilot"), true); // already shown: no second signal
    registry.setShown(QStringLiteral("missing"), true);
    EXPECT_TRUE(registry.isShown(QStringLiteral("copilot")));
    EXPECT_FALSE(registry.isShown(QStringLiteral("missing")));
    ASSERT_EQ(shown.count(), 1);

    SidePanel* replaced = nullptr;
    QObject::connect(&registry, &SidePanelRegistry::panelAdded, [&](SidePanel*, SidePanel* old) { replaced = old; });
    SidePanel* first = registry.panel(QStringLiteral("copilot"));
    registry.add(std::make_unique<TestPanel>(QStringLiteral("copilot")));
    EXPECT_EQ(replaced, first);
    EXPECT_FALSE(registry.isShown(QStringLiteral("copilot")));
    ASSERT_EQ(registry.panels().size(), 2u);
    EXPECT_EQ(registry.panels().front()->id(), QStringLiteral("copilot"));
}

TEST(WindowOverlayRegistry, OverlaysCoverTheWindowAndOneThatShowsLiesAboveEverything)
{
    QWidget window;
    window.resize(800, 600);
    WindowOverlayRegistry registry;
    registry.add(std::make_unique<TestOverlay>(QStringLiteral("create")));
    WindowOverlayLayer layer(registry, window);
    registry.add(std::make_unique<TestOverlay>(QStringLiteral("review")));
    QWidget* create = layer.widget(QStringLiteral("create"));
    QWidget* review = layer.widget(QStringLiteral("review"));
    ASSERT_NE(create, nullptr) << "registered before the layer";
    ASSERT_NE(review, nullptr) << "registered after it";
    EXPECT_EQ(create->parentWidget(), &window);
    window.resize(1000, 700);
    window.show();
    EXPECT_EQ(review->geometry(), window.rect());

    auto* page = new QWidget(&window); // a page made later lies above the overlays until one shows
    page->show();
    create->show();
    EXPECT_EQ(window.childAt(10, 10), create);

    WindowOverlay* first = registry.overlay(QStringLiteral("review"));
    WindowOverlay* replaced = nullptr;
    QObject::connect(
        &registry, &WindowOverlayRegistry::overlayAdded, [&](WindowOverlay*, WindowOverlay* old) { replaced = old; });
    registry.add(std::make_unique<TestOverlay>(QStringLiteral("review")));
    EXPECT_EQ(replaced, first);
    EXPECT_EQ(registry.overlays().size(), 2u);
    EXPECT_NE(layer.widget(QStringLiteral("review")), nullptr);
}
