#include "dictation/bar/views/HUDMenuStatusSection.h"
#include "design/L10n.h"
#include "dictation/bar/HUDPanelModel.h"
#include "dictation/bar/MarrowbeckBar.h"

#include <QAction>
#include <QMenu>

namespace tollvane {

HUDMenuStatusSection::HUDMenuStatusSection(QMenu* menu, MarrowbeckBar& bar, QObject* parent)
    : QObject(parent)
    , m_bar(&bar)
    , m_menu(menu)
{
    m_status = menu->addAction(QString());
    m_status->setEnabled(false); // a text row, not a command
    m_start = menu->addAction(QString());
    m_ignore = menu->addAction(QString());
    // The source is read again at click time: the rows may be stale by a state change.
    connect(m_start, &QAction::triggered, this, [this] {
        if (m_bar && m_bar->model().state().is(BarState::Kind::meetingDetected))
            m_bar->meetingStart(m_bar->model().state().source);
    });
    connect(m_ignore, &QAction::triggered, this, [this] {
        if (m_bar && m_bar->model().state().is(BarState::Kind::meetingDetected))
            m_bar->meetingIgnore(m_bar->model().state().source);
    });
    connect(&bar.model(), &BarModel::changed, this, &HUDMenuStatusSection::refresh);
    refresh();
}

void HUDMenuStatusSection::refresh()
{
    if (!m_bar)
        return;
    const HUDPanelModel::Status status = HUDPanelModel::status(m_bar->model().state());
    m_status->setText(status.text);
    const bool actions = status.offersMeetingActions && status.meetingSource.has_value();
    m_start->setText(L10n::string(QStringLiteral("shell.hud.start"), QStringLiteral("Shell"), QStringLiteral("Start")));
    m_ignore->setText(
        L10n::string(QStringLiteral("shell.hud.ignore"), QStringLiteral("Shell"), QStringLiteral("Ignore")));
    if (m_menu && m_menu->isVisible())
        return;
    m_start->setVisible(actions);
    m_ignore->setVisible(actions);
}

} // namespace tollvane
