#include "meetings/companion/views/CompanionCapturePill.h"

#include "design/L10n.h"
#include "meetings/companion/CompanionPalette.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>
#include <QLabel>
#include <cmath>

namespace tollvane {

namespace {

QColor pillColor(const QString& role)
{
    const CompanionPalette::Rgba c = CompanionPalette::color(role);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QString pillText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("MeetingCompanion"), QString::fromUtf8(english));
}

// Four bars of 6, 10, 12 and 8 points that swell while the capture records, faint stubs otherwise.
class PillBars final : public QWidget {
public:
    explicit PillBars(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(4 * 2 + 3 * 2, 12);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_phase;
            update();
        });
    }
    QColor live, faint;
    void setAnimate(bool animate)
    {
        m_animate = animate;
        if (animate && !m_timer.isActive())
            m_timer.start();
        else if (!animate)
            m_timer.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const double heights[] {6, 10, 12, 8};
        for (int i = 0; i < 4; ++i) {
            double h = m_animate ? heights[i] : 4;
            double scale = 0.55;
            if (m_animate) {
                const double t = std::fmod(std::max(0.0, m_phase * 0.05 - 0.15 * i), 1.0);
                scale = 0.55 + 0.45 * (t < 0.5 ? t / 0.5 : (1 - t) / 0.5);
            }
            h *= scale;
            p.setBrush(m_animate ? live : faint);
            p.drawRoundedRect(QRectF(i * 4.0, (height() - h) / 2, 2, h), 1, 1);
        }
    }

private:
    QTimer m_timer;
    int m_phase = 0;
    bool m_animate = false;
};

QToolButton* pillButton(QWidget* parent, const QString& name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFixedSize(28, 28);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

CompanionCapturePill::CompanionCapturePill(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("companionCapturePill"));
    setFixedHeight(36);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(4);
    m_mic = new QToolButton(this);
    m_mic->setObjectName(QStringLiteral("companionMicMenu"));
    m_mic->setAutoRaise(true);
    m_mic->setFixedHeight(28);
    m_mic->setMinimumWidth(36);
    m_mic->setPopupMode(QToolButton::InstantPopup);
    m_mic->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_mic->setText(QStringLiteral("      ⌃"));
    m_mic->setToolTip(pillText("meeting_companion.footer_microphone", "Microphone"));
    m_mic->setAccessibleName(pillText("meeting_companion.mic_menu_label", "Choose the microphone"));
    m_bars = new PillBars(m_mic);
    m_bars->move(2, 8);
    m_menu = new QMenu(m_mic);
    m_menu->setObjectName(QStringLiteral("companionMicMenuPopup"));
    m_mic->setMenu(m_menu);
    row->addWidget(m_mic);
    auto* separator = new QWidget(this);
    separator->setObjectName(QStringLiteral("pillSeparator"));
    separator->setFixedSize(1, 16);
    row->addSpacing(4);
    row->addWidget(separator);
    row->addSpacing(4);
    m_primary = pillButton(this, QStringLiteral("companionPauseResume"));
    m_stop = pillButton(this, QStringLiteral("companionStop"));
    m_stop->setText(QStringLiteral("■"));
    m_stop->setToolTip(pillText("meeting_companion.footer_stop_and_save", "Stop and save"));
    m_stop->setAccessibleName(m_stop->toolTip());
    row->addWidget(m_primary);
    row->addWidget(m_stop);
    connect(m_primary, &QToolButton::clicked, this, [this] {
        const auto& action = m_plan.primary == CompanionFooterPlan::Primary::pause ? m_actions.onPause : m_actions.onResume;
        if (action)
            action();
    });
    connect(m_stop, &QToolButton::clicked, this, [this] {
        if (m_actions.onStop)
            m_actions.onStop();
    });
    setDark(false);
}

