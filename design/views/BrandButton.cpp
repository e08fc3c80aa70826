#include "design/views/BrandButton.h"

#include "design/Brand.h"
#include "design/Brutal.h"

#include <QPainter>
#include <QTimer>

namespace tollvane {

namespace {

constexpr qreal kButtonShadow = 3;
constexpr int kButtonSpinner = 12;
constexpr int kButtonSpinnerGap = 6;

} // namespace

BrandButton::BrandButton(QWidget* parent)
    : QPushButton(parent)
    , m_spin(new QTimer(this))
{
    QFont f = font();
    f.setPixelSize(12);
    f.setBold(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    m_spin->setInterval(80);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_turn = (m_turn + 1) % 12;
        update();
    });
}

void BrandButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    setEnabled(!busy);
    if (busy)
        m_spin->start();
    else
        m_spin->stop();
    updateGeometry();
    update();
}

QSize BrandButton::sizeHint() const
{
    const QSize label = fontMetrics().size(Qt::TextSingleLine, text());
    const int spinner = m_busy ? kButtonSpinner + kButtonSpinnerGap : 0;
    return {label.width() + spinner + 24 + int(kButtonShadow),
        std::max(label.height(), kButtonSpinner) + 12 + int(kButtonShadow)};
}

void BrandButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face(0, 0, width() - kButtonShadow, height() - kButtonShadow);
    const Brutal brutal {{Brutal::Shape::Kind::roundedRectangle, 9}, Brand::paper(), kButtonShadow, Brand::ink()};
    brutal.behind(p, face);
    brutal.over(p, face);
    QRectF label = face.adjusted(12, 0, -12, 0);
    if (m_busy) {
        // Twelve spokes, the one at the turn darkest, as a small activity indicator draws them.
        const QPointF centre(label.left() + kButtonSpinner / 2.0, face.center().y());
        for (int i = 0; i < 12; ++i) {
            QColor ink = Brand::ink();
            ink.setAlphaF(1.0 - 0.8 * ((m_turn - i + 12) % 12) / 11.0);
            p.save();
            p.translate(centre);
            p.rotate(30.0 * i);
            p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -kButtonSpinner / 2.0 + 0.8), QPointF(0, -kButtonSpinner / 4.0));
            p.restore();
        }
        label.setLeft(label.left() + kButtonSpinner + kButtonSpinnerGap);
    }
    p.setPen(Brand::ink());
    p.drawText(label, Qt::AlignCenter, text());
}

} // namespace tollvane
