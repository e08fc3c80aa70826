#pragma once
#include "design/ColorScheme.h"
#include "settings/SettingsPane.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace tollvane {

class AuthService;

// The Connect AI page: the cloud part, where outside AI apps get access to the vault through the maker's cloud,
// and below it the local agent door when one is plugged in. The cloud part is the cloud pane its host plugs in;
// without one it is the card that pane shows when it cannot: signed out, "Sign in" (which takes the page to the
// account section); signed in, that the cloud service is not set up here. The card follows the sign-in wherever it
// changes. Main thread.
class ConnectAIPane : public QWidget {
    Q_OBJECT
public:
    using PaneFactory = std::function<QWidget*(QWidget* parent)>;

    ConnectAIPane(ColorScheme scheme, AuthService* auth, PaneFactory agentDoor = nullptr, QWidget* parent = nullptr,
        PaneFactory cloud = nullptr);

    QLabel* cardTitle() const { return m_title; }
    QPushButton* cardAction() const { return m_action; }
    QWidget* agentDoor() const { return m_agentDoor; }
    QWidget* cloud() const { return m_cloud; }

signals:
    void signInRequested();

private:
    void render();

    QPointer<AuthService> m_auth;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QPushButton* m_action = nullptr;
    QWidget* m_agentDoor = nullptr;
    QWidget* m_cloud = nullptr;
};

class ConnectAISettingsPane : public SettingsPane {
public:
    ConnectAISettingsPane(
        ColorScheme scheme, ConnectAIPane::PaneFactory agentDoor = nullptr, ConnectAIPane::PaneFactory cloud = nullptr)
        : m_scheme(scheme)
        , m_agentDoor(std::move(agentDoor))
        , m_cloud(std::move(cloud))
    {
    }
    QString id() const override { return QStringLiteral("connectAI"); }
    SettingsSection section() const override { return SettingsSection::connectAI; }
    QString railTitle() const override { return SettingsSections::title(section()); }
    QString railIcon() const override { return SettingsSections::systemImage(section()); }
    QWidget* createWidget(QWidget* parent) override;

private:
    ColorScheme m_scheme;
    ConnectAIPane::PaneFactory m_agentDoor;
    ConnectAIPane::PaneFactory m_cloud;
};

} // namespace tollvane
