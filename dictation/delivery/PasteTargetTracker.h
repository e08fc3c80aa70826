#pragma once
#include "dictation/delivery/PasteDecision.h"
#include "platform/windows/Workspace.h"

#include <QObject>
#include <QPointer>
#include <optional>

namespace tollvane {

// Remembers the last application in front that was not this one (where a paste returns to after the user
// clicked the dictation bar or our window), and holds the pin a capture sets when it began in our own
// editable text. Follows the workspace's activation signal; lives for the process. Main thread only.
class PasteTargetTracker : public QObject {
    Q_OBJECT
public:
    // `selfBundleID` none: this application has no identifier, and every other application is a target.
    PasteTargetTracker(Workspace& workspace, std::optional<QString> selfBundleID);

    // The process-wide tracker over the session's workspace, made on first use.
    static PasteTargetTracker& shared();

    // Begins following activations; later calls do nothing.
    void start();
    bool started() const { return m_started; }

    Workspace& workspace() const { return m_workspace; }
    const std::optional<QString>& selfBundleID() const { return m_selfBundleID; }
    const std::optional<RunningApplication>& lastExternal() const { return m_lastExternal; }
    // The identifier the rest of the program knows an application by.
    static QString bundleIdOf(const RunningApplication& application);

    SelfEditableFocusPin editableFocusPin;
    // Sets the pin at a capture's start, and keeps which of our objects had the focus then.
    void pinEditableFocus(bool trusted);
    // Reads the pin and clears it: a pin serves one paste.
    bool takeEditableFocusPin();
    // The object of ours that had the focus when the pin was set, while it lives; cleared with the pin.
    QObject* pinnedFocus() const { return m_pinnedFocus; }

private:
    void appActivated(const RunningApplication& application);

    Workspace& m_workspace;
    std::optional<QString> m_selfBundleID;
    QPointer<QObject> m_pinnedFocus;
    std::optional<RunningApplication> m_lastExternal;
    bool m_started = false;
};

// Probes of the front application and of our own focus.
struct DestinationProbe {
    // Nothing when no application is in front (or the front cannot be known).
    static std::optional<DestinationRaw> current(const Workspace& workspace);
    static std::optional<QString> focusedWindowTitle(const Workspace& workspace, qint64 pid);
    // Which of our own widgets has the focus; main thread. Any focused widget that takes text input counts
    // (asked the way an input method asks it), so our own note editor is a text view like the stock ones.
    static PasteFocus::ResponderFacts selfResponderFacts(
        const Workspace& workspace, const std::optional<QString>& selfBundleID);
    // The text of the line around our own caret and the caret's place in it, as the focused editor gives it to
    // input methods; none when our focus is no editable text. Main thread.
    struct CaretContext {
        QString surrounding;
        int cursor = 0;
    };
    static std::optional<CaretContext> selfCaretContext();
    // Types `text` into our own focused editable text at its caret, as an input method commits it: no clipboard
    // and no keys. False when nothing of ours that takes text has the focus, or the text did not arrive.
    static bool insertAtSelfCaret(const QString& text);
    // Gives the focus back to `object` (a widget of ours) when something else took it since: right Alt alone puts
    // the window's menu bar in keyboard mode as the key comes up.
    static void refocusSelf(QObject* object);
};

} // namespace tollvane
