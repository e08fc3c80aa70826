#include "platform/paste/ClipboardHandoff.h"

#include "platform/hotkeys/SessionMenu.h"
#include "platform/paste/X11ClipboardOwner.h"
#include "platform/wayland/DataControlClipboard.h"
#include "platform/x11/X11Connection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <utility>

namespace tollvane {

namespace {

// The held text; Qt asks it for its data when another program requests the clipboard, which is how a read
// by the target is seen.
class ReadNotifyingMimeData final : public QMimeData {
public:
    std::function<void()> onRead;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        // A clipboard manager asking whether to keep it is no paste.
        if (onRead && mimeType != QLatin1String(DataControlClipboard::passwordManagerHint))
            onRead();
        return QMimeData::retrieveData(mimeType, type);
    }
};

std::unique_ptr<QMimeData> copyOf(const QMimeData* data)
{
    auto copy = std::make_unique<QMimeData>();
    if (!data)
        return copy;
    for (const QString& format : data->formats())
        copy->setData(format, data->data(format));
    return copy;
}

// A read within this time of the first counts as the same paste (a target may ask for several formats).
constexpr int readGraceMs = 150;

} // namespace

ClipboardHandoff::ClipboardHandoff()
{
    m_limit = new QTimer(this);
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, [this] { finish(false); });
    m_grace = new QTimer(this);
    m_grace->setSingleShot(true);
    m_grace->setInterval(readGraceMs);
    connect(m_grace, &QTimer::timeout, this, [this] { finish(true); });
    if (X11Connection::waylandSession()) {
        QString why;
        m_dataControl = DataControlClipboard::open(&why);
        if (m_dataControl)
            connect(m_dataControl.get(), &DataControlClipboard::read, this, [this] {
                if (m_waylandHeld && m_armed)
                    QTimer::singleShot(0, this, &ClipboardHandoff::read);
            });
        // No data-control (GNOME): the compositor hands an Xwayland owner's selection to its Wayland clients.
        if (!m_dataControl && !qEnvironmentVariableIsEmpty("DISPLAY"))
            m_xOwner = X11ClipboardOwner::open(&why);
        if (m_xOwner)
            connect(m_xOwner.get(), &X11ClipboardOwner::read, this, [this] {
                if (m_waylandHeld && m_armed)
                    QTimer::singleShot(0, this, &ClipboardHandoff::read);
            });
    }
}

bool ClipboardHandoff::backgroundHolderUsable() const
{
    return (m_dataControl && m_dataControl->usable()) || (m_xOwner && m_xOwner->usable());
}

bool ClipboardHandoff::backgroundHolderOwned() const
{
    return m_dataControl ? m_dataControl->owned() : m_xOwner && m_xOwner->owned();
}

QString ClipboardHandoff::holderName() const
{
    if (m_dataControl && m_dataControl->usable())
        return QStringLiteral("the compositor's data-control clipboard");
    return m_xOwner && m_xOwner->usable() ? QStringLiteral("the desktop clipboard, through Xwayland")
                                          : QStringLiteral("the desktop clipboard");
}

ClipboardHandoff::~ClipboardHandoff()
{
    if (m_held)
        static_cast<ReadNotifyingMimeData*>(m_held.data())->onRead = nullptr;
    forgetSelection();
}

bool ClipboardHandoff::setsFromBackground() const
{
    return !X11Connection::waylandSession() || backgroundHolderUsable();
}

QString ClipboardHandoff::unconfirmedMessage()
{
    return QStringLiteral("This desktop lets no application set the clipboard from the background: use Copy Last "
                          "Dictation in %1, then paste it with Ctrl+V.")
        .arg(SessionMenu::place());
}

bool ClipboardHandoff::ours() const
{
    if (m_putThroughHolder)
        return m_putText.has_value() && backgroundHolderOwned();
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return m_put && clipboard && clipboard->mimeData(QClipboard::Clipboard) == m_put.data();
}

// Through a background holder what we put there is text only; a previous copy comes back as text where it had text.
bool ClipboardHandoff::putOnWayland(const QString& text, bool secret)
{
    if (!backgroundHolderUsable())
        return false;
    const bool set = m_dataControl ? m_dataControl->setText(text, 1000, secret) : m_xOwner->setText(text);
    m_putThroughHolder = set;
    m_putText = set ? std::optional<QString>(text) : std::nullopt;
    m_putSecret = secret;
    return set;
}

void ClipboardHandoff::put(const QString& text, bool forPaste)
{
    m_confirmed = true;
    if (putOnWayland(text, true)) {
        m_waylandHeld = forPaste;
        return;
    }
    // Not read back as set: Qt's clipboard is tried instead.
    m_confirmed = !X11Connection::waylandSession() || QGuiApplication::focusWindow() != nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    auto* data = new ReadNotifyingMimeData;
    data->setText(text);
    // Plasma's clipboard history keeps no entry with this mark: a dictation on the clipboard stays off its disk.
    data->setData(QString::fromLatin1(DataControlClipboard::passwordManagerHint), QByteArrayLiteral("secret"));
    // Set before the read hook, so Qt looking at its own new contents is not taken for a read.
    clipboard->setMimeData(data, QClipboard::Clipboard);
    m_put = data;
    if (forPaste) {
        m_held = data;
        watchReads(data);
    }
}

