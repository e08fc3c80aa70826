#include "settings/views/ConnectAIPane.h"

#include "accounts/AuthService.h"
#include "design/QuietPal.h"
#include "settings/views/SettingsPageView.h"
#include "settings/views/SettingsQuietViews.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

using Style = SettingsQuietStyle;

QString connectText(const char* shortKey, const char* english)
{
    return Style::text((QByteArray("settings.connect.") + shortKey).constData(), english);
}

} // namespace

ConnectAIPane::ConnectAIPane(ColorScheme scheme, AuthService* auth, PaneFactory agentDoor, QWidget* parent,
    PaneFactory cloud)
    : QWidget(parent)
    , m_auth(auth)
{
    setObjectName(QStringLiteral("connectAIPane"));
    const QuietPal pal(scheme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(40);
    if (cloud)
        m_cloud = cloud(this);
    if (m_cloud) {
        column->addWidget(m_cloud);
        if (agentDoor) {
            m_agentDoor = agentDoor(this);
            if (m_agentDoor)
                column->addWidget(m_agentDoor);
        }
        column->addStretch(1);
        return;
    }

    auto* card = new QuietSettingsCard(scheme, this);
    card->setObjectName(QStringLiteral("connectAIBlockedCard"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(10);
    m_title = Style::label({}, 16, QFont::DemiBold, pal.ink, card);
    m_title->setObjectName(QStringLiteral("connectAICardTitle"));
    m_body = Style::label({}, 13, QFont::Normal, pal.soft, card);
    v->addWidget(m_title);
    v->addWidget(m_body);
    v->addSpacing(6);
    m_action = new QPushButton(card);
    m_action->setObjectName(QStringLiteral("connectAICardAction"));
    m_action->setCursor(Qt::PointingHandCursor);
    v->addWidget(m_action, 0, Qt::AlignLeft);
    column->addWidget(card);

    if (agentDoor) {
        m_agentDoor = agentDoor(this);
        if (m_agentDoor)
            column->addWidget(m_agentDoor);
    }
    column->addStretch(1);

    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_auth && m_auth->isSignedIn())
            render();
        else
            emit signInRequested();
    });
    if (m_auth)
        connect(m_auth, &AuthService::changed, this, &ConnectAIPane::render);
    render();
}

void ConnectAIPane::render()
{
    if (!m_auth || !m_auth->isSignedIn()) {
        m_title->setText(connectText("signed_out_title", "Sign in to connect AI apps"));
        m_body->setText(connectText(
            "signed_out_body", "AI apps use your Tollvane cloud vault. Sign in so Tollvane can make keys for you."));
        m_action->setText(connectText("sign_in_button", "Sign in"));
        return;
    }
    m_title->setText(connectText("not_configured_title", "The cloud service is not set up in this build"));
    m_body->setText(
        connectText("not_configured_body", "Tollvane has no cloud address to connect to. Try again after an update."));
    m_action->setText(connectText("retry_button", "Retry"));
}

QWidget* ConnectAISettingsPane::createWidget(QWidget* parent)
{
    auto* pane = new ConnectAIPane(m_scheme, AuthService::shared(), m_agentDoor, parent, m_cloud);
    // The sign-in form is the account section's.
    QObject::connect(pane, &ConnectAIPane::signInRequested, pane, [] { SettingsPageView::select(SettingsSection::account); });
    return pane;
}

} // namespace tollvane
