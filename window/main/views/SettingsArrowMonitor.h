#pragma once
#include <QObject>
#include <functional>

class QKeyEvent;
class QWidget;

namespace tollvane {

// While the settings page shows, the arrow keys step the selected section from anywhere in the host window: an
// application-wide event filter, installed only while it is wanted. Main thread.
class SettingsArrowMonitor : public QObject {
    Q_OBJECT
public:
    SettingsArrowMonitor(QWidget* hostWindow, std::function<bool()> navIsSettings, QObject* parent = nullptr);

    // A text field or editor has the keyboard: Escape and the arrows are its own.
    static bool editsText(const QWidget* focus);

    bool installed() const { return m_installed; }
    void setInstalled(bool installed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handle(QObject* watched, QKeyEvent* event);

    QWidget* m_host;
    std::function<bool()> m_navIsSettings;
    bool m_installed = false;
};

} // namespace tollvane
