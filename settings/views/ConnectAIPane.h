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
// and below it the local agent door when one is plugged in. This build has no cloud pane yet, so the cloud part is
// the card that pane shows when it cannot: signed out, "Sign in" (which takes the page to the account section);
// signed in, that the cloud service is not set up here. It follows the sign-in wherever it changes. Main thread.
class ConnectAIPane : public QWidget {
    Q_OBJECT
public:
    using PaneFactory = std::function<QWidget*(QWidget* parent)>;

    ConnectAIPane(ColorScheme scheme, AuthService* auth, PaneFactory agentDoor = nullptr, QWidget* parent = nullptr);

    QLabel* cardTitle() const { return m_title; }
    QPushButton* cardAction() const { return m_action; }
    QWidget* agentDoor() const { return m_agentDoor; }

signals:
    void signInRequested();

private:
    void render();

    QPointer<AuthService> m_auth;
    QLabel* m_title;
    QLabel* m_body;
    QPushButton* m_action;
    QWidget* m_agentDoor = nullptr;
};

class ConnectAISettingsPane : public SettingsPane {
public:
    ConnectAISettingsPane(ColorScheme scheme, ConnectAIPane::PaneFactory agentDoor = nullptr)
        : m_scheme(scheme)
        , m_agentDoor(std::move(agentDoor))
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
};

} // namespace tollvane
