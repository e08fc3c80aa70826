#pragma once

struct xcb_connection_t;

namespace tollvane::test {

// A key event from a client of the test's own, through XTest, as another keyboard user would type it. Returns once
// the server has routed it, so the next event cannot overtake it.
void postKey(xcb_connection_t* connection, unsigned char keycode, bool press);
// A press and its release, sent together so the server never sees the key held.
void tapKey(xcb_connection_t* connection, unsigned char keycode);

} // namespace tollvane::test
