#include "platform/wayland/WaylandKeymap.h"
#include "platform/wayland/WaylandConnection.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace tollvane {

namespace {

// Key codes in xkb are the kernel's plus 8.
constexpr xkb_keycode_t rightAltKeycode = 100 + 8; // KEY_RIGHTALT

struct KeymapReply {
    std::optional<QByteArray> text;
    bool received = false;
};

// The map's text from the file the compositor sent; none in another format. The file is closed.
std::optional<QByteArray> keymapText(uint32_t format, int32_t fd, uint32_t size)
{
    std::optional<QByteArray> text;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            // The text ends with its NUL inside `size`.
            text = QByteArray(static_cast<const char*>(mapped), qstrnlen(static_cast<const char*>(mapped), size));
            munmap(mapped, size);
        }
    }
    close(fd);
    return text;
}

void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    auto* reply = static_cast<KeymapReply*>(data);
    reply->received = true;
    reply->text = keymapText(format, fd, size);
}
void enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) { }
void leave(void*, wl_keyboard*, uint32_t, wl_surface*) { }
void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) { }
void modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { }
void repeatInfo(void*, wl_keyboard*, int32_t, int32_t) { }

} // namespace

std::optional<bool> WaylandKeymap::rightAltIsAltGr(const QByteArray& keymapText)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return std::nullopt;
    xkb_keymap* map = xkb_keymap_new_from_buffer(context, keymapText.constData(), size_t(keymapText.size()),
        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::optional<bool> altGr;
    if (map) {
        altGr = false;
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(map, rightAltKeycode);
        for (xkb_layout_index_t layout = 0; layout < layouts && !*altGr; ++layout) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(map, rightAltKeycode, layout, 0, &syms);
            for (int i = 0; i < count; ++i)
                altGr = *altGr || syms[i] == XKB_KEY_ISO_Level3_Shift;
        }
        xkb_keymap_unref(map);
    }
    xkb_context_unref(context);
    return altGr;
}

std::optional<bool> WaylandKeymap::rightAltIsAltGr(WaylandConnection& connection, QString* error)
{
    if (!(connection.seatCapabilities() & WL_SEAT_CAPABILITY_KEYBOARD)) {
        *error = QStringLiteral("the seat has no keyboard");
        return std::nullopt;
    }
    static const wl_keyboard_listener listener = {&keymap, &enter, &leave, &key, &modifiers, &repeatInfo};
    KeymapReply reply;
    wl_keyboard* keyboard = wl_seat_get_keyboard(connection.seat());
    wl_keyboard_add_listener(keyboard, &listener, &reply);
    for (int round = 0; round < 2 && !reply.received; ++round) {
        if (!connection.roundtrip())
            break;
    }
    wl_keyboard_destroy(keyboard);
    connection.flush();
    if (!reply.text) {
        *error = reply.received ? QStringLiteral("the compositor's keyboard map is not in xkb's form")
                                : QStringLiteral("the compositor sent no keyboard map");
        return std::nullopt;
    }
    std::optional<bool> altGr = rightAltIsAltGr(*reply.text);
    if (!altGr)
        *error = QStringLiteral("the compositor's keyboard map does not compile");
    return altGr;
}

std::unique_ptr<WaylandKeymapWatch> WaylandKeymapWatch::open(std::function<void(bool)> changed, QString* error)
{
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(error);
    if (!connection)
        return nullptr;
    std::unique_ptr<WaylandKeymapWatch> watch(new WaylandKeymapWatch);
    watch->m_connection = std::move(connection);
    watch->m_changed = std::move(changed);
    QObject::connect(watch->m_connection.get(), &WaylandConnection::seatChanged, watch->m_connection.get(),
        [raw = watch.get()] { raw->followSeat(); });
    watch->followSeat();
    // The first map comes in answer to the keyboard's binding.
    watch->m_connection->roundtrip();
    return watch;
}

WaylandKeymapWatch::~WaylandKeymapWatch()
{
    if (m_keyboard)
        wl_keyboard_destroy(m_keyboard);
    m_connection->flush();
}

void WaylandKeymapWatch::followSeat()
{
    const bool hasKeyboard = m_connection->seatCapabilities() & WL_SEAT_CAPABILITY_KEYBOARD;
    if (hasKeyboard == (m_keyboard != nullptr))
        return;
    if (!hasKeyboard) {
        wl_keyboard_destroy(std::exchange(m_keyboard, nullptr));
        return;
    }
    static const wl_keyboard_listener listener
        = {&WaylandKeymapWatch::keymap, &enter, &leave, &key, &modifiers, &repeatInfo};
    m_keyboard = wl_seat_get_keyboard(m_connection->seat());
    wl_keyboard_add_listener(m_keyboard, &listener, this);
    m_connection->flush();
}

void WaylandKeymapWatch::keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    auto* self = static_cast<WaylandKeymapWatch*>(data);
    const std::optional<QByteArray> text = keymapText(format, fd, size);
    const std::optional<bool> altGr = text ? WaylandKeymap::rightAltIsAltGr(*text) : std::nullopt;
    if (altGr && self->m_changed)
        self->m_changed(*altGr);
}

} // namespace tollvane
