#include "window/main/views/SettingsArrowMonitor.h"

#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "editor/text/TextView.h"
#include "platform/settings/UserDefaults.h"
#include "settings/SettingsRoute.h"
#include "window/mainmodel/WindowRouting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace tollvane {

SettingsArrowMonitor::SettingsArrowMonitor(QWidget* hostWindow, std::function<bool()> navIsSettings, QObject* parent)
    : QObject(parent)
    , m_host(hostWindow)
    , m_navIsSettings(std::move(navIsSettings))
{
}

bool SettingsArrowMonitor::editsText(const QWidget* focus)
{
    return qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QPlainTextEdit*>(focus)
        || qobject_cast<const TextView*>(focus);
}

void SettingsArrowMonitor::setInstalled(bool installed)
{
    if (installed == m_installed)
        return;
    m_installed = installed;
    if (installed)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool SettingsArrowMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (m_installed && event->type() == QEvent::KeyPress && handle(watched, static_cast<QKeyEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

bool SettingsArrowMonitor::handle(QObject* watched, QKeyEvent* event)
{
    // Key presses reach the widget after its window; the widget's delivery is the one that decides.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    QWidget* w = widget->window();
    QWidget* focus = w ? w->focusWidget() : nullptr;
    SettingsArrowKeys::Event e;
    e.key = event->key();
    e.modifiers = event->modifiers() & ~Qt::KeypadModifier;
    e.hasWindow = w;
    e.windowIsPanel = w && (w->windowType() == Qt::Tool || w->windowType() == Qt::Popup);
    e.inHostWindow = w == m_host->window();
    e.navIsSettings = m_navIsSettings();
    e.textHasFocus = editsText(focus);
    const auto step = SettingsArrowKeys::step(e);
    if (!step)
        return false;
    UserDefaults& defaults = UserDefaults::standard();
    const QString key = QString::fromLatin1(SettingsRoute::selectedSectionKey);
    const SettingsSection current = SettingsSections::fromRaw(defaults.string(key));
    if (const auto next = SettingsArrowKeys::next(current, *step)) {
        const QString raw = SettingsSections::toRaw(*next);
        defaults.set(key, raw);
        if (Analytics::shared().isConfigured())
            Analytics::shared().capture(AnalyticsEvent::settingsSectionViewed(raw));
    }
    return true;
}

} // namespace tollvane
