#pragma once
#include "connect/SecondBrainDoorRecords.h"
#include "design/ColorScheme.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QPushButton;

namespace tollvane {

class SecondBrainDoorService;

// The sheet in which the user allows or denies a local agent that knocked at the door. Its buttons record the
// decision with the door; the sheet does not close itself: the decision clears the door's pending request, and the
// host closes it then. Escape and the window's close leave the agent waiting. Main thread.
class SecondBrainConsentSheet : public QDialog {
    Q_OBJECT
public:
    SecondBrainConsentSheet(SecondBrainClientRegistry::Client client, SecondBrainDoorService& door, ColorScheme scheme,
        QWidget* parent = nullptr);

    const SecondBrainClientRegistry::Client& client() const { return m_client; }
    QPushButton* allowButton() const { return m_allow; }
    QPushButton* denyButton() const { return m_deny; }

    static constexpr int sheetWidth = 360;

public Q_SLOTS:
    void reject() override;

private:
    SecondBrainClientRegistry::Client m_client;
    QPushButton* m_allow = nullptr;
    QPushButton* m_deny = nullptr;
};

// Keeps one consent sheet on a window for the door's pending request: shows it when a client waits, replaces it
// when another client takes its place, closes it when the request goes. Main thread.
class SecondBrainConsentHost : public QObject {
    Q_OBJECT
public:
    SecondBrainConsentHost(QWidget* window, SecondBrainDoorService& door, std::function<ColorScheme()> scheme);

    SecondBrainConsentSheet* sheet() const { return m_sheet; }

private:
    void sync();

    QPointer<QWidget> m_window;
    SecondBrainDoorService& m_door;
    std::function<ColorScheme()> m_scheme;
    QPointer<SecondBrainConsentSheet> m_sheet;
};

} // namespace tollvane