void ClipboardHandoff::hold(const QString& text)
{
    // A paste still under way ends here: one its target read gives back what it found now, as its grace would; one
    // nobody read leaves its text, and this one goes after it.
    if (m_done)
        finish(m_reads > 0);
    const bool mine = ours();
    if (!mine)
        m_left.reset();
    if (m_held)
        static_cast<ReadNotifyingMimeData*>(m_held.data())->onRead = nullptr;
    m_held = nullptr;
    m_waylandHeld = false;
    m_limit->stop();
    m_grace->stop();
    m_reads = 0;
    m_armed = false;
    forgetSelection();
    m_previousPrimary.reset();
    m_primaryHeld = false;
    m_primaryThroughDataControl = false;
    m_previousContents.reset();
    m_text = text;
    // What the clipboard holds now comes back after the paste: the user's copy, or what pastes left there before.
    if (backgroundHolderUsable()) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (mine && m_putThroughHolder) {
            m_previousText = m_putText;
            m_previousSecret = m_putSecret;
        } else {
            // A clipboard of this very process is read through Qt: its answer would wait on our own main thread.
            m_previousText = clipboard && clipboard->ownsClipboard()
                ? std::optional<QString>(clipboard->text(QClipboard::Clipboard))
                : m_dataControl ? m_dataControl->text(500)
                                : m_xOwner->text(500);
            m_previousSecret = false;
            // No text we read (an image, or a type its program named oddly: wl-copy names one from its input where
            // the desktop's type finder fails): it comes back as its program offered it, type by type.
            if (!m_previousText && m_dataControl && !(clipboard && clipboard->ownsClipboard()))
                m_previousContents = m_dataControl->contents(500);
        }
        m_previous.reset();
    } else if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        m_previous = copyOf(clipboard->mimeData(QClipboard::Clipboard));
    }
    put(text, true);
    m_pasteUnderWay = true;
}

void ClipboardHandoff::replaceHeld(const QString& text)
{
    if (!holding())
        return;
    m_text = text;
    if (m_waylandHeld && putOnWayland(text, true))
        return;
    if (m_held)
        static_cast<ReadNotifyingMimeData*>(m_held.data())->onRead = nullptr;
    m_held = nullptr;
    m_waylandHeld = false;
    put(text, true);
}

void ClipboardHandoff::leave(const QString& text)
{
    if (m_done)
        finish(false);
    const bool held = std::exchange(m_pasteUnderWay, false);
    const bool mine = ours();
    if (m_held)
        static_cast<ReadNotifyingMimeData*>(m_held.data())->onRead = nullptr;
    m_held = nullptr;
    m_waylandHeld = false;
    // What the user copied while the paste was under way is theirs.
    if (held && !mine) {
        m_left.reset();
        return;
    }
    const QString joined = mine && m_left ? *m_left + QLatin1Char('\n') + text : text;
    const std::optional<QString> now = !mine ? std::nullopt
        : m_putThroughHolder                 ? m_putText
        : m_put                              ? std::optional<QString>(m_put->text())
                                             : std::nullopt;
    if (now != joined)
        put(joined, false);
    m_left = joined;
}

void ClipboardHandoff::copy(const QString& text)
{
    if (m_done)
        finish(m_reads > 0);
    if (m_held)
        static_cast<ReadNotifyingMimeData*>(m_held.data())->onRead = nullptr;
    m_held = nullptr;
    m_waylandHeld = false;
    m_pasteUnderWay = false;
    m_left.reset();
    put(text, false);
}

bool ClipboardHandoff::holdOnSelectionToo()
{
    // A client without the focus sets no selection through Qt on Wayland. Where the compositor lets data-control hold
    // the primary selection, its Wayland programs (foot) paste from it and Xwayland hands it to the xterm family;
    // elsewhere the xterm family, on Xwayland, reads PRIMARY from an X11 owner of ours. What it held comes back with
    // the clipboard.
    if (m_waylandHeld && m_dataControl && m_dataControl->offersPrimary()) {
        if (!m_primaryHeld) {
            m_previousPrimary = m_dataControl->primaryText(500);
            m_primaryHeld = m_primaryThroughDataControl = m_dataControl->setPrimaryText(m_text);
        }
        if (m_primaryHeld)
            return true;
    }
    if (m_waylandHeld) {
        if (!m_xOwner && !m_xPrimary && !qEnvironmentVariableIsEmpty("DISPLAY")) {
            QString why;
            if ((m_xPrimary = X11ClipboardOwner::open(&why)))
                connect(m_xPrimary.get(), &X11ClipboardOwner::read, this, [this] {
                    if (m_waylandHeld && m_armed)
                        QTimer::singleShot(0, this, &ClipboardHandoff::read);
                });
        }
        X11ClipboardOwner* primary = m_xOwner ? m_xOwner.get() : m_xPrimary.get();
        if (primary && !m_primaryHeld) {
            m_previousPrimary = primary->primaryText(500);
            m_primaryHeld = primary->setPrimaryText(m_text);
        }
        return m_primaryHeld;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_heldSelection)
        return true;
    if (!clipboard || !clipboard->supportsSelection())
        return false;
    m_previousSelection = copyOf(clipboard->mimeData(QClipboard::Selection));
    auto* data = new ReadNotifyingMimeData;
    data->setText(m_text);
    clipboard->setMimeData(data, QClipboard::Selection);
    m_heldSelection = data;
    watchReads(data);
    return true;
}

