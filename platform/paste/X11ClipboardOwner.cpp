#include "platform/paste/X11ClipboardOwner.h"

#include "platform/x11/X11Connection.h"

#include <QDeadlineTimer>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace tollvane {

std::unique_ptr<X11ClipboardOwner> X11ClipboardOwner::open(QString* error, const char* display)
{
    std::unique_ptr<X11Connection> x = X11Connection::open(display, error);
    if (!x)
        return nullptr;
    return std::unique_ptr<X11ClipboardOwner>(new X11ClipboardOwner(std::move(x)));
}

X11ClipboardOwner::X11ClipboardOwner(std::unique_ptr<X11Connection> x)
    : m_x(std::move(x))
{
    xcb_connection_t* c = m_x->connection();
    m_window = xcb_generate_id(c);
    // An unmapped window of ours: the owner a requestor answers to, and where converted text lands.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_x->root(), -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    m_clipboard = m_x->atom("CLIPBOARD");
    m_primary = XCB_ATOM_PRIMARY;
    xcb_flush(c);
    m_x->setEventHandler([this](const void* event) { handle(event); });
}

X11ClipboardOwner::~X11ClipboardOwner()
{
    m_x->setEventHandler({});
}

bool X11ClipboardOwner::usable() const
{
    return !m_x->isBroken();
}

bool X11ClipboardOwner::setText(const QString& text, bool primaryToo)
{
    if (!usable())
        return false;
    xcb_connection_t* c = m_x->connection();
    m_text = text.toUtf8();
    const auto own = [&](unsigned selection) {
        xcb_set_selection_owner(c, m_window, selection, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* reply
            = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        const bool ours = reply && reply->owner == m_window;
        std::free(reply);
        return ours;
    };
    m_ownsClipboard = own(m_clipboard);
    if (primaryToo) {
        m_primaryText = m_text;
        m_ownsPrimary = own(m_primary);
    }
    xcb_flush(c);
    m_x->readQueuedEventsSoon();
    return m_ownsClipboard;
}

bool X11ClipboardOwner::setPrimaryText(const QString& text)
{
    if (!usable())
        return false;
    xcb_connection_t* c = m_x->connection();
    m_primaryText = text.toUtf8();
    xcb_set_selection_owner(c, m_window, m_primary, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* reply
        = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_primary), nullptr);
    m_ownsPrimary = reply && reply->owner == m_window;
    std::free(reply);
    xcb_flush(c);
    m_x->readQueuedEventsSoon();
    return m_ownsPrimary;
}

void X11ClipboardOwner::clear()
{
    if (!usable())
        return;
    xcb_connection_t* c = m_x->connection();
    if (m_ownsClipboard)
        xcb_set_selection_owner(c, XCB_NONE, m_clipboard, XCB_CURRENT_TIME);
    m_ownsClipboard = false;
    m_text.clear();
    xcb_flush(c);
}

void X11ClipboardOwner::clearPrimary()
{
    if (!usable())
        return;
    xcb_connection_t* c = m_x->connection();
    if (m_ownsPrimary)
        xcb_set_selection_owner(c, XCB_NONE, m_primary, XCB_CURRENT_TIME);
    m_ownsPrimary = false;
    m_primaryText.clear();
    xcb_flush(c);
}

void X11ClipboardOwner::handle(const void* any)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(any);
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST:
        answer(event);
        break;
    case XCB_SELECTION_CLEAR: {
        const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
        // A clear of our own giving up may arrive after we took the selection again: the server says who owns it.
        xcb_connection_t* c = m_x->connection();
        xcb_get_selection_owner_reply_t* owner
            = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clear->selection), nullptr);
        const bool stillOurs = owner && owner->owner == m_window;
        std::free(owner);
        if (stillOurs)
            break;
        if (clear->selection == m_primary) {
            m_ownsPrimary = false;
        } else if (clear->selection == m_clipboard && m_ownsClipboard) {
            m_ownsClipboard = false;
            emit replaced();
        }
        break;
    }
    case XCB_SELECTION_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        if (notify->requestor == m_window)
            m_notified = notify->property;
        break;
    }
    default:
        break;
    }
}

