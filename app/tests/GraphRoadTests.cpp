// The graph page on the notes road, in the real program on a private X server: the sidebar's Graph opens it over a
// vault of linked notes with a tag and a person; it settles and writes its layout beside the notes; a relaunch
// restores the same picture without a run; the legend's Tags row adds the tag ring; dragging a note pulls its
// neighbour and leaves a far note; a click on a note opens it. Driven through XTest; read from outside.
#include "app/tests/VaultRoadFixture.h"
#include "graph/GraphLayoutCache.h"

#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;

namespace {

class GraphRoad : public VaultRoadFixture {
protected:
    void SetUp() override
    {
        startDesk();
        vault = test::makeTempDir(QStringLiteral("vault"));
        ASSERT_TRUE(writeText(vault + "/Alpha.md", "---\ntitle: Alpha\ntags: [garden]\npeople: [Ada]\n---\nSee [[Beta]]\n"));
        ASSERT_TRUE(writeText(vault + "/Beta.md", "---\ntitle: Beta\ntags: [garden]\n---\nBack to [[Alpha]]\n"));
        ASSERT_TRUE(writeText(vault + "/Gamma.md", "---\ntitle: Gamma\n---\nOver to [[Delta]]\n"));
        ASSERT_TRUE(writeText(vault + "/Delta.md", "---\ntitle: Delta\n---\nThe far pair\n"));
    }

    void launch()
    {
        launchWith(QJsonObject {{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true}});
        ASSERT_TRUE(app->waitUntilShown()) << app->log().toStdString();
    }
    void openGraph()
    {
        const auto row = app->waitSettled(
            [](const Shown& s) { return s.kind == QLatin1String("item") && s.text == QLatin1String("Graph"); }, uiBudget(20000));
        ASSERT_TRUE(row) << app->dump();
        desk->click(row->center());
    }
    static std::function<bool(const Shown&)> node(const QString& label)
    {
        return [label](const Shown& s) { return s.kind == QLatin1String("graphNode") && s.name == label; };
    }
    std::optional<Shown> settledNode(const QString& label)
    {
        return app->waitShown([&](const Shown& s) { return node(label)(s) && s.has(QStringLiteral("settled")); },
            uiBudget(30000));
    }
    bool logged(const QString& text)
    {
        return test::waitFor([&] { return app->log().contains(text); }, uiBudget(30000));
    }
    QMap<QString, QPointF> sidecarPositions()
    {
        QMap<QString, QPointF> out;
        const auto sidecar = GraphLayoutSidecar::fromJson(readText(GraphLayoutSidecar::path(vault)).toUtf8());
        if (sidecar)
            for (qsizetype i = 0; i < sidecar->ids.size() && i < sidecar->xs.size() && i < sidecar->ys.size(); ++i)
                out.insert(sidecar->ids.at(i), QPointF(sidecar->xs.at(i), sidecar->ys.at(i)));
        return out;
    }

    QString vault;
};

} // namespace

TEST_F(GraphRoad, SettlesRemembersFiltersDragsAndOpensNotes)
{
    launch();
    openGraph();
    ASSERT_TRUE(settledNode(QStringLiteral("Alpha"))) << app->dump();
    ASSERT_TRUE(logged(QStringLiteral("[graph-settle] settled"))) << app->log().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return sidecarPositions().size() == 4; }, uiBudget(10000)));
    const QMap<QString, QPointF> first = sidecarPositions();
    // People and tags start hidden.
    EXPECT_FALSE(app->map().first([](const Shown& s) { return s.kind == QLatin1String("graphNode") && s.text == QLatin1String("tag"); }));
    ASSERT_TRUE(app->quit());

    launch();
    openGraph();
    ASSERT_TRUE(settledNode(QStringLiteral("Alpha"))) << app->dump();
    ASSERT_TRUE(logged(QStringLiteral("[graph-settle] warm-start hit (in-memory/disk cache): 4 nodes restored")))
        << app->log().toStdString();
    EXPECT_EQ(sidecarPositions(), first);

    // The legend's Tags row adds the tag ring, and the switch stays on.
    const auto tags = app->waitSettled(
        [](const Shown& s) { return s.kind == QLatin1String("widget") && s.object == QLatin1String("graphLegend.tag"); },
        uiBudget(10000));
    ASSERT_TRUE(tags) << app->dump();
    desk->moveTo(tags->center());
    test::waitFor([] { return false; }, 300);
    desk->click(tags->center());
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return s.kind == QLatin1String("graphNode") && s.text == QLatin1String("tag"); },
        uiBudget(10000))) << app->dump();
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return s.object == QLatin1String("graphLegend.tag") && s.has(QStringLiteral("checked")); },
        uiBudget(10000)));
    ASSERT_TRUE(settledNode(QStringLiteral("Beta")));

    // Dragging Alpha pulls Beta, its neighbour, and leaves Gamma of the far pair where it was.
    const Shown alpha = *settledNode(QStringLiteral("Alpha"));
    const Shown beta = *settledNode(QStringLiteral("Beta"));
    const Shown gamma = *settledNode(QStringLiteral("Gamma"));
    desk->drag(alpha.center(), alpha.center() + QPoint(90, 60));
    const auto movedBeta = app->waitShown([&](const Shown& s) {
        return node(QStringLiteral("Beta"))(s) && s.has(QStringLiteral("settled")) && s.rect.center() != beta.center();
    }, uiBudget(15000));
    ASSERT_TRUE(movedBeta) << app->dump();
    const auto stillGamma = app->map().first(node(QStringLiteral("Gamma")));
    ASSERT_TRUE(stillGamma);
    EXPECT_EQ(stillGamma->rect.center(), gamma.center());

    // A click on a note's node opens it in the reader.
    const Shown delta = *settledNode(QStringLiteral("Delta"));
    desk->click(delta.center());
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return s.kind == QLatin1String("widget") && s.text.contains(QLatin1String("The far pair")); },
        uiBudget(20000))) << app->dump();
}
