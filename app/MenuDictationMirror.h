#pragma once
#include <QObject>
#include <QString>
#include <optional>

namespace tollvane {

class BarModel;

// Two facts of the dictation controller for the tray menu and its icon: whether it records, and its status text
// when that says more than the bar's status line for the bar's current state. The controller feeds
// setController(); the bar's state is followed on its own. `changed` fires only when one of the two facts does.
// Main thread only.
class MenuDictationMirror : public QObject {
    Q_OBJECT
public:
    static MenuDictationMirror& shared(); // over the shared bar's model
    explicit MenuDictationMirror(BarModel& bar, QObject* parent = nullptr);

    bool isRecording() const { return m_isRecording; }
    const std::optional<QString>& legacyStatus() const { return m_legacyStatus; }

    // The controller's isRecording and status; "Ready" and not recording until it says otherwise.
    void setController(bool isRecording, const QString& status);

signals:
    void changed();

private:
    void recompute();
    bool updateLegacy(); // true when it changed

    BarModel& m_bar;
    bool m_isRecording = false;
    QString m_status = QStringLiteral("Ready");
    std::optional<QString> m_legacyStatus;
};

} // namespace tollvane
