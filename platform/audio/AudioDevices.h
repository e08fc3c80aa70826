#pragma once
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace tollvane {

// The device a meeting records from: the audio server's source index within this run (0 is no device) and its
// name as shown to the user. Stored by the recorder and written into the attribution digest as {"id", "name"}.
struct AudioDeviceIdentity {
    uint32_t id = 0;
    QString name;

    bool operator==(const AudioDeviceIdentity&) const = default;
    QJsonObject toJson() const;
    // Both keys are required.
    static std::optional<AudioDeviceIdentity> fromJson(const QJsonObject& object);
};

// How a device is connected, read from the server's "device.bus", form factor and active port.
struct OutputTransport {
    enum class Kind { builtIn, bluetooth, bluetoothLE, usb, hdmi, displayPort, airPlay, virtualDevice, unknown };
    Kind kind = Kind::unknown;
    QString raw; // the unrecognised bus, for unknown; empty when nothing could be read

    bool operator==(const OutputTransport&) const = default;
    // "builtIn", "bluetooth", "bluetoothLE", "usb", "hdmi", "displayPort", "airPlay", "virtual",
    // "unknown(<bus>)" ("unknown(0)" when unreadable).
    QString label() const;
    // From a device's properties: "device.bus", "device.form_factor", "device.class" and its active port's name.
    static OutputTransport classify(
        const QString& bus, const QString& formFactor, const QString& deviceClass, const QString& activePort);
};

// One source or sink as the server describes it.
struct AudioDeviceInfo {
    uint32_t index = 0;
    QString name; // the server's name, stable across replugging: picks are kept by it
    QString description;
    int channels = 0;
    int rate = 0;
    bool isMonitor = false; // a sink's monitor: never a microphone
    OutputTransport transport;
    QString activePort;
    bool activePortIsHeadset = false; // the port's type says headset or headphones
};

} // namespace tollvane
