#include "platform/hotkeys/X11Hotkeys.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// xkb.h names a field `explicit`; the usual guard for C++.
#define explicit explicit_field
#include <xcb/xkb.h>
#undef explicit

#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tollvane {

namespace {

// X symbols used here (X11/keysymdef.h).
constexpr unsigned keysymAltR = 0xffea;
constexpr unsigned keysymLevel3Shift = 0xfe03;
constexpr unsigned keysymControlL = 0xffe3;
constexpr unsigned keysymControlR = 0xffe4;

constexpr uint16_t chordMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// Caps Lock and Num Lock (Mod2 on every common keyboard map) must not change what a chord means.
constexpr uint16_t lockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

uint16_t xMask(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// The first-level symbol of each key in the layout `group` of XKB's map. The core map shows two layouts at most,
// and a key's own number of them decides where a later one falls.
QHash<unsigned char, unsigned> levelOneSymbols(xcb_connection_t* c, int group)
{
    QHash<unsigned char, unsigned> symbols;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_xkb_get_map_reply_t* reply = xcb_xkb_get_map_reply(c,
        xcb_xkb_get_map(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_SYMS, 0, 0, 0, setup->min_keycode,
            uint8_t(count), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        nullptr);
    if (!reply)
        return symbols;
    xcb_xkb_get_map_map_t map {};
    xcb_xkb_get_map_map_unpack(xcb_xkb_get_map_map(reply), reply->nTypes, reply->nKeySyms, reply->nKeyActions,
        reply->totalActions, reply->totalKeyBehaviors, reply->virtualMods, reply->totalKeyExplicit,
        reply->totalModMapKeys, reply->totalVModMapKeys, reply->present, &map);
    xcb_xkb_key_sym_map_iterator_t key = xcb_xkb_get_map_map_syms_rtrn_iterator(reply, &map);
    for (int i = 0; key.rem > 0; ++i, xcb_xkb_key_sym_map_next(&key)) {
        const int groups = key.data->groupInfo & 0x0f;
        if (groups == 0 || key.data->width == 0)
            continue;
        int g = group;
        // A layout past the key's own: wrapped, clamped or redirected, as the key says.
        if (g >= groups) {
            if (key.data->groupInfo & 0x80)
                g = (key.data->groupInfo >> 4) & 0x03;
            else if (key.data->groupInfo & 0x40)
                g = groups - 1;
            else
                g %= groups;
            if (g >= groups)
                g = 0;
        }
        const int index = g * key.data->width;
        if (index < xcb_xkb_key_sym_map_syms_length(key.data))
            symbols.insert(
                static_cast<unsigned char>(reply->firstKeySym + i), xcb_xkb_key_sym_map_syms(key.data)[index]);
    }
    std::free(reply);
    return symbols;
}

} // namespace

X11GlobalHotkeys::X11GlobalHotkeys(std::unique_ptr<X11Connection> connection, UserDefaults& defaults)
    : GlobalHotkeys(defaults)
    , m_x(std::move(connection))
{
    xcb_connection_t* c = m_x->connection();
    // Without this, a held chord sends a release and a press at every repeat.
    xcb_xkb_use_extension_reply_t* xkb = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr);
    if (xkb && xkb->supported) {
        const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        std::free(xcb_xkb_per_client_flags_reply(
            c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    }
    const xcb_query_extension_reply_t* xkbExtension = xcb_get_extension_data(c, &xcb_xkb_id);
    if (xkb && xkb->supported && xkbExtension && xkbExtension->present) {
        m_xkbEvent = xkbExtension->first_event;
        const uint16_t maps = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, maps, 0, maps, 0xff, 0xff, nullptr);
    }
    std::free(xkb);
    m_regrab = std::make_unique<QTimer>();
    m_regrab->setSingleShot(true);
    m_regrab->setInterval(0);
    QObject::connect(m_regrab.get(), &QTimer::timeout, [this] {
        if (m_x->keyboardMapDiffers())
            keyboardChanged([this] { m_x->reloadKeyboardMap(); });
        m_x->readQueuedEventsSoon();
    });
    m_x->setEventHandler([this](const void* event) { handle(event); });
}

X11GlobalHotkeys::~X11GlobalHotkeys() = default;

bool X11GlobalHotkeys::isAvailable() const
{
    return !m_x->isBroken();
}

QString X11GlobalHotkeys::unavailableReason() const
{
    return isAvailable()
        ? QString()
        : QStringLiteral("The connection to the X11 display was lost: global shortcuts stopped working.");
}

std::optional<QString> X11GlobalHotkeys::grab(const QString& name, const KeyChord& chord)
{
    const unsigned keysym = X11Connection::keysymForQtKey(chord.key);
    const QList<unsigned char> codes = keysym ? m_x->keycodesFor(keysym) : QList<unsigned char> {};
    if (codes.isEmpty())
        return QStringLiteral("%1 has no key on this keyboard").arg(chord.toString());
    xcb_connection_t* c = m_x->connection();
    const uint16_t mask = xMask(chord.modifiers);
    for (const uint16_t variant : lockVariants) {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(
            c, 1, m_x->root(), mask | variant, codes.first(), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            ungrab(name, chord);
            m_x->readQueuedEventsSoon();
            return QStringLiteral("%1 is taken by another application").arg(chord.toString());
        }
    }
    m_x->readQueuedEventsSoon();
    return std::nullopt;
}

void X11GlobalHotkeys::ungrab(const QString&, const KeyChord& chord)
{
    const unsigned keysym = X11Connection::keysymForQtKey(chord.key);
    const QList<unsigned char> codes = keysym ? m_x->keycodesFor(keysym) : QList<unsigned char> {};
    if (codes.isEmpty())
        return;
    const uint16_t mask = xMask(chord.modifiers);
    for (const uint16_t variant : lockVariants)
        xcb_ungrab_key(m_x->connection(), codes.first(), m_x->root(), mask | variant);
    xcb_flush(m_x->connection());
}

void X11GlobalHotkeys::handle(const void* any)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(any);
    const uint8_t type = event->response_type & 0x7f;
    if (m_xkbEvent && type == m_xkbEvent) {
        const uint8_t xkbType = reinterpret_cast<const xcb_xkb_map_notify_event_t*>(event)->xkbType;
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
            m_regrab->start(); // once for the burst of notices a change sends
        return;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    const int qtKey = X11Connection::qtKeyForKeysym(m_x->keysymFor(key->detail));
    if (qtKey == 0)
        return;
    if (type == XCB_KEY_PRESS)
        chordPressed(KeyChord {qtKey, X11Connection::qtModifiers(key->state & chordMask)});
    else
        keyReleased(qtKey);
}

X11PushToTalkKey::X11PushToTalkKey(std::unique_ptr<X11Connection> connection)
    : m_x(std::move(connection))
{
    xcb_connection_t* c = m_x->connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    xcb_input_xi_query_version_reply_t* version = extension && extension->present
        ? xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)
        : nullptr;
    if (!version || version->major_version < 2)
        m_unavailable = QStringLiteral("The X11 display has no XInput2: hold-to-talk with right Alt is unavailable.");
    else
        m_xinputOpcode = extension->major_opcode;
    std::free(version);
    xcb_xkb_use_extension_reply_t* xkb = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr);
    const xcb_query_extension_reply_t* xkbExtension = xcb_get_extension_data(c, &xcb_xkb_id);
    if (xkb && xkb->supported && xkbExtension && xkbExtension->present) {
        m_xkbEvent = xkbExtension->first_event;
        // A new map (setxkbmap, the desktop's layout settings) and a switch of the layout in use; of the state,
        // only the layout's changes: each modifier press changes it too.
        xcb_xkb_select_events_details_t details {};
        details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
        details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
        const uint16_t maps = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        xcb_xkb_select_events_aux(
            c, XCB_XKB_ID_USE_CORE_KBD, maps | XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, maps, 0xff, 0xff, &details);
        xcb_xkb_get_state_reply_t* state
            = xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr);
        m_group = state ? state->group : 0;
        std::free(state);
    }
    std::free(xkb);
    readLayout();
    m_alone = std::make_unique<QTimer>();
    m_alone->setSingleShot(true);
    m_alone->setInterval(altGrAloneMs);
    QObject::connect(m_alone.get(), &QTimer::timeout, [this] { heldAlone(); });
    // One reading for the burst of notices a layout change sends.
    m_relayout = std::make_unique<QTimer>();
    m_relayout->setSingleShot(true);
    m_relayout->setInterval(0);
    QObject::connect(m_relayout.get(), &QTimer::timeout, [this] {
        const bool changed = readLayout();
        // A key pressed while the map was read waits in xcb's queue, where the socket no longer tells of it.
        m_x->readQueuedEventsSoon();
        if (changed)
            layoutChanged();
    });
    m_x->setEventHandler([this](const void* event) { handle(event); });
    m_x->readQueuedEventsSoon();
}

