#include "settings/views/SettingsPageState.h"
#include "platform/settings/UserDefaults.h"
#include "services/PrefsStore.h"
#include "settings/AccessibilityTrust.h"
#include "settings/SettingsRoute.h"
#include "vault/VaultSessionEvents.h"

#include <QGuiApplication>

namespace tollvane {

namespace {

QString requestKey()
{
    return QString::fromLatin1(SettingsPageState::meetingTemplateEditorRequestedKey);
}

} // namespace

SettingsPageState::SettingsPageState(QObject* parent)
    : QObject(parent)
    , m_appActive([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; })
{
    m_axPoll.setInterval(axPollMs);
    connect(&m_axPoll, &QTimer::timeout, this, &SettingsPageState::pollAX);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            readAX();
    });
    connect(&PrefsStore::shared(), &PrefsStore::changed, this, [this](const QString& key) {
        if (key == requestKey() && UserDefaults::standard().boolean(requestKey()))
            consumeMeetingTemplateEditorRequestIfPending();
    });
    // Posted from whichever thread resolved the lock; the count changes on the main thread.
    const auto bump = [this](const Notification&) {
        QMetaObject::invokeMethod(this, [this] { emit encryptionRowRefreshChanged(++m_encryptionRowRefresh); });
    };
    m_relocked = NotificationObservation(QString::fromLatin1(VaultSessionEvents::didRelockNotification), bump);
    m_resolved = NotificationObservation(QString::fromLatin1(VaultSessionEvents::didResolveNotification), bump);
}

SettingsPageState::~SettingsPageState() = default;

void SettingsPageState::pageShown()
{
    readAX();
    consumeMeetingTemplateEditorRequestIfPending();
}

void SettingsPageState::readAX()
{
    const bool trusted = AccessibilityTrust::isTrusted();
    const bool changed = trusted != m_hasAX;
    m_hasAX = trusted;
    // The poll runs only while the trust is missing.
    if (m_hasAX)
        m_axPoll.stop();
    else if (!m_axPoll.isActive())
        m_axPoll.start();
    if (changed)
        emit hasAXChanged(m_hasAX);
}

void SettingsPageState::pollAX()
{
    if (!m_appActive() || !AccessibilityTrust::isTrusted())
        return;
    m_hasAX = true;
    m_axPoll.stop();
    emit hasAXChanged(true);
}

bool SettingsPageState::consumeMeetingTemplateEditorRequestIfPending()
{
    UserDefaults& defaults = UserDefaults::standard();
    if (!defaults.boolean(requestKey()))
        return false;
    defaults.set(requestKey(), false);
    defaults.set(
        QString::fromLatin1(SettingsRoute::selectedSectionKey), SettingsSections::toRaw(SettingsSection::meetings));
    openMeetingTemplateEditor(std::nullopt);
    return true;
}

void SettingsPageState::openMeetingTemplateEditor(std::optional<QString> templateId)
{
    MeetingTemplateEditorSession session;
    session.templateId = std::move(templateId);
    m_templateEditor = session;
    emit sheetsChanged();
}

void SettingsPageState::closeMeetingTemplateEditor()
{
    m_templateEditor.reset();
    emit sheetsChanged();
}

void SettingsPageState::openReportProblem(QString bundleText)
{
    ReportProblemSession session;
    session.bundleText = std::move(bundleText);
    m_reportProblem = session;
    emit sheetsChanged();
}

void SettingsPageState::closeReportProblem()
{
    m_reportProblem.reset();
    emit sheetsChanged();
}

void SettingsPageState::openPairing()
{
    m_pairing = PairingSheetSession {};
    emit sheetsChanged();
}

void SettingsPageState::closePairing()
{
    m_pairing.reset();
    emit sheetsChanged();
}

void SettingsPageState::setFeedbackState(SettingsSendState state)
{
    if (state == m_feedback)
        return;
    m_feedback = state;
    emit feedbackStateChanged();
}

} // namespace tollvane
