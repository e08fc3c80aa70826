#include "graph/views/GraphLegendView.h"

#include "design/Brand.h"
#include "design/L10n.h"
#include "design/Pal.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tollvane {

namespace {

class LegendRow : public QAbstractButton {
public:
    LegendRow(ColorScheme scheme, QWidget* parent)
        : QAbstractButton(parent)
        , m_scheme(scheme)
    {
        QFont f = font();
        f.setPointSizeF(11);
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }
    void setRow(const GraphLegendModel::Row& row)
    {
        m_row = row;
        setText(row.label);
        setAccessibleName(row.label);
        setCheckable(row.isToggleable);
        setChecked(row.isOn);
        setCursor(row.isToggleable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setToolTip(row.isToggleable ? GraphLegendView::label(QStringLiteral("library.graph.legend_help_toggle"),
                                          QStringLiteral("Click to show or hide these in the graph."))
                                    : GraphLegendView::label(QStringLiteral("library.graph.legend_help_always_on"),
                                          QStringLiteral("Always shown in the graph.")));
        updateGeometry();
        update();
    }
    const GraphLegendModel::Row& row() const { return m_row; }
    QSize sizeHint() const override
    {
        return QSize(std::max(92, 11 + 8 + fontMetrics().horizontalAdvance(m_row.label)), std::max(14, fontMetrics().height()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(m_row.isOn ? 1.0 : 0.6);
        const Pal pal(m_scheme);
        const QColor colour = GraphLegendView::color(m_row.encoding.color);
        const QRectF box(0, (height() - 11) / 2.0, 11, 11);
        switch (m_row.encoding.shape) {
        case GraphNodeEncoding::NodeShape::disc:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(box);
            break;
        case GraphNodeEncoding::NodeShape::ring:
            p.setPen(QPen(colour, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(box.adjusted(1, 1, -1, -1));
            break;
        case GraphNodeEncoding::NodeShape::diamond: {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.save();
            p.translate(box.center());
            p.rotate(45);
            p.drawRect(QRectF(-3.96, -3.96, 7.92, 7.92));
            p.restore();
            break;
        }
        }
        p.setPen(m_row.isOn ? pal.ink : pal.soft);
        p.drawText(QRectF(19, 0, width() - 19, height()), Qt::AlignVCenter | Qt::AlignLeft, m_row.label);
    }

private:
    ColorScheme m_scheme;
    GraphLegendModel::Row m_row {};
};

} // namespace

GraphLegendView::GraphLegendView(
    ColorScheme scheme, std::function<void(GraphSceneModel::GraphNodeRole)> onToggle, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_onToggle(std::move(onToggle))
{
    setObjectName(QStringLiteral("graphLegend"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(5);
    for (const GraphLegendModel::Row& r : GraphLegendModel::rows({}, &GraphLegendView::label)) {
        auto* row = new LegendRow(scheme, this);
        row->setObjectName(QStringLiteral("graphLegend.") + r.identity());
        row->setRow(r);
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            row->setChecked(row->row().isOn); // the view's answer decides
            if (row->row().isToggleable && m_onToggle)
                m_onToggle(row->row().role);
        });
        column->addWidget(row);
        m_rows << row;
    }
}

QColor GraphLegendView::color(GraphNodeEncoding::ColorToken token)
{
    switch (token) {
    case GraphNodeEncoding::ColorToken::pond:
        return Brand::pond();
    case GraphNodeEncoding::ColorToken::grape:
        return Brand::grape();
    case GraphNodeEncoding::ColorToken::coral:
        return Brand::coral();
    case GraphNodeEncoding::ColorToken::sky:
        return Brand::sky();
    case GraphNodeEncoding::ColorToken::mint:
        return Brand::mint();
    }
    return Brand::pond();
}

QString GraphLegendView::label(const QString& key, const QString& english)
{
    return L10n::string(key, QStringLiteral("Library"), english);
}

void GraphLegendView::setEnabledKinds(const GraphSceneFilter::Kinds& kinds)
{
    const QList<GraphLegendModel::Row> rows = GraphLegendModel::rows(kinds, &GraphLegendView::label);
    for (qsizetype i = 0; i < rows.size() && i < m_rows.size(); ++i)
        static_cast<LegendRow*>(m_rows.at(i))->setRow(rows.at(i));
    adjustSize();
}

void GraphLegendView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Pal pal(m_scheme);
    QColor fill = pal.panel;
    fill.setAlphaF(0.92f);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 8, 8);
    p.fillPath(card, fill);
    p.setPen(QPen(pal.keyline, 1.2));
    p.drawPath(card);
}

} // namespace tollvane
