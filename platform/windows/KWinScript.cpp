#include "platform/windows/KWinScript.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QUuid>

namespace tollvane {

namespace {

const QString kwinService = QStringLiteral("org.kde.KWin");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");

QDBusMessage scripting(const QString& method)
{
    return QDBusMessage::createMethodCall(kwinService, QStringLiteral("/Scripting"), scriptingInterface, method);
}

} // namespace

KWinScript::KWinScript(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

KWinScript::~KWinScript()
{
    if (!m_reporterPath.isEmpty())
        m_bus.unregisterObject(m_reporterPath);
    if (m_pluginName.isEmpty())
        return;
    QDBusMessage unload = scripting(QStringLiteral("unloadScript"));
    unload << m_pluginName;
    m_bus.asyncCall(unload);
}

bool KWinScript::kwinOn(const QDBusConnection& bus)
{
    return bus.isConnected() && bus.interface()->isServiceRegistered(kwinService);
}

bool KWinScript::reportTo(QObject* reporter, const QString& path, QString* error)
{
    if (!kwinOn(m_bus)) {
        *error = QStringLiteral("no KWin on the session bus");
        return false;
    }
    if (!m_bus.registerObject(path, reporter, QDBusConnection::ExportScriptableSlots)) {
        *error = QStringLiteral("the object KWin reports to could not be registered");
        return false;
    }
    m_reporterPath = path;
    return true;
}

bool KWinScript::load(const QString& name, const QByteArray& text, QString* error)
{
    m_file.setFileTemplate(QDir::tempPath() + QStringLiteral("/") + name + QStringLiteral("-XXXXXX.js"));
    if (!m_file.open() || m_file.write(text) != text.size() || !m_file.flush()) {
        *error = QStringLiteral("the script for KWin could not be written");
        return false;
    }
    const QString plugin = name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128);
    QDBusMessage load = scripting(QStringLiteral("loadScript"));
    load << m_file.fileName() << plugin;
    const QDBusReply<int> loaded = m_bus.call(load, QDBus::Block, 3000);
    if (!loaded.isValid() || loaded.value() < 0) {
        *error = QStringLiteral("KWin did not load the script: %1").arg(loaded.error().message());
        return false;
    }
    m_pluginName = plugin;
    m_bus.asyncCall(scripting(QStringLiteral("start")));
    return true;
}

} // namespace tollvane
