#pragma once
#include "app/DictationCommand.h"

#include <QDBusConnection>
#include <QObject>
#include <memory>

namespace tollvane {

// The dictation commands on the session bus, for desktops whose shortcut settings call D-Bus methods:
// com.omberlyn.tollvane at /com/omberlyn/tollvane, interface com.omberlyn.tollvane.Dictation, methods Toggle,
// Start and Stop. The session bus admits only the user's own processes, as the instance socket does. Main thread.
class DictationBusService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.omberlyn.tollvane.Dictation")
public:
    static constexpr const char* serviceName = "com.omberlyn.tollvane";
    static constexpr const char* objectPath = "/com/omberlyn/tollvane";
    static constexpr const char* interfaceName = "com.omberlyn.tollvane.Dictation";

    // Registered on `bus`; nothing when there is no bus or another copy holds the name (`error` says which).
    static std::unique_ptr<DictationBusService> registerOn(QDBusConnection bus, QString* error);
    ~DictationBusService() override;

public slots:
    Q_SCRIPTABLE void Toggle() { emit commandReceived(DictationCommand::toggle); }
    Q_SCRIPTABLE void Start() { emit commandReceived(DictationCommand::start); }
    Q_SCRIPTABLE void Stop() { emit commandReceived(DictationCommand::stop); }

signals:
    void commandReceived(tollvane::DictationCommand command);

private:
    explicit DictationBusService(QDBusConnection bus);
    QDBusConnection m_bus;
};

} // namespace tollvane
