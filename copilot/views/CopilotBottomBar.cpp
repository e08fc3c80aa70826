#include "copilot/views/CopilotBottomBar.h"

#include "copilot/panel/CopilotCopy.h"
#include "copilot/panel/CopilotPanelController.h"
#include "design/Pal.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace tollvane {

CopilotBottomBar::CopilotBottomBar(CopilotPanelController& controller,
    std::function<std::optional<CopilotPageContext>()> pageContext, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_pageContext(std::move(pageContext))
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("copilotBottomBar"));
    setFixedHeight(34);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    row->addStretch(1);
    m_launcher = new QPushButton(QStringLiteral("✦  ") + CopilotCopy::launcherLabel(), this);
    m_launcher->setObjectName(QStringLiteral("copilotLauncher"));
    m_launcher->setFlat(true);
    // A click leaves the keyboard where it was, so that closing the panel can give it back there.
    m_launcher->setFocusPolicy(Qt::TabFocus);
    m_launcher->setCursor(Qt::PointingHandCursor);
    m_launcher->setToolTip(CopilotCopy::launcherHelp());
    m_launcher->setAccessibleName(CopilotCopy::launcherLabel());
    QFont font = m_launcher->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::Medium);
    m_launcher->setFont(font);
    row->addWidget(m_launcher);
    connect(m_launcher, &QPushButton::clicked, this, [this] { m_controller.openPanel(m_pageContext ? m_pageContext() : std::nullopt); });
    connect(&m_controller, &CopilotPanelController::panelChanged, this, &CopilotBottomBar::restyle);
    restyle();
}

bool CopilotBottomBar::isHighlighted() const
{
    return m_controller.panel().isVisible();
}

void CopilotBottomBar::restyle()
{
    const Pal pal(m_scheme);
    QColor fill = pal.keyline;
    fill.setAlphaF(fill.alphaF() * (isHighlighted() ? 0.18 : 0.0));
    m_launcher->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 7px;"
                                             " padding: 4px 9px; }")
                                  .arg(pal.ink.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
    update();
}

void CopilotBottomBar::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    p.fillRect(rect(), pal.chrome);
    QColor line = pal.keyline;
    line.setAlphaF(line.alphaF() * 0.35);
    p.fillRect(QRectF(0, 0, width(), 1.25), line);
}

} // namespace tollvane
