#pragma once
#include <QString>

namespace tollvane {

// Posts an immediate desktop notification, mostly to warn about something that went wrong while the user
// may not be looking. Callable from any thread; never fails towards the caller.
struct Notifier {
    // Title and body are shown unchanged; every warning is a new notice that replaces no other.
    static void warn(const QString& title, const QString& body);
};

} // namespace tollvane
