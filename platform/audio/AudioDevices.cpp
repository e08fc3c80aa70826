#include "platform/audio/AudioDevices.h"

#include <QJsonValue>

namespace tollvane {

QJsonObject AudioDeviceIdentity::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), qint64(id));
    object.insert(QStringLiteral("name"), name);
    return object;
}

std::optional<AudioDeviceIdentity> AudioDeviceIdentity::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!id.isDouble() || !name.isString() || id.toDouble() < 0 || id.toDouble() > 4294967295.0)
        return std::nullopt;
    return AudioDeviceIdentity {uint32_t(id.toDouble()), name.toString()};
}

QString OutputTransport::label() const
{
    switch (kind) {
    case Kind::builtIn:
        return QStringLiteral("builtIn");
    case Kind::bluetooth:
        return QStringLiteral("bluetooth");
    case Kind::bluetoothLE:
        return QStringLiteral("bluetoothLE");
    case Kind::usb:
        return QStringLiteral("usb");
    case Kind::hdmi:
        return QStringLiteral("hdmi");
    case Kind::displayPort:
        return QStringLiteral("displayPort");
    case Kind::airPlay:
        return QStringLiteral("airPlay");
    case Kind::virtualDevice:
        return QStringLiteral("virtual");
    case Kind::unknown:
        break;
    }
    return QStringLiteral("unknown(%1)").arg(raw.isEmpty() ? QStringLiteral("0") : raw);
}

OutputTransport OutputTransport::classify(
    const QString& bus, const QString& formFactor, const QString& deviceClass, const QString& activePort)
{
    using K = Kind;
    const QString port = activePort.toLower();
    if (bus == QLatin1String("bluetooth"))
        return {K::bluetooth, {}};
    if (bus == QLatin1String("usb"))
        return {K::usb, {}};
    // A graphics card's audio sits on the PCI bus like the built-in card; its port says which link it drives.
    if (port.startsWith(QLatin1String("hdmi")))
        return {K::hdmi, {}};
    if (port.contains(QLatin1String("displayport")) || port.startsWith(QLatin1String("dp-")))
        return {K::displayPort, {}};
    if (formFactor == QLatin1String("internal") || bus == QLatin1String("pci") || bus == QLatin1String("platform")
        || bus == QLatin1String("isa"))
        return {K::builtIn, {}};
    if (deviceClass == QLatin1String("abstract") || deviceClass == QLatin1String("filter"))
        return {K::virtualDevice, {}};
    if (bus == QLatin1String("network") || bus == QLatin1String("raop"))
        return {K::airPlay, {}};
    return {K::unknown, bus};
}

} // namespace tollvane
