#include "graph/GraphIndexController.h"
#include "graph/GraphLayoutCache.h"
#include "graph/views/GraphLegendView.h"
#include "graph/views/GraphSceneView.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

void writeNote(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A vault of two linked notes with a tag, and a far pair linked to each other.
class GraphScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = test::makeTempDir(QStringLiteral("vault"));
        writeNote(root + "/Alpha.md", "---\ntitle: Alpha\ntags: [garden]\n---\nSee [[Beta]]\n");
        writeNote(root + "/Beta.md", "---\ntitle: Beta\ntags: [garden]\n---\nBack to [[Alpha]]\n");
        writeNote(root + "/Gamma.md", "---\ntitle: Gamma\n---\nOver to [[Delta]]\n");
        writeNote(root + "/Delta.md", "---\ntitle: Delta\n---\nAlone with Gamma\n");
        for (const char* key : {PrefsKey::graphFilterDefaultsReset, PrefsKey::graphShowTags})
            Prefs::d().remove(QLatin1String(key));
        GraphLayoutCache::shared().clear();
        controller = std::make_unique<GraphIndexController>([this] { return std::optional<QString>(root); });
        controller->start();
        ASSERT_TRUE(test::waitFor([&] { return controller->currentGraph().has_value(); }, 20000));
    }

    std::unique_ptr<GraphSceneView> makeView()
    {
        GraphSceneView::Inputs inputs;
        inputs.onOpenNote = [this](const QString& path) { opened << path; };
        inputs.docs = [this] {
            VaultDocs docs;
            for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"}) {
                VaultDoc d;
                d.path = root + u'/' + QLatin1String(name) + QStringLiteral(".md");
                docs << d;
            }
            return docs;
        };
        inputs.vaultRoot = [this] { return std::optional<QString>(root); };
        inputs.lockState = [] { return vaultcrypto::VaultLockState::plaintext(); };
        auto view = std::make_unique<GraphSceneView>(ColorScheme::light, *controller, inputs);
        view->resize(800, 600);
        view->show();
        return view;
    }

    QPoint at(GraphSceneView& view, const QString& label)
    {
        for (const auto& n : view.nodesOnScreen())
            if (n.label == label)
                return n.center.toPoint();
        ADD_FAILURE() << "no node " << label.toStdString();
        return {};
    }

    QString idOf(GraphSceneView& view, const QString& label)
    {
        for (const auto& n : view.nodesOnScreen())
            if (n.label == label)
                return n.id;
        return {};
    }

    QString root;
    std::unique_ptr<GraphIndexController> controller;
    QStringList opened;
};

} // namespace

TEST_F(GraphScene, SettlesPersistsAndWarmStartsTheSameLayout)
{
    auto view = makeView();
    ASSERT_TRUE(test::waitFor([&] { return view->isSettled() && !view->taskRunning(); }, 30000));
    EXPECT_EQ(view->graph()->nodes.size(), 4); // the tag is off by default
    ASSERT_TRUE(QFile::exists(GraphLayoutSidecar::path(root)));
    const ForceLayout::Positions settled = view->layoutState().positions;
    view.reset();

    // A new process: the cache knows nothing; the file gives the same picture with no run.
    GraphLayoutCache::shared().clear();
    auto again = makeView();
    EXPECT_FALSE(again->taskRunning());
    EXPECT_TRUE(again->isSettled());
    for (auto it = settled.cbegin(); it != settled.cend(); ++it) {
        EXPECT_NEAR(again->layoutState().positions.value(it.key()).x, it->x, 1e-9);
        EXPECT_NEAR(again->layoutState().positions.value(it.key()).y, it->y, 1e-9);
    }
}

TEST_F(GraphScene, APressCutsTheRunShortAndAClickOpensTheNoteAndResumesIt)
{
    auto view = makeView();
    ASSERT_TRUE(view->taskRunning());
    const QPoint alpha = at(*view, QStringLiteral("Alpha"));
    QTest::mousePress(view.get(), Qt::LeftButton, {}, alpha);
    EXPECT_FALSE(view->isSettled());
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, alpha + QPoint(1, 1));
    EXPECT_EQ(opened, QStringList {root + QStringLiteral("/Alpha.md")});
    EXPECT_TRUE(view->taskRunning()); // the run goes on
    // Until it ends the layout it published is no hit.
    EXPECT_FALSE(GraphLayoutCache::shared().finished());
    ASSERT_TRUE(test::waitFor([&] { return view->isSettled() && !view->taskRunning(); }, 30000));
    EXPECT_TRUE(GraphLayoutCache::shared().finished());
}

