#pragma once
#include <QPoint>
#include <QSize>
#include <QString>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace tollvane::test {

// The user's mouse on a wlroots session that has none (headless sway): a virtual pointer of the test's own, moved
// to points of the output and clicked there. Made, it gives the seat a pointer, which clients then ask for.
class WaylandPointer {
public:
    // `socket`: the compositor's full socket path; `output`: the size of its (only) output.
    WaylandPointer(const QString& socket, QSize output);
    ~WaylandPointer();
    WaylandPointer(const WaylandPointer&) = delete;
    WaylandPointer& operator=(const WaylandPointer&) = delete;

    bool ready() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    bool moveTo(QPoint point);
    // Left button down and up where the pointer is.
    bool click();
    bool press(bool down);

private:
    bool sent();

    QString m_error;
    QSize m_output;
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_virtual_pointer_manager_v1* m_manager = nullptr;
    zwlr_virtual_pointer_v1* m_pointer = nullptr;
};

} // namespace tollvane::test