// One requestor's conversion: the text as UTF-8 or Latin-1, or the list of what we offer. Anything else (MULTIPLE,
// images) is refused, as the conventions have it, with no property.
void X11ClipboardOwner::answer(const void* any)
{
    const auto* request = static_cast<const xcb_selection_request_event_t*>(any);
    xcb_connection_t* c = m_x->connection();
    const bool ours = (request->selection == m_clipboard && m_ownsClipboard)
        || (request->selection == m_primary && m_ownsPrimary);
    // Obsolete requestors name no property: the target is the property then.
    const xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;
    const xcb_atom_t utf8 = m_x->atom("UTF8_STRING");
    const xcb_atom_t targets = m_x->atom("TARGETS");
    const xcb_atom_t plainUtf8 = m_x->atom("text/plain;charset=utf-8");
    const xcb_atom_t plain = m_x->atom("text/plain");
    const xcb_atom_t text = m_x->atom("TEXT");
    bool answered = false;
    bool textSent = false;
    if (ours && request->target == targets) {
        const xcb_atom_t offered[] = {targets, utf8, plainUtf8, plain, text, XCB_ATOM_STRING};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
            uint32_t(std::size(offered)), offered);
        answered = true;
    } else if (ours
        && (request->target == utf8 || request->target == plainUtf8 || request->target == plain
            || request->target == text || request->target == XCB_ATOM_STRING)) {
        // Past what one request carries, the text is refused rather than cut: the user pastes it by hand.
        const uint32_t limit = xcb_get_maximum_request_length(c) * 4u - 64u;
        const QByteArray& held = request->selection == m_primary ? m_primaryText : m_text;
        QByteArray bytes = request->target == XCB_ATOM_STRING ? QString::fromUtf8(held).toLatin1() : held;
        if (uint32_t(bytes.size()) < limit) {
            const xcb_atom_t type = request->target == text ? utf8 : request->target;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, type, 8,
                uint32_t(bytes.size()), bytes.constData());
            answered = textSent = true;
        }
    }
    xcb_selection_notify_event_t notify;
    std::memset(&notify, 0, sizeof notify);
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = answered ? property : XCB_NONE;
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
    if (textSent && !requestorIsOurs(request->requestor))
        emit read();
}

// A requestor of this very process (Qt's own connection when our windows are Xwayland's, or another connection of
// ours): its read is ours, never the target's paste. The server names the process behind a window's client.
bool X11ClipboardOwner::requestorIsOurs(unsigned requestor)
{
    xcb_connection_t* c = m_x->connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    if ((requestor & ~setup->resource_id_mask) == setup->resource_id_base)
        return true;
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    if (!res || !res->present)
        return false;
    xcb_res_client_id_spec_t spec {requestor, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t* reply
        = xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr);
    bool ours = false;
    if (reply) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem > 0; xcb_res_client_id_value_next(&it)) {
            if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
                || xcb_res_client_id_value_value_length(it.data) < 1)
                continue;
            ours = xcb_res_client_id_value_value(it.data)[0] == uint32_t(::getpid());
        }
    }
    std::free(reply);
    return ours;
}

bool X11ClipboardOwner::waitForNotify(unsigned selection, int timeoutMs, unsigned* property)
{
    xcb_connection_t* c = m_x->connection();
    m_notified.reset();
    xcb_convert_selection(c, m_window, selection, m_x->atom("UTF8_STRING"), m_x->atom("TOLLVANE_CLIPBOARD"),
        XCB_CURRENT_TIME);
    xcb_flush(c);
    QDeadlineTimer deadline(timeoutMs);
    while (!m_notified && usable()) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            handle(event);
            std::free(event);
        }
        if (m_notified)
            break;
        const int left = int(deadline.remainingTime());
        if (left <= 0)
            break;
        pollfd fd {xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, left);
    }
    if (!m_notified)
        return false;
    *property = *m_notified;
    return true;
}

std::optional<QString> X11ClipboardOwner::text(int timeoutMs)
{
    if (m_ownsClipboard)
        return QString::fromUtf8(m_text);
    return selectionText(m_clipboard, timeoutMs);
}

std::optional<QString> X11ClipboardOwner::primaryText(int timeoutMs)
{
    if (m_ownsPrimary)
        return QString::fromUtf8(m_primaryText);
    return selectionText(m_primary, timeoutMs);
}

std::optional<QString> X11ClipboardOwner::selectionText(unsigned selection, int timeoutMs)
{
    if (!usable())
        return std::nullopt;
    unsigned property = XCB_NONE;
    if (!waitForNotify(selection, timeoutMs, &property) || property == XCB_NONE)
        return std::nullopt;
    xcb_connection_t* c = m_x->connection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 1, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24), nullptr);
    std::optional<QString> value;
    if (reply && reply->format == 8 && reply->type != m_x->atom("INCR"))
        value = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
            xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

} // namespace tollvane
