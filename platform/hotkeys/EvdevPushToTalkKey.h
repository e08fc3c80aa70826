#pragma once
#include "platform/hotkeys/PushToTalkKey.h"

#include <QObject>
#include <QStringList>
#include <optional>
#include <vector>

struct libevdev;
class QSocketNotifier;
class QTimer;

namespace tollvane {

class WaylandKeymapWatch;

// What one input event means for hold-to-talk: the right Alt key's press and release (its repeats do not count),
// and that some other key went down, which ends a hold as push-to-talk; which key it was is not kept. Whether
// Ctrl is down is asked of the device at the press only. A decision: no I/O.
struct PushToTalkEventFilter {
    enum class Outcome { none, pressed, released, otherKeyPressed };
    static Outcome of(unsigned type, unsigned code, int value);
};

// One hold of right Alt over the filtered events of every keyboard: a press starts it (a second press while held is
// no new one), another key going down makes it a chord once, and the release ends it, reported only when no
// chord came. Where the key is AltGr, the press is reported only once it was held alone a moment (`heldAlone`),
// and a chord before that reports nothing. A decision: no I/O.
struct PushToTalkHold {
    enum class Report { none, pressed, released, chorded };
    Report apply(PushToTalkEventFilter::Outcome outcome);
    // The moment an AltGr hold must last alone has passed.
    Report heldAlone();
    // An AltGr hold waits for its moment.
    bool waitsAlone() const { return altGr && down && !chorded && !reported; }
    bool altGr = false;
    bool down = false;
    bool chorded = false;
    bool reported = false; // the press was reported
};

// Hold-to-talk through the kernel's input devices, for Wayland sessions, where no client sees another's keys: the
// keyboards among /dev/input/event* that this account may read (members of the "input" group may). The devices are
// read, never grabbed, so every key still reaches the desktop; of their events only the right Alt key's are looked
// at, and nothing of any other key is logged or kept but that one went down while right Alt was held (a chord, as
// on X11: that hold starts nothing and its release is not reported). Main thread only.
class EvdevPushToTalkKey final : public QObject, public PushToTalkKey {
    Q_OBJECT
public:
    // Nothing when no keyboard with a right Alt key can be read; `reason` says what to do.
    static std::unique_ptr<EvdevPushToTalkKey> open(
        QString* reason, const QString& folder = QStringLiteral("/dev/input"));
    ~EvdevPushToTalkKey() override;

    bool isAvailable() const override { return !m_devices.empty(); }
    QString unavailableReason() const override { return {}; }
    void start(Handler handler) override;
    bool talksOnAltGr() const override { return m_hold.altGr; }
    // The key types AltGr in the session's layout (the compositor's keyboard map says so).
    void setTalksOnAltGr(bool altGr);
    // The compositor's maps, kept for as long as the key lives: each one it sends sets the above.
    void followLayout(std::unique_ptr<WaylandKeymapWatch> watch);
    // The device files being read, for the log.
    QStringList devicePaths() const;

private:
    struct Device {
        QString path;
        int fd = -1;
        libevdev* device = nullptr;
        QSocketNotifier* notifier = nullptr;
    };
    EvdevPushToTalkKey();
    void readFrom(Device& device);
    void report(PushToTalkHold::Report report, libevdev* device);

    std::vector<Device> m_devices;
    Handler m_handler;
    PushToTalkHold m_hold; // right Alt on any of the keyboards
    QTimer* m_alone = nullptr;
    libevdev* m_pressedOn = nullptr; // the keyboard whose Ctrl an AltGr hold's late report reads
    std::unique_ptr<WaylandKeymapWatch> m_layoutWatch;
};

} // namespace tollvane
