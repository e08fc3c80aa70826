#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class X11Connection;

// The text held as an X11 selection owner (CLIPBOARD, and PRIMARY when asked) on a connection of our own. On a
// Wayland desktop without data-control (GNOME's mutter), this is how an application without the focus hands text
// to the focused client: the compositor carries an X11 owner's selection over to its Wayland clients, asking us
// for the bytes when one pastes, so each request is also the sign that the target read the text. Main thread only.
class X11ClipboardOwner : public QObject {
    Q_OBJECT
public:
    // Nothing when no X server answers (no Xwayland in this session); `error` says why.
    static std::unique_ptr<X11ClipboardOwner> open(QString* error, const char* display = nullptr);
    ~X11ClipboardOwner() override;

    // Owns CLIPBOARD (and PRIMARY with `primaryToo`; else PRIMARY stays as it is) with `text`: true once the server
    // names us the clipboard's owner.
    bool setText(const QString& text, bool primaryToo = false);
    // Owns PRIMARY with `text`, leaving CLIPBOARD as it is (to whoever holds it: data-control, on KWin): for the
    // xterm family on Xwayland, which pastes PRIMARY with Shift+Insert. True once the server names us its owner.
    bool setPrimaryText(const QString& text);
    // The clipboard's text as another client would read it; nothing when it holds no text or no answer came.
    // When we own it, our own text.
    std::optional<QString> text(int timeoutMs = 1000);
    // The same of PRIMARY.
    std::optional<QString> primaryText(int timeoutMs = 1000);
    // Gives up CLIPBOARD while it is still ours; PRIMARY stays as it is.
    void clear();
    // Gives up PRIMARY while it is still ours.
    void clearPrimary();
    // Whether our text is still the clipboard (nothing else replaced it).
    bool owned() const { return m_ownsClipboard; }
    bool usable() const;

signals:
    // Another program asked for our text (one paste may ask more than once, for several types); a read by this
    // process itself is answered but not told.
    void read();
    void replaced();

private:
    explicit X11ClipboardOwner(std::unique_ptr<X11Connection> x);
    void handle(const void* event);
    void answer(const void* request);
    bool waitForNotify(unsigned selection, int timeoutMs, unsigned* property);
    bool requestorIsOurs(unsigned requestor);
    std::optional<QString> selectionText(unsigned selection, int timeoutMs);

    std::unique_ptr<X11Connection> m_x;
    unsigned m_window = 0;
    unsigned m_clipboard = 0;
    unsigned m_primary = 0;
    QByteArray m_text;
    QByteArray m_primaryText;
    bool m_ownsClipboard = false;
    bool m_ownsPrimary = false;
    // A conversion we asked for (reading the previous text): set when its SelectionNotify came.
    std::optional<unsigned> m_notified;
};

} // namespace tollvane
