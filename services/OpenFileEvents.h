#pragma once
#include <QList>
#include <QUrl>
#include <functional>

namespace tollvane {

// The hand-off of files opened from outside to the main window, which may not exist yet. Files that arrive
// with no handler wait, in arrival order, and go to the next handler installed. Main thread only.
struct OpenFileEvents {
    using Handler = std::function<void(const QUrl&)>;
    static void received(const QUrl& fileURL);
    // Installing a handler delivers every waiting file to it, oldest first; an empty one only clears it.
    static void setHandle(Handler handler);
    static bool hasHandle();
    static QList<QUrl> pending();
};

} // namespace tollvane
