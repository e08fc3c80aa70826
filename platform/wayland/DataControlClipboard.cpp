#include "platform/wayland/DataControlClipboard.h"

#include "platform/wayland/WaylandConnection.h"
#include "protocols/wlr-data-control-unstable-v1-client.h"

#include <QDeadlineTimer>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tollvane {

struct DataControlClipboard::Offer {
    zwlr_data_control_offer_v1* offer = nullptr;
    QStringList mimeTypes;
    QList<QByteArray> rawTypes; // as announced, where a name is no UTF-8
    ~Offer()
    {
        if (offer)
            zwlr_data_control_offer_v1_destroy(offer);
    }
};

namespace {

void writeAllAndClose(int fd, QByteArray bytes)
{
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the reader went away
        at += n;
        left -= n;
    }
    ::close(fd);
}

} // namespace

const QStringList& DataControlClipboard::textMimeTypes()
{
    static const QStringList types {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
        QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"), QStringLiteral("TEXT")};
    return types;
}

std::unique_ptr<DataControlClipboard> DataControlClipboard::open(QString* error)
{
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(error);
    if (!connection)
        return nullptr;
    if (!connection->dataControl() || !connection->seat()) {
        *error = QStringLiteral("the compositor offers no clipboard control (data-control)");
        return nullptr;
    }
    std::unique_ptr<DataControlClipboard> clipboard(new DataControlClipboard(std::move(connection)));
    // The current selection comes at once after the device is made.
    if (!clipboard->m_connection->roundtrip()) {
        *error = QStringLiteral("the compositor closed the clipboard connection");
        return nullptr;
    }
    return clipboard;
}

DataControlClipboard::DataControlClipboard(std::unique_ptr<WaylandConnection> connection)
    : m_connection(std::move(connection))
{
    static const zwlr_data_control_device_v1_listener deviceListener = {&DataControlClipboard::dataOffer,
        &DataControlClipboard::selection, &DataControlClipboard::finished, &DataControlClipboard::primarySelection};
    m_device = zwlr_data_control_manager_v1_get_data_device(m_connection->dataControl(), m_connection->seat());
    zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
    m_connection->flush();
}

DataControlClipboard::~DataControlClipboard()
{
    m_selection = nullptr;
    m_primary = nullptr;
    m_offers.clear();
    if (m_source)
        zwlr_data_control_source_v1_destroy(m_source);
    if (m_primarySource)
        zwlr_data_control_source_v1_destroy(m_primarySource);
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    m_connection->flush();
}

bool DataControlClipboard::usable() const
{
    return m_device && !m_connection->broken();
}

void DataControlClipboard::dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    static const zwlr_data_control_offer_v1_listener listener = {&DataControlClipboard::offerMimeType};
    auto* self = static_cast<DataControlClipboard*>(data);
    auto entry = std::make_unique<Offer>();
    entry->offer = offer;
    zwlr_data_control_offer_v1_add_listener(offer, &listener, entry.get());
    self->m_offers.push_back(std::move(entry));
}

void DataControlClipboard::offerMimeType(void* data, zwlr_data_control_offer_v1*, const char* mimeType)
{
    static_cast<Offer*>(data)->mimeTypes << QString::fromUtf8(mimeType);
    static_cast<Offer*>(data)->rawTypes << QByteArray(mimeType);
}

void DataControlClipboard::adopt(zwlr_data_control_offer_v1* offer, Offer*& slot)
{
    Offer* const other = &slot == &m_selection ? m_primary : m_selection;
    slot = nullptr;
    std::vector<std::unique_ptr<Offer>> kept;
    for (std::unique_ptr<Offer>& entry : m_offers) {
        if (offer && entry->offer == offer)
            slot = entry.get();
        else if (entry.get() != other)
            continue;
        kept.push_back(std::move(entry));
    }
    m_offers = std::move(kept);
}

void DataControlClipboard::selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    auto* self = static_cast<DataControlClipboard*>(data);
    ++self->m_selections;
    self->adopt(offer, self->m_selection);
}