bool X11PushToTalkKey::readLayout()
{
    const QList<unsigned char> before = m_rightAlt;
    const bool wasAltGr = m_altGr;
    m_x->reloadKeyboardMap();
    const QHash<unsigned char, unsigned> symbols
        = m_xkbEvent ? levelOneSymbols(m_x->connection(), m_group) : QHash<unsigned char, unsigned> {};
    const auto codesOf = [&](unsigned keysym) {
        if (symbols.isEmpty())
            return m_x->keycodesFor(keysym);
        QList<unsigned char> codes;
        for (auto it = symbols.cbegin(); it != symbols.cend(); ++it) {
            if (it.value() == keysym)
                codes.append(it.key());
        }
        std::sort(codes.begin(), codes.end());
        return codes;
    };
    m_rightAlt = codesOf(keysymAltR);
    m_altGr = false;
    if (m_rightAlt.isEmpty()) {
        m_rightAlt = codesOf(keysymLevel3Shift);
        m_altGr = !m_rightAlt.isEmpty();
    }
    m_controls = codesOf(keysymControlL) + codesOf(keysymControlR);
    return m_rightAlt != before || m_altGr != wasAltGr;
}

X11PushToTalkKey::~X11PushToTalkKey() = default;

void X11PushToTalkKey::heldAlone()
{
    if (!m_down || m_chorded || m_reported)
        return;
    m_reported = true;
    if (m_handler)
        m_handler(true, m_controlsDown > 0);
}

