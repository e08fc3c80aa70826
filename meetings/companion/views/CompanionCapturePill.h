#pragma once
#include "meetings/companion/views/CompanionFooterPlan.h"
#include "platform/audio/AudioDevices.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QToolButton;

namespace tollvane {

// The capsule at the left of the companion's footer while a meeting records or is paused: level bars with the
// microphone menu, pause or resume, and stop. It holds no meeting state: it shows its inputs and reports actions.
// A microphone row carries its device id, so of two devices with one name the chosen one is the one pinned.
class CompanionCapturePill : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onPause, onResume, onStop;
        std::function<void(uint32_t deviceID)> onPickDevice;
        std::function<void(bool on)> onToggleFollow;
    };
    explicit CompanionCapturePill(QWidget* parent = nullptr);
    void setDark(bool dark);
    void setActions(Actions actions) { m_actions = std::move(actions); }
    // `current`: the pinned device's id, none while following the meeting app.
    void setInputs(const CompanionFooterPlan& plan, const std::vector<AudioDeviceIdentity>& devices,
        std::optional<uint32_t> current, bool followsMeetingApp, bool reduceMotion);

    QToolButton* micButton() const { return m_mic; }
    QToolButton* primaryButton() const { return m_primary; }
    QToolButton* stopButton() const { return m_stop; }
    QMenu* micMenu() const { return m_menu; }
    bool barsAnimate() const { return m_animate; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuildMenu();
    Actions m_actions;
    CompanionFooterPlan m_plan;
    std::vector<AudioDeviceIdentity> m_devices;
    std::optional<uint32_t> m_current;
    bool m_follows = true;
    bool m_dark = false;
    bool m_animate = false;
    QToolButton* m_mic = nullptr;
    QWidget* m_bars = nullptr;
    QMenu* m_menu = nullptr;
    QToolButton* m_primary = nullptr;
    QToolButton* m_stop = nullptr;
};

} // namespace tollvane