void DataControlClipboard::primarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    auto* self = static_cast<DataControlClipboard*>(data);
    ++self->m_primarySelections;
    self->adopt(offer, self->m_primary);
}

void DataControlClipboard::finished(void* data, zwlr_data_control_device_v1*)
{
    auto* self = static_cast<DataControlClipboard*>(data);
    self->m_selection = nullptr;
    self->m_primary = nullptr;
    self->m_offers.clear();
    zwlr_data_control_device_v1_destroy(self->m_device);
    self->m_device = nullptr;
}

void DataControlClipboard::send(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd)
{
    auto* self = static_cast<DataControlClipboard*>(data);
    QByteArray bytes;
    for (const auto& [type, each] : source == self->m_primarySource ? self->m_primaryContents : self->m_sourceContents)
        if (type == mimeType)
            bytes = each;
    std::thread(writeAllAndClose, fd, bytes).detach();
    // A clipboard manager asking whether to keep it: no paste.
    if (std::strcmp(mimeType, passwordManagerHint) != 0)
        emit self->read();
}

void DataControlClipboard::cancelled(void* data, zwlr_data_control_source_v1* source)
{
    auto* self = static_cast<DataControlClipboard*>(data);
    if (source == self->m_primarySource) {
        zwlr_data_control_source_v1_destroy(source);
        self->m_primarySource = nullptr;
        return;
    }
    if (source != self->m_source)
        return;
    self->dropSource();
    emit self->replaced();
}

void DataControlClipboard::dropSource()
{
    if (m_source)
        zwlr_data_control_source_v1_destroy(m_source);
    m_source = nullptr;
}

bool DataControlClipboard::setText(const QString& text, int timeoutMs, bool secret)
{
    // Every text type we offer is the same UTF-8 text.
    Contents contents;
    for (const QString& type : textMimeTypes())
        contents.append({type.toUtf8(), text.toUtf8()});
    if (secret)
        contents.append({QByteArray(passwordManagerHint), QByteArrayLiteral("secret")});
    return setContents(contents, timeoutMs);
}

bool DataControlClipboard::setContents(const Contents& contents, int timeoutMs)
{
    if (!usable() || contents.isEmpty())
        return false;
    // Our previous source goes only once the new one is the selection: let go first, the clipboard would stand empty
    // for a moment, and Plasma's clipboard manager fills an empty clipboard with a copy of its own, which then
    // replaces ours.
    zwlr_data_control_source_v1* previous = std::exchange(m_source, nullptr);
    m_sourceContents = contents;
    m_source = makeSource(contents);
    const quint64 before = m_selections;
    zwlr_data_control_device_v1_set_selection(m_device, m_source);
    if (previous)
        zwlr_data_control_source_v1_destroy(previous);
    if (!waitFor([&] { return m_selections > before; }, timeoutMs) || !m_source || !m_selection)
        return false;
    // Read back as a pasting client reads it.
    return receive(m_selection->offer, contents.first().first, timeoutMs) == contents.first().second;
}

zwlr_data_control_source_v1* DataControlClipboard::makeSource(const Contents& contents)
{
    static const zwlr_data_control_source_v1_listener sourceListener
        = {&DataControlClipboard::send, &DataControlClipboard::cancelled};
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(m_connection->dataControl());
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
    for (const auto& each : contents)
        zwlr_data_control_source_v1_offer(source, each.first.constData());
    return source;
}

