#include "diagnostics/Analytics.h"

#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"
#include "platform/analytics/QueuedAnalyticsClient.h"
#include "platform/http/HttpClient.h"
#include "platform/settings/UserDefaults.h"
#include "services/CrashSentinel.h"
#include "services/Prefs.h"

namespace tollvane {

Analytics& Analytics::shared()
{
    // Lives for the process: reports may come from threads still running at exit.
    static auto* analytics = new Analytics(std::make_shared<QueuedAnalyticsClient>(HttpClient::shared()));
    return *analytics;
}

Analytics::Analytics(std::shared_ptr<AnalyticsClient> client)
    : m_client(std::move(client))
{
}

Analytics::~Analytics() = default;

Analytics::Configuration Analytics::configurationFromSettings()
{
    const QString key = Prefs::nonEmpty(QString::fromLatin1(projectKeySetting)).value_or(QString());
    const QString endpoint = Prefs::nonEmpty(QString::fromLatin1(ingestionEndpointSetting)).value_or(QString());
    return {key, QUrl(endpoint, QUrl::StrictMode)};
}

void Analytics::configure()
{
    configure(configurationFromSettings());
}

void Analytics::configure(const Configuration& configuration)
{
    ErrorReporter::setCapture([this](const AnalyticsEvent& event) { capture(event); });
    ErrorReporter::setSentinel([](const QString& area) { CrashSentinel(CrashSentinel::defaultDir()).record(area); });

    std::lock_guard lock(m_configureMutex);
    if (isConfigured())
        return;
    if (configuration.projectKey.isEmpty()) {
        MarrowbeckLog::write(QStringLiteral("analytics disabled: no token"));
        return;
    }
    AnalyticsClient::Configuration client;
    client.projectKey = configuration.projectKey;
    client.host = configuration.ingestionEndpoint;
    client.optOut = Prefs::analyticsOptOut();
    client.captureApplicationLifecycleEvents = true;
    m_client->setup(client);
    m_isConfigured.store(true, std::memory_order_release);
    MarrowbeckLog::write(QStringLiteral("analytics configured"));
}

void Analytics::capture(const AnalyticsEvent& event)
{
    if (isConfigured())
        m_client->capture(event.name(), event.properties());
}

void Analytics::identify(const QString& userId)
{
    if (isConfigured() && !userId.isEmpty())
        m_client->identify(userId);
}

void Analytics::reset()
{
    if (isConfigured())
        m_client->reset();
}

void Analytics::setSharingEnabled(bool enabled)
{
    const bool optedOut = !enabled;
    if (isConfigured())
        capture(AnalyticsEvent::analyticsOptOutToggled(optedOut));
    Prefs::d().set(QString::fromLatin1(PrefsKey::analyticsOptOut), optedOut);
    if (!isConfigured())
        return;
    if (optedOut)
        m_client->optOut();
    else
        m_client->optIn();
}

void Analytics::recordTermination(const std::optional<QString>& abandonedStep)
{
    if (!isConfigured())
        return;
    capture(AnalyticsEvent::plain(AnalyticsEvent::Case::appTerminated));
    if (abandonedStep)
        capture(AnalyticsEvent::onboardingAbandoned(*abandonedStep));
    m_client->flush();
}

void Analytics::flush()
{
    if (isConfigured())
        m_client->flush();
}

} // namespace tollvane
