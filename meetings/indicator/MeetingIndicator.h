#pragma once
#include "dictation/bar/BarScheduler.h"
#include "dictation/bar/CallSource.h"
#include "meetings/session/MeetingSession.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// What the indicator's face shows. Fields change only through MeetingIndicator; every change says changed().
class IndicatorModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { processing, recording, paused, failed };

    Phase phase = Phase::recording;
    QString processingText; // with the processing phase
    QString failureText; // with the failed phase: why the meeting did not start
    std::optional<CallSource> source;
    MeetingClock clock;
    std::optional<QString> micWarningText;
    std::optional<QString> noticeText;
    bool idleNudgeVisible = false;
    bool panelVisible = false;

signals:
    void changed();
};

// The window that shows the indicator: placed on each show, ordered front without taking the focus, ordered out.
class MeetingIndicatorPanel {
public:
    virtual ~MeetingIndicatorPanel() = default;
    virtual void position() = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

// The floating meeting indicator: its phase, clock and notice, and whether its panel is on screen. It is on screen
// while the meeting wants it and the companion window is not shown. It decides nothing about the meeting: the
// meeting controller calls its operations and gets the button presses back through the callbacks; a button whose
// callback is not installed does nothing. The panel is built on the first show and kept. Main thread only.
class MeetingIndicator : public QObject {
    Q_OBJECT
public:
    using PanelFactory = std::function<std::unique_ptr<MeetingIndicatorPanel>(MeetingIndicator&)>;
    enum class Button { stop, pause, resume, scratchPad, idleKeepGoing, idleEnd, dismiss };
    static constexpr double kNoticeSeconds = 5.0;
    // How long a failed start stays said, unless Close or another start comes first.
    static constexpr double kFailureSeconds = 15.0;

    explicit MeetingIndicator(
        PanelFactory factory, BarScheduler& scheduler = BarScheduler::mainLoop(), QObject* parent = nullptr);
    ~MeetingIndicator() override;

    std::function<void()> onStop;
    std::function<void()> onPause;
    std::function<void()> onResume;
    std::function<void()> onScratchPad;
    std::function<void()> onIdleKeepGoing;
    std::function<void()> onIdleEnd;

    void show(std::optional<CallSource> source);
    void showProcessing(const QString& text);
    void setProcessing(const QString& text);
    void showPaused();
    void showResumed();
    void showNotice(const QString& text);
    // A start that failed, with its reason, where the start was shown; Close (or the wait) takes it away.
    void showFailure(const QString& reason);
    void setMicWarning(const std::optional<QString>& text);
    void setIdleNudgeVisible(bool visible);
    void setCompanionShown(bool shown);
    void hide();

    void press(Button button);

    const IndicatorModel& model() const { return m_model; }
    BarScheduler& scheduler() const { return m_scheduler; }
    bool hasPanel() const { return bool(m_panel); }
    MeetingIndicatorPanel* panel() const { return m_panel.get(); }
    bool wantsVisible() const { return m_wantsVisible; }

private:
    void buildIfNeeded();
    // Builds the panel on first use, places it and puts it on screen when the companion window is not.
    void present();
    void applyVisibility();

    PanelFactory m_factory;
    BarScheduler& m_scheduler;
    std::unique_ptr<MeetingIndicatorPanel> m_panel;
    bool m_wantsVisible = false;
    bool m_companionShown = false;
    IndicatorModel m_model;
};

} // namespace tollvane