void ClipboardHandoff::forgetSelection()
{
    if (m_heldSelection)
        static_cast<ReadNotifyingMimeData*>(m_heldSelection.data())->onRead = nullptr;
    m_heldSelection = nullptr;
    m_previousSelection.reset();
}

void ClipboardHandoff::watchReads(QMimeData* mime)
{
    auto* data = static_cast<ReadNotifyingMimeData*>(mime);
    QPointer<ClipboardHandoff> self(this);
    data->onRead = [self] {
        // Only reads after the keys were posted count: before that it is nobody's paste (our own process
        // looking, a clipboard manager taking its copy).
        if (self && self->m_armed)
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->read();
            });
    };
}

void ClipboardHandoff::read()
{
    ++m_reads;
    emit textRead();
    if (m_done)
        m_grace->start();
}

void ClipboardHandoff::restoreAfterRead(int limitMs, std::function<void(bool)> done)
{
    m_done = std::move(done);
    m_armed = true;
    if (!holding()) {
        finish(false);
        return;
    }
    if (m_reads > 0)
        m_grace->start();
    m_limit->start(limitMs);
}

void ClipboardHandoff::finish(bool restore)
{
    m_limit->stop();
    m_grace->stop();
    m_armed = false;
    // This paste went: what earlier ones left is given back as the clipboard's previous contents, but a paste that
    // does not go after it leaves only its own text.
    if (restore)
        m_left.reset();
    std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    bool restored = false;
    if (m_waylandHeld) {
        // Replaced meanwhile (the user copied something): then it is theirs. Unread, the text stays held until the
        // paste says it is left.
        if (restore && backgroundHolderOwned()) {
            if (m_previousText && !m_previousText->isEmpty()) {
                putOnWayland(*m_previousText, m_previousSecret);
            } else if (m_previousContents && m_dataControl) {
                m_dataControl->setContents(*m_previousContents);
                m_putText.reset(); // not text of ours: the next paste reads it from the compositor
            } else {
                if (m_dataControl)
                    m_dataControl->clear();
                else
                    m_xOwner->clear();
                m_putText.reset();
            }
            X11ClipboardOwner* primary = m_xOwner ? m_xOwner.get() : m_xPrimary.get();
            if (m_primaryThroughDataControl) {
                if (m_primaryHeld && m_dataControl->primaryOwned()) {
                    if (m_previousPrimary && !m_previousPrimary->isEmpty())
                        m_dataControl->setPrimaryText(*m_previousPrimary, 1000, false);
                    else
                        m_dataControl->clearPrimary();
                }
            } else if (primary && m_primaryHeld) {
                if (m_previousPrimary && !m_previousPrimary->isEmpty())
                    primary->setPrimaryText(*m_previousPrimary);
                else
                    primary->clearPrimary();
            }
            m_primaryHeld = false;
            m_primaryThroughDataControl = false;
            m_previousPrimary.reset();
            m_waylandHeld = false;
            m_pasteUnderWay = false;
            m_previousText.reset();
            m_previousContents.reset();
            restored = true;
        }
        if (done)
            done(restored);
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard may have changed hands meanwhile (the user copied something): then it is theirs.
    const bool stillOurs = m_held && clipboard && clipboard->mimeData(QClipboard::Clipboard) == m_held.data();
    if (restore && stillOurs) {
        static_cast<ReadNotifyingMimeData*>(m_held.data())->onRead = nullptr;
        std::unique_ptr<QMimeData> previous = std::move(m_previous);
        if (previous && !previous->formats().isEmpty()) {
            m_put = previous.get();
            clipboard->setMimeData(previous.release(), QClipboard::Clipboard);
        } else {
            clipboard->clear(QClipboard::Clipboard);
            m_put = nullptr;
        }
        m_held = nullptr;
        m_pasteUnderWay = false;
        restored = true;
    }
    // The selection is given back as the clipboard is, when it is still ours.
    const bool selectionOurs
        = m_heldSelection && clipboard && clipboard->mimeData(QClipboard::Selection) == m_heldSelection.data();
    if (restore && selectionOurs) {
        static_cast<ReadNotifyingMimeData*>(m_heldSelection.data())->onRead = nullptr;
        std::unique_ptr<QMimeData> previous = std::move(m_previousSelection);
        if (previous && !previous->formats().isEmpty())
            clipboard->setMimeData(previous.release(), QClipboard::Selection);
        else
            clipboard->clear(QClipboard::Selection);
        m_heldSelection = nullptr;
    }
    if (done)
        done(restored);
}

} // namespace tollvane
