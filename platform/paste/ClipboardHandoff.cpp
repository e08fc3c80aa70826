#include "platform/paste/ClipboardHandoff.h"

#include "platform/hotkeys/SessionMenu.h"
#include "platform/paste/X11ClipboardOwner.h"
#include "platform/wayland/DataControlClipboard.h"
#include "platform/x11/X11Connection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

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

// The previous contents are kept as text only: what else the clipboard held is not carried over.
bool ClipboardHandoff::holdOnWayland(const QString& text)
{
    if (!backgroundHolderUsable())
        return false;
    // A paste still waiting for its read ends here, unread: its text is replaced by this one.
    if (m_done)
        finish(false);
    m_text = text;
    if (!m_waylandHeld || !backgroundHolderOwned()) {
        // A clipboard of this very process is read through Qt: its answer would wait on our own main thread.
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard && clipboard->ownsClipboard())
            m_previousText = clipboard->text(QClipboard::Clipboard);
        else
            m_previousText = m_dataControl ? m_dataControl->text(500) : m_xOwner->text(500);
    }
    m_limit->stop();
    m_grace->stop();
    m_done = nullptr;
    m_reads = 0;
    m_armed = false;
    if (m_xPrimary)
        m_xPrimary->clear();
    // Not read back as set: Qt's clipboard is tried instead.
    m_waylandHeld = m_dataControl ? m_dataControl->setText(text) : m_xOwner->setText(text, true);
    return m_waylandHeld;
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

void ClipboardHandoff::hold(const QString& text)
{
    m_confirmed = true;
    if (holdOnWayland(text))
        return;
    m_confirmed = !X11Connection::waylandSession() || QGuiApplication::focusWindow() != nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // A paste still waiting for its read ends here, unread: its text is replaced by this one.
    if (m_done)
        finish(false);
    forgetSelection();
    m_text = text;
    if (m_held)
        static_cast<ReadNotifyingMimeData*>(m_held.data())->onRead = nullptr;
    else
        m_previous = copyOf(clipboard->mimeData(QClipboard::Clipboard));
    m_limit->stop();
    m_grace->stop();
    m_done = nullptr;
    m_reads = 0;
    m_armed = false;
    auto* data = new ReadNotifyingMimeData;
    data->setText(text);
    // Plasma's clipboard history keeps no entry with this mark: a dictation held for its paste stays off its disk.
    data->setData(QString::fromLatin1(DataControlClipboard::passwordManagerHint), QByteArrayLiteral("secret"));
    // Set before the read hook, so Qt looking at its own new contents is not taken for a read.
    clipboard->setMimeData(data, QClipboard::Clipboard);
    m_held = data;
    watchReads(data);
}

void ClipboardHandoff::holdOnSelectionToo()
{
    // A client without the focus sets no selection through Qt on Wayland: the xterm family, on Xwayland, reads
    // PRIMARY from an X11 owner of ours.
    if (m_waylandHeld) {
        if (m_xOwner) {
            m_xOwner->setText(m_text, true);
            return;
        }
        if (!m_xPrimary && !qEnvironmentVariableIsEmpty("DISPLAY")) {
            QString why;
            if ((m_xPrimary = X11ClipboardOwner::open(&why)))
                connect(m_xPrimary.get(), &X11ClipboardOwner::read, this, [this] {
                    if (m_waylandHeld && m_armed)
                        QTimer::singleShot(0, this, &ClipboardHandoff::read);
                });
        }
        if (m_xPrimary)
            m_xPrimary->setPrimaryText(m_text);
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || !clipboard->supportsSelection() || m_heldSelection)
        return;
    m_previousSelection = copyOf(clipboard->mimeData(QClipboard::Selection));
    auto* data = new ReadNotifyingMimeData;
    data->setText(m_text);
    clipboard->setMimeData(data, QClipboard::Selection);
    m_heldSelection = data;
    watchReads(data);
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
    std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    bool restored = false;
    if (m_waylandHeld) {
        // Replaced meanwhile (the user copied something): then it is theirs.
        if (restore && backgroundHolderOwned()) {
            const bool previous = m_previousText && !m_previousText->isEmpty();
            if (m_dataControl) {
                if (previous)
                    m_dataControl->setText(*m_previousText);
                else
                    m_dataControl->clear();
            } else {
                if (previous)
                    m_xOwner->setText(*m_previousText);
                else
                    m_xOwner->clear();
            }
            m_waylandHeld = false;
            m_previousText.reset();
            restored = true;
            // PRIMARY held for the paste alone goes with it.
            if (m_xPrimary)
                m_xPrimary->clear();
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
        if (previous && !previous->formats().isEmpty())
            clipboard->setMimeData(previous.release(), QClipboard::Clipboard);
        else
            clipboard->clear(QClipboard::Clipboard);
        m_held = nullptr;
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
