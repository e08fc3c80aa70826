#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

class QSocketNotifier;

namespace tollvane {

// One connection of ours to the Wayland compositor of this session (WAYLAND_DISPLAY), apart from Qt's: the
// globals a client without a window uses (the first seat, data-control, the virtual keyboard), its events
// dispatched from the main loop. Main thread only. A protocol error ends the connection for good; broken() then
// says so and what uses it reports itself unavailable.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    // Nothing when no compositor answers; `error` says why.
    static std::unique_ptr<WaylandConnection> open(QString* error);
    ~WaylandConnection() override;

    wl_display* display() const { return m_display; }
    wl_seat* seat() const { return m_seat; }
    // What the seat has (wl_seat's capability bits): a keyboard, a pointer, touch.
    uint32_t seatCapabilities() const { return m_seatCapabilities; }
    zwlr_data_control_manager_v1* dataControl() const { return m_dataControl; }
    zwp_virtual_keyboard_manager_v1* virtualKeyboard() const { return m_virtualKeyboard; }
    // A global this connection does not bind itself, by its interface name: its registry name and version, for
    // the user that binds it with a listener of its own at once (0 when the compositor does not offer it).
    struct Global {
        uint32_t name = 0;
        uint32_t version = 0;
    };
    Global offered(const char* interface) const;
    wl_registry* registry() const { return m_registry; }

    // Sends what is queued; false once the connection is broken.
    bool flush();
    // Waits until the compositor has handled everything sent so far, dispatching what comes meanwhile.
    bool roundtrip();
    // Reads and dispatches what the compositor sent, waiting up to `timeoutMs` for something to come.
    bool dispatchFor(int timeoutMs);
    bool broken() const;

    // Milliseconds of the monotonic clock, the time base of input events.
    static quint32 timestamp();

signals:
    void dispatched();
    // The seat gained or lost a keyboard, a pointer or touch (a device plugged in, a virtual one made).
    void seatChanged();

private:
    WaylandConnection(wl_display* display);
    void dispatchPending();
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);
    static void seatCapabilitiesChanged(void* data, wl_seat* seat, uint32_t capabilities);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    uint32_t m_seatCapabilities = 0;
    zwlr_data_control_manager_v1* m_dataControl = nullptr;
    zwp_virtual_keyboard_manager_v1* m_virtualKeyboard = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<std::pair<QByteArray, Global>> m_offered;
};

} // namespace tollvane
