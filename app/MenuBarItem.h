#pragma once
#include "platform/hotkeys/KeyChord.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tollvane {

class HUDMenuStatusSection;
class MarrowbeckBar;
class MenuDictationMirror;
struct DictationHistoryRecord;

// The meeting controller's state as the menu reads it.
enum class MenuMeetingState { idle, recording, paused, transcribing, structuring, saved, failed };
enum class MenuMeetingMode { call, inPerson };

// What the menu asks of the dictation and meeting controllers. Each subsystem fills its hooks once when it
// starts; until then its rows stay disabled (meeting rows show the idle slot), so no row pretends to work.
struct MenuCommandHooks {
    std::function<void()> startDictation; // startRecording(dictateShortcut, menubar)
    std::function<void()> stopDictation; // stopAndProcess()
    std::function<MenuMeetingState()> meetingState;
    std::function<void()> stopMeeting;
    std::function<void(MenuMeetingMode)> startMeeting; // context of the front application, surface menu
    std::function<void()> startNewMeeting; // with the active source and mode, surface companionNewMeeting
    std::function<std::optional<KeyChord>()> meetingShortcut; // the "meeting" hot key; none when cleared
    std::function<std::optional<DictationHistoryRecord>()> newestDictation; // default: the history's newest
    // Puts the text on the desktop clipboard; true only when the desktop took it. Default: the paste's own road
    // (data-control on Wayland, which a tray click with another window in front needs).
    std::function<bool(const QString& text)> copyText;
    // What this desktop gives dictation and what it lacks (shortcut, hold-to-talk, paste keys); none to show where
    // nothing is missing.
    std::function<QStringList()> dictationWays;
    // Quit Tollvane (the tray's and the window's): may ask first; default: quit at once.
    std::function<void()> quit;
};

// The tray item with the dictation and meeting menu. It is shown unless the dictation bar is set to docked only; a
// change of that setting inserts or removes it. Its icon says whether dictation runs and whether cleanup fails.
// Where no tray host runs, fill a window menu with fillMenu() and the same commands live there. Main thread only.
class MenuBarItem : public QObject {
    Q_OBJECT
public:
    enum class Label { glyph, waveform, warning };

    explicit MenuBarItem(QObject* parent = nullptr);
    // For tests: a bar and a mirror of one's own.
    MenuBarItem(MarrowbeckBar& bar, MenuDictationMirror& mirror, QObject* parent = nullptr);
    ~MenuBarItem() override;

    static MenuCommandHooks& hooks();
    // The quit of every menu: through the hook when one is set.
    static void quitApplication();

    bool isInserted() const { return m_inserted; }
    QMenu* menu() const { return m_menu; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    Label label() const { return m_label; }

    QAction* statusAction() const { return m_statusRow; }
    QAction* cleanupAction() const { return m_cleanupRow; }
    QAction* startDictationAction() const { return m_startDictation; }
    QAction* stopDictationAction() const { return m_stopDictation; }
    QAction* copyLastDictationAction() const { return m_copyLast; }
    const QList<QAction*>& dictationWaysActions() const { return m_waysRows; }
    QAction* stopMeetingAction() const { return m_stopMeeting; }
    QAction* startMeetingAction() const { return m_startMeeting; }
    QAction* recordInPersonAction() const { return m_recordInPerson; }
    QAction* startNewMeetingAction() const { return m_startNewMeeting; }
    QAction* settingsAction() const { return m_settings; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction* quitAction() const { return m_quit; }
    HUDMenuStatusSection* hudSection() const { return m_hud; }

    // Re-reads every row: the states, the hot key, the newest dictation, the texts and the surface mode. The menu
    // calls it each time it opens.
    void refresh();

    // A line of what the desktop gives dictation as the menu's rows: broken between words, the rows after the
    // first indented.
    static QStringList wrapped(const QString& line);
    // The hint after the meeting rows' titles, from a shortcut ("Ctrl+Alt+M"); none when there is no key part.
    static std::optional<QString> meetingShortcutHint(const std::optional<KeyChord>& chord);
    // What the bar's row says while a meeting records or is saved; none when there is no meeting to speak of.
    static std::optional<QString> meetingStatus(MenuMeetingState state);

private:
    void build(MarrowbeckBar& bar);
    void refreshLabel();
    void copyLastDictation();
    // Rows above the commands come and go only while the menu is closed: the items stay under the pointer.
    void showRow(QAction* row, bool shown) const;

    MenuDictationMirror& m_mirror;
    MarrowbeckBar* m_bar = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    HUDMenuStatusSection* m_hud = nullptr;
    QAction* m_statusRow = nullptr;
    QAction* m_statusSeparator = nullptr;
    QAction* m_cleanupSeparator = nullptr;
    QAction* m_cleanupRow = nullptr;
    QAction* m_startDictation = nullptr;
    QAction* m_stopDictation = nullptr;
    QAction* m_copyLast = nullptr;
    QList<QAction*> m_waysRows; // what the desktop gives dictation, below its slot; as many as it took yet
    QAction* m_stopMeeting = nullptr;
    QAction* m_startMeeting = nullptr;
    QAction* m_recordInPerson = nullptr;
    QAction* m_startNewMeeting = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_checkForUpdates = nullptr;
    QAction* m_quit = nullptr;
    Label m_label = Label::glyph;
    bool m_inserted = false;
};

} // namespace tollvane
