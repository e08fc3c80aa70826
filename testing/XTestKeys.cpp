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
    postKey(connection, keycode, true);
    postKey(connection, keycode, false);
}

} // namespace tollvane::test
