#include "design/views/RecoveryBanner.h"

#include "design/Brutal.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "design/views/BrandButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tollvane {

RecoveryBanner::RecoveryBanner(const QString& message, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    const Pal pal(scheme);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);

    auto* icon = new QLabel(QStringLiteral("↩"), this);
    QFont iconFont = font();
    iconFont.setPixelSize(13);
    iconFont.setBold(true);
    icon->setFont(iconFont);

    m_message = new QLabel(message, this);
    m_message->setTextFormat(Qt::PlainText);
    QFont messageFont = font();
    messageFont.setPixelSize(13);
    messageFont.setWeight(QFont::DemiBold);
    m_message->setFont(messageFont);
    m_message->setWordWrap(true);
    for (QLabel* label : {icon, m_message}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, pal.ink);
        label->setPalette(palette);
    }

    m_primary = new BrandButton(this);
    m_dismiss = new BrandButton(this);
    m_dismiss->setText(L10n::string(
        QStringLiteral("library.recovered_banner.dismiss"), QStringLiteral("Library"), QStringLiteral("Dismiss")));

    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    row->addWidget(m_primary, 0, Qt::AlignVCenter);
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);
}

void RecoveryBanner::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    // The face and its border inside the outline; no shadow.
    const Brutal frame {{Brutal::Shape::Kind::roundedRectangle, 14}, pal.panel, 0, pal.keyline};
    frame.behind(p, QRectF(rect()));
    frame.over(p, QRectF(rect()));
}

} // namespace tollvane
