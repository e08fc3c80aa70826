#include "platform/windows/X11SyntheticKeys.h"

#include <QList>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace tollvane {

namespace {
constexpr unsigned keysymControlL = 0xffe3;
constexpr unsigned keysymShiftL = 0xffe1;
constexpr unsigned keysymV = 'v';
constexpr unsigned keysymInsert = 0xff63;
} // namespace

X11SyntheticKeys::X11SyntheticKeys(std::unique_ptr<X11Connection> connection)
    : m_x(std::move(connection))
{
    xcb_connection_t* c = m_x->connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_test_id);
    if (!extension || !extension->present)
        m_unavailable = QStringLiteral("The X11 display has no XTest extension: text cannot be pasted for you.");
}

bool X11SyntheticKeys::isAvailable() const
{
    return m_unavailable.isEmpty() && !m_x->isBroken();
}

QString X11SyntheticKeys::unavailableReason() const
{
    if (!m_unavailable.isEmpty())
        return m_unavailable;
    return m_x->isBroken()
        ? QStringLiteral("The connection to the X11 display was lost: text cannot be pasted for you.")
        : QString();
}

std::optional<QString> X11SyntheticKeys::postPaste(PasteChord chord)
{
    if (!isAvailable())
        return unavailableReason();
    QList<unsigned> keysyms;
    switch (chord) {
    case PasteChord::controlV:
        keysyms = {keysymControlL, keysymV};
        break;
    case PasteChord::controlShiftV:
        keysyms = {keysymControlL, keysymShiftL, keysymV};
        break;
    case PasteChord::shiftInsert:
        keysyms = {keysymShiftL, keysymInsert};
        break;
    }
    QList<unsigned char> codes;
    for (const unsigned keysym : keysyms) {
        const QList<unsigned char> found = m_x->keycodesFor(keysym);
        if (found.isEmpty())
            return QStringLiteral("the keyboard map has no key for the paste chord");
        codes.append(found.first());
    }
    xcb_connection_t* c = m_x->connection();
    for (const unsigned char code : codes)
        xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = codes.crbegin(); it != codes.crend(); ++it)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // A round trip, so a server that went away is seen here and not as a silent success.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (m_x->isBroken())
        return QStringLiteral("the connection to the X11 display was lost");
    return std::nullopt;
}

// The server's own key state, which XTest's keys join: a key the user holds on any keyboard is down here.
bool X11SyntheticKeys::userHoldsAModifier() const
{
    if (!isAvailable())
        return false;
    xcb_connection_t* c = m_x->connection();
    xcb_get_modifier_mapping_reply_t* mapping = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    bool held = false;
    if (mapping && keymap) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping);
        const int perModifier = mapping->keycodes_per_modifier;
        // Shift, Lock, Control, Mod1..Mod5: Lock (Caps Lock) and Mod2 (Num Lock) are states, not held keys.
        for (int modifier = 0; modifier < 8 && !held; ++modifier) {
            if (modifier == 1 || modifier == 4)
                continue;
            for (int i = 0; i < perModifier && !held; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                held = code != 0 && (keymap->keys[code / 8] & (1 << (code % 8)));
            }
        }
    }
    std::free(mapping);
    std::free(keymap);
    return held;
}

std::unique_ptr<SyntheticKeys> SyntheticKeys::createForSession()
{
    class Unavailable final : public SyntheticKeys {
    public:
        explicit Unavailable(QString reason)
            : m_reason(std::move(reason))
        {
        }
        bool isAvailable() const override { return false; }
        QString unavailableReason() const override { return m_reason; }
        std::optional<QString> postPaste(PasteChord) override { return m_reason; }

    private:
        QString m_reason;
    };
    if (X11Connection::waylandSession())
        return std::make_unique<Unavailable>(
            QStringLiteral("This is a Wayland session: the text is on the clipboard; paste it with Ctrl+V."));
    QString error;
    std::unique_ptr<X11Connection> x = X11Connection::open(nullptr, &error);
    if (!x)
        return std::make_unique<Unavailable>(QStringLiteral("Text cannot be pasted for you: %1.").arg(error));
    return std::make_unique<X11SyntheticKeys>(std::move(x));
}

} // namespace tollvane
