#pragma once
#include "design/ColorScheme.h"
#include "graph/GraphSceneFilter.h"

#include <QColor>
#include <QWidget>
#include <functional>

namespace tollvane {

// The legend over the graph: a row per kind with its swatch; a click on a switchable row asks to toggle it. It
// changes no state of its own: the view hands it the shown kinds after its handler ran.
class GraphLegendView : public QWidget {
    Q_OBJECT
public:
    GraphLegendView(ColorScheme scheme, std::function<void(GraphSceneModel::GraphNodeRole)> onToggle, QWidget* parent);
    void setEnabledKinds(const GraphSceneFilter::Kinds& kinds);
    static QString label(const QString& key, const QString& english);
    // The brand colour a role's token names; the canvas draws in the same.
    static QColor color(GraphNodeEncoding::ColorToken token);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorScheme m_scheme;
    std::function<void(GraphSceneModel::GraphNodeRole)> m_onToggle;
    QList<QWidget*> m_rows;
};

} // namespace tollvane
