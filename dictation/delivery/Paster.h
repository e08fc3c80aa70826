#pragma once
#include "dictation/delivery/DictationDelivery.h"
#include "dictation/delivery/PasteTargetTracker.h"
#include "platform/paste/AccessibleFocus.h"
#include "platform/windows/SyntheticKeys.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class ClipboardHandoff;

// Where a capture began: the application in front and its top-level window. The keys only ever go into that
// window when the capture began in another application's window.
struct PasteOrigin {
    std::optional<QString> bundleID;
    quint32 window = 0; // 0: unknown
    // When the dictation began (milliseconds since the epoch): where the desktop names no front window but tells
    // which window had the keyboard then, the keys go only into that one.
    std::optional<qint64> startedAtMs;
    // Where the desktop tells neither (GNOME on Wayland): what was told of the window with the keyboard at the press.
    std::optional<FocusAtPress> atPress;
};

// What became of one paste.
struct PasteOutcome {
    enum class Kind {
        pasted, // the paste keys went to the intended application while it was in front
        onClipboard, // nothing was posted; the text waits on the clipboard
    };
    Kind kind = Kind::onClipboard;
    QString destination; // the identifier pasted into, or the one that was meant
    QString message; // onClipboard: plain words for the user

    bool pasted() const { return kind == Kind::pasted; }
};

