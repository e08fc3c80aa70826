#pragma once
#include <QObject>
#include <optional>

namespace tollvane {

// The desktop's light/dark preference, as the desktop states it while the application runs. Main thread.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    // The values of the desktop's "color-scheme" setting.
    enum class Preference { noPreference = 0, preferDark = 1, preferLight = 2 };

    using QObject::QObject;
    // None while nobody has answered (no settings portal, or its answer not yet in).
    virtual std::optional<Preference> preference() const = 0;

signals:
    void changed();
};

} // namespace tollvane
