#include "platform/wayland/VirtualKeyboardKeys.h"

#include "platform/wayland/WaylandConnection.h"
#include "protocols/virtual-keyboard-unstable-v1-client.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace tollvane {

namespace {

// Linux input key codes, which Wayland keys are.
constexpr quint32 keyLeftCtrl = 29;
constexpr quint32 keyLeftShift = 42;
constexpr quint32 keyV = 47;
constexpr quint32 keyInsert = 110;
constexpr quint32 released = 0;
constexpr quint32 pressed = 1;

} // namespace

std::unique_ptr<VirtualKeyboardKeys> VirtualKeyboardKeys::open(QString* error)
{
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(error);
    if (!connection)
        return nullptr;
    if (!connection->virtualKeyboard() || !connection->seat()) {
        *error = QStringLiteral("the compositor offers no virtual keyboard");
        return nullptr;
    }
    std::unique_ptr<VirtualKeyboardKeys> keys(new VirtualKeyboardKeys(std::move(connection)));
    if (!keys->uploadKeymap(error))
        return nullptr;
    // A compositor that refuses the keyboard ends the connection; that shows after the roundtrip.
    if (!keys->m_connection->roundtrip()) {
        *error = QStringLiteral("the compositor refused the virtual keyboard");
        return nullptr;
    }
    return keys;
}

VirtualKeyboardKeys::VirtualKeyboardKeys(std::unique_ptr<WaylandConnection> connection)
    : m_connection(std::move(connection))
{
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        m_connection->virtualKeyboard(), m_connection->seat());
}

VirtualKeyboardKeys::~VirtualKeyboardKeys()
{
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    m_connection->flush();
}

// The compositor needs a keymap before any key; the keys we press mean the same in every layout's base.
bool VirtualKeyboardKeys::uploadKeymap(QString* error)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names {"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    bool ok = false;
    if (text) {
        m_controlMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
        m_shiftMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
        // The keymap goes as a file the compositor maps: with its closing NUL.
        const size_t size = std::strlen(text) + 1;
        const int fd = memfd_create("tollvane-keymap", MFD_CLOEXEC);
        if (fd >= 0 && ::write(fd, text, size) == ssize_t(size)) {
            zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, quint32(size));
            ok = m_connection->flush();
        }
        if (fd >= 0)
            ::close(fd);
        std::free(text);
    }
    if (keymap)
        xkb_keymap_unref(keymap);
    if (context)
        xkb_context_unref(context);
    if (!ok)
        *error = QStringLiteral("no keymap for the virtual keyboard (is xkb-data installed?)");
    return ok;
}

bool VirtualKeyboardKeys::isAvailable() const
{
    return m_keyboard && !m_connection->broken();
}

QString VirtualKeyboardKeys::unavailableReason() const
{
    return isAvailable() ? QString() : QStringLiteral("the compositor ended the virtual keyboard");
}

std::optional<QString> VirtualKeyboardKeys::postPaste(PasteChord chord)
{
    if (!isAvailable())
        return unavailableReason();
    const bool insert = chord == PasteChord::shiftInsert;
    const bool control = !insert;
    const bool shift = chord != PasteChord::controlV;
    const quint32 mods = (control ? m_controlMask : 0) | (shift ? m_shiftMask : 0);
    // A virtual keyboard's keys do not move the modifier state: it is sent with them.
    const auto key = [&](quint32 code, quint32 state) {
        zwp_virtual_keyboard_v1_key(m_keyboard, WaylandConnection::timestamp(), code, state);
    };
    if (control)
        key(keyLeftCtrl, pressed);
    if (shift)
        key(keyLeftShift, pressed);
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, mods, 0, 0, 0);
    const quint32 last = insert ? keyInsert : keyV;
    key(last, pressed);
    key(last, released);
    if (shift)
        key(keyLeftShift, released);
    if (control)
        key(keyLeftCtrl, released);
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    if (!m_connection->roundtrip())
        return QStringLiteral("the compositor refused the virtual keyboard's keys");
    return std::nullopt;
}

} // namespace tollvane