// Puts a finished dictation into the application the user was working in: the text on the clipboard, the
// decision where it must land, that application back to the front when needed, then the paste chord. The
// chord is only ever posted while the intended application is in front: when it cannot be brought back, or
// something else came to the front meanwhile, nothing is posted and the text stays on the clipboard. After a
// paste the target has read, the clipboard gets back what it held before. Pastes run one after another in the
// order asked, each with its own text: one waiting for the desktop's answer holds the next ones back, never the
// event loop. Main thread only.
class Paster : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int inPlaceDelayMs = 50;
        int firstCheckMs = 150;
        int checkEveryMs = 50;
        int giveUpMs = 500;
        // How long the target may take to read the clipboard before the paste counts as not done and the text
        // is simply left there. On a loaded desktop the read crosses the compositor twice (and Xwayland on GNOME):
        // two seconds there have passed before a target that did paste asked for the text.
        int clipboardReadLimitMs = 6000;
        // How long the paste waits for the user to let go of a held modifier key (a second press of the dictation
        // key while this one is processed) before it leaves the text on the clipboard.
        int heldKeysLimitMs = 15000;
        // After the user answered the desktop's question at this paste, where nothing tells which window has the
        // keyboard: the question's window closes and the desktop gives the keyboard back to the window before it,
        // which on a loaded desktop comes after the answer.
        int answerSettleMs = 750;
        // Where the desktop tells it: how long the window the dictation began in may take to get the keyboard back
        // after the answer before the text is left on the clipboard.
        int focusBackLimitMs = 3000;
        // Where only the accessibility bus names the window: how long a read that found the press's window active
        // stands for one (the read that sets the text off, made within the wait before the keys).
        int pressWindowSeenMs = 100;
        // Between a paste the target read and the next one waiting behind it.
        int afterPasteMs = 150;
        // Where the field's text cannot be read: a dictation that follows one into the same window within this time,
        // the user not having moved elsewhere, is set off from it by a space.
        int followOnMs = 3 * 60 * 1000;
    };

    static constexpr const char* noTargetLine
        = "paste: no target (capture origin unknown and no external app to return to) — nothing posted, text is on "
          "the pasteboard";
    static constexpr const char* neverFrontLine
        = "paste: refocus target never became frontmost, nothing posted, text is on the clipboard";
    static constexpr const char* frontChangedLine
        = "paste: the application in front changed before the paste, nothing posted, text is on the clipboard";
    static constexpr const char* originGoneLine
        = "paste: the window the dictation began in is gone, nothing posted, text is on the clipboard";
    static QString onClipboardMessage();
    // The bar's words for each paste that did not happen, short enough for its two lines; each ends with
    // onClipboardSuffix().
    static QString onClipboardSuffix();
    static QString originGoneMessage();
    static QString neverFrontMessage(const QString& application);
    static QString frontChangedMessage();
    static QString notReadMessage(const QString& application);
    static QString keyHeldMessage();
    static QString noSelectionMessage();
    static QString ownWindowMessage();
    static QString unknownFocusMessage();
    static QString desktopFocusedMessage();
    // The bar's words while `pastes` pastes wait for the desktop's answer (the first) or behind it.
    static QString waitingMessage(int pastes = 1);
    // The bar's words once the desktop has answered, while the paste waits for the window it was spoken in to have
    // the keyboard back from the desktop's question.
    static QString keyboardBackMessage();

    Paster(PasteTargetTracker& tracker, SyntheticKeys& keys, ClipboardHandoff& clipboard, Timing timing);
    Paster(PasteTargetTracker& tracker, SyntheticKeys& keys, ClipboardHandoff& clipboard)
        : Paster(tracker, keys, clipboard, Timing {})
    {
    }
    // The process-wide paster over the shared tracker and the session's keys.
    static Paster& shared();

    // Returns at once; `done` runs once on the main thread when the chord was posted or it is known that it
    // will not be.
    void paste(const QString& text, const PasteOrigin& origin, std::function<void(PasteOutcome)> done = {});
    void paste(const QString& text, const std::optional<QString>& capturedInBundleID,
        std::function<void(PasteOutcome)> done = {})
    {
        paste(text, PasteOrigin {capturedInBundleID, 0}, std::move(done));
    }

    // The application quits: the pastes that have not gone, the one under way and those behind it, are left on the
    // clipboard as spoken, without the space meant for the field.
    void abandon();

    // The way the paste keys are posted (what the access probe reads).
    const SyntheticKeys& keys() const { return m_keys; }
    const ClipboardHandoff& clipboard() const { return m_clipboard; }
    // The text on the clipboard by the paste's own road, for the user to paste by hand; true only when the desktop
    // took it.
    bool copyToClipboard(const QString& text);
    // Where the desktop names no front window but its compositor lists the focused one (wlroots on Wayland): that
    // window's application identifier, for the terminal rule and the words on the bar.
    using FocusedApplication = std::function<std::optional<QString>()>;
    void setFocusedApplication(FocusedApplication reader) { m_focusedApplication = std::move(reader); }
    // There too: how many times the compositor gave the keyboard to another window so far, so a dictation after the
    // user moved elsewhere is not taken for one following the last.
    using FocusMoves = std::function<quint64()>;
    void setFocusMoves(FocusMoves reader) { m_focusMoves = std::move(reader); }
    // Where the desktop tells which window had the keyboard at a moment (KWin): that window's name, so a paste goes
    // only into the window its dictation began in, checked after every wait; none known leaves the text on the
    // clipboard.
    using FocusedWindowAt = std::function<std::optional<QString>(qint64 atMs)>;
    void setFocusedWindowAt(FocusedWindowAt reader) { m_focusedWindowAt = std::move(reader); }
    // Where nothing else names the window with the keyboard (GNOME): the class of Xwayland's active window, an X11
    // program's, for the keys it pastes with.
    void setXwaylandClass(FocusedApplication reader) { m_xwaylandClass = std::move(reader); }
    // There too: Xwayland's active window itself, to tell at the press and before the keys which X11 window has the
    // keyboard (none while a Wayland window has it).
    using XwaylandFront = std::function<std::optional<RunningApplication>()>;
    void setXwaylandFront(XwaylandFront reader) { m_xwaylandFront = std::move(reader); }

    // The accessibility bus's view of the active application: the text before the caret for the space before a
    // dictation, and, where the desktop names no front window, which application has the keyboard, read when a paste
    // is asked during the desktop's question and again after it, so the keys go only where each dictation began.
    using AccessibleFocusReader = std::function<std::optional<AccessibleFocus::Focus>(bool withText)>;
    void setAccessibleFocus(AccessibleFocusReader reader) { m_accessibleFocus = std::move(reader); }
    // The same read, telling too whether the bus answered at all.
    using AccessibleReading = std::function<AccessibleFocus::Reading(bool withText)>;
    void setAccessibleReading(AccessibleReading reader);
    // At a dictation's key press, for its PasteOrigin: where the desktop names no front window and tells no window's
    // history, what tells which window has the keyboard: Xwayland's active window, read now, and the window the
    // accessibility bus names active, read by what comes back, to run off the main thread (it takes tens of
    // milliseconds on a busy desktop); nothing elsewhere.
    std::function<FocusAtPress()> focusAtPress() const;

    // After the last paste: whether the clipboard got its previous contents back (none while undecided).
    std::optional<bool> clipboardRestored() const { return m_restored; }
    // A paste waits for the desktop's answer, or behind one that does.
    bool waiting() const { return m_waiting; }
    // After the answer, the paste waits for the window it was spoken in to have the keyboard back.
    bool waitingForKeyboard() const { return m_waitingForKeyboard; }
    // How many pastes wait so: the one under way and those behind it.
    int waitingCount() const { return m_waiting ? int(m_queue.size()) + (m_delivering ? 1 : 0) : 0; }
    // A paste asked for has not gone yet (it may wait for a held key to be let go).
    bool delivering() const { return m_delivering || !m_queue.empty(); }

