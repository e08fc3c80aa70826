#include "testing/XTestKeys.h"

#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace tollvane::test {

void postKey(xcb_connection_t* connection, unsigned char keycode, bool press)
{
    xcb_test_fake_input(
        connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection);
    // A round trip: the fake input is handled before the server answers.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void tapKey(xcb_connection_t* connection, unsigned char keycode)
{
    // Both in one request batch: the server repeats a key held past its autorepeat delay, and a test descheduled
    // between a press and its release on a loaded machine would type the letter many times over.
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)})
        xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace tollvane::test
