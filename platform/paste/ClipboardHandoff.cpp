#include "platform/paste/ClipboardHandoff.h"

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
        if (onRead)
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
}

ClipboardHandoff::~ClipboardHandoff()
{
    if (m_held)
        static_cast<ReadNotifyingMimeData*>(m_held.data())->onRead = nullptr;
    forgetSelection();
}

void ClipboardHandoff::hold(const QString& text)
{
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
    // Set before the read hook, so Qt looking at its own new contents is not taken for a read.
    clipboard->setMimeData(data, QClipboard::Clipboard);
    m_held = data;
    watchReads(data);
}

void ClipboardHandoff::holdOnSelectionToo()
{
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
    if (!m_held) {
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
    const bool selectionOurs = m_heldSelection && clipboard
        && clipboard->mimeData(QClipboard::Selection) == m_heldSelection.data();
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
