#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QMimeData;
class QTimer;

namespace tollvane {

class DataControlClipboard;
class X11ClipboardOwner;

// The dictated text on the desktop clipboard for one paste. hold() keeps a copy of what the clipboard held and
// puts the text there; our process keeps owning the clipboard, so the text stays readable until something else
// replaces it. After the paste keys were sent, restoreAfterRead() waits until another program has read the
// text (the target answering Ctrl+V) and only then puts the previous contents back: restoring earlier would
// hand the target the old contents. A paste that did not go leaves its text there (leave()), after what others
// that did not go since the last one that went left while the clipboard is still ours, one a line, until the user
// copies something else; a later paste gives that back as the previous contents. On Wayland, where an application
// without the focus cannot set the clipboard through Qt, the compositor's data-control clipboard holds the text where
// it is offered, and the text is read back from the compositor before the keys go; where it is not (GNOME), an X11
// selection owner on the session's Xwayland holds it, which the compositor hands to its Wayland clients. Through
// data-control a previous copy without text we read (an image) comes back type by type as its program offered it.
// Dictated text carries Plasma's password-manager mark; what is given back carries what it had. Main thread only.
class ClipboardHandoff : public QObject {
    Q_OBJECT
public:
    ClipboardHandoff();
    ~ClipboardHandoff() override;

    // Puts the text of a paste on the clipboard, keeping what it held to give back after the paste.
    void hold(const QString& text);
    // The paste under way pastes `text` instead (the held text set off by a space); what is given back stays.
    void replaceHeld(const QString& text);
    // The held text on the PRIMARY selection too, for a target that pastes from there (Shift+Insert); given back with
    // the clipboard. On Wayland the compositor's primary selection through data-control where it offers it, else
    // Xwayland's. False where it cannot be held: that target would paste someone else's text.
    bool holdOnSelectionToo();
    // `done(true)` once the previous contents are back, `done(false)` when the text was left on the clipboard
    // (not read within `limitMs`, or the clipboard changed hands meanwhile).
    void restoreAfterRead(int limitMs, std::function<void(bool restored)> done);
    // A paste that did not go: `text` stays on the clipboard for the user, after what pastes that did not go since the
    // last one that went left there, one a line. Nothing is put back where the user copied something else meanwhile.
    void leave(const QString& text);
    // `text` on the clipboard as the user's own copy (Copy Last Dictation): what pastes left there goes.
    void copy(const QString& text);
    // How many times another program read the held text since the keys were posted.
    int readCount() const { return m_reads; }
    bool holding() const { return !m_held.isNull() || m_waylandHeld; }
    // Whether the text is known to be what a paste would get: on X11 always; on Wayland when the compositor's
    // data-control took it, or when a window of ours had the focus as Qt set it (Wayland ignores a clipboard set
    // by an application without the focus, and Ctrl+V would paste what was there before).
    bool confirmed() const { return m_confirmed; }
    static QString unconfirmedMessage();
    // Whether a paste into another application can be handed the text at all: X11, or a Wayland compositor
    // with data-control; elsewhere no client sets the clipboard from the background.
    bool setsFromBackground() const;
    // "the compositor's data-control clipboard" or "the desktop clipboard": where the text is held.
    QString holderName() const;

signals:
    void textRead();

private:
    void read();
    void finish(bool restore);
    void watchReads(QMimeData* data);
    void forgetSelection();

    // Puts `text` there, as dictated text; `forPaste`: reads of it are watched for the paste under way.
    void put(const QString& text, bool forPaste);
    bool putOnWayland(const QString& text, bool secret);
    // Whether what we put there last is still the clipboard.
    bool ours() const;
    bool backgroundHolderUsable() const;
    bool backgroundHolderOwned() const;

    QPointer<QMimeData> m_held; // the text of the paste under way, through Qt
    QPointer<QMimeData> m_put; // through Qt: what we put there last (held, left, copied or given back)
    std::unique_ptr<DataControlClipboard> m_dataControl; // on Wayland, where the compositor offers it
    std::unique_ptr<X11ClipboardOwner> m_xOwner; // on Wayland without data-control, through Xwayland
    std::unique_ptr<X11ClipboardOwner> m_xPrimary; // beside data-control: PRIMARY on Xwayland, for the xterm family
    bool m_waylandHeld = false; // the text of the paste under way, through a background holder
    bool m_pasteUnderWay = false; // from hold() until the text is given back or left
    bool m_confirmed = true;
    // Through a background holder: what we put there last, while it is still ours, and whether it was dictated.
    bool m_putThroughHolder = false;
    std::optional<QString> m_putText;
    bool m_putSecret = false;
    // The texts of pastes that did not go, as they stand on the clipboard while it is ours.
    std::optional<QString> m_left;
    // What the clipboard held before the paste under way: as text through a background holder, whole through Qt.
    std::optional<QString> m_previousText;
    // Through data-control, where it held no text we read: each type it offered, with its bytes.
    std::optional<QList<std::pair<QByteArray, QByteArray>>> m_previousContents;
    bool m_previousSecret = false;
    std::optional<QString> m_previousPrimary;
    bool m_primaryHeld = false; // PRIMARY holds the text of the paste under way
    bool m_primaryThroughDataControl = false; // held as the compositor's primary selection, not on Xwayland
    std::unique_ptr<QMimeData> m_previous;
    QPointer<QMimeData> m_heldSelection;
    std::unique_ptr<QMimeData> m_previousSelection;
    QString m_text;
    int m_reads = 0;
    bool m_armed = false;
    std::function<void(bool)> m_done;
    QTimer* m_limit = nullptr;
    QTimer* m_grace = nullptr;
};

} // namespace tollvane
