#include "window/notechrome/views/ClickAffordance.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace tollvane::ClickAffordance {

namespace {

// Draws the widget and its children shifted up and to the left; the widget's geometry, and so the layout, stays.
class LiftEffect final : public QGraphicsEffect {
public:
    LiftEffect(QWidget* widget, double lift)
        : QGraphicsEffect(widget)
        , m_widget(widget)
        , m_lift(lift)
    {
        m_animation.setDuration(120);
        m_animation.setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            setOffset(v.toDouble());
        });
        widget->installEventFilter(this);
    }

    bool inside() const { return m_inside; }
    double offset() const { return m_offset; }

    QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(-m_lift, -m_lift, 0, 0); }

protected:
    void draw(QPainter* painter) override
    {
        if (m_offset == 0) {
            drawSource(painter);
            return;
        }
        QPoint at;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &at, QGraphicsEffect::NoPad);
        painter->drawPixmap(QPointF(at) - QPointF(m_offset, m_offset), pixmap);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget) {
            switch (event->type()) {
            case QEvent::Enter:
                setInside(true);
                break;
            case QEvent::Leave:
                setInside(false);
                break;
            case QEvent::Hide:
                // Removed under the pointer: no lift left behind.
                m_inside = false;
                m_animation.stop();
                setOffset(0);
                break;
            default:
                break;
            }
        }
        return QGraphicsEffect::eventFilter(watched, event);
    }

private:
    void setInside(bool inside)
    {
        if (inside == m_inside)
            return;
        m_inside = inside;
        m_animation.stop();
        m_animation.setStartValue(m_offset);
        m_animation.setEndValue(inside ? m_lift : 0.0);
        m_animation.start();
    }

    void setOffset(double offset)
    {
        if (offset == m_offset)
            return;
        m_offset = offset;
        update();
    }

    QWidget* m_widget;
    double m_lift;
    double m_offset = 0;
    bool m_inside = false;
    QVariantAnimation m_animation;
};

LiftEffect* liftOf(const QWidget* widget)
{
    return dynamic_cast<LiftEffect*>(widget->graphicsEffect());
}

} // namespace

void clickableCursor(QWidget* widget)
{
    widget->setCursor(Qt::PointingHandCursor);
}

void hoverLift(QWidget* widget, double lift)
{
    clickableCursor(widget);
    if (!liftOf(widget))
        widget->setGraphicsEffect(new LiftEffect(widget, lift));
}

bool isLifted(const QWidget* widget)
{
    const LiftEffect* effect = liftOf(widget);
    return effect && effect->inside();
}

double liftOffset(const QWidget* widget)
{
    const LiftEffect* effect = liftOf(widget);
    return effect ? effect->offset() : 0;
}

} // namespace tollvane::ClickAffordance