bool X11PushToTalkKey::isAvailable() const
{
    return m_unavailable.isEmpty() && !m_rightAlt.isEmpty() && !m_x->isBroken();
}

QString X11PushToTalkKey::unavailableReason() const
{
    if (!m_unavailable.isEmpty())
        return m_unavailable;
    if (m_rightAlt.isEmpty())
        return QStringLiteral("This keyboard map has no right Alt key: hold-to-talk is unavailable.");
    return m_x->isBroken() ? QStringLiteral("The connection to the X11 display was lost: hold-to-talk stopped working.")
                           : QString();
}

void X11PushToTalkKey::start(Handler handler)
{
    m_handler = std::move(handler);
    if (!m_unavailable.isEmpty())
        return;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
        XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    xcb_input_xi_select_events(m_x->connection(), m_x->root(), 1, &selection.head);
    xcb_flush(m_x->connection());
}

void X11PushToTalkKey::handle(const void* any)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(any);
    if (m_xkbEvent && (event->response_type & 0x7f) == m_xkbEvent) {
        const auto* notice = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
        if (notice->xkbType == XCB_XKB_STATE_NOTIFY) {
            if (!(notice->changed & XCB_XKB_STATE_PART_GROUP_STATE) || notice->group == m_group)
                return;
            m_group = notice->group;
        } else if (notice->xkbType != XCB_XKB_NEW_KEYBOARD_NOTIFY && notice->xkbType != XCB_XKB_MAP_NOTIFY) {
            return;
        }
        m_relayout->start();
        return;
    }
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != m_xinputOpcode)
        return;
    const bool press = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
    if (!press && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)
        return;
    const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
    const auto code = static_cast<unsigned char>(raw->detail);
    // Repeats of a held key arrive as presses too; only the first one counts.
    const bool repeat = press && (raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT);
    if (!m_rightAlt.contains(code)) {
        if (m_controls.contains(code) && !repeat)
            m_controlsDown = press ? m_controlsDown + 1 : qMax(0, m_controlsDown - 1);
        if (press && !repeat && m_down && !m_chorded) {
            m_chorded = true;
            // An AltGr character typed before the hold counted: nothing began, so nothing is dropped.
            if (m_reported)
                chorded();
        }
        return;
    }
    if (press == m_down)
        return;
    m_down = press;
    if (press) {
        m_chorded = false;
        m_reported = false;
        // Right Alt talks at once; AltGr only once it has been held alone a moment.
        if (m_altGr) {
            m_alone->start();
            return;
        }
        m_reported = true;
        if (m_handler)
            m_handler(true, m_controlsDown > 0);
        return;
    }
    m_alone->stop();
    const bool wasChorded = std::exchange(m_chorded, false);
    if (m_handler && std::exchange(m_reported, false) && !wasChorded)
        m_handler(false, m_controlsDown > 0);
}

} // namespace tollvane
