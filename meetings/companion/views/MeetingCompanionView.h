#pragma once
#include "meetings/companion/CompanionPalette.h"
#include "meetings/companion/views/CompanionWindowState.h"

#include <QDateTime>
#include <QMap>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tollvane {

class CompanionConsentLine;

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

// The companion window's content: the chrome row (status dot and elapsed time), the title row, the tab bar, the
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
    QLabel* m_title = nullptr;
    QWidget* m_liveBars = nullptr;
    QMap<MeetingCompanionTab, QPushButton*> m_tabs;
    QWidget* m_tabBar = nullptr;
    QLabel* m_summarizing = nullptr;
    QStackedWidget* m_panes = nullptr;
    QWidget* m_lockedPlaceholder = nullptr;
    QLabel* m_lockedHeadline = nullptr;
    QLabel* m_lockedDetail = nullptr;
    CompanionConsentLine* m_consent = nullptr;
    QTimer* m_motion = nullptr;
    int m_phase = 0;
};

} // namespace tollvane