std::optional<QString> DataControlClipboard::textOf(Offer* offer, int timeoutMs)
{
    if (!usable() || !offer)
        return std::nullopt;
    for (const QString& type : textMimeTypes()) {
        if (offer->mimeTypes.contains(type)) {
            const std::optional<QByteArray> bytes = receive(offer->offer, type.toUtf8(), timeoutMs);
            return bytes ? std::optional<QString>(QString::fromUtf8(*bytes)) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QString> DataControlClipboard::text(int timeoutMs)
{
    return textOf(m_selection, timeoutMs);
}

bool DataControlClipboard::offersPrimary() const
{
    return usable() && zwlr_data_control_device_v1_get_version(m_device) >= 2;
}

bool DataControlClipboard::setPrimaryText(const QString& text, int timeoutMs, bool secret)
{
    if (!offersPrimary())
        return false;
    Contents contents;
    for (const QString& type : textMimeTypes())
        contents.append({type.toUtf8(), text.toUtf8()});
    if (secret)
        contents.append({QByteArray(passwordManagerHint), QByteArrayLiteral("secret")});
    zwlr_data_control_source_v1* previous = std::exchange(m_primarySource, nullptr);
    m_primaryContents = contents;
    m_primarySource = makeSource(contents);
    const quint64 before = m_primarySelections;
    zwlr_data_control_device_v1_set_primary_selection(m_device, m_primarySource);
    if (previous)
        zwlr_data_control_source_v1_destroy(previous);
    if (!waitFor([&] { return m_primarySelections > before; }, timeoutMs) || !m_primarySource || !m_primary)
        return false;
    return receive(m_primary->offer, contents.first().first, timeoutMs) == contents.first().second;
}

std::optional<QString> DataControlClipboard::primaryText(int timeoutMs)
{
    return offersPrimary() ? textOf(m_primary, timeoutMs) : std::nullopt;
}

void DataControlClipboard::clearPrimary()
{
    if (!offersPrimary() || !m_primarySource)
        return;
    zwlr_data_control_source_v1_destroy(std::exchange(m_primarySource, nullptr));
    zwlr_data_control_device_v1_set_primary_selection(m_device, nullptr);
    m_connection->flush();
}

std::optional<DataControlClipboard::Contents> DataControlClipboard::contents(int timeoutMs)
{
    if (!usable() || !m_selection)
        return std::nullopt;
    const QDeadlineTimer deadline(timeoutMs);
    // The offer may go while it is read (the selection replaced meanwhile): its types are taken first.
    zwlr_data_control_offer_v1* offer = m_selection->offer;
    const QList<QByteArray> types = m_selection->rawTypes;
    Contents contents;
    for (const QByteArray& type : types) {
        if (contents.size() >= maxContentTypes || deadline.hasExpired())
            return std::nullopt;
        const std::optional<QByteArray> bytes = receive(offer, type, int(deadline.remainingTime()));
        if (!bytes || !m_selection || m_selection->offer != offer)
            return std::nullopt;
        contents.append({type, *bytes});
    }
    return contents.isEmpty() ? std::nullopt : std::optional<Contents>(contents);
}

void DataControlClipboard::clear()
{
    if (!usable() || !m_source)
        return;
    dropSource();
    zwlr_data_control_device_v1_set_selection(m_device, nullptr);
    m_connection->flush();
}

std::optional<QByteArray> DataControlClipboard::receive(
    zwlr_data_control_offer_v1* offer, const QByteArray& mimeType, int timeoutMs)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    zwlr_data_control_offer_v1_receive(offer, mimeType.constData(), fds[1]);
    ::close(fds[1]);
    m_connection->flush();
    // The writer may be this process (our own source): its send event must be dispatched while we read.
    QByteArray bytes;
    bool ended = false;
    const QDeadlineTimer deadline(timeoutMs);
    while (!ended && !deadline.hasExpired()) {
        pollfd fd {fds[0], POLLIN, 0};
        if (::poll(&fd, 1, 0) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0)
                bytes.append(buffer, n);
            else if (n == 0 || errno != EINTR)
                ended = true;
            continue;
        }
        if (!m_connection->dispatchFor(10))
            break;
    }
    ::close(fds[0]);
    if (!ended)
        return std::nullopt;
    return bytes;
}

bool DataControlClipboard::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    m_connection->flush();
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired() || !m_connection->dispatchFor(int(qMin<qint64>(deadline.remainingTime(), 50))))
            return done();
    }
    return true;
}

} // namespace tollvane
