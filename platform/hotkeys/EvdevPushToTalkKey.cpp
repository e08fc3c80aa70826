#include "platform/hotkeys/EvdevPushToTalkKey.h"
#include "platform/wayland/WaylandKeymap.h"

#include <QDir>
#include <QSocketNotifier>
#include <QTimer>
#include <libevdev/libevdev.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tollvane {

PushToTalkEventFilter::Outcome PushToTalkEventFilter::of(unsigned type, unsigned code, int value)
{
    if (type != EV_KEY)
        return Outcome::none;
    if (code != KEY_RIGHTALT) {
        // Keyboard keys only: the button codes from BTN_MISC on are pointers' and pads'.
        return value == 1 && code < BTN_MISC ? Outcome::otherKeyPressed : Outcome::none;
    }
    // 1 press, 0 release, 2 the key's auto-repeat.
    if (value == 1)
        return Outcome::pressed;
    if (value == 0)
        return Outcome::released;
    return Outcome::none;
}

PushToTalkHold::Report PushToTalkHold::apply(PushToTalkEventFilter::Outcome outcome)
{
    using Outcome = PushToTalkEventFilter::Outcome;
    switch (outcome) {
    case Outcome::none:
        return Report::none;
    case Outcome::pressed:
        if (down)
            return Report::none;
        down = true;
        chorded = false;
        reported = !altGr;
        return reported ? Report::pressed : Report::none;
    case Outcome::released: {
        if (!down)
            return Report::none;
        down = false;
        const bool wasChorded = std::exchange(chorded, false);
        return std::exchange(reported, false) && !wasChorded ? Report::released : Report::none;
    }
    case Outcome::otherKeyPressed:
        if (!down || chorded)
            return Report::none;
        chorded = true;
        // An AltGr character typed before the hold counted: nothing began, so nothing is dropped.
        return reported ? Report::chorded : Report::none;
    }
    return Report::none;
}

PushToTalkHold::Report PushToTalkHold::heldAlone()
{
    if (!waitsAlone())
        return Report::none;
    reported = true;
    return Report::pressed;
}

std::unique_ptr<EvdevPushToTalkKey> EvdevPushToTalkKey::open(QString* reason, const QString& folder)
{
    std::unique_ptr<EvdevPushToTalkKey> key(new EvdevPushToTalkKey());
    bool unreadable = false;
    const QStringList names
        = QDir(folder).entryList({QStringLiteral("event*")}, QDir::System | QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            unreadable = unreadable || errno == EACCES || errno == EPERM;
            continue;
        }
        libevdev* device = nullptr;
        // A keyboard for us: a device with a right Alt key (mice, lid switches and power buttons have none).
        if (libevdev_new_from_fd(fd, &device) != 0 || !libevdev_has_event_code(device, EV_KEY, KEY_RIGHTALT)) {
            if (device)
                libevdev_free(device);
            ::close(fd);
            continue;
        }
        Device entry {path, fd, device, nullptr};
        key->m_devices.push_back(entry);
    }
    if (key->m_devices.empty()) {
        *reason = unreadable
            ? QStringLiteral("Hold-to-talk with right Alt on this Wayland desktop reads the keyboard's input device, "
                             "which this account may not read. Add it to the \"input\" group (sudo usermod -aG input "
                             "$USER), log in again, and restart Tollvane.")
            : QStringLiteral(
                "Hold-to-talk with right Alt on this Wayland desktop reads the keyboard's input device, and "
                "none was found.");
        return nullptr;
    }
    return key;
}

EvdevPushToTalkKey::EvdevPushToTalkKey()
    : m_alone(new QTimer(this))
{
    m_alone->setSingleShot(true);
    m_alone->setInterval(altGrAloneMs);
    connect(m_alone, &QTimer::timeout, this, [this] { report(m_hold.heldAlone(), m_pressedOn); });
}

EvdevPushToTalkKey::~EvdevPushToTalkKey()
{
    for (Device& device : m_devices) {
        delete device.notifier;
        libevdev_free(device.device);
        ::close(device.fd);
    }
}

void EvdevPushToTalkKey::setTalksOnAltGr(bool altGr)
{
    if (m_hold.altGr == altGr)
        return;
    m_hold.altGr = altGr;
    layoutChanged();
}

void EvdevPushToTalkKey::followLayout(std::unique_ptr<WaylandKeymapWatch> watch)
{
    m_layoutWatch = std::move(watch);
}

QStringList EvdevPushToTalkKey::devicePaths() const
{
    QStringList paths;
    for (const Device& device : m_devices)
        paths << device.path;
    return paths;
}

void EvdevPushToTalkKey::start(Handler handler)
{
    m_handler = std::move(handler);
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        Device& device = m_devices[i];
        if (device.notifier)
            continue;
        device.notifier = new QSocketNotifier(device.fd, QSocketNotifier::Read);
        connect(device.notifier, &QSocketNotifier::activated, this, [this, i] { readFrom(m_devices[i]); });
    }
}

void EvdevPushToTalkKey::readFrom(Device& device)
{
    input_event event {};
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        const int rc = libevdev_next_event(device.device, flags, &event);
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            // Events were dropped: the device's state is read back, one event at a time.
            flags = LIBEVDEV_READ_FLAG_SYNC;
        } else if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
            if (flags == LIBEVDEV_READ_FLAG_SYNC)
                continue;
        } else {
            if (rc == -EAGAIN && flags == LIBEVDEV_READ_FLAG_SYNC) {
                flags = LIBEVDEV_READ_FLAG_NORMAL;
                continue;
            }
            if (rc != -EAGAIN) // the device went away (unplugged)
                device.notifier->setEnabled(false);
            return;
        }
        const PushToTalkHold::Report outcome
            = m_hold.apply(PushToTalkEventFilter::of(event.type, event.code, event.value));
        if (m_hold.waitsAlone()) {
            if (!m_alone->isActive()) {
                m_pressedOn = device.device;
                m_alone->start();
            }
        } else {
            m_alone->stop();
        }
        report(outcome, device.device);
    }
}

void EvdevPushToTalkKey::report(PushToTalkHold::Report report, libevdev* device)
{
    switch (report) {
    case PushToTalkHold::Report::none:
        break;
    case PushToTalkHold::Report::pressed:
        if (m_handler)
            m_handler(true,
                device
                    && (libevdev_get_event_value(device, EV_KEY, KEY_LEFTCTRL)
                        || libevdev_get_event_value(device, EV_KEY, KEY_RIGHTCTRL)));
        break;
    case PushToTalkHold::Report::released:
        if (m_handler)
            m_handler(false, false);
        break;
    case PushToTalkHold::Report::chorded:
        chorded();
        break;
    }
}

} // namespace tollvane