void CompanionCapturePill::setDark(bool dark)
{
    m_dark = dark;
    const CompanionPalette& p = CompanionPalette::forScheme(dark);
    auto* bars = static_cast<PillBars*>(m_bars);
    bars->live = pillColor(p.live);
    bars->faint = pillColor(p.faint);
    QColor rec16 = pillColor(p.rec);
    rec16.setAlphaF(0.16f);
    setStyleSheet(QStringLiteral("#companionMicMenu { color: %1; border: none; background: transparent; font-weight: 600; "
                                 "font-size: 12px; } #companionMicMenu::menu-indicator { image: none; width: 0; }"
                                 "#pillSeparator { background: %2; }"
                                 "#companionPauseResume { border: none; border-radius: 8px; font-size: 13px; }"
                                 "#companionPauseResume:hover { background: %3; }"
                                 "#companionStop { color: %4; border: none; border-radius: 8px; font-size: 14px; }"
                                 "#companionStop:hover { background: %5; }")
                      .arg(pillColor(p.soft).name(), pillColor(p.fieldBorder).name(QColor::HexArgb),
                          pillColor(p.hover).name(QColor::HexArgb), pillColor(p.rec).name(), rec16.name(QColor::HexArgb)));
    setInputs(m_plan, m_devices, m_current, m_follows, !m_animate && m_plan.barsAnimate);
    update();
}

void CompanionCapturePill::setInputs(const CompanionFooterPlan& plan, const std::vector<AudioDeviceIdentity>& devices,
    std::optional<uint32_t> current, bool followsMeetingApp, bool reduceMotion)
{
    m_plan = plan;
    m_current = current;
    m_follows = followsMeetingApp;
    if (devices != m_devices)
        m_devices = devices;
    m_animate = plan.barsAnimate && !reduceMotion;
    static_cast<PillBars*>(m_bars)->setAnimate(m_animate);
    m_mic->setEnabled(plan.micChevronEnabled);
    const CompanionPalette& p = CompanionPalette::forScheme(m_dark);
    const bool pause = plan.primary == CompanionFooterPlan::Primary::pause;
    m_primary->setText(pause ? QStringLiteral("❚❚") : QStringLiteral("▶"));
    m_primary->setStyleSheet(QStringLiteral("color: %1;").arg(pillColor(pause ? p.soft : p.live).name()));
    m_primary->setToolTip(pause ? pillText("meeting_companion.footer_pause", "Pause")
                                : pillText("meeting_companion.footer_resume", "Resume"));
    m_primary->setAccessibleName(m_primary->toolTip());
    rebuildMenu();
}

void CompanionCapturePill::rebuildMenu()
{
    m_menu->clear();
    m_menu->addSection(pillText("meeting_companion.footer_microphone", "Microphone").toUpper());
    for (const AudioDeviceIdentity& device : m_devices) {
        QAction* item = m_menu->addAction(device.name);
        item->setCheckable(true);
        // Marked by id: two devices of one name are two rows, and only the pinned one is checked.
        item->setChecked(m_current && *m_current == device.id);
        item->setData(device.id);
        const uint32_t id = device.id;
        connect(item, &QAction::triggered, this, [this, id] {
            if (m_actions.onPickDevice)
                m_actions.onPickDevice(id);
        });
    }
    m_menu->addSeparator();
    QAction* follow = m_menu->addAction(pillText("meeting_companion.mic_menu_follow", "Follow the meeting app"));
    follow->setObjectName(QStringLiteral("followMeetingApp"));
    follow->setCheckable(true);
    follow->setChecked(m_follows);
    connect(follow, &QAction::triggered, this, [this](bool on) {
        if (m_actions.onToggleFollow)
            m_actions.onToggleFollow(on);
    });
    QAction* help = m_menu->addAction(pillText("meeting_companion.footer_follow_help", "Uses the mic Meet or Zoom uses, and mutes with it."));
    help->setEnabled(false);
}

void CompanionCapturePill::paintEvent(QPaintEvent*)
{
    const CompanionPalette& p = CompanionPalette::forScheme(m_dark);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(pillColor(p.fieldBorder), 1));
    painter.setBrush(pillColor(p.field));
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

} // namespace tollvane
