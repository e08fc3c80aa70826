#include "onboarding/views/OnboardingView.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/views/OnboardingChrome.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tollvane {

OnboardingView::OnboardingView(OnboardingFlow& flow, ColorScheme scheme, OnboardingPageHooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_flow(flow)
    , m_scheme(scheme)
    , m_hooks(std::move(hooks))
{
    const Pal pal(scheme);
    // The standard controls of the pages (fields, check boxes, small buttons) in the scheme's colours.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, pal.canvas);
    palette.setColor(QPalette::WindowText, pal.ink);
    palette.setColor(QPalette::Base, pal.panel);
    palette.setColor(QPalette::AlternateBase, pal.panelSub);
    palette.setColor(QPalette::Text, pal.ink);
    palette.setColor(QPalette::Button, pal.panel);
    palette.setColor(QPalette::ButtonText, pal.ink);
    palette.setColor(QPalette::PlaceholderText, pal.soft);
    palette.setColor(QPalette::ToolTipBase, pal.panel);
    palette.setColor(QPalette::ToolTipText, pal.ink);
    palette.setColor(QPalette::Link, onboardingLinkColor(scheme));
    setPalette(palette);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QWidget(this);
    m_frame = frame;
    frame->setObjectName(QStringLiteral("onboardingColumn"));
    frame->setFixedSize(columnWidth, baseColumnHeight);
    outer->addWidget(frame, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(22);
    m_dots = new OnboardingProgressDots(scheme, frame);
    m_dots->setObjectName(QStringLiteral("onboardingDots"));
    column->addWidget(m_dots, 0, Qt::AlignHCenter);

    m_scroll = new QScrollArea(frame);
    m_scroll->setObjectName(QStringLiteral("onboardingScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    auto* controls = new QHBoxLayout;
    m_controls = controls;
    controls->setContentsMargins(24, 24, 24, 24);
    m_back = new QPushButton(L10n::string(QStringLiteral("onboarding.controls.back_button"),
                                 QStringLiteral("Onboarding"), QStringLiteral("Back")),
        frame);
    m_back->setObjectName(QStringLiteral("onboardingBack"));
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }").arg(pal.soft.name()));
    connect(m_back, &QPushButton::clicked, this, [this] { m_flow.goBack(); });
    controls->addWidget(m_back);
    controls->addStretch(1);
    m_primary = new OnboardingPrimaryButton(frame);
    m_primary->setObjectName(QStringLiteral("onboardingPrimary"));
    connect(m_primary, &QAbstractButton::clicked, this, [this] { m_flow.primaryAction(); });
    controls->addWidget(m_primary);
    column->addLayout(controls);

    connect(&m_flow, &OnboardingFlow::changed, this, &OnboardingView::sync);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_flow.activated();
    });
    sync();
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_flow.appeared();
}

void OnboardingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitColumn();
}

void OnboardingView::fitColumn()
{
    // The page's height at the column's width, with the rows around it; the scroll view adds nothing while it fits.
    const int page = m_scroll->widget() ? m_scroll->widget()->heightForWidth(columnWidth) : 0;
    const int needed = 22 + m_dots->sizeHint().height() + page + m_controls->sizeHint().height();
    const int column = std::max(baseColumnHeight, needed);
    if (column != m_columnHeight) {
        m_columnHeight = column;
        emit columnHeightChanged(column);
    }
    m_frame->setFixedHeight(std::min(m_columnHeight, std::max(height(), baseColumnHeight)));
}

void OnboardingView::sync()
{
    const OnboardingStep step = m_flow.step();
    if (m_pageStep != step) {
        m_pageStep = step;
        auto* holder = new QWidget;
        holder->setAutoFillBackground(false);
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(36, 16, 36, 16);
        m_page = OnboardingPage::make(step, m_flow, m_scheme, m_hooks);
        layout->addWidget(m_page);
        // The old page goes with the scroll view's old widget.
        m_scroll->setWidget(holder);
        m_scroll->verticalScrollBar()->setValue(0);
        fitColumn();
    } else if (m_page) {
        m_page->sync();
    }
    const QList<OnboardingStep> visible = OnboardingStepMachine::visibleSteps(OnboardingFlow::multilingual);
    m_dots->setDots(int(visible.size()), int(visible.indexOf(step)));
    m_back->setVisible(m_flow.backOffered());
    m_primary->setText(m_flow.primaryLabel());
    m_primary->setArrow(m_flow.primaryShowsArrow());
    m_primary->setEnabled(m_flow.primaryEnabled());
    m_primary->updateGeometry();
}

} // namespace tollvane
