#pragma once
#include "meetings/companion/CompanionPalette.h"
#include "meetings/companion/views/CompanionWindowState.h"
#include "meetings/companion/views/MeetingIdleBanner.h"

#include <QDateTime>
#include <QMap>
#include <QWidget>
#include "meetings/companion/views/CompanionFooterPlan.h"
#include <optional>
#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tollvane {

class CompanionConsentLine;
class CompanionCapturePill;
class CompanionLivePane;

// A pane of the companion window: what a feature shows under one tab. Panes register once, before the window is
// built, as the main window's pages do; a tab without a pane shows an empty area.
struct MeetingCompanionPanes {
    using Factory = std::function<QWidget*(QWidget* parent)>;
    static void add(MeetingCompanionTab tab, Factory factory);
    static QMap<MeetingCompanionTab, Factory>& all();
    // Controls of the footer row under the consent line, leading to trailing in the order added.
    static void addFooter(Factory factory);
    static QList<Factory>& footers();
};

// The companion window's content: the chrome row (status dot and elapsed time) with the lane warning under it, the
// title row, the tab bar, the
// summarizing bar while a stopped meeting is finished, the selected pane (or the locked placeholder while the vault
// is locked), and the consent line while a meeting is on. The meeting's values come in through the setters; the
// clock moves through `tick`.
class MeetingCompanionView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::function<QDateTime()> now; // default: the wall clock
        std::function<bool()> reduceMotion; // default: motion allowed
    };
    explicit MeetingCompanionView(Inputs inputs = {}, QWidget* parent = nullptr);

    void setDark(bool dark);
    void setMeetingState(MeetingState state);
    void setInPerson(bool inPerson);
    void setVaultLocked(bool locked);
    void setPolishingTranscript(bool polishing);
    // The idle card: the nudge while recording, the pause the idle policy made while paused; none otherwise.
    void setIdleBanner(std::optional<MeetingIdleBanner> banner);
    // The microphone pinned for the capture (none: it follows the meeting app).
    void setInputDeviceOverride(std::optional<uint32_t> deviceID);
    // What the meeting says of a lane that hears nothing (a muted microphone, no call audio), under the clock while
    // it records; empty: nothing to say.
    void setLaneWarning(const QString& text);
    QString laneWarning() const { return m_laneWarningText; }
    // The window came on screen.
    void appeared();
    // Once a second: moves the clock.
    void tick();
    void select(MeetingCompanionTab tab);

    const CompanionWindowState& state() const { return m_state; }
    MeetingState meetingState() const { return m_meeting; }
    QString elapsedText() const;
    bool showsLockedPlaceholder() const;
    bool isDark() const { return m_dark; }
    bool reducesMotion() const { return m_inputs.reduceMotion && m_inputs.reduceMotion(); }
    std::optional<MeetingIdleBanner> idleBanner() const { return m_idle; }
    CompanionCapturePill* capturePill() const { return m_pill; }
    CompanionLivePane* livePane() const;
    QWidget* summarizingBar() const { return m_summarizing; }
    QString summarizingText() const;
    // The footer row: the capture pill, then whatever feature fills the rest (the question field).
    QWidget* footerRow() const { return m_footer; }
    CompanionFooterPlan footerPlan() const;

    // Where the buttons of the pill and the idle card go; the application points them at the meeting controller.
    struct Actions {
        std::function<void()> pause, resume, stop, keepGoing, endFromIdle;
        std::function<void(std::optional<uint32_t>)> chooseInputDevice;
    };
    void setActions(Actions actions) { m_actions = std::move(actions); }
    // The pill's follow switch turned off: the device in use now is pinned; nothing without one.
    void setFollowMeetingApp(bool on);
    void pickMic(uint32_t deviceID);

signals:
    void darkChanged(bool dark);
    // A citation asked for the transcript line of this moment (seconds from the capture's start).
    void jumpTranscriptRequested(double seconds);
    // The consent line's "Learn more".
    void learnMoreRequested();
    // A capture began from idle: what restarts with each meeting restarts now.
    void captureBegan();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();
    void refresh();
    QDateTime now() const;

    Inputs m_inputs;
    CompanionWindowState m_state;
    MeetingState m_meeting = MeetingState::idle;
    bool m_dark = false;
    bool m_inPerson = false;
    bool m_locked = false;
    bool m_polishing = false;
    QWidget* m_dot = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_laneWarning = nullptr;
    QString m_laneWarningText;
    QLabel* m_title = nullptr;
    QWidget* m_liveBars = nullptr;
    QMap<MeetingCompanionTab, QPushButton*> m_tabs;
    QWidget* m_tabBar = nullptr;
    QWidget* m_summarizing = nullptr;
    QWidget* m_summaryTrack = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QLabel* m_summaryCount = nullptr;
    QWidget* m_idleCard = nullptr;
    QLabel* m_idleTitle = nullptr;
    QLabel* m_idleBody = nullptr;
    QWidget* m_idleButtons = nullptr;
    std::optional<MeetingIdleBanner> m_idle;
    std::optional<uint32_t> m_override;
    Actions m_actions;
    QWidget* m_footer = nullptr;
    CompanionCapturePill* m_pill = nullptr;
    void rebuildIdleCard();
    void refreshFooter();
    QStackedWidget* m_panes = nullptr;
    QWidget* m_lockedPlaceholder = nullptr;
    QLabel* m_lockedHeadline = nullptr;
    QLabel* m_lockedDetail = nullptr;
    CompanionConsentLine* m_consent = nullptr;
    QTimer* m_motion = nullptr;
    int m_phase = 0;
};

} // namespace tollvane
