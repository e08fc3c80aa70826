// Whether right Alt types AltGr, read from keyboard maps in the text form a compositor sends, built here from
// layout names the way the desktop's settings give them.
#include "platform/wayland/WaylandKeymap.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

using namespace tollvane;

namespace {

QByteArray keymapText(const char* layout, const char* variant = "")
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names {"evdev", "pc105", layout, variant, nullptr};
    xkb_keymap* map = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    QByteArray text;
    if (map) {
        char* string = xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1);
        text = string;
        free(string);
        xkb_keymap_unref(map);
    }
    xkb_context_unref(context);
    return text;
}

} // namespace

TEST(WaylandKeymap, RightAltIsAltGrWhereALayoutOfTheMapTypesLevelThreeOnIt)
{
    struct Case {
        const char* layout;
        const char* variant;
        bool altGr;
    };
    const Case cases[] = {
        {"us", "", false},
        {"de", "", true},
        {"fr", "", true},
        {"us", "altgr-intl", true},
        {"us,de", ",", true}, // the second layout, a switch away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + "(" + c.variant + ")");
        const QByteArray text = keymapText(c.layout, c.variant);
        ASSERT_FALSE(text.isEmpty()) << "xkeyboard-config has no such layout";
        EXPECT_EQ(WaylandKeymap::rightAltIsAltGr(text), std::optional<bool>(c.altGr));
    }
    EXPECT_EQ(WaylandKeymap::rightAltIsAltGr(QByteArray("xkb_keymap { garbage")), std::nullopt);
}