TEST_F(GraphScene, DraggingANoteMovesItsNeighbourAndNotAFarNode)
{
    auto view = makeView();
    ASSERT_TRUE(test::waitFor([&] { return view->isSettled() && !view->taskRunning(); }, 30000));
    const QString beta = idOf(*view, QStringLiteral("Beta")), gamma = idOf(*view, QStringLiteral("Gamma"));
    const ForceLayout::Positions before = view->layoutState().positions;
    const QPoint alpha = at(*view, QStringLiteral("Alpha"));
    QTest::mousePress(view.get(), Qt::LeftButton, {}, alpha);
    for (int i = 1; i <= 10; ++i) {
        QMouseEvent move(QEvent::MouseMove, alpha + QPoint(i * 12, i * 6), view->mapToGlobal(alpha + QPoint(i * 12, i * 6)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &move);
        test::waitFor([] { return false; }, 20);
    }
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, alpha + QPoint(120, 60));
    ASSERT_TRUE(test::waitFor([&] { return view->isSettled() && !view->taskRunning(); }, 10000));
    EXPECT_NE(view->layoutState().positions.value(beta), before.value(beta));
    EXPECT_EQ(view->layoutState().positions.value(gamma), before.value(gamma));
    EXPECT_TRUE(opened.isEmpty());

    // A new process finds the notes where the drag left them.
    const ForceLayout::Positions dragged = view->layoutState().positions;
    view.reset();
    GraphLayoutCache::shared().clear();
    auto again = makeView();
    EXPECT_TRUE(again->isSettled());
    for (auto it = dragged.cbegin(); it != dragged.cend(); ++it) {
        EXPECT_NEAR(again->layoutState().positions.value(it.key()).x, it->x, 1e-9) << it.key().toStdString();
        EXPECT_NEAR(again->layoutState().positions.value(it.key()).y, it->y, 1e-9) << it.key().toStdString();
    }
}

TEST_F(GraphScene, ZoomsByPinchAndCtrlWheelWithinItsRange)
{
    auto view = makeView();
    const double start = view->viewport().zoom;
    QWheelEvent wheel(QPointF(400, 300), view->mapToGlobal(QPointF(400, 300)), {}, QPoint(0, 120), Qt::NoButton,
        Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    EXPECT_GT(view->viewport().zoom, start);
    const auto pinch = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(400, 300), QPointF(400, 300),
            view->mapToGlobal(QPointF(400, 300)), value, QPointF());
        QApplication::sendEvent(view.get(), &e);
    };
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, 9); // ten times
    EXPECT_EQ(view->viewport().zoom, 4);
    pinch(Qt::EndNativeGesture, 0);
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, -0.99);
    EXPECT_EQ(view->viewport().zoom, 0.2);
}

TEST_F(GraphScene, TheLegendsTagsRowAddsTheTagAndStaysOn)
{
    auto view = makeView();
    auto* tags = view->legend()->findChild<QAbstractButton*>(QStringLiteral("graphLegend.tag"));
    auto* notes = view->legend()->findChild<QAbstractButton*>(QStringLiteral("graphLegend.document"));
    ASSERT_TRUE(tags && notes);
    QTest::mouseClick(notes, Qt::LeftButton);
    EXPECT_FALSE(Prefs::d().contains(QLatin1String(PrefsKey::graphShowTags)) && Prefs::graphShowTags());
    QTest::mouseClick(tags, Qt::LeftButton);
    EXPECT_TRUE(Prefs::graphShowTags());
    EXPECT_TRUE(tags->isChecked());
    EXPECT_EQ(view->graph()->nodes.size(), 5);
    auto other = makeView(); // a view made later reads the switch
    EXPECT_TRUE(other->enabledKinds().contains(GraphSceneModel::GraphNodeRole::tag));
}
