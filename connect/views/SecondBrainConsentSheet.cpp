#include "connect/views/SecondBrainConsentSheet.h"
#include "connect/SecondBrainDoorService.h"
#include "design/Brand.h"
#include "design/DesktopSymbol.h"
#include "design/Pal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString consentColor(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

// The shield: the desktop's symbol when its theme has one, else a shield drawn in the brand's pond.
QPixmap consentShield(qreal dpr)
{
    QPixmap pm = DesktopSymbol::pixmap(QStringLiteral("lock.shield.fill"), Brand::pond(), 20, dpr);
    if (!pm.isNull())
        return pm;
    pm = QPixmap(int(20 * dpr), int(20 * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shield;
    shield.moveTo(10, 1);
    shield.lineTo(18, 4);
    shield.cubicTo(18, 12, 15, 16.5, 10, 19);
    shield.cubicTo(5, 16.5, 2, 12, 2, 4);
    shield.closeSubpath();
    painter.fillPath(shield, Brand::pond());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(7, 9, 6, 5), 1, 1);
    painter.setPen(QPen(Qt::white, 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(7.8, 5.6, 4.4, 6), 0, 180 * 16);
    return pm;
}

} // namespace

SecondBrainConsentSheet::SecondBrainConsentSheet(
    SecondBrainClientRegistry::Client client, SecondBrainDoorService& door, ColorScheme scheme, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_client(std::move(client))
{
    setObjectName(QStringLiteral("secondBrainConsentSheet"));
    const Pal pal(scheme);
    const auto prompt = SecondBrainDoorConsentPresentation::present(m_client.displayName);
    setWindowTitle(prompt.title);
    setFixedWidth(sheetWidth);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, pal.panel);
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* shield = new QLabel(this);
    shield->setPixmap(consentShield(devicePixelRatioF()));
    titleRow->addWidget(shield);
    auto* title = new QLabel(prompt.title, this);
    title->setObjectName(QStringLiteral("consentTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(consentColor(pal.ink)));
    titleRow->addWidget(title, 1, Qt::AlignLeft | Qt::AlignVCenter);
    column->addLayout(titleRow);

    auto* body = new QLabel(prompt.body, this);
    body->setObjectName(QStringLiteral("consentBody"));
    body->setWordWrap(true);
    body->setFixedWidth(sheetWidth - 44);
    QFont bodyFont = body->font();
    bodyFont.setPixelSize(14);
    body->setFont(bodyFont);
    body->setStyleSheet(QStringLiteral("color: %1;").arg(consentColor(pal.soft)));
    column->addWidget(body);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_deny = new QPushButton(prompt.denyButton, this);
    m_deny->setObjectName(QStringLiteral("consentDeny"));
    m_deny->setFlat(true);
    m_deny->setAutoDefault(false);
    m_deny->setCursor(Qt::PointingHandCursor);
    m_deny->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 8px 14px; border: none; }")
                              .arg(consentColor(pal.ink)));
    m_allow = new QPushButton(prompt.allowButton, this);
    m_allow->setObjectName(QStringLiteral("consentAllow"));
    m_allow->setDefault(true);
    m_allow->setAutoDefault(true);
    m_allow->setCursor(Qt::PointingHandCursor);
    m_allow->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid %2; "
                                          "border-radius: 6px; padding: 6px 16px; font-weight: 600; }")
                               .arg(consentColor(Brand::yellow()), consentColor(Brand::ink())));
    buttons->addWidget(m_deny);
    buttons->addWidget(m_allow);
    column->addLayout(buttons);

    const QString id = m_client.id;
    QPointer<SecondBrainDoorService> service(&door);
    connect(m_allow, &QPushButton::clicked, this, [service, id] {
        if (service)
            service->approve(id);
    });
    connect(m_deny, &QPushButton::clicked, this, [service, id] {
        if (service)
            service->deny(id);
    });
    m_allow->setFocus();
}

void SecondBrainConsentSheet::reject()
{
    // The agent waits for a decision; only Allow or Deny gives it one.
}

SecondBrainConsentHost::SecondBrainConsentHost(
    QWidget* window, SecondBrainDoorService& door, std::function<ColorScheme()> scheme)
    : QObject(window)
    , m_window(window)
    , m_door(door)
    , m_scheme(std::move(scheme))
{
    connect(&m_door, &SecondBrainDoorService::pendingConsentRequestChanged, this, &SecondBrainConsentHost::sync);
    sync();
}

void SecondBrainConsentHost::sync()
{
    const auto& pending = m_door.pendingConsentRequest();
    if (m_sheet && (!pending || m_sheet->client().id != pending->id)) {
        m_sheet->hide();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    if (!pending || m_sheet || !m_window)
        return;
    m_sheet = new SecondBrainConsentSheet(*pending, m_door, m_scheme ? m_scheme() : ColorScheme::light, m_window);
    m_sheet->setWindowModality(Qt::WindowModal);
    m_sheet->show();
    m_sheet->raise();
    m_sheet->activateWindow();
}

} // namespace tollvane