signals:
    // A paste began to wait for the desktop's answer, or behind one that does.
    void deliveryWaiting();
    // The desktop answered and the paste waits on for the window it was spoken in to have the keyboard back.
    void keyboardAwaited();
    // The last paste asked for has gone or is known not to go; its outcome was told first.
    void deliveriesDone();
    // The paste's text is ready and its keys wait for the user to let go of a held key.
    void waitsForKeyRelease();

private:
    struct Delivery {
        QString text;
        PasteOrigin origin;
        std::function<void(PasteOutcome)> done;
        std::optional<AccessibleFocus::Focus> focus; // the active application when it was asked, or at the press
        std::optional<FocusAtPress> atPress; // what the press told, where only that can tell the window
        bool tracksWindow = false; // the window it began in is known, or known to be unknown
        std::optional<QString> beganIn; // that window, as the desktop names it
    };
    // The text of the paste under way as it goes out, set off from the text before the caret once that is known.
    struct Spacing {
        QString held; // as held on the clipboard
        QString spoken; // as spoken
        QString place; // where it goes: a window, or an application where the desktop names no window
        qint64 pid = 0; // that window's process, where known
        bool decided = false;
        std::optional<AccessibleFocus::Focus> accessible; // the target as the accessibility bus tells it
    };
    // Our last paste the target read, where it went and what it was.
    struct LastPaste {
        QString place;
        QString text;
        qint64 atMs = 0;
        quint64 moves = 0;
    };
    static bool isDesktopQuestion(const AccessibleFocus::Focus& focus);
    quint64 focusMoves() const;
    void setOff(Spacing& spacing);
    void startNext();
    void deliver(const QString& text, const PasteOrigin& origin, std::function<void(PasteOutcome)> done);
    void postOnceAnswered(std::optional<RunningApplication> application, const QString& destination,
        qint64 answeredAtMs, std::function<void(PasteOutcome)> done);
    // `window` 0: any window of `bundleID` will do; otherwise only that window.
    void pollUntilFrontmostThenPaste(const QString& bundleID, const QString& name, quint32 window, qint64 startedAtMs,
        int checksAlreadyMade, std::function<void(PasteOutcome)> done);
    void refocusThenPaste(const RunningApplication& application, const QString& bundleID, quint32 window,
        std::function<void(PasteOutcome)> done);
    void post(
        const RunningApplication* application, const QString& destination, std::function<void(PasteOutcome)> done);
    void postNow(
        const RunningApplication* application, const QString& destination, std::function<void(PasteOutcome)> done);
    void postOnceKeysAreFree(std::optional<RunningApplication> application, const QString& destination,
        qint64 startedAtMs, std::function<void(PasteOutcome)> done);
    static PasteOutcome onClipboard(const QString& destination, const QString& message);
    // The keys for the window with the keyboard, `className` where it is known.
    SyntheticKeys::PasteChord chordFor(const QString& className) const;
    // Why the keys must not go now (the delivery under way's window lost the keyboard, or was never known); nothing
    // where they may.
    std::optional<QString> awayFromWhereItBegan();
    // Where only the press tells the window: why the keys must not go now, as the same reads tell it again.
    std::optional<QString> awayFromPress();
    FocusAtPress focusNow() const;
    // Where only the bus names the window: a read that found the press's window active a moment ago stands for one
    // now, so the keys cost no second read after the one that set them off.
    void pressWindowSeenNow() { m_pressWindowSeenAtMs = QDateTime::currentMSecsSinceEpoch(); }

    PasteTargetTracker& m_tracker;
    SyntheticKeys& m_keys;
    ClipboardHandoff& m_clipboard;
    Timing m_timing;
    std::optional<bool> m_restored;
    quint64 m_deliveries = 0; // how many pastes began
    FocusedApplication m_focusedApplication;
    AccessibleFocusReader m_accessibleFocus;
    FocusMoves m_focusMoves;
    FocusedWindowAt m_focusedWindowAt;
    FocusedApplication m_xwaylandClass;
    XwaylandFront m_xwaylandFront;
    AccessibleReading m_accessibleReading;
    bool m_tracksWindow = false; // the delivery under way's
    std::optional<QString> m_beganIn; // the delivery under way's
    quint64 m_activations = 0; // of the workspace's applications, where it names them
    std::optional<LastPaste> m_lastPaste;
    std::shared_ptr<Spacing> m_spacing; // the delivery under way's
    std::optional<qint64> m_answeredAtMs; // when the desktop's question was answered
    std::deque<Delivery> m_queue;
    bool m_delivering = false;
    bool m_waiting = false;
    bool m_waitingForKeyboard = false;
    quint64 m_movesAtAsk = 0; // the focus moves when the desktop was asked
    std::optional<FocusAtPress> m_atPress; // the delivery under way's
    std::optional<AccessibleFocus::Focus> m_focus; // the delivery under way's
    qint64 m_pressWindowSeenAtMs = 0; // the delivery under way's
};

} // namespace tollvane
